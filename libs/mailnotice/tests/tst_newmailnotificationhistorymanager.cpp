/*
 * Checks the exact HTML of the history, its limit, its signal and the debug output. Most tests
 * create their own manager, switch test mode on so that the header depends on the date alone, add
 * entries and compare joinHistory() with text assembled by the helpers here. A QSignalSpy is set
 * up just before the calls whose emissions matter, so its count covers only those. Only the
 * shared-instance test touches state that outlives a single test function.
 */
#include "newmailnotificationhistorymanager.h"

#include <QDate>
#include <QDateTime>
#include <QDebug>
#include <QLocale>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using Manager = NewMailNotificationHistoryManager;
using MailInfo = NewMailNotificationHistoryManager::HistoryMailInfo;
using FolderInfo = NewMailNotificationHistoryManager::HistoryFolderInfo;

// Makes the list type known to Qt's meta-type system, through which the folder test's data column
// passes its values.
Q_DECLARE_METATYPE(QList<NewMailNotificationHistoryManager::HistoryFolderInfo>)

namespace {

// Rebuilds the test-mode header independently of the manager, so a change to the format there
// shows up as a failed comparison.
QString testHeader()
{
    return QStringLiteral("<b> %1 </b>").arg(QDate::currentDate().toString(Qt::TextDate));
}

QString expectedMailEntry(const QString &message, qint64 id)
{
    // The arg() call applies to the last literal only, so a "%1" inside the message stays
    // untouched. The label is expected in its untranslated English form.
    return testHeader() + QStringLiteral("<br>") + message + QStringLiteral(" <a href=\"openmail:%1\">[Show Mail]</a><br>").arg(id);
}

} // namespace

// Qt Test runs the private slots as tests; a slot whose name ends in _data supplies the rows for
// the slot of the same name without that ending. Column names there must match the names given to
// QFETCH, and the types must match too.
class TestNewMailNotificationHistoryManager : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void freshManager()
    {
        Manager manager;
        QCOMPARE(manager.maximumHistorySize(), 200);
        QVERIFY(!manager.testModeEnabled());
        QVERIFY(manager.joinHistory().isEmpty());
        QCOMPARE(manager.parent(), nullptr);

        QObject owner;
        // Owned by the parent, which deletes it at the end of the scope.
        auto *child = new Manager(&owner);
        QCOMPARE(child->parent(), &owner);
    }

    void sharedInstance()
    {
        Manager *shared = Manager::self();
        QVERIFY(shared);
        QCOMPARE(Manager::self(), shared);
        QCOMPARE(shared->parent(), nullptr);

        // A separate instance shares nothing with the shared one.
        shared->setTestModeEnabled(true);
        // The shared manager lives as long as the process, so the history is emptied before the
        // checks and again after them. Its test mode stays on.
        shared->clear();
        Manager separate;
        separate.setTestModeEnabled(true);
        separate.addEmailInfoNotificationHistory({QStringLiteral("only here"), 1});
        // Checked before the shared manager gets an entry of its own; the two comparisons below
        // then cover the other direction.
        QVERIFY(shared->joinHistory().isEmpty());
        shared->addEmailInfoNotificationHistory({QStringLiteral("shared"), 2});
        QCOMPARE(separate.joinHistory(), expectedMailEntry(QStringLiteral("only here"), 1));
        QCOMPARE(shared->joinHistory(), expectedMailEntry(QStringLiteral("shared"), 2));
        shared->clear();
    }

    // The body column holds what follows the date header and its line break; mailEntry() puts
    // those in front.
    void mailEntry_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<qint64>("identifier");
        QTest::addColumn<QString>("body");

        QTest::newRow("plain") << QStringLiteral("New mail from Ann") << qint64(42)
                               << QStringLiteral("New mail from Ann <a href=\"openmail:42\">[Show Mail]</a><br>");
        QTest::newRow("markup kept as it is")
            << QStringLiteral("<i>Re: a &amp; b</i> <b>x</b>") << qint64(5)
            << QStringLiteral("<i>Re: a &amp; b</i> <b>x</b> <a href=\"openmail:5\">[Show Mail]</a><br>");
        // Holds because the message is concatenated to the entry and never goes through
        // QString::arg().
        QTest::newRow("placeholders in the message not substituted")
            << QStringLiteral("100% %1 %2") << qint64(6) << QStringLiteral("100% %1 %2 <a href=\"openmail:6\">[Show Mail]</a><br>");
        // The body begins with a space because the link brings its own separator.
        QTest::newRow("empty message") << QString() << qint64(7) << QStringLiteral(" <a href=\"openmail:7\">[Show Mail]</a><br>");
        QTest::newRow("largest identifier") << QStringLiteral("m") << std::numeric_limits<qint64>::max()
                                            << QStringLiteral("m <a href=\"openmail:9223372036854775807\">[Show Mail]</a><br>");
        // -1 is also the default identifier of HistoryMailInfo; it is written into the link like
        // any other number.
        QTest::newRow("negative identifier") << QStringLiteral("m") << qint64(-1)
                                             << QStringLiteral("m <a href=\"openmail:-1\">[Show Mail]</a><br>");
        QTest::newRow("non-ASCII") << QStringLiteral("Grüße aus Köln") << qint64(8)
                                   << QStringLiteral("Grüße aus Köln <a href=\"openmail:8\">[Show Mail]</a><br>");
    }
    void mailEntry()
    {
        QFETCH(QString, message);
        QFETCH(qint64, identifier);
        QFETCH(QString, body);

        Manager manager;
        manager.setTestModeEnabled(true);
        QSignalSpy added(&manager, &Manager::historyAdded);
        manager.addEmailInfoNotificationHistory({message, identifier});

        const QString expected = testHeader() + QStringLiteral("<br>") + body;
        QCOMPARE(manager.joinHistory(), expected);
        QCOMPARE(added.count(), 1);
        // The signal's argument must be the same text that joinHistory() returns, not just a
        // notice that something changed.
        QCOMPARE(added.at(0).at(0).toString(), expected);
    }

    void folderEntry_data()
    {
        QTest::addColumn<QList<FolderInfo>>("folders");
        QTest::addColumn<QString>("body");

        // An empty list still adds an entry and emits the signal: the body is just the closing
        // line break.
        QTest::newRow("no folders") << QList<FolderInfo>{} << QStringLiteral("<br>");
        QTest::newRow("one folder") << QList<FolderInfo>{{QStringLiteral("3 new in Inbox"), 12}}
                                    << QStringLiteral("3 new in Inbox <a href=\"openfolder:12\">[Open Folder]</a><br>");
        // Identifiers 2, 1, 3 are in neither rising nor falling order, and neither are the names,
        // so any sorting would fail here. The first two breaks separate folders, the last one
        // closes the entry.
        QTest::newRow("three folders in list order")
            << QList<FolderInfo>{{QStringLiteral("B"), 2}, {QStringLiteral("A"), 1}, {QStringLiteral("C"), 3}}
            << QStringLiteral("B <a href=\"openfolder:2\">[Open Folder]</a><br>"
                              "A <a href=\"openfolder:1\">[Open Folder]</a><br>"
                              "C <a href=\"openfolder:3\">[Open Folder]</a><br>");
        QTest::newRow("markup and placeholders kept")
            << QList<FolderInfo>{{QStringLiteral("<u>%1</u> & %2"), 9}}
            << QStringLiteral("<u>%1</u> & %2 <a href=\"openfolder:9\">[Open Folder]</a><br>");
        QTest::newRow("largest identifier") << QList<FolderInfo>{{QStringLiteral("f"), std::numeric_limits<qint64>::max()}}
                                            << QStringLiteral("f <a href=\"openfolder:9223372036854775807\">[Open Folder]</a><br>");
    }
    void folderEntry()
    {
        QFETCH(QList<FolderInfo>, folders);
        QFETCH(QString, body);

        Manager manager;
        manager.setTestModeEnabled(true);
        QSignalSpy added(&manager, &Manager::historyAdded);
        manager.addFoldersInfoNotificationHistory(folders);

        const QString expected = testHeader() + QStringLiteral("<br>") + body;
        QCOMPARE(manager.joinHistory(), expected);
        QCOMPARE(added.count(), 1);
        QCOMPARE(added.at(0).at(0).toString(), expected);
    }

    void entriesJoinedOldestFirst()
    {
        Manager manager;
        manager.setTestModeEnabled(true);
        QSignalSpy added(&manager, &Manager::historyAdded);
        manager.addEmailInfoNotificationHistory({QStringLiteral("first"), 1});
        manager.addFoldersInfoNotificationHistory({{QStringLiteral("second"), 2}});

        const QString folder = testHeader() + QStringLiteral("<br>second <a href=\"openfolder:2\">[Open Folder]</a><br>");
        // The first entry ends in a line break and the join adds another, so two stand in a row
        // between the entries.
        const QString joined = expectedMailEntry(QStringLiteral("first"), 1) + QStringLiteral("<br>") + folder;
        QCOMPARE(manager.joinHistory(), joined);
        QCOMPARE(added.count(), 2);
        // The first emission carries one entry, the second both: receivers can replace their whole
        // text instead of appending.
        QCOMPARE(added.at(0).at(0).toString(), expectedMailEntry(QStringLiteral("first"), 1));
        QCOMPARE(added.at(1).at(0).toString(), joined);
    }

    // When setLimit is false the limit column is ignored and the manager keeps its default. The
    // effectiveLimit column is what maximumHistorySize() must report.
    void bounds_data()
    {
        QTest::addColumn<bool>("setLimit");
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("additions");
        QTest::addColumn<int>("effectiveLimit");

        // Messages 0 to 3 are added; message 0 is dropped and 1, 2 and 3 remain.
        QTest::newRow("limit 3, four additions keep the last three") << true << 3 << 4 << 3;
        QTest::newRow("limit 3, two additions keep both") << true << 3 << 2 << 3;
        QTest::newRow("limit 2") << true << 2 << 5 << 2;
        QTest::newRow("limit 1") << true << 1 << 3 << 1;
        QTest::newRow("limit 0 behaves as 1") << true << 0 << 3 << 1;
        QTest::newRow("negative limit behaves as 1") << true << -7 << 3 << 1;
        // The clamp compares the size without doing arithmetic on it, so even this value cannot
        // overflow.
        QTest::newRow("smallest int behaves as 1") << true << std::numeric_limits<int>::min() << 2 << 1;
        // The first 5 entries are dropped, leaving messages 5 to 204.
        QTest::newRow("default limit 200, 205 additions") << false << 0 << 205 << 200;
    }
    void bounds()
    {
        QFETCH(bool, setLimit);
        QFETCH(int, limit);
        QFETCH(int, additions);
        QFETCH(int, effectiveLimit);

        Manager manager;
        manager.setTestModeEnabled(true);
        if (setLimit) {
            manager.setMaximumHistorySize(limit);
        }
        QCOMPARE(manager.maximumHistorySize(), effectiveLimit);

        QSignalSpy added(&manager, &Manager::historyAdded);
        QStringList all;
        for (int i = 0; i < additions; ++i) {
            const QString message = QStringLiteral("message %1").arg(i);
            manager.addEmailInfoNotificationHistory({message, i});
            // Keeps every expected entry, including those the manager will drop, so that the
            // surviving tail can be cut from it below.
            all.append(expectedMailEntry(message, i));
        }

        // Number of entries to skip: 4 additions with limit 3 skip 1, while 2 additions with limit
        // 3 give -1, which qMax turns into 0.
        const QStringList kept = all.mid(qMax(0, additions - effectiveLimit));
        const QString joined = kept.join(QStringLiteral("<br>"));
        QCOMPARE(manager.joinHistory(), joined);
        // Dropping old entries neither suppresses nor adds emissions: 205 additions give 205
        // signals.
        QCOMPARE(added.count(), additions);
        // Holds because the manager trims before it emits, so the text never includes an entry
        // beyond the limit.
        QCOMPARE(added.last().at(0).toString(), joined);
    }

    void loweringTheLimitDropsAtOnceWithoutSignal()
    {
        Manager manager;
        manager.setTestModeEnabled(true);
        QStringList all;
        for (int i = 0; i < 5; ++i) {
            manager.addEmailInfoNotificationHistory({QString::number(i), i});
            all.append(expectedMailEntry(QString::number(i), i));
        }
        // Created after the five additions, so that the final count of 0 concerns the limit
        // changes alone.
        QSignalSpy added(&manager, &Manager::historyAdded);

        manager.setMaximumHistorySize(2);
        // Entries 0 to 4 were added; a limit of 2 keeps 3 and 4, which is the list from index 3
        // on.
        QCOMPARE(manager.joinHistory(), all.mid(3).join(QStringLiteral("<br>")));
        // Raising it again brings nothing back.
        manager.setMaximumHistorySize(10);
        QCOMPARE(manager.joinHistory(), all.mid(3).join(QStringLiteral("<br>")));
        manager.setMaximumHistorySize(0);
        // A limit of 0 counts as 1, so the newest entry survives instead of the history becoming
        // empty.
        QCOMPARE(manager.joinHistory(), all.last());
        QCOMPARE(added.count(), 0);
    }

    void clearEmitsNothing()
    {
        Manager manager;
        manager.setTestModeEnabled(true);
        manager.addEmailInfoNotificationHistory({QStringLiteral("old"), 1});
        // Starts after the first addition, so only clear() and what follows it are counted.
        QSignalSpy added(&manager, &Manager::historyAdded);

        manager.clear();
        QVERIFY(manager.joinHistory().isEmpty());
        QCOMPARE(added.count(), 0);

        manager.addEmailInfoNotificationHistory({QStringLiteral("new"), 2});
        QCOMPARE(added.count(), 1);
        // The text after clear() starts afresh, with no leading separator or trace of the old
        // entry.
        QCOMPARE(added.at(0).at(0).toString(), expectedMailEntry(QStringLiteral("new"), 2));
    }

    // Equal additions are not merged: the same folder added twice gives two identical entries.
    void testModeEntriesAreIdentical()
    {
        Manager manager;
        manager.setTestModeEnabled(true);
        manager.addFoldersInfoNotificationHistory({{QStringLiteral("f"), 4}});
        manager.addFoldersInfoNotificationHistory({{QStringLiteral("f"), 4}});
        const QString entry = testHeader() + QStringLiteral("<br>f <a href=\"openfolder:4\">[Open Folder]</a><br>");
        QCOMPARE(manager.joinHistory(), entry + QStringLiteral("<br>") + entry);
    }

    void headerHoldsDateAndTimeOutsideTestMode()
    {
        Manager manager;
        // These two times enclose the addition, so the time shown in the header can be checked
        // without knowing it exactly.
        const QDateTime before = QDateTime::currentDateTime();
        manager.addEmailInfoNotificationHistory({QStringLiteral("m"), 1});
        const QDateTime after = QDateTime::currentDateTime();

        // Captures the date text between the bold tags. The square brackets of the label are
        // escaped because they would otherwise form a character class.
        static const QRegularExpression form(QStringLiteral("^<b> (.+) </b><br>m <a href=\"openmail:1\">\\[Show Mail\\]</a><br>$"));
        const QRegularExpressionMatch match = form.match(manager.joinHistory());
        QVERIFY2(match.hasMatch(), qPrintable(manager.joinHistory()));
        const QString shown = match.captured(1);
        // The default locale's long format, with the time of the addition.
        const QDateTime parsed = QLocale().toDateTime(shown, QLocale::LongFormat);
        QVERIFY2(parsed.isValid(), qPrintable(shown));
        // One second of tolerance is needed because the long format shows no milliseconds: an
        // entry made at 10:00:05.700 reads back as 10:00:05.000, earlier than the time taken
        // before it.
        QVERIFY(parsed >= before.addSecs(-1));
        QVERIFY(parsed <= after.addSecs(1));
        // Rules out the date-only header of test mode.
        QVERIFY(shown != QDate::currentDate().toString(Qt::TextDate));

        manager.setTestModeEnabled(true);
        QVERIFY(manager.testModeEnabled());
        // The entry made before the switch keeps its long header, so it has to go before the exact
        // comparison.
        manager.clear();
        manager.addEmailInfoNotificationHistory({QStringLiteral("m"), 1});
        QCOMPARE(manager.joinHistory(), expectedMailEntry(QStringLiteral("m"), 1));
    }

    void debugText_data()
    {
        QTest::addColumn<bool>("folder");
        QTest::addColumn<QString>("message");
        QTest::addColumn<qint64>("identifier");
        QTest::addColumn<QString>("expected");

        // The quotation marks must come out unescaped and without an extra pair around the text,
        // which shows that the operator turns quoting off.
        QTest::newRow("mail") << false << QStringLiteral("New \"mail\"") << qint64(42)
                              << QStringLiteral("message: New \"mail\" identifier: 42");
        QTest::newRow("folder") << true << QStringLiteral("Inbox") << qint64(-1) << QStringLiteral("message: Inbox identifier: -1");
        // An empty message leaves two spaces in a row: one ends the first label, the other begins
        // the second.
        QTest::newRow("empty mail") << false << QString() << qint64(0) << QStringLiteral("message:  identifier: 0");
    }
    void debugText()
    {
        QFETCH(bool, folder);
        QFETCH(QString, message);
        QFETCH(qint64, identifier);
        QFETCH(QString, expected);

        QString text;
        {
            // The inner scope destroys the stream before the text is compared.
            QDebug debug(&text);
            if (folder) {
                debug << FolderInfo{message, identifier};
            } else {
                debug << MailInfo{message, identifier};
            }
        }
        // A default QDebug separates items with spaces, and restoring that setting after the
        // operator can leave one at the end; trimmed() removes it.
        QCOMPARE(text.trimmed(), expected);
    }
};

// Supplies a main() that runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestNewMailNotificationHistoryManager)
#include "tst_newmailnotificationhistorymanager.moc"
