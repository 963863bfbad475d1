// Flags carried in entry names, and moving entries between folders.

#include "maildir.h"
#include "maildirtestutil.h"

#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace MaildirTest;
using Vespim::Maildir;

using FlagSet = QSet<QByteArray>;

namespace
{
// Drives Vespim::Maildir through Qt Test to pin how a set of flags becomes the letters at the end
// of an entry name, how those letters are read back, and how an entry moves into another folder.
// Cases run on real directories below a temporary directory that init() makes and cleanup()
// removes around each test function and data row. A slot with a _data twin runs once per row of
// that table. The usual path is to plant files, construct the handle, make the call, then compare
// the returned key with the directory listings, the file contents and the handle's own look-up.
const QByteArray Seen("\\SEEN");
const QByteArray Replied("\\ANSWERED");
const QByteArray Flagged("\\FLAGGED");
// The one flag that does not survive a round trip: it is written as the letter T, but reading T
// reports nothing.
const QByteArray Deleted("\\DELETED");
const QByteArray Forwarded("$FORWARDED");
} // namespace

class TestMaildirFlags : public QObject
{
    Q_OBJECT

private:
    // Owned here: init() allocates it and cleanup() deletes it, which also removes the directory
    // tree from the disk.
    QTemporaryDir *m_tmp = nullptr;
    // Not reset between tests, so two folders made within one test, as in moveEntryTo(), get
    // different paths.
    int m_counter = 0;

    QString freshFolder()
    {
        // The first call gives "<tmp>/case1/folder". The extra "caseN" level gives each folder a
        // parent of its own.
        const QString path = m_tmp->path() + QStringLiteral("/case%1/folder").arg(++m_counter);
        makeFolder(path);
        return path;
    }

private Q_SLOTS:
    void init()
    {
        m_tmp = new QTemporaryDir;
        // A failed check in init() makes Qt Test skip the test function, so no case runs without
        // its directory.
        QVERIFY(m_tmp->isValid());
    }
    void cleanup()
    {
        delete m_tmp;
        m_tmp = nullptr;
    }

    void changeEntryFlags_data()
    {
        QTest::addColumn<QString>("dir"); // where the entry lies first
        QTest::addColumn<QString>("key");
        QTest::addColumn<FlagSet>("flags");
        QTest::addColumn<QString>("newKey");

        // A QSet has no order, so the library must sort the letters itself: {Seen, Replied} has to
        // give "RS" whatever the iteration order.
        QTest::newRow("bare key gets seen and replied") << "new" << "t.R42.host" << FlagSet{Seen, Replied} << "t.R42.host:2,RS";
        QTest::newRow("all five, in ASCII order") << "new" << "t.R1.host" << FlagSet{Deleted, Seen, Replied, Forwarded, Flagged}
                                                  << "t.R1.host:2,FPRST";
        QTest::newRow("deleted is written") << "new" << "t.R2.host" << FlagSet{Deleted} << "t.R2.host:2,T";
        // With no letter to write, the whole ":2,S" goes, not just the S.
        QTest::newRow("empty set drops the info part") << "cur" << "t.R3.host:2,S" << FlagSet{} << "t.R3.host";
        // "!" is accepted as the separator when a key is taken apart, but the new name is always
        // expected with ":".
        QTest::newRow("bang info becomes colon") << "cur" << "base!2,S" << FlagSet{Flagged, Seen} << "base:2,FS";
        // None of these three flags has a letter, so the result equals that of an empty set: the
        // old R and S go too.
        QTest::newRow("unmapped flags only") << "cur" << "t.R4.host:2,RS" << FlagSet{"$JUNK", "$TODO", "\\RECENT"} << "t.R4.host";
        QTest::newRow("mapped and unmapped") << "new" << "t.R5.host" << FlagSet{"$JUNK", Forwarded} << "t.R5.host:2,P";
        QTest::newRow("flags match without regard to case") << "new" << "t.R6.host" << FlagSet{"\\Seen", "\\answered", "$Forwarded"}
                                                            << "t.R6.host:2,PRS";
        // QByteArray compares byte by byte, so this set really holds two elements. The name must
        // still end in "S", not "SS".
        QTest::newRow("same flag in two spellings is one letter") << "new" << "t.R7.host" << FlagSet{"\\Seen", "\\SEEN"} << "t.R7.host:2,S";
        // The new letters replace the old info part and are not merged with it, so "a" and "b" do
        // not survive.
        QTest::newRow("foreign info letters are replaced") << "cur" << "t.R8.host:2,Sab" << FlagSet{Seen} << "t.R8.host:2,S";
        // The base ends at the first separator: "a:b:2,S" is cut to "a", and ":b:2,S" is dropped
        // as a whole.
        QTest::newRow("key with a second colon keeps the first base") << "cur" << "a:b:2,S" << FlagSet{Replied} << "a:2,R";
        QTest::newRow("dotted base is kept") << "new" << ".hidden-ish" << FlagSet{Seen} << ".hidden-ish:2,S";
    }
    void changeEntryFlags()
    {
        QFETCH(QString, dir);
        QFETCH(QString, key);
        QFETCH(FlagSet, flags);
        QFETCH(QString, newKey);

        const QString path = freshFolder();
        // Planted before the handle exists, so the library has to find the entry on the disk by
        // its key.
        QVERIFY(writeFile(path + u'/' + dir + u'/' + key, "message"));
        Maildir md(path);
        QCOMPARE(md.changeEntryFlags(key, flags), newKey);
        // Comparing the full listing shows two things at once: the entry ends in "cur" wherever it
        // started, and no second copy stays behind under the old name.
        QCOMPARE(allNames(path + "/cur"), QStringList{newKey});
        QVERIFY(allNames(path + "/new").isEmpty());
        QCOMPARE(readFile(path + "/cur/" + newKey), QByteArray("message"));
        // The cache follows the rename: the old key is gone, the new one resolves.
        QCOMPARE(md.findRealKey(newKey), path + "/cur/" + newKey);
        // Holds because every row changes the name. The unchanged name has its own test below.
        QVERIFY(md.findRealKey(key).isEmpty());
        QVERIFY(md.lastError().isEmpty());
    }

    // Here the target path is the entry's own path. It must not be taken for a collision, which
    // would either delete the only copy as a duplicate or produce "1-k:2,S".
    void changeEntryFlagsToTheSameName()
    {
        const QString path = freshFolder();
        QVERIFY(writeFile(path + "/cur/k:2,S", "x"));
        Maildir md(path);
        QCOMPARE(md.changeEntryFlags(QStringLiteral("k:2,S"), {Seen}), QStringLiteral("k:2,S"));
        QCOMPARE(allNames(path + "/cur"), QStringList{QStringLiteral("k:2,S")});
        QCOMPARE(md.findRealKey(QStringLiteral("k:2,S")), path + "/cur/k:2,S");
    }

    void nameCollisions_data()
    {
        QTest::addColumn<QStringList>("taken"); // names in "cur" holding other content
        QTest::addColumn<bool>("takenHasSameContent");
        QTest::addColumn<QString>("newKey");
        QTest::addColumn<QStringList>("curAfter");

        QTest::newRow("equal content: the copy gives way") << QStringList{"k:2,S"} << true << "k:2,S" << QStringList{"k:2,S"};
        // The number goes in front of the base, so the info part stays at the end of the name
        // where the flag reader looks for it.
        QTest::newRow("different content: first free number") << QStringList{"k:2,S"} << false << "1-k:2,S"
                                                              << QStringList{"1-k:2,S", "k:2,S"};
        QTest::newRow("different content: counts on") << QStringList{"k:2,S", "1-k:2,S", "2-k:2,S"} << false << "3-k:2,S"
                                                      << QStringList{"1-k:2,S", "2-k:2,S", "3-k:2,S", "k:2,S"};
    }
    void nameCollisions()
    {
        QFETCH(QStringList, taken);
        QFETCH(bool, takenHasSameContent);
        QFETCH(QString, newKey);
        QFETCH(QStringList, curAfter);

        const QString path = freshFolder();
        const QByteArray mine("the entry's own message\n");
        QVERIFY(writeFile(path + "/new/k", mine));
        for (const QString &name : taken) {
            // Each occupying file carries its own name in its content, so the check further down
            // also notices two of them being swapped.
            QVERIFY(writeFile(path + "/cur/" + name, takenHasSameContent ? mine : QByteArray("another message: ") + name.toUtf8()));
        }
        Maildir md(path);
        QCOMPARE(md.changeEntryFlags(QStringLiteral("k"), {Seen}), newKey);
        QCOMPARE(allNames(path + "/cur"), curAfter);
        QVERIFY(allNames(path + "/new").isEmpty());
        QCOMPARE(readFile(path + "/cur/" + newKey), mine);
        for (const QString &name : taken) {
            // In the equal-content row the returned key is itself one of the taken names and holds
            // the entry's message, so it is left out here.
            if (name != newKey) {
                QCOMPARE(readFile(path + "/cur/" + name), QByteArray("another message: ") + name.toUtf8());
            }
        }
        // The returned key resolves at once, from the cache: prove it by
        // removing the file behind the library's back.
        QVERIFY(QFile::remove(path + "/cur/" + newKey));
        QCOMPARE(md.findRealKey(newKey), path + "/cur/" + newKey);
    }

    // An entry whose base is empty. Dropping the info part would leave no name at all, and the
    // rename target would be the "cur" directory itself, so the call must fail and leave the file
    // alone.
    void keyWithoutBaseCannotLoseItsInfo()
    {
        const QString path = freshFolder();
        QVERIFY(writeFile(path + "/cur/:2,S", "only an info part"));
        Maildir md(path);
        // Has to be registered before the call. Qt Test also fails the function if the message
        // never arrives.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Maildir: Failed to rename entry: ")));
        QVERIFY(md.changeEntryFlags(QStringLiteral(":2,S"), {}).isEmpty());
        QCOMPARE(md.lastError(),
                 QStringLiteral("Failed to update the file name %1/cur/:2,S to %1/cur/ on the disk. The error was: Invalid argument.").arg(path));
        QCOMPARE(readFile(path + "/cur/:2,S"), QByteArray("only an info part"));
        // With flags there is a name, and the call works.
        QCOMPARE(md.changeEntryFlags(QStringLiteral(":2,S"), {Replied}), QStringLiteral(":2,R"));
    }

    void readEntryFlags_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<FlagSet>("flags");
        // Letters map to flags as F, P, R and S only. T is present in the key but adds nothing to
        // the result.
        QTest::newRow("all letters, T ignored") << "base:2,FPRST" << FlagSet{Flagged, Forwarded, Replied, Seen};
        QTest::newRow("no info part") << "base" << FlagSet{};
        QTest::newRow("empty info") << "base:2," << FlagSet{};
        QTest::newRow("T alone") << "base:2,T" << FlagSet{};
        QTest::newRow("bang form") << "base!2,RS" << FlagSet{Replied, Seen};
        // The letters are case-sensitive, unlike the flag names that changeEntryFlags() accepts.
        QTest::newRow("lower case letters ignored") << "base:2,frs" << FlagSet{};
        QTest::newRow("mixed case") << "base:2,Fs" << FlagSet{Flagged};
        QTest::newRow("unknown letters ignored") << "base:2,aSz" << FlagSet{Seen};
        // Reading starts two characters after the separator, whatever they are: in "base:1xS" the
        // "1" and "x" are skipped and S is read.
        QTest::newRow("the two skipped characters are not checked") << "base:1xS" << FlagSet{Seen};
        QTest::newRow("letters inside the skipped part are not read") << "base:SR" << FlagSet{};
        // The ":" ends the base and "2," is skipped, which leaves "S!2,F". S and F count, and the
        // other three characters are ignored as unknown.
        QTest::newRow("first separator counts") << "a:2,S!2,F" << FlagSet{Seen, Flagged};
        QTest::newRow("short info") << "base:" << FlagSet{};
        QTest::newRow("empty key") << "" << FlagSet{};
    }
    void readEntryFlags()
    {
        QFETCH(QString, key);
        QFETCH(FlagSet, flags);
        // The flags come from the text of the key alone, so a handle for a folder that does not
        // exist must answer and must not create it.
        const Maildir md(m_tmp->path() + "/never-created");
        QCOMPARE(md.readEntryFlags(key), flags);
        QVERIFY(!QFileInfo::exists(m_tmp->path() + "/never-created"));
    }

    void flagsRoundTrip_data()
    {
        QTest::addColumn<FlagSet>("flags");
        QTest::newRow("none") << FlagSet{};
        QTest::newRow("seen") << FlagSet{Seen};
        QTest::newRow("four readable") << FlagSet{Seen, Replied, Flagged, Forwarded};
        QTest::newRow("deleted is written but not read") << FlagSet{Deleted, Seen};
    }
    void flagsRoundTrip()
    {
        QFETCH(FlagSet, flags);
        const QString path = freshFolder();
        Maildir md(path);
        const QString key = md.addEntry("x");
        const QString newKey = md.changeEntryFlags(key, flags);
        QVERIFY(!newKey.isEmpty());
        FlagSet expected = flags;
        // {Deleted, Seen} is written as ":2,ST" and read back as {Seen}, so Deleted is taken out
        // of the expectation.
        expected.remove(Deleted);
        QCOMPARE(md.readEntryFlags(newKey), expected);
    }

    void moveEntryTo_data()
    {
        QTest::addColumn<QString>("dir");
        QTest::addColumn<QString>("key");
        QTest::newRow("from cur, info part kept") << "cur" << "base:2,S";
        QTest::newRow("from new") << "new" << "t.R9.host";
        QTest::newRow("bang info kept") << "cur" << "base!2,RS";
    }
    // A moved entry keeps its key, info part included, and lands in the destination's "new" even
    // when it came from "cur". Both handles are asked afterwards: the source must have forgotten
    // the key and the destination must resolve it.
    void moveEntryTo()
    {
        QFETCH(QString, dir);
        QFETCH(QString, key);
        const QString source = freshFolder();
        const QString destination = freshFolder();
        QVERIFY(writeFile(source + u'/' + dir + u'/' + key, "moved message"));
        Maildir from(source);
        Maildir to(destination);
        QCOMPARE(from.moveEntryTo(key, to), key);
        QCOMPARE(allNames(destination + "/new"), QStringList{key});
        QCOMPARE(readFile(destination + "/new/" + key), QByteArray("moved message"));
        QVERIFY(allNames(source + u'/' + dir).isEmpty());
        QVERIFY(from.findRealKey(key).isEmpty());
        QCOMPARE(to.findRealKey(key), destination + "/new/" + key);
    }

    // Three failing moves in a row on the same source handle. Each must return an empty key, put
    // the system's message into lastError() of the source, and leave the entry where it was so
    // that the next attempt can start from it.
    void moveEntryToFailures()
    {
        const QString source = freshFolder();
        const QString destination = freshFolder();
        QVERIFY(writeFile(source + "/cur/k:2,S", "mine"));
        QVERIFY(writeFile(destination + "/new/k:2,S", "theirs"));
        Maildir from(source);

        // The name is taken in the destination: nothing is replaced.
        QVERIFY(from.moveEntryTo(QStringLiteral("k:2,S"), Maildir(destination)).isEmpty());
        QCOMPARE(from.lastError(), QStringLiteral("File exists"));
        QCOMPARE(readFile(destination + "/new/k:2,S"), QByteArray("theirs"));
        QCOMPARE(readFile(source + "/cur/k:2,S"), QByteArray("mine"));
        // The source's look-up must still resolve after the failure, so the key may not be dropped
        // before the move has succeeded.
        QCOMPARE(from.findRealKey(QStringLiteral("k:2,S")), source + "/cur/k:2,S");

        // A destination without "new": the bare system text.
        const QString broken = m_tmp->path() + "/no-new";
        QVERIFY(QDir().mkpath(broken + "/cur"));
        QVERIFY(from.moveEntryTo(QStringLiteral("k:2,S"), Maildir(broken)).isEmpty());
        QCOMPARE(from.lastError(), QStringLiteral("No such file or directory"));

        // An empty handle names no folder at all.
        QVERIFY(from.moveEntryTo(QStringLiteral("k:2,S"), Maildir()).isEmpty());
        QCOMPARE(from.lastError(), QStringLiteral("No such file or directory"));
        QCOMPARE(readFile(source + "/cur/k:2,S"), QByteArray("mine"));
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestMaildirFlags)
#include "tst_maildirflags.moc"
