#include "i18n.h"

#include <QTest>

class TestI18n : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void fallbackAndPlaceholders_data()
    {
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no catalogue, no context") << i18nd("tst_none", "Ready") << QStringLiteral("Ready");
        QTest::newRow("no catalogue, context") << i18ndc("tst_none", "@info:status", "Ready") << QStringLiteral("Ready");
        QTest::newRow("in order") << i18nd("tst_none", "%1 of %2", 3, 7) << QStringLiteral("3 of 7");
        QTest::newRow("reordered") << i18nd("tst_none", "%2 before %1", QStringLiteral("a"), QStringLiteral("b")) << QStringLiteral("b before a");
        QTest::newRow("argument holding a placeholder") << i18nd("tst_none", "%1 and %2", QStringLiteral("%2"), QStringLiteral("x")) << QStringLiteral("%2 and x");
        QTest::newRow("decimal numbers") << i18nd("tst_none", "%1", 1234567) << QStringLiteral("1234567");
        QTest::newRow("missing argument stays") << i18nd("tst_none", "%1 %3", QStringLiteral("a")) << QStringLiteral("a %3");
        QTest::newRow("ten arguments") << i18nd("tst_none", "%10-%1", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10) << QStringLiteral("10-1");
        QTest::newRow("non-ASCII") << i18nd("tst_none", "Grüße %1", QStringLiteral("Köln")) << QStringLiteral("Grüße Köln");
        QTest::newRow("plural one") << i18ndp("tst_none", "%1 item", "%1 items", 1) << QStringLiteral("1 item");
        QTest::newRow("plural many") << i18ndp("tst_none", "%1 item", "%1 items", 5) << QStringLiteral("5 items");
    }
    void fallbackAndPlaceholders()
    {
        QFETCH(QString, result);
        QFETCH(QString, expected);
        QCOMPARE(result, expected);
    }
};

QTEST_GUILESS_MAIN(TestI18n)
#include "tst_i18n.moc"
