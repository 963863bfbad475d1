// Our folders against an independent maildir implementation: Python's
// standard mailbox module, driven through tests/interop/maildir_peer.py.

#include "maildir.h"
#include "maildirtestutil.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace MaildirTest;
using Vespim::Maildir;

using FlagSet = QSet<QByteArray>;

namespace
{

/** The store's flags for maildir letters, as the library maps them. */
FlagSet flagsForLetters(const QString &letters, bool reading)
{
    FlagSet flags;
    for (const QChar c : letters) {
        switch (c.unicode()) {
        case 'F':
            flags.insert("\\FLAGGED");
            break;
        case 'P':
            flags.insert("$FORWARDED");
            break;
        case 'R':
            flags.insert("\\ANSWERED");
            break;
        case 'S':
            flags.insert("\\SEEN");
            break;
        case 'T':
            // The mapping is one-way for T: "ST" gives {\SEEN} when reading and {\SEEN, \DELETED}
            // when choosing what to write.
            if (!reading) {
                flags.insert("\\DELETED");
            }
            break;
        default:
            break;
        }
    }
    return flags;
}

} // namespace

// Checks that folders written by the library and folders written by a separate peer process mean
// the same thing to both sides. The peer runs once per command, works on a path given as an
// argument and answers with a JSON array that the tests compare with what a Maildir handle
// reports. Data flows both ways: the peer delivers and the library reads, the library adds or
// flags and the peer reads, and finally the peer delivers into subfolders the library made. The
// two sides share nothing but the directory on the disk, and each peer run has ended before the
// library looks at the result.
class TestMaildirInterop : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir *m_tmp = nullptr;
    int m_counter = 0;

    QString freshPath()
    {
        // Only builds the path and creates nothing. The first user of it, either the peer or
        // create(), has to make the folder.
        return m_tmp->path() + QStringLiteral("/case%1").arg(++m_counter);
    }

    /** Runs the peer and returns its JSON answer; fails the test on any error. */
    static QJsonArray peer(const QStringList &arguments)
    {
        // QVERIFY cannot be used here because it returns without a value. A failed run is reported
        // as a warning with the peer's error output, and the empty array then breaks the size
        // comparisons in the callers.
        QProcess process;
        // Both macros must expand to string literals, since QStringLiteral pastes its prefix onto
        // them.
        process.start(QStringLiteral(MAILDIR_TEST_PYTHON), QStringList{QStringLiteral(MAILDIR_TEST_PEER)} + arguments);
        // waitForFinished() is also false when the program could not be started, so a missing
        // interpreter takes this path as well. The limit is 60 seconds.
        if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            qWarning("peer %s failed: %s", qPrintable(arguments.join(u' ')), process.readAllStandardError().constData());
            return {};
        }
        // Output that is not valid JSON gives a null document and hence an empty array, the same
        // answer as a failed run.
        return QJsonDocument::fromJson(process.readAllStandardOutput()).array();
    }

private Q_SLOTS:
    void init()
    {
        m_tmp = new QTemporaryDir;
        QVERIFY(m_tmp->isValid());
    }
    void cleanup()
    {
        delete m_tmp;
        m_tmp = nullptr;
    }

    // The peer fills a folder with four messages, one in "new" and three in "cur". The library
    // must list exactly these names, resolve each to the subdirectory the peer reports, and read
    // the same text and flags.
    void peerDeliversWeRead()
    {
        const QString path = freshPath();
        // Each argument joins subdirectory, flag letters and message with colons.
        // "cur:FRS:Subject: three" has another colon inside the message, so only the first two
        // separate fields.
        const QJsonArray delivered = peer({QStringLiteral("deliver"), path, QStringLiteral("new::Subject: one\n\nfirst\n"),
                                           QStringLiteral("cur:S:Subject: two\n\nsecond\n"), QStringLiteral("cur:FRS:Subject: three\n\nthird\n"),
                                           QStringLiteral("cur::Subject: four\n\nfourth\n")});
        QCOMPARE(delivered.size(), 4);

        Maildir md(path);
        QVERIFY(md.isValid(false));
        // Collected into a set because the order of entryList() is not part of what is tested.
        QSet<QString> listed;
        for (const QString &key : md.entryList()) {
            listed.insert(key);
        }
        // In the order of the deliver arguments above, since the loop pairs texts.at(i) with
        // delivered.at(i).
        const QStringList texts = {QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third"), QStringLiteral("fourth")};
        QSet<QString> expected;
        for (qsizetype i = 0; i < delivered.size(); ++i) {
            const QJsonObject entry = delivered.at(i).toObject();
            const QString name = entry.value(QLatin1String("name")).toString();
            expected.insert(name);
            QCOMPARE(md.findRealKey(name), path + u'/' + entry.value(QLatin1String("subdir")).toString() + u'/' + name);
            // The leading blank line shows that the body follows the headers intact: the first
            // message must end in "\n\nfirst\n".
            QVERIFY(md.readEntry(name).endsWith("\n\n" + texts.at(i).toUtf8() + '\n'));
            QVERIFY(md.readEntryHeaders(name).startsWith("Subject: "));
            QCOMPARE(md.readEntryFlags(name), flagsForLetters(entry.value(QLatin1String("flags")).toString(), true));
        }
        QCOMPARE(listed, expected);
    }

    // The reverse direction: five entries added by the library must show up in the peer's reading
    // under the same keys, in "new", and with the same content. The peer may return them in any
    // order, so each is looked up by key.
    void peerReadsOurEntries()
    {
        const QString path = freshPath();
        Maildir md(path);
        QVERIFY(md.create());
        QStringList keys;
        for (int i = 0; i < 5; ++i) {
            keys.append(md.addEntry(QByteArray("Subject: ours ") + QByteArray::number(i) + "\n\nbody\n"));
            QVERIFY(!keys.last().isEmpty());
        }
        const QJsonArray seen = peer({QStringLiteral("read"), path});
        QCOMPARE(seen.size(), keys.size());
        for (const QJsonValue &value : seen) {
            const QJsonObject entry = value.toObject();
            const QString key = entry.value(QLatin1String("key")).toString();
            QVERIFY2(keys.contains(key), qPrintable(key));
            QCOMPARE(entry.value(QLatin1String("subdir")).toString(), QStringLiteral("new"));
            // The content travels as a JSON string, so it is turned back into UTF-8 before the
            // bytes are compared.
            QCOMPARE(entry.value(QLatin1String("content")).toString().toUtf8(), md.readEntry(key));
        }
    }

    void flagsBothWays_data()
    {
        QTest::addColumn<QString>("letters"); // what the peer writes and reads, in its own order
        // The two columns differ in kind: "FP" is what the peer reports, ":2,FP" is what the
        // library appends to the key. They part ways for no flags, where the library appends
        // nothing.
        QTest::addColumn<QString>("written"); // our name's info after changeEntryFlags, or empty
        QTest::newRow("none") << "" << "";
        QTest::newRow("seen") << "S" << ":2,S";
        QTest::newRow("replied and seen") << "RS" << ":2,RS";
        QTest::newRow("flagged and passed") << "FP" << ":2,FP";
        QTest::newRow("all five") << "FPRST" << ":2,FPRST";
        QTest::newRow("trashed only") << "T" << ":2,T";
    }
    void flagsBothWays()
    {
        QFETCH(QString, letters);
        QFETCH(QString, written);

        // We write, the peer reads.
        const QString ours = freshPath();
        Maildir md(ours);
        QVERIFY(md.create());
        const QString key = md.addEntry("Subject: flags\n\nbody\n");
        const QString newKey = md.changeEntryFlags(key, flagsForLetters(letters, false));
        // A key from addEntry() has no info part yet, so the new name is the old key with the
        // suffix added and nothing else changed.
        QCOMPARE(newKey, key + written);
        QJsonArray seen = peer({QStringLiteral("read"), ours});
        QCOMPARE(seen.size(), 1);
        // The peer's "key" is the name without its info part, so it still equals the key from
        // before the rename, while "name" is the full file name.
        QCOMPARE(seen.at(0).toObject().value(QLatin1String("key")).toString(), key);
        QCOMPARE(seen.at(0).toObject().value(QLatin1String("name")).toString(), newKey);
        QCOMPARE(seen.at(0).toObject().value(QLatin1String("subdir")).toString(), QStringLiteral("cur"));
        QCOMPARE(seen.at(0).toObject().value(QLatin1String("flags")).toString(), letters);

        // The peer writes, we read: the same name, and the flags we map.
        const QString theirs = freshPath();
        const QJsonArray delivered = peer({QStringLiteral("deliver"), theirs, QStringLiteral("new::Subject: x\n\nbody\n")});
        QCOMPARE(delivered.size(), 1);
        const QString theirKey = delivered.at(0).toObject().value(QLatin1String("key")).toString();
        seen = peer({QStringLiteral("setflags"), theirs, theirKey, letters});
        QCOMPARE(seen.size(), 1);
        const QString theirName = seen.at(0).toObject().value(QLatin1String("name")).toString();
        // The peer always writes an info part in "cur", even without flags.
        QCOMPARE(theirName, theirKey + QStringLiteral(":2,") + letters);
        Maildir other(theirs);
        QCOMPARE(other.findRealKey(theirName), theirs + "/cur/" + theirName);
        // In the "trashed only" row the name ends in ":2,T", yet the expected set is empty because
        // the library does not report T.
        QCOMPARE(other.readEntryFlags(theirName), flagsForLetters(letters, true));
        // Writing the same flags with our library gives our form of the name.
        QCOMPARE(other.changeEntryFlags(theirName, flagsForLetters(letters, false)), theirKey + written);
        QCOMPARE(peer({QStringLiteral("read"), theirs}).at(0).toObject().value(QLatin1String("flags")).toString(), letters);
    }

    // Builds inbox, lists below it and qt below that, then lets the peer open all three by path.
    // This shows that the nested layout, with its hidden ".name.directory" levels, still consists
    // of folders the peer accepts.
    void subfoldersAreMaildirsToThePeer()
    {
        const QString rootPath = freshPath();
        Maildir root(rootPath, true);
        const QString inboxPath = root.addSubFolder(QStringLiteral("inbox"));
        QVERIFY(!inboxPath.isEmpty());
        Maildir inbox(inboxPath);
        const QString listsPath = inbox.addSubFolder(QStringLiteral("lists"));
        QVERIFY(!listsPath.isEmpty());
        const QString qtPath = Maildir(listsPath).addSubFolder(QStringLiteral("qt"));
        QVERIFY(!qtPath.isEmpty());
        const QString ourKey = inbox.addEntry("Subject: ours\n\nbody\n");

        // The answer holds one object per path, in argument order. "keys" lists what was there
        // before the peer added its own message, whose key is in "added".
        const QJsonArray checked = peer({QStringLiteral("check"), inboxPath, listsPath, qtPath});
        QCOMPARE(checked.size(), 3);
        QCOMPARE(checked.at(0).toObject().value(QLatin1String("keys")).toArray(), QJsonArray{ourKey});
        QVERIFY(checked.at(1).toObject().value(QLatin1String("keys")).toArray().isEmpty());
        // What the peer delivered into our subfolders, we see.
        const QStringList paths = {inboxPath, listsPath, qtPath};
        for (qsizetype i = 0; i < paths.size(); ++i) {
            const QString added = checked.at(i).toObject().value(QLatin1String("added")).toString();
            // A new handle is opened after the peer has written, so nothing remembered from
            // earlier calls can influence the result.
            Maildir folder(paths.at(i));
            QVERIFY(folder.listNew().contains(added));
            QCOMPARE(folder.readEntry(added), QByteArray("Subject: from the peer\n\nhello\n"));
        }
        // The peer's additions put nothing into the subfolder listings.
        QCOMPARE(root.subFolderList(), QStringList{QStringLiteral("inbox")});
        QCOMPARE(inbox.subFolderList(), QStringList{QStringLiteral("lists")});
    }
};

// The interpreter and the peer script are fixed when this is built, so the program takes no
// arguments for them.
QTEST_GUILESS_MAIN(TestMaildirInterop)
#include "tst_maildirinterop.moc"
