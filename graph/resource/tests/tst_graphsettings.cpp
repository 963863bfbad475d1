/*
 * Runs GraphSettings against real configuration files in a temporary directory, reached through
 * ConfigStore. Two environment variables set once at the start direct the per-user and system-wide
 * lookups to the subfolders "user" and "system". Each test function and data row works on a file
 * name of its own, so nothing stored by one can reach the next. The tests either write a file and
 * then open it, or save through one instance and read back through a second one.
 */
#include "graphsettings.h"

#include <configstore.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// The agent's settings against real files: a per-user folder and a
// system-wide folder that can lock keys.
class TestGraphSettings : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    int m_file = 0;
    QString m_name;

    void writeFile(const QString &folder, const QByteArray &text)
    {
        // QFile does not create parent folders, and neither "user" nor "system" exists at first.
        QDir().mkpath(m_dir.filePath(folder));
        QFile file(m_dir.filePath(folder + QLatin1Char('/') + m_name));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Set before any test opens a store, so that reads and writes stay within m_dir and away
        // from the settings of whoever runs the tests.
        qputenv("XDG_CONFIG_HOME", m_dir.filePath(QStringLiteral("user")).toUtf8());
        qputenv("XDG_CONFIG_DIRS", m_dir.filePath(QStringLiteral("system")).toUtf8());
    }
    void init()
    {
        // Qt Test calls init() before each data row as well as each plain test, so the three rows
        // of storedValuesAreRead() use three different files.
        m_name = QStringLiteral("skyloom_%1rc").arg(++m_file);
    }

    void defaultsOfAFreshInstance()
    {
        GraphSettings settings(ConfigStore::open(m_name));
        QCOMPARE(settings.email(), QString());
        QCOMPARE(settings.tenantId(), QStringLiteral("common"));
        QCOMPARE(settings.clientId(), QString());
        QCOMPARE(settings.folderDeltaLink(), QString());
        QCOMPARE(settings.pollInterval(), 5);
        QCOMPARE(settings.immutableIdsMigrated(), false);
    }

    void storedValuesAreRead_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("tenant");
        QTest::addColumn<int>("poll");
        QTest::addColumn<bool>("migrated");
        QTest::newRow("all set") << QByteArray("[General]\nTenantId=contoso.example\nPollInterval=15\nImmutableIdsMigrated=true\n")
                                 << "contoso.example" << 15 << true;
        // The same keys under another group must have no effect: "x" and 9 are passed over, and
        // the defaults "common" and 5 come back.
        QTest::newRow("other group ignored") << QByteArray("[Other]\nTenantId=x\nPollInterval=9\n") << "common" << 5 << false;
        // "often" is no number and "perhaps" no boolean, so the result is 5 and false, just as if
        // the keys were absent.
        QTest::newRow("unparsable values give defaults")
            << QByteArray("[General]\nPollInterval=often\nImmutableIdsMigrated=perhaps\n") << "common" << 5 << false;
    }
    void storedValuesAreRead()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, tenant);
        QFETCH(int, poll);
        QFETCH(bool, migrated);
        writeFile(QStringLiteral("user"), file);
        GraphSettings settings(ConfigStore::open(m_name));
        QCOMPARE(settings.tenantId(), tenant);
        QCOMPARE(settings.pollInterval(), poll);
        QCOMPARE(settings.immutableIdsMigrated(), migrated);
    }

    void savedLinkReachesANewInstance()
    {
        // The link contains "?", "$", "=" and percent escapes, and must come back character for
        // character. Decoding %3D or treating "$" specially on the way would fail the comparison
        // below.
        const QString link = QStringLiteral("https://graph.microsoft.com/v1.0/me/mailFolders/delta?$deltatoken=abc%3D%3D");
        {
            ConfigStore::Ptr config = ConfigStore::open(m_name);
            GraphSettings settings(config);
            settings.setFolderDeltaLink(link);
            settings.setImmutableIdsMigrated(true);
            settings.save();
            // Needed before the file is read directly below, which sees only what has reached the
            // disk.
            config->sync();
        }
        QFile file(m_dir.filePath(QStringLiteral("user/") + m_name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains("ImmutableIdsMigrated=true"));
        GraphSettings again(ConfigStore::open(m_name, ConfigStore::CascadeConfig));
        QCOMPARE(again.folderDeltaLink(), link);
        QVERIFY(again.immutableIdsMigrated());
    }

    void loadSeesChangesOnDisk()
    {
        ConfigStore::Ptr config = ConfigStore::open(m_name);
        GraphSettings settings(config);
        // Pins the default while no file exists, so the 30 seen later can only come from the
        // reload.
        QCOMPARE(settings.pollInterval(), 5);
        writeFile(QStringLiteral("user"), "[General]\nPollInterval=30\nClientId=abc\n");
        // The order matters: the store rereads the file first, then load() takes the values from
        // it.
        config->reparseConfiguration();
        settings.load();
        QCOMPARE(settings.pollInterval(), 30);
        QCOMPARE(settings.clientId(), QStringLiteral("abc"));
    }

    void lockedKeysAreNeverOverwritten_data()
    {
        QTest::addColumn<QByteArray>("system");
        QTest::addColumn<QString>("expectedLink");
        QTest::addColumn<bool>("expectedMigrated");
        QTest::newRow("delta link locked") << QByteArray("[General]\nFolderDeltaLink[$i]=https://locked.example/delta\n")
                                           << "https://locked.example/delta" << true;
        // The locked value equals the default here. The lock must still hold, so setting true
        // leaves false, while the unlocked link takes its new value.
        QTest::newRow("migration flag locked false") << QByteArray("[General]\nImmutableIdsMigrated[$i]=false\n")
                                                     << "https://new.example/delta" << false;
        // A lock on the group covers keys the file does not mention: link and flag both keep their
        // defaults although only PollInterval is listed.
        QTest::newRow("whole group locked") << QByteArray("[General][$i]\nPollInterval=10\n") << QString() << false;
    }
    void lockedKeysAreNeverOverwritten()
    {
        QFETCH(QByteArray, system);
        QFETCH(QString, expectedLink);
        QFETCH(bool, expectedMigrated);
        writeFile(QStringLiteral("system"), system);
        {
            ConfigStore::Ptr config = ConfigStore::open(m_name);
            GraphSettings settings(config);
            settings.setFolderDeltaLink(QStringLiteral("https://new.example/delta"));
            settings.setImmutableIdsMigrated(true);
            // Checked before save(): a locked key already refuses the new value in the setter, not
            // just when written.
            QCOMPARE(settings.folderDeltaLink(), expectedLink);
            QCOMPARE(settings.immutableIdsMigrated(), expectedMigrated);
            settings.save();
            config->sync();
        }
        GraphSettings again(ConfigStore::open(m_name));
        QCOMPARE(again.folderDeltaLink(), expectedLink);
        QCOMPARE(again.immutableIdsMigrated(), expectedMigrated);
    }
};

QTEST_GUILESS_MAIN(TestGraphSettings)
#include "tst_graphsettings.moc"
