/*
 * Checks look-ups of translated texts, first against a real German catalogue and then with a
 * domain that has none. initTestCase() sets the locale and binds the catalogue, and Qt Test runs
 * it before the data functions, which the catalogue rows rely on. The look-ups take place while
 * the _data functions build their rows, so the test functions only compare two finished strings.
 */
#include "i18n.h"

#include <QTest>

#include <cstdlib>

class TestI18n : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // gettext honours LANGUAGE only in a real locale; C.UTF-8 is always there.
        qputenv("LANG", "C.UTF-8");
        qputenv("LANGUAGE", "de");
        // Both variables outrank LANG. An LC_ALL=C left over from the caller's environment would
        // select the plain C locale, where LANGUAGE is ignored and no German text would come back.
        qunsetenv("LC_ALL");
        qunsetenv("LC_MESSAGES");
        // The catalogue compiled at build time lies beside the test.
        Strova::I18n::bindDomain("tst_strova_i18n", QStringLiteral(TEST_LOCALE_DIR));
    }

    // Look-ups in a real catalogue: context, no context, placeholders moved
    // by the translator, plurals, and the source text where nothing fits.
    void catalogue_data()
    {
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("expected");
        const char *d = "tst_strova_i18n";
        QTest::newRow("context") << i18ndc(d, "@info:status", "Ready") << QStringLiteral("Bereit");
        QTest::newRow("other context, same text") << i18ndc(d, "@action:button", "Ready") << QStringLiteral("Fertig");
        QTest::newRow("no context") << i18nd(d, "Ready") << QStringLiteral("Bereit (ohne Kontext)");
        // A context that is not in the catalogue must give the source text, not the entry without
        // context, which would be "Bereit (ohne Kontext)".
        QTest::newRow("unknown context") << i18ndc(d, "@label:textbox", "Ready") << QStringLiteral("Ready");
        QTest::newRow("placeholders reordered") << i18ndc(d, "@info", "%1 of %2 folders", 3, 7) << QStringLiteral("7 Ordner gesamt, davon 3");
        QTest::newRow("empty translation") << i18ndc(d, "@info:status", "Not translated") << QStringLiteral("Not translated");
        QTest::newRow("plural one") << i18ndcp(d, "@info:status", "%1 message", "%1 messages", 1) << QStringLiteral("1 Nachricht");
        QTest::newRow("plural many") << i18ndcp(d, "@info:status", "%1 message", "%1 messages", 12) << QStringLiteral("12 Nachrichten");
        // Without a matching entry the count picks between the two source forms, so 2 gives "%1
        // messages" and then "2 messages".
        QTest::newRow("plural, unknown context") << i18ndcp(d, "@info", "%1 message", "%1 messages", 2) << QStringLiteral("2 messages");
        QTest::newRow("non-ASCII source") << i18nd(d, "Grüße an %1", QStringLiteral("Jürgen")) << QStringLiteral("Viele Grüße an Jürgen");
        QTest::newRow("not in the catalogue") << i18nd(d, "Unknown text %1", 5) << QStringLiteral("Unknown text 5");
        QTest::newRow("domain without catalogue") << i18ndc("tst_none", "@info:status", "Ready") << QStringLiteral("Ready");
    }
    void catalogue()
    {
        QFETCH(QString, result);
        QFETCH(QString, expected);
        QCOMPARE(result, expected);
    }

    // The domain here has no catalogue, so each result comes from the source text alone and shows
    // how placeholders and plural forms are filled in.
    void fallbackAndPlaceholders_data()
    {
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no catalogue, no context") << i18nd("tst_none", "Ready") << QStringLiteral("Ready");
        QTest::newRow("no catalogue, context") << i18ndc("tst_none", "@info:status", "Ready") << QStringLiteral("Ready");
        QTest::newRow("in order") << i18nd("tst_none", "%1 of %2", 3, 7) << QStringLiteral("3 of 7");
        QTest::newRow("reordered") << i18nd("tst_none", "%2 before %1", QStringLiteral("a"), QStringLiteral("b")) << QStringLiteral("b before a");
        // Arguments must go in without being scanned again. Filling in one after the other would
        // turn "%1 and %2" into "%2 and %2" and then into "x and x".
        QTest::newRow("argument holding a placeholder") << i18nd("tst_none", "%1 and %2", QStringLiteral("%2"), QStringLiteral("x")) << QStringLiteral("%2 and x");
        // Numbers are inserted without a thousands separator.
        QTest::newRow("decimal numbers") << i18nd("tst_none", "%1", 1234567) << QStringLiteral("1234567");
        // A placeholder with no argument stays in the text as it is, here %3 with one argument
        // given.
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
