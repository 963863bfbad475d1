// Folders and entries: the handle, validity, listing, the key cache and the
// entry operations, including other programs changing the folder between
// calls and keys that try to leave the folder.

#include "maildir.h"
#include "maildirtestutil.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSet>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace MaildirTest;
using Vespim::Maildir;

namespace
{
// The kernel's page-cache state of a file (cachestat(2), Linux 6.5), which
// tells whether its data still waits to be written to the disk.
#ifndef __NR_cachestat
#define __NR_cachestat 451
#endif
// The raw system call gets pointers to this struct and to CacheStat, so the field order and the
// 64-bit widths must match the kernel's own layout. Reordering or narrowing a field would still
// compile, but the counts would be meaningless.
struct CacheStatRange {
    quint64 offset;
    quint64 length;
};
// The counts are in pages, not bytes: with 4 KiB pages, a 256 KiB file that is wholly unwritten
// gives dirty + writeback = 64. A page under writeback has left the dirty count but has not
// reached the disk, which is why pagesNotOnDisk() adds the two.
struct CacheStat {
    quint64 cached;
    quint64 dirty;
    quint64 writeback;
    quint64 evicted;
    quint64 recentlyEvicted;
};

/** Pages of @p path not yet on the disk (dirty or being written), or -1 with errno set. */
qint64 pagesNotOnDisk(const QString &path)
{
    // Opening for reading dirties no page of the file, so the measurement leaves alone what it
    // measures. If the open fails, errno still holds its reason for the caller.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    CacheStatRange range{0, 0}; // the whole file
    CacheStat stat{};
    // syscall() returns 0 on success, or -1 with the reason in errno; the caller needs that reason
    // to tell a kernel without this call (ENOSYS) from a real error.
    const long result = ::syscall(__NR_cachestat, fd, &range, &stat, 0);
    // close() may set errno itself, so the value is taken before it and put back after it.
    const int code = errno;
    ::close(fd);
    errno = code;
    return result == 0 ? qint64(stat.dirty + stat.writeback) : -1;
}
} // namespace

// Qt Test runs each private slot as a test, in declaration order. init() and cleanup() run around
// each test and, where a slot of the same name with "_data" supplies rows, around each row, so no
// two rows share a directory. The helpers stay outside the slots section because they would
// otherwise be run as tests.
class TestMaildir : public QObject
{
    Q_OBJECT

private:
    // Owned by the running test: made in init(), deleted with its whole tree in cleanup().
    QTemporaryDir *m_tmp = nullptr;
    // Not reset between tests. The key cache lives as long as the process and is looked up by
    // path, so a path used twice could bring back keys from an earlier test.
    int m_counter = 0;

    /** A fresh path below the temporary directory, never used before in this process. */
    QString freshPath(const QString &name = QStringLiteral("folder"))
    {
        // The name is appended after arg() has run, so a "%1" in it would stay as it is. Nothing
        // is created here: the first call gives ".../case1/folder", whose parent "case1" does not
        // exist yet either.
        return m_tmp->path() + QStringLiteral("/case%1/").arg(++m_counter) + name;
    }

    /** A fresh folder with "cur", "new" and "tmp". */
    QString freshFolder()
    {
        const QString path = freshPath();
        makeFolder(path);
        return path;
    }

    // Call this before the code that logs: Qt Test drops one matching message that comes later and
    // fails the test if none arrives. The text is escaped, so dots in keys and paths match
    // literally, and anchored, so the whole message has to match and not just a part.
    static void expectWarning(const QString &text)
    {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(text) + QLatin1Char('$')));
    }

private Q_SLOTS:
    void init()
    {
        m_tmp = new QTemporaryDir;
        QVERIFY(m_tmp->isValid());
    }
    void cleanup()
    {
        // The destructor removes the directory with its contents. This also runs after a failed
        // test, and the null pointer keeps a stale directory from being used before the next
        // init().
        delete m_tmp;
        m_tmp = nullptr;
    }

    // --- the handle -------------------------------------------------------

    void copiesAreDeepAndStartWithoutError()
    {
        const QString path = freshFolder();
        Maildir original(path, false);
        // The failed read gives the original an error text. Without it, the empty lastError() of
        // the copies below would not show that copying drops the text.
        expectWarning(QStringLiteral("Maildir::readEntry unable to find: nothing"));
        QVERIFY(original.readEntry(QStringLiteral("nothing")).isEmpty());
        QVERIFY(!original.lastError().isEmpty());

        Maildir copy(original);
        QCOMPARE(copy.path(), path);
        QCOMPARE(copy.isRoot(), false);
        QVERIFY(copy.lastError().isEmpty());
        QVERIFY(copy == original);

        // Starts with another path and the opposite root flag, so the checks below pass only if
        // the assignment replaces both.
        Maildir assigned(QStringLiteral("/elsewhere"), true);
        assigned = original;
        QCOMPARE(assigned.path(), path);
        QCOMPARE(assigned.isRoot(), false);
        QVERIFY(assigned.lastError().isEmpty());

        Maildir root(freshPath(), true);
        Maildir swapped(path, false);
        swapped.swap(root);
        QCOMPARE(swapped.path(), root.path());
        QVERIFY(swapped.isRoot());
        QCOMPARE(root.isRoot(), true); // the other handle stays as it was

        // Independent: renaming the copy leaves the original's path alone.
        QVERIFY(copy.rename(QStringLiteral("renamed")));
        QCOMPARE(original.path(), path);
        QVERIFY(copy.path().endsWith(QLatin1String("/renamed")));
    }

    void equalityIsExactPath()
    {
        const QString path = freshFolder();
        // The root flag takes no part in the comparison, but a single trailing slash does: paths
        // are compared as text and not normalized first. The key cache tells folders apart in the
        // same way, see pathsDifferingBySlashDoNotShareCache().
        QVERIFY(Maildir(path) == Maildir(path, true));
        QVERIFY(!(Maildir(path) == Maildir(path + QLatin1Char('/'))));
    }

    void name_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << QStringLiteral("/m/inbox") << QStringLiteral("inbox");
        QTest::newRow("trailing slash") << QStringLiteral("/m/inbox/") << QStringLiteral("inbox");
        // The name is the last non-empty path component alone. ".inbox.directory" is where the
        // subfolders of "inbox" lie, and it leaves no trace in the name of "lists".
        QTest::newRow("inside a subfolder directory") << QStringLiteral("/m/.inbox.directory/lists") << QStringLiteral("lists");
        QTest::newRow("relative") << QStringLiteral("inbox") << QStringLiteral("inbox");
        QTest::newRow("empty") << QString() << QString();
    }
    void name()
    {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QCOMPARE(Maildir(path).name(), name);
    }

    // --- validity and creation -------------------------------------------

    void validity_data()
    {
        QTest::addColumn<QString>("layout"); // directories to make, relative to the case directory, ";"-separated
        QTest::addColumn<QString>("folder"); // the handle's path, relative
        QTest::addColumn<bool>("isRoot");
        QTest::addColumn<bool>("createMissing");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("error"); // "%1" is the case directory
        QTest::addColumn<QString>("mustExist"); // directories present afterwards, ";"-separated

        // Qt Test stores a streamed string literal as a QString, so the literals fit the QString
        // columns. The last two columns are the expected error, empty for a valid folder, and the
        // directories that the call must have made.
        QTest::newRow("complete folder") << "f/cur;f/new;f/tmp" << "f" << false << false << true << QString() << QString();
        QTest::newRow("missing folder, not created") << QString() << "f" << false << false << false
                                                     << "Error opening %1/f; this folder is missing." << QString();
        QTest::newRow("missing folder, created") << QString() << "f" << false << true << true << QString() << "f/cur;f/new;f/tmp";
        QTest::newRow("missing tmp, not created") << "f/cur;f/new" << "f" << false << false << false
                                                  << "Error opening %1/f/tmp; this folder is missing." << QString();
        // Both "cur" and "tmp" are missing here; the message names "cur" because the check stops
        // at the first missing directory.
        QTest::newRow("missing cur is named first") << "f/new" << "f" << false << false << false
                                                    << "Error opening %1/f/cur; this folder is missing." << QString();
        // A root is judged by its subfolders. With none there is nothing that could fail, so even
        // a root path that does not exist counts as valid.
        QTest::newRow("root without subfolders, not even a directory") << QString() << "r" << true << false << true << QString() << QString();
        QTest::newRow("root with complete subfolders") << "r/a/cur;r/a/new;r/a/tmp;r/b/cur;r/b/new;r/b/tmp" << "r" << true << false << true
                                                       << QString() << QString();
        // One bad subfolder makes the whole root invalid, and the error names the directory
        // missing inside that subfolder, not the root.
        QTest::newRow("root with a broken subfolder") << "r/a/cur;r/a/new;r/a/tmp;r/b/cur;r/b/tmp" << "r" << true << false << false
                                                      << "Error opening %1/r/b/new; this folder is missing." << QString();
        QTest::newRow("root with a broken subfolder, repaired") << "r/a/cur;r/a/new;r/a/tmp;r/b/cur;r/b/tmp" << "r" << true << true << true
                                                                << QString() << "r/b/new";
        // Were these names taken for subfolders, "r/cur" would lack a "cur" of its own and the row
        // would come out invalid; the same goes for the hidden directory.
        QTest::newRow("root ignores its own cur, new and tmp") << "r/cur;r/new;r/tmp;r/.hidden" << "r" << true << false << true << QString()
                                                               << QString();
    }
    void validity()
    {
        QFETCH(QString, layout);
        QFETCH(QString, folder);
        QFETCH(bool, isRoot);
        QFETCH(bool, createMissing);
        QFETCH(bool, valid);
        QFETCH(QString, error);
        QFETCH(QString, mustExist);

        // An empty name leaves a path ending in a slash, such as ".../case7/", so the relative
        // names of the row can be appended directly.
        const QString base = freshPath(QString());
        QDir().mkpath(base);
        for (const QString &dir : layout.split(u';', Qt::SkipEmptyParts)) {
            QVERIFY(QDir().mkpath(base + dir));
        }
        // The handle is const, yet isValid(true) may create directories on disk, and lastError()
        // changes with the call.
        const Maildir md(base + folder, isRoot);
        QCOMPARE(md.isValid(createMissing), valid);
        // The row's "%1" is followed by its own slash, so the trailing one of base is cut off
        // first: "%1/f" becomes ".../case7/f" and not ".../case7//f".
        QCOMPARE(md.lastError(), error.isEmpty() ? QString() : error.arg(base.chopped(1)));
        for (const QString &dir : mustExist.split(u';', Qt::SkipEmptyParts)) {
            QVERIFY2(QFileInfo(base + dir).isDir(), qPrintable(dir));
        }
    }

    void emptyPathIsInvalidWithoutError()
    {
        const Maildir md;
        // Even with creation allowed, an empty path gives no place to create anything. The call
        // fails without an error text, so callers cannot rely on lastError() to explain this case.
        QVERIFY(!md.isValid(true));
        QVERIFY(md.lastError().isEmpty());
        QVERIFY(md.listNew().isEmpty());
        QVERIFY(md.pathToNew().isEmpty());
    }

    void folderThatIsAFileIsMissing()
    {
        const QString path = freshPath();
        QVERIFY(writeFile(path, "not a directory"));
        const Maildir md(path);
        // Creation is requested but must not replace the file: a file in the folder's place is
        // reported as a missing folder, and the last check shows that its content survives.
        QVERIFY(!md.isValid(true));
        QCOMPARE(md.lastError(), QStringLiteral("Error opening %1; this folder is missing.").arg(path));
        QCOMPARE(readFile(path), QByteArray("not a directory"));
    }

    void permissionErrors_data()
    {
        QTest::addColumn<QString>("locked"); // the directory whose modes are taken away
        QTest::addColumn<int>("mode");
        // 0300 leaves the owner write and search but no read; 0500 leaves read and search but no
        // write. Lacking either right is enough to make the folder invalid, and the error names
        // the very directory concerned.
        QTest::newRow("unreadable cur") << "cur" << 0300;
        QTest::newRow("read-only new") << "new" << 0500;
        QTest::newRow("read-only folder") << QString() << 0500;
    }
    void permissionErrors()
    {
        if (runningAsRoot()) {
            QSKIP("access modes do not bind the super-user; the unprivileged run covers this");
        }
        QFETCH(QString, locked);
        QFETCH(int, mode);
        const QString path = freshFolder();
        const QString dir = locked.isEmpty() ? path : path + u'/' + locked;
        QVERIFY(::chmod(QFile::encodeName(dir).constData(), mode_t(mode)) == 0);
        const Maildir md(path);
        // The result is stored and checked later because a failing QVERIFY returns from the
        // function at once. The modes must be back at 0700 by then, so that cleanup() can delete
        // the tree.
        const bool valid = md.isValid(false);
        ::chmod(QFile::encodeName(dir).constData(), 0700);
        QVERIFY(!valid);
        QCOMPARE(md.lastError(),
                 QStringLiteral("Error opening %1; either this is not a valid maildir folder, or you do not have sufficient access permissions.").arg(dir));
    }

    void createMakesTheThreeDirectories()
    {
        const QString path = freshPath();
        Maildir md(path);
        QVERIFY(md.create());
        QCOMPARE(allNames(path), (QStringList{QStringLiteral("cur"), QStringLiteral("new"), QStringLiteral("tmp")}));
        QVERIFY(md.isValid(false));
        QVERIFY(md.create()); // again: nothing to do

        // With a file in the way no directory can be made. The return value is the one sign of
        // this failure: lastError() stays empty, unlike after a failed isValid().
        const QString blocked = freshPath();
        QVERIFY(writeFile(blocked, "a file where the folder would be"));
        Maildir broken(blocked);
        QVERIFY(!broken.create());
        QVERIFY(broken.lastError().isEmpty());
    }

    // --- listing -----------------------------------------------------------

    void listingCreatesMissingFolder()
    {
        const QString path = freshPath();
        const Maildir md(path);
        QVERIFY(!md.isValid(false));
        QCOMPARE(md.lastError(), QStringLiteral("Error opening %1; this folder is missing.").arg(path));
        // Listing is a read, yet it makes the missing folder. A handle on a mistyped path
        // therefore leaves directories behind as soon as it is listed, while isValid(false) above
        // creates nothing.
        QVERIFY(md.listNew().isEmpty());
        QCOMPARE(allNames(path), (QStringList{QStringLiteral("cur"), QStringLiteral("new"), QStringLiteral("tmp")}));
        QCOMPARE(md.pathToNew(), path + QLatin1String("/new"));
        QCOMPARE(md.pathToCurrent(), path + QLatin1String("/cur"));
    }

    void listingShowsOnlyVisibleRegularFiles()
    {
        const QString path = freshFolder();
        QVERIFY(writeFile(path + "/new/n1", "1"));
        QVERIFY(writeFile(path + "/new/n2", "2"));
        QVERIFY(writeFile(path + "/new/.hidden", "h"));
        QVERIFY(QDir().mkpath(path + "/new/adirectory"));
        QVERIFY(writeFile(path + "/cur/c1:2,S", "3"));
        // QFile::link makes a symbolic link. One that leads to a regular file is listed like the
        // file itself, under the link's name; the dangling one below is left out.
        QVERIFY(QFile::link(path + "/cur/c1:2,S", path + "/cur/c2-link"));
        QVERIFY(QFile::link(path + "/cur/gone", path + "/cur/dangling"));
        QVERIFY(writeFile(path + "/tmp/t1", "in delivery"));

        const Maildir md(path);
        QCOMPARE(sorted(md.listNew()), (QStringList{QStringLiteral("n1"), QStringLiteral("n2")}));
        QCOMPARE(sorted(md.listCurrent()), (QStringList{QStringLiteral("c1:2,S"), QStringLiteral("c2-link")}));
        const QStringList all = md.entryList();
        // Four names: n1 and n2 from "new", then c1 and its link from "cur". The hidden file, the
        // directory, the dangling link and the file in "tmp" are missing. The order of the two
        // halves is fixed, but within each half the names are sorted before comparing, since no
        // order is promised there.
        QCOMPARE(all.size(), 4);
        QCOMPARE(sorted(all.mid(0, 2)), sorted(md.listNew()));
        QCOMPARE(sorted(all.mid(2)), sorted(md.listCurrent()));
    }

    // --- the key cache -------------------------------------------------------

    void addedKeyResolvesFromCache()
    {
        const QString path = freshFolder();
        Maildir md(path);
        const QString key = md.addEntry("Subject: x\n\nbody\n");
        QVERIFY(!key.isEmpty());
        const QString file = path + "/new/" + key;
        QCOMPARE(md.findRealKey(key), file);

        // Another program deletes the file: the cached answer still comes back,
        // and reading then names the full path.
        QVERIFY(QFile::remove(file));
        QCOMPARE(md.findRealKey(key), file);
        QVERIFY(md.readEntry(key).isEmpty());
        QCOMPARE(md.lastError(), QStringLiteral("Cannot open mail file %1.").arg(file));
        // This handle is built after the file was deleted, yet it reports "Cannot open" with the
        // full path and not "Cannot locate" with the key. The key was still found, because handles
        // with the same path text share one cache record.
        Maildir other(path);
        QCOMPARE(other.size(key), qint64(-1));
        QCOMPARE(other.lastError(), QStringLiteral("Cannot open mail file %1.").arg(file));
        QVERIFY(!other.lastModified(key).isValid());

        // Dropping the key falls back to the disk, which no longer has it.
        md.removeCachedKeys({key});
        QVERIFY(md.findRealKey(key).isEmpty());
    }

    void keyInNewAndCurResolvesToNew()
    {
        const QString path = freshFolder();
        QVERIFY(writeFile(path + "/new/both", "new"));
        QVERIFY(writeFile(path + "/cur/both", "cur"));
        QVERIFY(writeFile(path + "/cur/onlycur", "cur"));
        Maildir md(path);
        // "new" is looked up before "cur", so a key present in both means the unread copy, both
        // for the path and for the content that is read.
        QCOMPARE(md.findRealKey(QStringLiteral("both")), path + "/new/both");
        QCOMPARE(md.readEntry(QStringLiteral("both")), QByteArray("new"));
        QCOMPARE(md.findRealKey(QStringLiteral("onlycur")), path + "/cur/onlycur");
    }

    void pathsDifferingBySlashDoNotShareCache()
    {
        const QString path = freshFolder();
        QVERIFY(writeFile(path + "/new/k", "x"));
        Maildir plain(path);
        Maildir slashed(path + QLatin1Char('/'));
        QVERIFY(QFile::remove(path + "/new/k"));
        // Both handles listed the folder when built, but under different paths.
        QCOMPARE(plain.findRealKey(QStringLiteral("k")), path + "/new/k");
        // Refreshing lists the folder again for this path alone. The slashed handle has its own
        // record and keeps answering with the deleted file; its "//" shows that the path is used
        // exactly as it was given.
        plain.refreshKeyCache();
        QVERIFY(plain.findRealKey(QStringLiteral("k")).isEmpty());
        QCOMPARE(slashed.findRealKey(QStringLiteral("k")), path + "//new/k");
    }

    void outsideChangesBetweenCalls()
    {
        const QString path = freshFolder();
        Maildir md(path);
        // Listing the still empty folder makes sure that the file written next is not in the
        // cache, so finding it has to go through the disk.
        QVERIFY(md.entryList().isEmpty());

        // Another program delivers after the cache was loaded: found on disk.
        QVERIFY(writeFile(path + "/new/outside1", "first"));
        QCOMPARE(md.findRealKey(QStringLiteral("outside1")), path + "/new/outside1");
        QCOMPARE(md.readEntry(QStringLiteral("outside1")), QByteArray("first"));
        QVERIFY(writeFile(path + "/cur/outside2:2,S", "second"));
        QCOMPARE(md.readEntry(QStringLiteral("outside2:2,S")), QByteArray("second"));

        // It moves a cached entry from "new" to "cur": stale until refreshed.
        QVERIFY(QFile::rename(path + "/new/outside1", path + "/cur/outside1"));
        // The cached directory is trusted without a look at the disk, so the answer names a file
        // that has moved. refreshKeyCache() is how a caller picks up such moves.
        QCOMPARE(md.findRealKey(QStringLiteral("outside1")), path + "/new/outside1");
        md.refreshKeyCache();
        QCOMPARE(md.findRealKey(QStringLiteral("outside1")), path + "/cur/outside1");
        QCOMPARE(md.readEntry(QStringLiteral("outside1")), QByteArray("first"));

        // It deletes a cached entry: removing fails, and the key is forgotten.
        QVERIFY(QFile::remove(path + "/cur/outside1"));
        // The key still resolves from the cache, but the file behind it is gone. The failed
        // removal also drops the key, so the read below says "Cannot locate" and not "Cannot
        // open".
        QVERIFY(!md.removeEntry(QStringLiteral("outside1")));
        expectWarning(QStringLiteral("Maildir::readEntry unable to find: outside1"));
        QVERIFY(md.readEntry(QStringLiteral("outside1")).isEmpty());
        QCOMPARE(md.lastError(), QStringLiteral("Cannot locate mail file outside1."));

        // It deletes an entry whose flags we then change: the rename fails cleanly.
        const QString key = md.addEntry("third");
        QVERIFY(QFile::remove(path + "/new/" + key));
        // The pattern is open at the end because the rest of this message is not under test;
        // expectWarning() would demand the full text.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Maildir: Failed to rename entry: ")));
        QVERIFY(md.changeEntryFlags(key, {QByteArrayLiteral("\\SEEN")}).isEmpty());
        // Setting a flag moves the entry from "new" to "cur" and appends ":2,S", as the target in
        // the message shows. The two-argument arg() fills both places in one pass, so a "%2"
        // inside the path would not be replaced.
        QVERIFY(md.lastError().startsWith(QStringLiteral("Failed to update the file name %1/new/%2 to %1/cur/%2:2,S on the disk. The error was: ").arg(path, key)));

        // Our own additions and the other program's all list.
        QVERIFY(writeFile(path + "/new/outside3", "fourth"));
        const QString mine = md.addEntry("fifth");
        const QStringList listed = md.entryList();
        // The key whose file was deleted is absent although it was once cached, and so is
        // outside1. Sets are compared because the order within a directory is not fixed.
        QCOMPARE(QSet<QString>(listed.cbegin(), listed.cend()),
                 (QSet<QString>{QStringLiteral("outside2:2,S"), QStringLiteral("outside3"), mine}));
    }

    // --- entries -----------------------------------------------------------

    void addEntryMakesUniqueKeysQuickly()
    {
        const QString path = freshFolder();
        Maildir md(path);
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        // Keys made in the same millisecond differ just by a number from 0 to 999, so a quick loop
        // can draw the same one twice. The set holds 3000 keys only if no key was handed out
        // again, and the listing shows that no file replaced another.
        const int count = 3000;
        QSet<QString> keys;
        for (int i = 0; i < count; ++i) {
            const QString key = md.addEntry(QByteArray::number(i));
            QVERIFY(!key.isEmpty());
            keys.insert(key);
        }
        const qint64 after = QDateTime::currentMSecsSinceEpoch();
        QCOMPARE(keys.size(), count);
        QCOMPARE(md.listNew().size(), count);
        QVERIFY(allNames(path + "/tmp").isEmpty());

        // Three parts: digits for the milliseconds, "R" with a number without leading zeros ("R7"
        // fits, "R007" does not), and the host name. The host part takes the rest of the key
        // because it may contain dots itself.
        const QRegularExpression shape(QStringLiteral("^(\\d+)\\.R(0|[1-9]\\d{0,2})\\.(.*)$"));
        QString host = QSysInfo::machineHostName();
        // These characters would break an entry name: "/" separates directories and ":" starts the
        // flags. They appear as a backslash and their octal code, so a host "a:b" turns up in the
        // key as "a\072b".
        host.replace(u'/', QLatin1String("\\057")).replace(u':', QLatin1String("\\072")).replace(u'!', QLatin1String("\\041"));
        for (const QString &key : std::as_const(keys)) {
            const QRegularExpressionMatch m = shape.match(key);
            QVERIFY2(m.hasMatch(), qPrintable(key));
            const qint64 time = m.captured(1).toLongLong();
            // The loop's start and end times bound the time part, which shows that it really is
            // the current time in milliseconds.
            QVERIFY(time >= before && time <= after);
            QVERIFY(m.captured(2).toInt() <= 999);
            QCOMPARE(m.captured(3), host);
        }
        // Every entry holds its own data.
        int checked = 0;
        for (const QString &key : std::as_const(keys)) {
            // A sample is enough here: one key in 97 gives 31 lookups out of 3000.
            if (checked++ % 97 == 0) {
                QCOMPARE(md.findRealKey(key), path + "/new/" + key);
            }
        }
    }

    void addEntryContentRoundTrip_data()
    {
        QTest::addColumn<QByteArray>("data");
        // For an empty message readEntry() returns the same empty array as for a failure. The key,
        // which is not empty, and a size of 0 instead of -1 tell the two apart.
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("text") << QByteArray("From: a@example.org\nSubject: hi\n\nbody\n");
        // The explicit length of 6 is needed because a constructor without it would stop at the
        // NUL and keep just the "a".
        QTest::newRow("binary with NUL") << QByteArray("a\0b\r\n\xff", 6);
        QTest::newRow("large") << QByteArray(3 * 1024 * 1024 + 17, 'x');
    }
    void addEntryContentRoundTrip()
    {
        QFETCH(QByteArray, data);
        Maildir md(freshFolder());
        const QString key = md.addEntry(data);
        QVERIFY(!key.isEmpty());
        QCOMPARE(md.readEntry(key), data);
        QCOMPARE(md.size(key), qint64(data.size()));
        QVERIFY(md.lastModified(key).isValid());
    }

    void addEntryFailures()
    {
        // No "tmp": nothing can be written.
        const QString noTmp = freshPath();
        QVERIFY(QDir().mkpath(noTmp + "/new"));
        QVERIFY(QDir().mkpath(noTmp + "/cur"));
        // Building the handle and adding an entry do not create the missing "tmp", unlike listing,
        // so the add has to fail.
        Maildir md(noTmp);
        QVERIFY(md.addEntry("x").isEmpty());
        const QRegularExpression tmpError(QStringLiteral("^Cannot write to mail file %1/tmp/\\d+\\.R\\d+\\..*\\.$").arg(QRegularExpression::escape(noTmp)));
        QVERIFY2(tmpError.match(md.lastError()).hasMatch(), qPrintable(md.lastError()));

        // No "new": the message stays in "tmp" and the error says why.
        const QString noNew = freshPath();
        QVERIFY(QDir().mkpath(noNew + "/tmp"));
        QVERIFY(QDir().mkpath(noNew + "/cur"));
        Maildir md2(noNew);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Maildir: Failed to add entry: .*/new/.*! Error: No such file or directory$")));
        QVERIFY(md2.addEntry("kept").isEmpty());
        // The key is not returned when the add fails, so it is captured from the error text; it is
        // the way to find the message that was left behind in "tmp".
        const QRegularExpression renameError(QStringLiteral("^Failed to create mail file %1/new/(.+)\\. The error was: No such file or directory$")
                                                 .arg(QRegularExpression::escape(noNew)));
        const QRegularExpressionMatch m = renameError.match(md2.lastError());
        QVERIFY2(m.hasMatch(), qPrintable(md2.lastError()));
        QCOMPARE(readFile(noNew + "/tmp/" + m.captured(1)), QByteArray("kept"));
    }

    void readEntryHeaders_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("headers");
        // The header block ends before the first line that is empty, and that line is not part of
        // the result. Further blank lines belong to the body and do not matter.
        QTest::newRow("headers then body") << QByteArray("A: 1\nB: 2\n\nbody\n\nmore\n") << QByteArray("A: 1\nB: 2\n");
        QTest::newRow("no blank line") << QByteArray("A: 1\nB: 2") << QByteArray("A: 1\nB: 2");
        QTest::newRow("starts with a blank line") << QByteArray("\nbody\n") << QByteArray();
        // Here the separating line is "\r\n" and so not empty. No end is found, and the whole
        // content comes back, body included.
        QTest::newRow("a CRLF line does not end the block") << QByteArray("A: 1\r\n\r\nbody") << QByteArray("A: 1\r\n\r\nbody");
        QTest::newRow("folded header") << QByteArray("A: 1\n 2\n\nbody") << QByteArray("A: 1\n 2\n");
        QTest::newRow("empty file") << QByteArray() << QByteArray();
    }
    void readEntryHeaders()
    {
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, headers);
        const QString path = freshFolder();
        QVERIFY(writeFile(path + "/cur/k:2,S", content));
        Maildir md(path);
        QCOMPARE(md.readEntryHeaders(QStringLiteral("k:2,S")), headers);
        QCOMPARE(md.readEntryHeadersFromFile(path + "/cur/k:2,S"), headers);
        // Several rows expect an empty result, which is no failure: an empty lastError() is what
        // sets them apart from a file that could not be read.
        QVERIFY(md.lastError().isEmpty());
    }

    void readEntryHeadersFromMissingFile()
    {
        Maildir md(freshFolder());
        const QString missing = m_tmp->path() + "/no/such/file";
        // Reading by file name logs with the same prefix as reading by key, but the text names the
        // full path, since there is no key.
        expectWarning("Maildir::readEntryHeaders unable to find: " + missing);
        QVERIFY(md.readEntryHeadersFromFile(missing).isEmpty());
        QCOMPARE(md.lastError(), QStringLiteral("Cannot locate mail file %1.").arg(missing));
    }

    void writeEntryReplacesContentInPlace()
    {
        const QString path = freshFolder();
        // The old content is longer than the new one, so any of it left over after the write would
        // show up in the comparison.
        QVERIFY(writeFile(path + "/cur/k:2,RS", "old content, rather longer than the new one"));
        // 0640 differs from the modes a new file usually gets. The new content arrives in a file
        // made in "tmp", so the old file's modes have to be carried over, or a rewrite would
        // change who may read the message.
        QVERIFY(::chmod(QFile::encodeName(path + "/cur/k:2,RS").constData(), 0640) == 0);
        Maildir md(path);
        QVERIFY(md.writeEntry(QStringLiteral("k:2,RS"), "new"));
        QCOMPARE(readFile(path + "/cur/k:2,RS"), QByteArray("new"));
        QCOMPARE(md.findRealKey(QStringLiteral("k:2,RS")), path + "/cur/k:2,RS");
        QVERIFY(allNames(path + "/tmp").isEmpty());
        QVERIFY(allNames(path + "/new").isEmpty());
        // The mask keeps the read, write and execute bits of owner, user, group and others. Qt
        // reports the rights of the owner and of the current user separately; both appear here
        // because the test owns the file.
        QCOMPARE(QFileInfo(path + "/cur/k:2,RS").permissions() & 0x7777,
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ReadGroup);

        // A folder without "tmp" is rewritten directly.
        QVERIFY(QDir(path + "/tmp").removeRecursively());
        QVERIFY(md.writeEntry(QStringLiteral("k:2,RS"), "newer"));
        QCOMPARE(readFile(path + "/cur/k:2,RS"), QByteArray("newer"));
    }

    void writeEntryFailureKeepsOldContent()
    {
        const QString path = freshFolder();
        Maildir md(path);
        // The add puts the key into the cache. That is why writeEntry() below still resolves it to
        // a path in "new" after that directory has gone, and gets as far as the rename.
        const QString key = md.addEntry("precious");
        // Another program takes "new" away; the rename of the new content fails.
        const QString file = path + "/new/" + key;
        QVERIFY(QFile::rename(path + "/new", path + "/moved-away"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Maildir: Failed to write entry: ")));
        QVERIFY(!md.writeEntry(key, "replacement"));
        QCOMPARE(md.lastError(), QStringLiteral("Cannot write to mail file %1.").arg(file));
        // The unfinished file is removed from "tmp", whereas a failed addEntry() leaves its file
        // there: here the old message still exists, there the file in "tmp" is the sole copy.
        QVERIFY(allNames(path + "/tmp").isEmpty());
        QCOMPARE(readFile(path + "/moved-away/" + key), QByteArray("precious"));
    }

    // A power cut cannot be staged here, but the kernel says whether a file's
    // data is still only in memory: after each call that reports a message
    // as written, none of it may be.
    void writtenEntriesAreOnTheDisk_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QByteArray>("oldContent");
        // ext4 (auto_da_alloc) starts writing a file out by itself when it
        // is truncated or renamed over another one, so there only the new
        // entry shows a missing sync; other file systems show all three.
        QTest::newRow("addEntry") << QStringLiteral("add") << QByteArray();
        QTest::newRow("writeEntry through tmp") << QStringLiteral("write") << QByteArray("old");
        QTest::newRow("writeEntry in place, without tmp") << QStringLiteral("write in place") << QByteArray();
    }

    void writtenEntriesAreOnTheDisk()
    {
        QFETCH(QString, operation);
        QFETCH(QByteArray, oldContent);
        const QString path = freshFolder();
        const QByteArray data(256 * 1024, 'm');

        // Only where freshly written data is seen as not yet on the disk can
        // its absence after a sync be seen (not on tmpfs, say).
        const QString probe = path + QStringLiteral("/probe");
        // The helper closes the file without syncing it, so on a file system that delays writing,
        // its 256 KiB should still be counted as waiting.
        QVERIFY(writeFile(probe, data));
        const qint64 probePages = pagesNotOnDisk(probe);
        // ENOSYS means that the kernel lacks the call, EPERM that it is refused, as in some
        // sandboxes. Neither says anything about the library, so the test is skipped; any other
        // error fails it below.
        if (probePages < 0 && (errno == ENOSYS || errno == EPERM)) {
            QSKIP("the kernel cannot tell a file's page-cache state (cachestat)");
        }
        QVERIFY2(probePages >= 0, qPrintable(qt_error_string(errno)));
        if (probePages == 0) {
            QSKIP(qPrintable(QStringLiteral("the file system of %1 shows no data waiting for the disk").arg(path)));
        }
        QVERIFY(QFile::remove(probe));

        Maildir md(path);
        QString file;
        if (operation == QLatin1String("add")) {
            const QString key = md.addEntry(data);
            QVERIFY2(!key.isEmpty(), qPrintable(md.lastError()));
            file = path + QStringLiteral("/new/") + key;
        } else {
            // The file is written after the handle was built, so the key is found by looking on
            // the disk. With "tmp" removed below, writeEntry() has to rewrite the file directly.
            QVERIFY(writeFile(path + "/cur/k:2,S", oldContent));
            if (operation == QLatin1String("write in place")) {
                QVERIFY(QDir(path + "/tmp").removeRecursively());
            }
            QVERIFY2(md.writeEntry(QStringLiteral("k:2,S"), data), qPrintable(md.lastError()));
            file = path + "/cur/k:2,S";
        }
        QCOMPARE(readFile(file), data);
        // A failed query returns -1 and so fails this comparison too. Zero means that no page is
        // dirty or still on its way to the disk.
        QCOMPARE(pagesNotOnDisk(file), qint64(0));
    }

    void removeEntry()
    {
        const QString path = freshFolder();
        Maildir md(path);
        const QString key = md.addEntry("x");
        QVERIFY(md.removeEntry(key));
        QVERIFY(!QFile::exists(path + "/new/" + key));
        QVERIFY(md.findRealKey(key).isEmpty());

        // An unknown key: false, and an earlier error text stays.
        expectWarning(QStringLiteral("Maildir::size unable to find: ") + key);
        // Leaves an error text behind on purpose, so that the comparison below can show that
        // removeEntry() neither clears nor replaces it.
        QCOMPARE(md.size(key), qint64(-1));
        const QString before = md.lastError();
        expectWarning(QStringLiteral("Maildir::removeEntry unable to find: ") + key);
        QVERIFY(!md.removeEntry(key));
        QCOMPARE(md.lastError(), before);
    }

    // --- unknown and unsafe keys ---------------------------------------------

    void unknownKeys_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("bait"); // a file the key would reach without the check, relative to the folder

        // Each bait lies where the key would lead if it were simply appended to "new" or "cur":
        // "new/../outside" is "outside" in the folder itself. File functions that take C strings
        // stop at a NUL, so "trunc", NUL, "ated" would open "new/trunc". Rows without a bait check
        // the failure alone.
        const QList<std::tuple<const char *, QString, QString>> keys = {
            {"unknown", QStringLiteral("no-such-key"), QString()},
            {"parent", QStringLiteral("../outside"), QStringLiteral("outside")},
            {"two levels up", QStringLiteral("../../escaped"), QStringLiteral("../escaped")},
            {"slash", QStringLiteral("sub/entry"), QStringLiteral("new/sub/entry")},
            {"NUL", QStringLiteral("trunc") + QChar(0) + QStringLiteral("ated"), QStringLiteral("new/trunc")},
            {"dot", QStringLiteral("."), QString()},
            {"dot dot", QStringLiteral(".."), QString()},
            {"empty", QString(), QString()},
        };
        const char *operations[] = {"readEntry", "readEntryHeaders", "writeEntry", "size", "lastModified",
                                    "removeEntry", "changeEntryFlags", "moveEntryTo"};
        // Eight operations with eight keys give 64 rows. A new operation also needs its warning
        // text and its branch in unknownKeys().
        for (const char *op : operations) {
            for (const auto &[name, key, bait] : keys) {
                QTest::addRow("%s, %s", op, name) << QString::fromLatin1(op) << key << bait;
            }
        }
    }
    void unknownKeys()
    {
        QFETCH(QString, operation);
        QFETCH(QString, key);
        QFETCH(QString, bait);

        const QString path = freshFolder();
        const QString target = freshFolder();
        // The bait has a header line and a body, so reading it by mistake, whole or headers alone,
        // gives a result that is not empty and cannot pass for a failure.
        const QByteArray baitContent("bait: must stay untouched\n\nbody\n");
        if (!bait.isEmpty()) {
            QVERIFY(writeFile(path + u'/' + bait, baitContent));
        }
        Maildir md(path);

        const QHash<QString, QString> warnings = {
            {QStringLiteral("readEntry"), QStringLiteral("Maildir::readEntry unable to find: ")},
            {QStringLiteral("readEntryHeaders"), QStringLiteral("Maildir::readEntryHeaders unable to find: ")},
            {QStringLiteral("writeEntry"), QStringLiteral("Maildir::writeEntry unable to find: ")},
            {QStringLiteral("size"), QStringLiteral("Maildir::size unable to find: ")},
            {QStringLiteral("lastModified"), QStringLiteral("Maildir::lastModified unable to find: ")},
            {QStringLiteral("removeEntry"), QStringLiteral("Maildir::removeEntry unable to find: ")},
            {QStringLiteral("changeEntryFlags"), QStringLiteral("Maildir::changeEntryFlags unable to find: ")},
            {QStringLiteral("moveEntryTo"), QStringLiteral("Unable to find: ")},
        };
        expectWarning(warnings.value(operation) + key);

        // Each operation has its own sign of failure: an empty result, false, -1 or an invalid
        // time. An operation without a branch leaves this false, so the row fails and is not
        // silently passed.
        bool failed = false;
        if (operation == QLatin1String("readEntry")) {
            failed = md.readEntry(key).isEmpty();
        } else if (operation == QLatin1String("readEntryHeaders")) {
            failed = md.readEntryHeaders(key).isEmpty();
        } else if (operation == QLatin1String("writeEntry")) {
            failed = !md.writeEntry(key, "overwritten");
        } else if (operation == QLatin1String("size")) {
            failed = md.size(key) == -1;
        } else if (operation == QLatin1String("lastModified")) {
            failed = !md.lastModified(key).isValid();
        } else if (operation == QLatin1String("removeEntry")) {
            failed = !md.removeEntry(key);
        } else if (operation == QLatin1String("changeEntryFlags")) {
            failed = md.changeEntryFlags(key, {QByteArrayLiteral("\\SEEN")}).isEmpty();
        } else if (operation == QLatin1String("moveEntryTo")) {
            failed = md.moveEntryTo(key, Maildir(target)).isEmpty();
        }
        QVERIFY(failed);
        QVERIFY(md.findRealKey(key).isEmpty());
        // removeEntry() is the exception: it logs a warning and returns false but sets no error
        // text, whereas the others name the key in lastError().
        if (operation == QLatin1String("removeEntry")) {
            QVERIFY(md.lastError().isEmpty());
        } else {
            QCOMPARE(md.lastError(), QStringLiteral("Cannot locate mail file %1.").arg(key));
        }
        if (!bait.isEmpty()) {
            QCOMPARE(readFile(path + u'/' + bait), baitContent);
        }
        // Nothing may have been moved: moveEntryTo() would have put a file into the target folder,
        // and changeEntryFlags() one into "cur".
        QVERIFY(allNames(target + "/new").isEmpty());
        QVERIFY(allNames(path + "/cur").isEmpty());
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The include after it brings in
// the meta-object code, which has to be compiled here because the Q_OBJECT class is declared in
// this source file.
QTEST_GUILESS_MAIN(TestMaildir)
#include "tst_maildir.moc"
