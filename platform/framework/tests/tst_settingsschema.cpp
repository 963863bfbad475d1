/*
 * Runs a small settings class against real configuration files to pin down how SettingsSchema
 * behaves. A user folder and a system-wide folder are set up inside one temporary directory, and
 * both environment variables are pointed there before any settings object exists. The tests then
 * write raw files, construct AccountSettings and compare its members, or change the members, save,
 * and look at the bytes or at a second object. File names come from a shared counter, so no test
 * sees what another one stored.
 */
#include "configsection.h"
#include "configstore.h"
#include "settingsschema.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Creates the parent folder first, because the temporary directory starts without the home and sys
// folders. Existing content is replaced, which lets a test play the part of another process
// rewriting the file. A failing QVERIFY returns from this helper, not from the test that called
// it.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}

// A file that cannot be opened gives an empty array, the same result as an empty file, so a check
// that some text is absent needs a check for present text beside it.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A settings class as an agent writes one: members bound to typed items.
class AccountSettings : public SettingsSchema
{
public:
    explicit AccountSettings(const QString &name)
        : SettingsSchema(name)
    {
        // The group applies to the items added after it until the next call: four items land in
        // General and Folders lands in Advanced.
        setCurrentGroup(QStringLiteral("General"));
        addItemString(QStringLiteral("TenantId"), tenantId, QStringLiteral("common"))->setLabel(QStringLiteral("Tenant"));
        addItemString(QStringLiteral("FolderDeltaLink"), deltaLink);
        addItemInt(QStringLiteral("PollInterval"), pollInterval, 5);
        addItemBool(QStringLiteral("Migrated"), migrated, false);
        setCurrentGroup(QStringLiteral("Advanced"));
        addItemStringList(QStringLiteral("Folders"), folders, {QStringLiteral("Inbox")});
    }

    // Asks the schema first and leaves the member alone when the key is locked, so a caller gets
    // no error and has to read the member to see whether the link was taken.
    void setDeltaLink(const QString &link)
    {
        if (!isImmutable(QStringLiteral("FolderDeltaLink"))) {
            deltaLink = link;
        }
    }

    QString tenantId;
    QString deltaLink;
    // The starting values of pollInterval and migrated differ from their item defaults (5 and
    // false), so a test that finds the defaults knows the schema really assigned them.
    int pollInterval = -1;
    bool migrated = true;
    QStringList folders;
};

} // namespace

class TestSettingsSchema : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    int m_counter = 0;
    QString home() const { return m_dir.filePath(QStringLiteral("home")); }
    QString sys() const { return m_dir.filePath(QStringLiteral("sys")); }
    // Counts up before formatting, so the names run tst_settings_1rc, tst_settings_2rc and so on.
    // Each data row takes a new one too, since the test function runs once per row.
    QString freshName() { return QStringLiteral("tst_settings_%1rc").arg(++m_counter); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // QtTest calls initTestCase() before the other tests, so every store they open resolves
        // its paths inside the temporary directory and the user's real configuration stays out of
        // it.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home()));
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(sys()));
    }

    void constructionReads_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("tenant");
        QTest::addColumn<int>("poll");
        QTest::addColumn<bool>("migrated");
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<bool>("isDefault");
        // An empty byte array means that no file is written at all, not that an empty file exists.
        QTest::newRow("fresh instance: defaults") << QByteArray() << "common" << 5 << false << QStringList{QStringLiteral("Inbox")} << true;
        QTest::newRow("stored values")
            << QByteArray("[General]\nTenantId=contoso\nPollInterval=15\nMigrated=true\n[Advanced]\nFolders=A,B\n")
            << "contoso" << 15 << true << QStringList{QStringLiteral("A"), QStringLiteral("B")} << false;
        // "often" is no number and "perhaps" no boolean, so the members become 5 and false, and
        // isDefaults() holds although the file has entries for both keys.
        QTest::newRow("values of the wrong type fall back to the default")
            << QByteArray("[General]\nPollInterval=often\nMigrated=perhaps\n") << "common" << 5 << false << QStringList{QStringLiteral("Inbox")} << true;
        QTest::newRow("keys in another group do not count")
            << QByteArray("[Other]\nTenantId=contoso\nPollInterval=15\n") << "common" << 5 << false << QStringList{QStringLiteral("Inbox")} << true;
    }
    void constructionReads()
    {
        QFETCH(QByteArray, file);
        const QString name = freshName();
        if (!file.isEmpty()) {
            writeFile(home() + QLatin1Char('/') + name, file);
        }
        AccountSettings settings(name);
        QTEST(settings.tenantId, "tenant");
        QTEST(settings.pollInterval, "poll");
        QTEST(settings.migrated, "migrated");
        QTEST(settings.folders, "folders");
        QVERIFY(settings.deltaLink.isEmpty());
        // Four items from General and one from Advanced.
        QCOMPARE(settings.items().size(), 5);
        QCOMPARE(settings.findItem(QStringLiteral("TenantId"))->label(), QStringLiteral("Tenant"));
        QCOMPARE(settings.findItem(QStringLiteral("Folders"))->group(), QStringLiteral("Advanced"));
        QTEST(settings.isDefaults(), "isDefault");
    }

    void saveAndReload()
    {
        const QString name = freshName();
        const QString path = home() + QLatin1Char('/') + name;
        {
            AccountSettings settings(name);
            QSignalSpy changed(&settings, &SettingsSchema::configChanged);
            // The equals sign, the percent sequence and the line break would each damage a plain
            // key=value line, so getting the same string back shows that the value is escaped on
            // writing and restored on reading.
            settings.deltaLink = QStringLiteral("https://graph.test/delta?token=a%20b\nx");
            settings.pollInterval = 30;
            QVERIFY(settings.isSaveNeeded());
            QVERIFY(settings.save());
            QVERIFY(!settings.isSaveNeeded());
            // Two members changed, yet one save() gives one signal.
            QCOMPARE(changed.count(), 1);
        }
        // Another object on the same file sees the saved values at construction.
        AccountSettings again(name);
        QCOMPARE(again.deltaLink, QStringLiteral("https://graph.test/delta?token=a%20b\nx"));
        QCOMPARE(again.pollInterval, 30);
        QCOMPARE(again.tenantId, QStringLiteral("common"));
        // tenantId was never touched, but its default is written as well, and the first item added
        // is the first line of its group.
        QVERIFY(readFile(path).startsWith("[General]\nTenantId=common\n"));

        // load() takes changes another process made to the file.
        writeFile(path, "[General]\nTenantId=fabrikam\nPollInterval=60\n");
        // The file on disk already says 60. Members keep their values until load() is called.
        QCOMPARE(again.pollInterval, 30);
        QSignalSpy changed(&again, &SettingsSchema::configChanged);
        again.load();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(again.tenantId, QStringLiteral("fabrikam"));
        QCOMPARE(again.pollInterval, 60);
        // The rewritten file has no delta link, so load() puts the member back to its default
        // instead of keeping the old link.
        QVERIFY(again.deltaLink.isEmpty());

        again.setDefaults();
        QVERIFY(again.isDefaults());
        QCOMPARE(again.tenantId, QStringLiteral("common"));
    }

    // A key locked system-wide is reported, stays as read, and is never written.
    void immutableKeyIsNotWritten()
    {
        const QString name = freshName();
        // The [$i] marker locks that one key. PollInterval has no marker, so its system-wide value
        // 7 replaces the default 5 but stays changeable.
        writeFile(sys() + QLatin1Char('/') + name, "[General]\nFolderDeltaLink[$i]=locked\nPollInterval=7\n");
        AccountSettings settings(name);
        QVERIFY(settings.isImmutable(QStringLiteral("FolderDeltaLink")));
        QVERIFY(settings.findItem(QStringLiteral("FolderDeltaLink"))->isImmutable());
        QVERIFY(!settings.isImmutable(QStringLiteral("PollInterval")));
        QVERIFY(!settings.isImmutable(QStringLiteral("NoSuchKey")));
        QCOMPARE(settings.deltaLink, QStringLiteral("locked"));
        QCOMPARE(settings.pollInterval, 7);
        settings.setDeltaLink(QStringLiteral("new"));
        QCOMPARE(settings.deltaLink, QStringLiteral("locked"));
        settings.deltaLink = QStringLiteral("forced"); // even a member set behind the schema's back
        settings.migrated = true;
        QVERIFY(settings.save());
        const QByteArray written = readFile(home() + QLatin1Char('/') + name);
        // Proves that the file was written, without which the absence checked next would mean
        // nothing.
        QVERIFY(written.contains("Migrated=true"));
        QVERIFY(!written.contains("FolderDeltaLink"));
        AccountSettings again(name);
        QCOMPARE(again.deltaLink, QStringLiteral("locked"));
        QCOMPARE(again.migrated, true);
    }

    // An empty name is the process's main configuration (an agent's instance file).
    void mainConfiguration()
    {
        const QString name = freshName();
        // Must come before the construction below, which finds its file through this name.
        ConfigStore::setMainConfigName(name);
        {
            // Braces are needed here: with parentheses the line would declare a function instead
            // of an object.
            AccountSettings settings{QString()};
            QCOMPARE(settings.config()->filePath(), home() + QLatin1Char('/') + name);
            settings.tenantId = QStringLiteral("main");
            QVERIFY(settings.save());
        }
        // Reads through the store rather than the schema, with a null string as fallback, so
        // "main" can only come from what save() stored.
        QCOMPARE(ConfigStore::open(name)->group(QStringLiteral("General")).readEntry(QStringLiteral("TenantId"), QString()),
                 QStringLiteral("main"));
        // The name is process-wide state and would otherwise outlive this test.
        ConfigStore::setMainConfigName(QString());
    }
};

QTEST_GUILESS_MAIN(TestSettingsSchema)
#include "tst_settingsschema.moc"
