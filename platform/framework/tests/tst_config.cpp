/*
 * Runs the configuration classes against real files in a temporary folder. initTestCase() points
 * XDG_CONFIG_HOME and XDG_CONFIG_DIRS into that folder before a store is opened, so stores opened
 * by name find the per-user and system-wide files written here. Names of files and folders come
 * from one shared counter, which keeps tests and data rows apart. A typical test writes through
 * one object, syncs or releases it, and then checks a new object or the raw bytes. Tests that
 * change process-wide state, such as the umask, a resource limit or the environment, put it back
 * for those that follow.
 */
#include "configfile.h"
#include "configsection.h"
#include "configstore.h"
#include "settingsschema.h"

#include <QStandardPaths>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Gives an empty array for a missing file as well as for an empty one; tests that care about the
// difference ask QFile::exists().
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Makes the folders above the file and replaces what was there, so it also plays the other program
// that changes a file behind an open object.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(content), content.size());
}

// The access mode bits of @p path, or -1 when it does not exist.
int modeOf(const QString &path)
{
    struct stat st;
    // The mask drops the file type and keeps the permission, set-id and sticky bits: a regular
    // file with st_mode 0100600 gives 0600.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Sets the process umask for one test and puts the old one back.
class UmaskGuard
{
public:
    // umask() has no way to just read the mask; it sets a new one and returns the old one, which
    // is kept here.
    explicit UmaskGuard(mode_t mask) : m_old(::umask(mask)) {}
    ~UmaskGuard() { ::umask(m_old); }
    // A copy would put the old mask back a second time, perhaps in the middle of another guard's
    // life.
    UmaskGuard(const UmaskGuard &) = delete;
    UmaskGuard &operator=(const UmaskGuard &) = delete;

private:
    mode_t m_old;
};

} // namespace

class TestConfig : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    QString m_home;
    QString m_sysHigh; // first in XDG_CONFIG_DIRS: wins over m_sysLow
    QString m_sysLow;
    // Raised before each use, so the first number is 1. The test function runs once per data row,
    // and so each row gets a file or folder of its own.
    int m_counter = 0;

    // The "files" folder is not made in initTestCase(): the first writer has to create it, be it
    // writeFile() or the ConfigFile under test.
    QString freshPath() { return m_dir.filePath(QStringLiteral("files/c%1rc").arg(++m_counter)); }
    QString freshName() { return QStringLiteral("tst_config_%1rc").arg(++m_counter); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_home = m_dir.filePath(QStringLiteral("home"));
        m_sysHigh = m_dir.filePath(QStringLiteral("sys-high"));
        m_sysLow = m_dir.filePath(QStringLiteral("sys-low"));
        for (const QString &d : {m_home, m_sysHigh, m_sysLow}) {
            QVERIFY(QDir().mkpath(d));
        }
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home));
        // The list is separated by colons and ordered by rank, so swapping the two folders would
        // turn the precedence tests around.
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(m_sysHigh + QLatin1Char(':') + m_sysLow));
    }

    // Every string survives a write and a read from a fresh object, and does
    // not disturb the entries around it.
    void stringRoundTrip_data()
    {
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        const QString g = QStringLiteral("General");
        QTest::newRow("plain") << g << "Email" << "user@example.test";
        // An empty value is not a missing one: the read passes "missing" as default and must not
        // get it back.
        QTest::newRow("empty") << g << "Empty" << "";
        QTest::newRow("newlines") << g << "Lines" << "one\ntwo\r\nthree\n";
        // The stored text holds a backslash followed by n and another followed by x41. Written
        // unescaped, they could be read back as a line break and the letter A.
        QTest::newRow("backslashes") << g << "Path" << "C:\\dir\\n\\x41\\\\";
        QTest::newRow("leading and trailing spaces") << g << "Spaced" << "  two in front, one behind ";
        QTest::newRow("only spaces") << g << "Spaces" << "   ";
        QTest::newRow("tabs") << g << "Tabs" << "\tin\tside\t";
        QTest::newRow("non-ASCII") << g << "Name" << QStringLiteral("Jürgen Müller – Grüße ✓ 😀");
        // The value ends in the text of a lock marker, which has a meaning in keys and headers but
        // must be plain text here.
        QTest::newRow("equals and brackets") << g << "Expr" << "[a]=b=[c] [$i]";
        QTest::newRow("comment-like") << g << "Hash" << "# not a comment ; nor this";
        // The literal is cut into pieces because b and c are hex digits: "\x01b" in one piece
        // would be read as a single escape.
        QTest::newRow("control characters") << g << "Ctl" << QString::fromUtf8("a\x01" "b\x7f" "c\x1b");
        QTest::newRow("key with equals") << g << "a=b" << "v";
        QTest::newRow("key with brackets") << g << "[Fake]" << "v";
        // The marker belongs to the name of the key here. It has to be escaped on writing, or the
        // key would come back as "Key"; the test also checks that nothing got locked.
        QTest::newRow("key with lock marker") << g << "Key[$i]" << "not locked";
        QTest::newRow("key starting with #") << g << "#key" << "v";
        QTest::newRow("key with spaces") << g << " spaced key " << "v";
        QTest::newRow("non-ASCII key") << g << QStringLiteral("Schlüssel") << "v";
        QTest::newRow("group with brackets") << "a]b[c" << "K" << "v";
        // A header made of this name unescaped would be "[$i]", the line that locks a whole file.
        QTest::newRow("group that looks like a lock") << "$i" << "K" << "v";
        QTest::newRow("group with newline") << "two\nlines" << "K" << "v";
        // Entries without a group stand for the part of a file above its first header.
        QTest::newRow("no group") << "" << "TopLevel" << "v";
    }
    void stringRoundTrip()
    {
        QFETCH(QString, group);
        QFETCH(QString, key);
        QFETCH(QString, value);
        const QString path = freshPath();
        {
            ConfigFile config(path);
            ConfigSection section = config.group(group);
            // Before and After surround the tested entry, so a value that spills into the next
            // line or swallows it damages a neighbour and is noticed.
            QVERIFY(section.writeEntry(QStringLiteral("Before"), QStringLiteral("1")));
            QVERIFY(section.writeEntry(key, value));
            QVERIFY(section.writeEntry(QStringLiteral("After"), QStringLiteral("2")));
            QVERIFY(config.group(QStringLiteral("Other")).writeEntry(QStringLiteral("K"), QStringLiteral("other")));
            QVERIFY(config.sync());
            // A successful sync leaves no pending changes, so the release at the end of the block
            // has nothing more to write.
            QVERIFY(!config.isDirty());
        }
        ConfigFile config(path);
        const ConfigSection section = config.group(group);
        QCOMPARE(section.readEntry(key, QStringLiteral("missing")), value);
        QCOMPARE(section.readEntry(QStringLiteral("Before"), QString()), QStringLiteral("1"));
        QCOMPARE(section.readEntry(QStringLiteral("After"), QString()), QStringLiteral("2"));
        // Before, the tested key and After; a key split in two or an extra line taken for an entry
        // would change the count.
        QCOMPARE(section.keyList().size(), 3);
        QCOMPARE(config.group(QStringLiteral("Other")).readEntry(QStringLiteral("K"), QString()), QStringLiteral("other"));
        QVERIFY(!config.isEntryImmutable(group, key));
        // The unnamed group counts like the others, so the "no group" row also expects 2: the
        // empty name and "Other".
        QCOMPARE(config.groupList().size(), group == QLatin1String("Other") ? 1 : 2);
    }

    // The layout on disk is the plain "[Group]" then "key=value" form.
    void fileLayout()
    {
        const QString path = freshPath();
        {
            ConfigFile config(path);
            config.group(QStringLiteral("General")).writeEntry(QStringLiteral("TenantId"), QStringLiteral("common"));
            config.group(QStringLiteral("General")).writeEntry(QStringLiteral("PollInterval"), 5);
            config.group(QStringLiteral("Second")).writeEntry(QStringLiteral("Flag"), true);
        } // released: written back without an explicit sync
        // Groups and keys stand in the order of writing, and the blank line comes between groups,
        // not before the first or after the last.
        QCOMPARE(readFile(path), QByteArray("[General]\nTenantId=common\nPollInterval=5\n\n[Second]\nFlag=true\n"));
    }

    // Files written by hand: spaces around '=', comments, CRLF, a BOM.
    void handWrittenFile()
    {
        const QString path = freshPath();
        // The byte order mark stands in front of the first comment, so a reader that keeps it
        // would not see a '#' at the start of that line.
        writeFile(path, "\xef\xbb\xbf# comment\r\n; another\r\n[General]\r\n  Email =  a@b.test  \r\nbroken line\r\n"
                        "Odd=\\q\\x4\r\n\r\n[ Spaced Group ]\r\nK=v\r\n");
        // Has to be announced before the file is parsed. Comments count as lines: two comments,
        // the header and Email make four, so the broken line is the fifth.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("line 5 : no '=' in the line")));
        ConfigFile config(path);
        QCOMPARE(config.group(QStringLiteral("General")).readEntry(QStringLiteral("Email"), QString()), QStringLiteral("a@b.test"));
        // An unknown escape and a hex escape with one digit too few are kept as they were typed,
        // backslash included.
        QCOMPARE(config.group(QStringLiteral("General")).readEntry(QStringLiteral("Odd"), QString()), QStringLiteral("\\q\\x4"));
        // Spaces inside the brackets belong to the name of the group, whereas those around Email
        // and its value are dropped.
        QCOMPARE(config.group(QStringLiteral(" Spaced Group ")).readEntry(QStringLiteral("K"), QString()), QStringLiteral("v"));
        // The broken line yields no key and does not stop the parsing: Odd, which follows it, is
        // still there.
        QCOMPARE(config.group(QStringLiteral("General")).keyList(), QStringList({QStringLiteral("Email"), QStringLiteral("Odd")}));
    }

    void typedRoundTrip()
    {
        const QString path = freshPath();
        // The length is given because the data starts with a zero byte, at which a plain C string
        // would end: 4 bytes, 6 for " text ", 2 for the letter, a space and a lone lead byte make
        // 14. Much of it is not valid UTF-8, so a detour through QString would lose data.
        const QByteArray binary("\x00\xff\xfe\x80 text \xc3\xa4 \xc3", 14);
        // The elements hold what is hard to keep in a joined list: a comma, a backslash at the
        // end, nothing at all, and outer spaces.
        const QStringList list{QStringLiteral("a,b"), QStringLiteral("c\\"), QString(), QStringLiteral(" d ")};
        {
            ConfigFile config(path);
            ConfigSection s = config.group(QStringLiteral("Types"));
            QVERIFY(s.writeEntry(QStringLiteral("int"), -42));
            // Above the largest int, 2147483647, but below the largest unsigned one, 4294967295;
            // the range check further down uses the same entry.
            QVERIFY(s.writeEntry(QStringLiteral("uint"), 4000000000u));
            // The smallest value has no positive counterpart in 64 bits, so reading the digits
            // first and negating them later would overflow.
            QVERIFY(s.writeEntry(QStringLiteral("i64"), std::numeric_limits<qint64>::min()));
            QVERIFY(s.writeEntry(QStringLiteral("bool"), true));
            QVERIFY(s.writeEntry(QStringLiteral("double"), 0.1 + 0.2));
            QVERIFY(s.writeEntry(QStringLiteral("list"), list));
            QVERIFY(s.writeEntry(QStringLiteral("emptyList"), QStringList()));
            // A list with one empty string differs from a list with no elements, and the file has
            // to tell them apart.
            QVERIFY(s.writeEntry(QStringLiteral("listOfEmpty"), QStringList(QString())));
            QVERIFY(s.writeEntry(QStringLiteral("bytes"), binary));
            QVERIFY(s.writeEntry(QStringLiteral("url"), QUrl(QStringLiteral("https://h.test/a b?x=1#f"))));
            QVERIFY(s.writeEntry(QStringLiteral("enum"), QStandardPaths::CacheLocation));
            QVERIFY(config.sync());
        }
        ConfigFile config(path);
        const ConfigSection s = config.group(QStringLiteral("Types"));
        QCOMPARE(s.readEntry(QStringLiteral("int"), 0), -42);
        QCOMPARE(s.readEntry(QStringLiteral("uint"), 0u), 4000000000u);
        QCOMPARE(s.readEntry(QStringLiteral("i64"), qint64(0)), std::numeric_limits<qint64>::min());
        QCOMPARE(s.readEntry(QStringLiteral("bool"), false), true);
        QCOMPARE(s.readEntry(QStringLiteral("double"), 0.0), 0.1 + 0.2);
        QCOMPARE(s.readEntry(QStringLiteral("list"), QStringList()), list);
        // The default has an element, so an empty result proves that the entry was found.
        QCOMPARE(s.readEntry(QStringLiteral("emptyList"), QStringList{QStringLiteral("x")}), QStringList());
        QCOMPARE(s.readEntry(QStringLiteral("listOfEmpty"), QStringList()), QStringList(QString()));
        QCOMPARE(s.readEntry(QStringLiteral("bytes"), QByteArray()), binary);
        QCOMPARE(s.readEntry(QStringLiteral("url"), QUrl()), QUrl(QStringLiteral("https://h.test/a b?x=1#f")));
        // The default differs from the stored value, since otherwise a read that fails would pass
        // as well.
        QCOMPARE(s.readEntry(QStringLiteral("enum"), QStandardPaths::HomeLocation), QStandardPaths::CacheLocation);
        QCOMPARE(s.readEntry(QStringLiteral("missingEnum"), QStandardPaths::HomeLocation), QStandardPaths::HomeLocation);
        // A value out of range or of another type gives the default.
        QCOMPARE(s.readEntry(QStringLiteral("uint"), qint32(7)), 7);
        // The stored number is negative and has no unsigned form, so it must not wrap around to a
        // large value.
        QCOMPARE(s.readEntry(QStringLiteral("i64"), 0u), 0u);
        QCOMPARE(s.readEntry(QStringLiteral("list"), 3), 3);
        QCOMPARE(s.readEntry(QStringLiteral("url"), true), true);
    }

    void defaults_data()
    {
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("key");
        QTest::newRow("missing key") << "General" << "Nothing";
        QTest::newRow("missing group") << "NoSuchGroup" << "Email";
        QTest::newRow("unparsable value") << "General" << "Bad";
    }
    void defaults()
    {
        QFETCH(QString, group);
        QFETCH(QString, key);
        const QString path = freshPath();
        writeFile(path, "[General]\nEmail=a@b.test\nBad=not a number\n");
        ConfigFile config(path);
        const ConfigSection s = config.group(group);
        QCOMPARE(s.readEntry(key, 17), 17);
        QCOMPARE(s.readEntry(key, qint64(-5)), qint64(-5));
        // Asked with both defaults, so that a conversion which turns unknown text into a fixed
        // true or false fails one of the two lines.
        QCOMPARE(s.readEntry(key, true), true);
        QCOMPARE(s.readEntry(key, false), false);
        QCOMPARE(s.readEntry(key, 2.5), 2.5);
        // "not a number" is a proper string, list and byte array, so for the Bad row these reads
        // return the text and not the default, and the key exists.
        if (key != QLatin1String("Bad")) {
            QCOMPARE(s.readEntry(key, QStringList{QStringLiteral("d")}), QStringList{QStringLiteral("d")});
            QCOMPARE(s.readEntry(key, "common"), QStringLiteral("common"));
            QCOMPARE(s.readEntry(key, QByteArray("raw")), QByteArray("raw"));
            QVERIFY(!s.hasKey(key));
        }
    }

    // System-wide files give defaults; "[$i]" locks a key, a group or the
    // whole file against the per-user file and against writing.
    void systemDefaultsAndLocks()
    {
        const QString name = freshName();
        // The lowest-ranking file sets the locks. That shows a lock working upwards, against the
        // higher system folder and the user's file alike.
        writeFile(m_sysLow + QLatin1Char('/') + name,
                  "[General]\nTenantId=from-low\nPollInterval=9\nFolderDeltaLink[$i]=locked-link\n"
                  "[Locked][$i]\nA=low\n");
        writeFile(m_sysHigh + QLatin1Char('/') + name,
                  "[General]\nTenantId=from-high\nFolderDeltaLink=high-tries\n[Locked]\nA=high\nB=high\n");
        // Kept in a variable because the file must still have these very bytes after a sync
        // without changes.
        const QByteArray userContent = "[General]\nTenantId=mine\nFolderDeltaLink=user-link\n[Locked]\nA=user\n";
        writeFile(m_home + QLatin1Char('/') + name, userContent);

        ConfigStore::Ptr config = ConfigStore::open(name);
        ConfigSection general = config->group(QStringLiteral("General"));
        QCOMPARE(general.readEntry(QStringLiteral("TenantId"), QString()), QStringLiteral("mine"));
        // Named in the low file alone, so its value shows through both files above it.
        QCOMPARE(general.readEntry(QStringLiteral("PollInterval"), 0), 9);
        QCOMPARE(general.readEntry(QStringLiteral("FolderDeltaLink"), QString()), QStringLiteral("locked-link"));
        QVERIFY(general.isEntryImmutable(QStringLiteral("FolderDeltaLink")));
        QVERIFY(!general.isEntryImmutable(QStringLiteral("TenantId")));
        QVERIFY(!general.isImmutable());
        ConfigSection locked = config->group(QStringLiteral("Locked"));
        QVERIFY(locked.isImmutable());
        QCOMPARE(locked.readEntry(QStringLiteral("A"), QString()), QStringLiteral("low"));
        // B exists in the high file, but the group was locked below it: the lock shuts out new
        // keys as well as new values for A.
        QVERIFY(!locked.hasKey(QStringLiteral("B")));

        // Locked entries are neither written nor deleted.
        QVERIFY(!general.writeEntry(QStringLiteral("FolderDeltaLink"), QStringLiteral("new-link")));
        QVERIFY(!general.deleteEntry(QStringLiteral("FolderDeltaLink")));
        QVERIFY(!locked.writeEntry(QStringLiteral("C"), QStringLiteral("x")));
        QVERIFY(!locked.deleteGroup());
        QCOMPARE(general.readEntry(QStringLiteral("FolderDeltaLink"), QString()), QStringLiteral("locked-link"));
        // Deleting what only a system-wide file holds, or nothing, changes nothing.
        QVERIFY(general.deleteEntry(QStringLiteral("PollInterval")));
        // The result tells whether the deletion was refused by a lock, not whether something was
        // there to delete.
        QVERIFY(general.deleteEntry(QStringLiteral("NoSuchKey")));
        QCOMPARE(general.readEntry(QStringLiteral("PollInterval"), 0), 9);
        // The refused writes and the deletions without effect must leave no pending change behind,
        // or the sync would rewrite the file.
        QVERIFY(!config->isDirty());
        QVERIFY(config->sync());
        QCOMPARE(readFile(config->filePath()), userContent);

        // Deleting an unlocked user entry lets the system-wide default show again.
        QVERIFY(general.deleteEntry(QStringLiteral("TenantId")));
        // Both system files name this key; the higher-ranking folder provides the default that
        // reappears.
        QCOMPARE(general.readEntry(QStringLiteral("TenantId"), QString()), QStringLiteral("from-high"));
        QVERIFY(general.writeEntry(QStringLiteral("Email"), QStringLiteral("e@x.test")));
        QVERIFY(config->sync());
        const QByteArray written = readFile(config->filePath());
        // The deletion removes the line itself. A copy of the system default in its place would
        // hide later changes to that default.
        QVERIFY(!written.contains("TenantId"));
        QVERIFY(written.contains("FolderDeltaLink=user-link")); // the user's own line is left alone
        QVERIFY(!written.contains("new-link"));
        QVERIFY(written.contains("Email=e@x.test"));

        // A lock marker in the per-user file locks nothing.
        writeFile(config->filePath(), "[General][$i]\nEmail[$i]=mine\n");
        // The file was replaced without the store's knowledge. The section opened earlier stays
        // usable and sees the new content.
        config->reparseConfiguration();
        QVERIFY(!general.isImmutable());
        QVERIFY(general.writeEntry(QStringLiteral("Email"), QStringLiteral("changed")));
        QVERIFY(config->sync());
        QCOMPARE(ConfigStore::open(name)->group(QStringLiteral("General")).readEntry(QStringLiteral("Email"), QString()),
                 QStringLiteral("changed"));
    }

    void wholeFileLock()
    {
        const QString name = freshName();
        // The marker on a line of its own, above the first header, locks the file as a whole.
        writeFile(m_sysLow + QLatin1Char('/') + name, "[$i]\n[General]\nKey=system\n");
        writeFile(m_sysHigh + QLatin1Char('/') + name, "[General]\nKey=high\n");
        ConfigStore::Ptr config = ConfigStore::open(name);
        QVERIFY(config->isImmutable());
        ConfigSection g = config->group(QStringLiteral("General"));
        // Normally the high folder would win; with the lock set below it, its value is left out.
        QCOMPARE(g.readEntry(QStringLiteral("Key"), QString()), QStringLiteral("system"));
        QVERIFY(g.isImmutable());
        QVERIFY(!g.writeEntry(QStringLiteral("Other"), 1));
        // The lock also covers groups that no file mentions.
        QVERIFY(!config->group(QStringLiteral("New")).writeEntry(QStringLiteral("K"), 1));
        QVERIFY(config->sync());
        // A sync with nothing to write succeeds and does not create an empty per-user file.
        QVERIFY(!QFile::exists(config->filePath()));
        // Without cascading the system-wide files do not count.
        ConfigStore::Ptr simple = ConfigStore::open(name, ConfigStore::SimpleConfig);
        QVERIFY(!simple->isImmutable());
        QVERIFY(!simple->group(QStringLiteral("General")).hasKey(QStringLiteral("Key")));
    }

    // A failed write leaves the old file whole, reports the failure and keeps
    // the changes for a later sync.
    void failedWriteKeepsOldFile_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("read-only folder") << "readonly";
        QTest::newRow("disk full in the middle of the write") << "fsize";
    }
    void failedWriteKeepsOldFile()
    {
        QFETCH(QString, how);
        // Root writes into read-only folders, so the sync would succeed and the checks below would
        // fail. The other row uses a limit that binds root too and runs for everyone.
        if (how == QLatin1String("readonly") && ::geteuid() == 0) {
            QSKIP("access modes do not bind the super-user; the unprivileged run covers this");
        }
        // A folder of its own, since its mode is changed and its whole listing is compared below.
        const QString dir = m_dir.filePath(QStringLiteral("fail-%1").arg(++m_counter));
        const QString path = dir + QStringLiteral("/configrc");
        const QByteArray old = "[General]\nEmail=old@example.test\nPollInterval=5\n";
        writeFile(path, old);

        ConfigFile config(path);
        ConfigSection g = config.group(QStringLiteral("General"));
        QVERIFY(g.writeEntry(QStringLiteral("Email"), QStringLiteral("new@example.test")));
        // 65536 characters against the limit of 16384 bytes set below: the write starts well and
        // fails on the way, which is the dangerous case for the old file.
        QVERIFY(g.writeEntry(QStringLiteral("Big"), QString(64 * 1024, QLatin1Char('x'))));

        bool ok = true;
        if (how == QLatin1String("readonly")) {
            // Without write permission on the folder neither a lock file nor a new file can be
            // created in it, hence the two warnings.
            QVERIFY(QFile::setPermissions(dir, QFile::ReadOwner | QFile::ExeOwner));
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("without its lock")));
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot write configuration file")));
            ok = config.sync();
            // Put back before the checks: a failing QVERIFY returns at once and would leave a
            // folder that cannot be cleaned up. The sync at the end needs it as well.
            QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        } else {
            // Writes beyond 16 KiB fail as on a full disk (root included).
            struct rlimit old_limit;
            getrlimit(RLIMIT_FSIZE, &old_limit);
            // The default action of this signal ends the process. Ignored, it lets the write fail
            // with an error that the code under test can report.
            auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit = old_limit;
            // Lowers the soft limit alone. With the hard limit untouched, a normal user may raise
            // it again afterwards.
            limit.rlim_cur = 16 * 1024;
            QCOMPARE(setrlimit(RLIMIT_FSIZE, &limit), 0);
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot write configuration file")));
            ok = config.sync();
            // The limit holds for the whole process, test log included, so it goes back before a
            // check can leave the function.
            setrlimit(RLIMIT_FSIZE, &old_limit);
            std::signal(SIGXFSZ, oldHandler);
        }
        QVERIFY(!ok);
        QVERIFY(config.lastErrorText().contains(path));
        QCOMPARE(readFile(path), old);
        // Hidden files are listed too, so a forgotten temporary or lock file would be seen.
        QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList(QStringLiteral("configrc")));
        QVERIFY(config.isDirty());
        // Memory keeps the new value while the file has the old one; the failed sync must not roll
        // the object back.
        QCOMPARE(g.readEntry(QStringLiteral("Email"), QString()), QStringLiteral("new@example.test"));

        // Once writing works again the kept changes arrive.
        QVERIFY(config.sync());
        // A successful sync also clears the message of the earlier failure.
        QVERIFY(config.lastErrorText().isEmpty());
        ConfigFile again(path);
        QCOMPARE(again.group(QStringLiteral("General")).readEntry(QStringLiteral("Email"), QString()), QStringLiteral("new@example.test"));
        // This entry was not touched by the object, so it shows that the late write kept the rest
        // of the file.
        QCOMPARE(again.group(QStringLiteral("General")).readEntry(QStringLiteral("PollInterval"), 0), 5);
    }

    // Whatever the umask, a written file is for its owner alone and so are
    // the folders made for it; folders that were there keep their mode, and
    // an existing file loses only the group's and others' bits.
    void writtenFilesArePrivate_data()
    {
        QTest::addColumn<QString>("how"); // "file": a ConfigFile; "store": a ConfigStore in XDG_CONFIG_HOME; "schema": its settings
        QTest::addColumn<QString>("missingFolders"); // made by the write, below the test's folder
        QTest::addColumn<int>("existingFolderMode"); // of the folder that holds them; -1: none
        QTest::addColumn<int>("existingFileMode"); // -1: no file yet
        QTest::addColumn<int>("umask");
        QTest::addColumn<int>("expectedFileMode");
        // With a umask of 0 nothing is masked out, and files or folders created with the usual
        // modes would be open to others. The private modes must come from the code itself.
        QTest::newRow("new file, new folders, umask 000") << "file" << "a/b/c" << 0755 << -1 << 0 << 0600;
        QTest::newRow("new file, new folders, umask 022") << "file" << "a/b" << 0755 << -1 << 022 << 0600;
        QTest::newRow("new file in an open folder kept as it is") << "file" << "" << 0777 << -1 << 0 << 0600;
        QTest::newRow("existing 0644 file is tightened") << "file" << "" << 0755 << 0644 << 0 << 0600;
        QTest::newRow("existing 0666 file is tightened") << "file" << "" << 0755 << 0666 << 0 << 0600;
        QTest::newRow("existing 0640 file is tightened") << "file" << "" << 0700 << 0640 << 0 << 0600;
        // The old mode is cut down to the owner's bits, not replaced: 0644 & 0600 gives 0600, but
        // 0400 & 0600 stays 0400. The sync has to work although the owner may not write to the
        // file.
        QTest::newRow("existing 0400 file keeps its stricter mode") << "file" << "" << 0700 << 0400 << 0 << 0400;
        QTest::newRow("instance file, XDG_CONFIG_HOME exists") << "store" << "" << 0755 << -1 << 0 << 0600;
        // XDG_CONFIG_HOME names a folder that does not exist yet, two levels below the test's own.
        QTest::newRow("instance file, XDG_CONFIG_HOME made") << "store" << "home/config" << 0755 << -1 << 0 << 0600;
        QTest::newRow("settings saved into an existing 0644 instance file") << "schema" << "" << 0755 << 0644 << 0 << 0600;
    }
    void writtenFilesArePrivate()
    {
        QFETCH(QString, how);
        QFETCH(QString, missingFolders);
        QFETCH(int, existingFolderMode);
        QFETCH(int, existingFileMode);
        QFETCH(int, umask);
        QFETCH(int, expectedFileMode);

        const QString top = m_dir.filePath(QStringLiteral("modes-%1").arg(++m_counter));
        QVERIFY(QDir().mkdir(top));
        // mkdir() goes through the umask of whoever runs the tests, so the exact mode is set
        // afterwards.
        QCOMPARE(::chmod(QFile::encodeName(top).constData(), mode_t(existingFolderMode)), 0);
        const QString folder = missingFolders.isEmpty() ? top : top + QLatin1Char('/') + missingFolders;
        const QString name = QStringLiteral("instance_%1rc").arg(m_counter);
        const QString path = folder + QLatin1Char('/') + name;
        // Rows with an old file leave missingFolders empty, because writeFile() would create those
        // folders itself and spoil the check of their modes.
        if (existingFileMode >= 0) {
            writeFile(path, "[General]\nEmail=old@example.test\n");
            QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(existingFileMode)), 0);
        }

        // Saved because later tests expect the folder set in initTestCase(); it is put back after
        // the write.
        const QByteArray oldConfigHome = qgetenv("XDG_CONFIG_HOME");
        if (how != QLatin1String("file")) {
            qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder));
        }
        {
            // The braces matter: with parentheses this line would declare a function named mask.
            // The guard ends with the block, so the checks below run under the normal umask.
            const UmaskGuard mask{mode_t(umask)};
            if (how == QLatin1String("file")) {
                ConfigFile config(path);
                QVERIFY(config.group(QStringLiteral("General")).writeEntry(QStringLiteral("Email"), QStringLiteral("me@example.test")));
                QVERIFY(config.sync());
            } else if (how == QLatin1String("store")) {
                // Released without a sync: written back by the last handle.
                ConfigStore::open(name)->group(QStringLiteral("General")).writeEntry(QStringLiteral("Email"), QStringLiteral("me@example.test"));
            } else {
                SettingsSchema settings(name);
                settings.setCurrentGroup(QStringLiteral("General"));
                QString email;
                settings.addItemString(QStringLiteral("Email"), email);
                // Assigned after the add, which loads the old address from the file into this
                // variable; set earlier, the new address would be overwritten.
                email = QStringLiteral("me@example.test");
                settings.save();
            }
        }
        qputenv("XDG_CONFIG_HOME", oldConfigHome);

        QCOMPARE(ConfigFile(path).group(QStringLiteral("General")).readEntry(QStringLiteral("Email"), QString()),
                 QStringLiteral("me@example.test"));
        // Compared as octal text, so that a failure prints 644 and not 420.
        QCOMPARE(QString::number(modeOf(path), 8), QString::number(expectedFileMode, 8));
        // Making folders or files below must not change the mode of a folder that was there
        // before.
        QCOMPARE(QString::number(modeOf(top), 8), QString::number(existingFolderMode, 8));
        QString made = top;
        // Walks down from the test's folder: for "a/b/c" it checks a, a/b and a/b/c, as tightening
        // just the last one is not enough. An empty list of folders gives no rounds.
        for (const QString &part : missingFolders.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            made += QLatin1Char('/') + part;
            QCOMPARE(QString::number(modeOf(made), 8), QStringLiteral("700"));
        }
        // Nothing but the file is left beside it.
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList(name));
    }

    // Two writers of one file (another process, another object) keep each
    // other's entries: a sync applies only its own changes to the file as it is.
    void syncMergesWithOtherWriters()
    {
        const QString path = freshPath();
        writeFile(path, "[General]\nA=0\nGone=1\n");
        ConfigFile first(path);
        // Opened before the first object writes, so without merging it would put its old A=0 back.
        ConfigFile second(path);
        QVERIFY(first.group(QStringLiteral("General")).writeEntry(QStringLiteral("A"), 1));
        QVERIFY(first.sync());
        QVERIFY(second.group(QStringLiteral("General")).writeEntry(QStringLiteral("B"), 2));
        // Deletions have to be merged as well: Gone must vanish from the file that the first
        // object wrote in between.
        QVERIFY(second.group(QStringLiteral("General")).deleteEntry(QStringLiteral("Gone")));
        QVERIFY(second.group(QStringLiteral("Extra")).writeEntry(QStringLiteral("C"), 3));
        QVERIFY(second.sync());
        // After its sync the second object sees the first one's value too.
        QCOMPARE(second.group(QStringLiteral("General")).readEntry(QStringLiteral("A"), 0), 1);
        // A=1 comes from the first object; B=2, the missing Gone and the Extra group come from the
        // second.
        QCOMPARE(readFile(path), QByteArray("[General]\nA=1\nB=2\n\n[Extra]\nC=3\n"));

        // reparseConfiguration() shows outside changes and keeps pending ones.
        QVERIFY(first.group(QStringLiteral("General")).writeEntry(QStringLiteral("Pending"), 4));
        // Drops B and Extra and changes A, while Pending exists nowhere but in the first object's
        // memory.
        writeFile(path, "[General]\nA=10\n");
        first.reparseConfiguration();
        QCOMPARE(first.group(QStringLiteral("General")).readEntry(QStringLiteral("A"), 0), 10);
        QCOMPARE(first.group(QStringLiteral("General")).readEntry(QStringLiteral("Pending"), 0), 4);
        // Takes the pending entry along with those from the file, so no line is left for the sync
        // to write.
        QVERIFY(first.deleteGroup(QStringLiteral("General")));
        QVERIFY(!first.hasGroup(QStringLiteral("General")));
        QVERIFY(first.sync());
        QCOMPARE(readFile(path), QByteArray());
    }

    // Handles opened by the same name share one data set, which is written
    // back when the last of them (or of their sections) goes away.
    void storeIsSharedAndWrittenOnRelease()
    {
        const QString name = freshName();
        // Sets the name that open() uses when it is given none, which is how the first handle
        // below gets the same store as the second.
        ConfigStore::setMainConfigName(name);
        ConfigStore::Ptr a = ConfigStore::open();
        ConfigStore::Ptr b = ConfigStore::open(name);
        QCOMPARE(a->name(), name);
        QCOMPARE(a->filePath(), m_home + QLatin1Char('/') + name);
        ConfigSection section = a->group(QStringLiteral("General"));
        QVERIFY(section.writeEntry(QStringLiteral("Shared"), QStringLiteral("yes")));
        // Seen through the other handle without a sync in between, so both work on the same data
        // in memory.
        QCOMPARE(b->group(QStringLiteral("General")).readEntry(QStringLiteral("Shared"), QString()), QStringLiteral("yes"));
        QVERIFY(b->isDirty());
        a.reset();
        b.reset();
        QVERIFY(!QFile::exists(m_home + QLatin1Char('/') + name)); // the section still holds the data
        // Both handles are gone here; the section alone keeps the data alive and still writable.
        QVERIFY(section.writeEntry(QStringLiteral("Late"), 1));
        // Assigning an empty section lets go of the last reference, and that triggers the write
        // back. Both entries then appear in one file.
        section = ConfigSection();
        QCOMPARE(readFile(m_home + QLatin1Char('/') + name), QByteArray("[General]\nShared=yes\nLate=1\n"));
        // The name is process-wide, so it is cleared for whatever calls open() without a name
        // next.
        ConfigStore::setMainConfigName(QString());

        // Another location: the per-user cache folder, as the single-file resources use it.
        ConfigStore::Ptr cache = ConfigStore::open(name, ConfigStore::SimpleConfig, QStandardPaths::CacheLocation);
        // The cache folder is not redirected into the temporary one, so the test looks at the path
        // and writes nothing there.
        QVERIFY(cache->filePath().startsWith(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)));
    }
};

QTEST_GUILESS_MAIN(TestConfig)
#include "tst_config.moc"
