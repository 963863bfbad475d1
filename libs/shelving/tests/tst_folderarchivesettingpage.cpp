/*
 * Drives a real settings page through its child widgets and compares the outcome with the text of
 * the configuration file, so that both the screen and the stored format are pinned. The cases
 * share two temporary directories, one for the user's configuration and one for system-wide
 * defaults. initTestCase() points the environment at them before a page exists, and init() clears
 * the files before each case. Loading cases write a file and inspect the widgets; writing cases
 * set widgets, call writeSettings() and inspect the file. The D-Bus cases use FakeMailClient to
 * see when a reload request arrives.
 */
#include "fakemailclient.h"
#include "folderarchivesettingpage.h"

#include "collection.h"
#include "collectionrequester.h"
#include "configstore.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFormLayout>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The page finds its group by the name it is constructed with, so Instance and the name inside
// Group must stay equal.
const QString Instance = QStringLiteral("strova_graph_resource_1");
const QString Group = QStringLiteral("[FolderArchiveAccount strova_graph_resource_1]");
const QString OtherGroup = QStringLiteral("[FolderArchiveAccount other_resource]");
// These values differ from an unloaded page (folder 7, type 2, on), so a page that read the wrong
// group would be noticed.
const QString OtherGroupBody = QStringLiteral("instanceName=other_resource\ntopLevelCollectionId=7\nfolderArchiveType=2\nenabled=true\n");

// Borrowed pointers into one page, valid only while that page lives. A lookup that finds nothing
// leaves its member null.
struct PageWidgets {
    QFormLayout *layout = nullptr;
    QCheckBox *enabled = nullptr;
    Strova::CollectionRequester *requester = nullptr;
    QComboBox *archiveNamed = nullptr;
};

// The check box and the requester are found by type alone, so another check box in the page could
// be picked instead. The combo box is found by its object name, which must therefore stay
// "archiveNamed".
PageWidgets widgetsOf(FolderArchiveSettingPage &page)
{
    PageWidgets w;
    w.layout = qobject_cast<QFormLayout *>(page.layout());
    w.enabled = page.findChild<QCheckBox *>();
    w.requester = page.findChild<Strova::CollectionRequester *>();
    w.archiveNamed = page.findChild<QComboBox *>(QStringLiteral("archiveNamed"));
    return w;
}

/** The "key=value" lines of @p group in @p text, in file order; empty when the group is missing. */
QStringList groupLines(const QString &text, const QString &group)
{
    QStringList lines;
    bool inGroup = false;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        // A line that opens with a bracket ends the group before it, and only an exact match
        // starts the wanted one. A key such as enabled[$i] has its bracket further in and stays an
        // ordinary line.
        if (line.startsWith(QLatin1Char('['))) {
            inGroup = line == group;
            continue;
        }
        if (inGroup && !line.trimmed().isEmpty()) {
            lines.append(line);
        }
    }
    return lines;
}

// Builds the group as the page is expected to store it, in exactly this order, because callers
// compare whole lists. With collectionId 42 the type stands at index 2; with -1 the folder line is
// left out and the type moves up to index 1, which write() has to allow for.
QStringList canonicalLines(qint64 collectionId, int type, bool enabled, bool keep, bool useDate)
{
    QStringList lines{QStringLiteral("instanceName=") + Instance};
    if (collectionId >= 0) {
        lines.append(QStringLiteral("topLevelCollectionId=%1").arg(collectionId));
    }
    lines.append(QStringLiteral("folderArchiveType=%1").arg(type));
    lines.append(QStringLiteral("enabled=%1").arg(enabled ? QStringLiteral("true") : QStringLiteral("false")));
    lines.append(QStringLiteral("keepExistingStructure=%1").arg(keep ? QStringLiteral("true") : QStringLiteral("false")));
    lines.append(QStringLiteral("useDateFromMessage=%1").arg(useDate ? QStringLiteral("true") : QStringLiteral("false")));
    return lines;
}

} // namespace

class TestFolderArchiveSettingPage : public QObject
{
    Q_OBJECT
private:
    // Both directories last for the whole run and are deleted with the test object.
    QTemporaryDir m_config;
    QTemporaryDir m_systemConfig;

    QString settingsPath() const { return m_config.filePath(QStringLiteral("foldermailarchiverc")); }

    void writeSettingsFile(const QString &text)
    {
        // A failing QVERIFY records the failure but returns only from this helper, so the calling
        // test runs on. The file is closed at the end of the scope, before a page reads it.
        QFile file(settingsPath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
    }

    /** The system-wide file, which gives defaults and locks. */
    void writeSystemFile(const QString &text)
    {
        QFile file(m_systemConfig.filePath(QStringLiteral("foldermailarchiverc")));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
    }

    QString readSettingsFile() const
    {
        // A missing file gives a null string, which lets load() use the same comparison for its
        // row without a file.
        QFile file(settingsPath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_config.isValid());
        QVERIFY(m_systemConfig.isValid());
        // Has to happen before the first page opens its configuration, or the tests could read and
        // change the settings of the user who runs them.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(m_systemConfig.path()));
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "the test needs a session bus");
    }

    // Qt Test calls this before every test function and every data row, so no row inherits the
    // file written by the one before.
    void init()
    {
        QFile::remove(settingsPath());
        QFile::remove(m_systemConfig.filePath(QStringLiteral("foldermailarchiverc")));
    }

    void rowsAndTexts()
    {
        FolderArchiveSettingPage page(Instance);
        QCOMPARE(page.instanceName(), Instance);
        const PageWidgets w = widgetsOf(page);
        QVERIFY(w.layout);
        QCOMPARE(w.layout->rowCount(), 3);

        QCOMPARE(w.layout->itemAt(0, QFormLayout::FieldRole)->widget(), w.enabled);
        // The row may have no label item, an item that is not a QLabel, or an empty QLabel. Only a
        // label with text fails.
        QLayoutItem *firstLabel = w.layout->itemAt(0, QFormLayout::LabelRole);
        QVERIFY(!firstLabel || !qobject_cast<QLabel *>(firstLabel->widget()) || qobject_cast<QLabel *>(firstLabel->widget())->text().isEmpty());
        QCOMPARE(w.enabled->text(), QStringLiteral("Enable"));

        auto *folderLabel = qobject_cast<QLabel *>(w.layout->itemAt(1, QFormLayout::LabelRole)->widget());
        QVERIFY(folderLabel);
        QCOMPARE(folderLabel->text(), QStringLiteral("Archive into:"));
        QCOMPARE(w.layout->itemAt(1, QFormLayout::FieldRole)->widget(), w.requester);
        QCOMPARE(folderLabel->buddy(), w.requester);
        QCOMPARE(w.requester->mimeTypeFilter(), QStringList{QStringLiteral("message/rfc822")});

        auto *nameLabel = qobject_cast<QLabel *>(w.layout->itemAt(2, QFormLayout::LabelRole)->widget());
        QVERIFY(nameLabel);
        QCOMPARE(nameLabel->text(), QStringLiteral("Archive folder name:"));
        QCOMPARE(w.layout->itemAt(2, QFormLayout::FieldRole)->widget(), w.archiveNamed);
        QCOMPARE(nameLabel->buddy(), w.archiveNamed);

        QCOMPARE(w.archiveNamed->count(), 3);
        const QStringList texts{QStringLiteral("Unique"), QStringLiteral("Month and year"), QStringLiteral("Year")};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(w.archiveNamed->itemText(i), texts.at(i));
            // The list position equals the number stored as folderArchiveType, which is why other
            // tests can set and compare the index alone.
            QCOMPARE(w.archiveNamed->itemData(i).toInt(), i);
        }
    }

    void enableTogglesFolderAndNaming()
    {
        FolderArchiveSettingPage page(Instance);
        const PageWidgets w = widgetsOf(page);
        QVERIFY(!w.enabled->isChecked());
        QVERIFY(!w.requester->isEnabled());
        QVERIFY(!w.archiveNamed->isEnabled());

        w.enabled->setChecked(true);
        QVERIFY(w.requester->isEnabled());
        QVERIFY(w.archiveNamed->isEnabled());

        // click() goes the way a user does and setChecked() the way code does; the folder and
        // naming widgets must follow both.
        w.enabled->click();
        QVERIFY(!w.enabled->isChecked());
        QVERIFY(!w.requester->isEnabled());
        QVERIFY(!w.archiveNamed->isEnabled());
    }

    void load_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("checked");
        // A value streamed into a row must have exactly the column's type, hence the qint64 casts
        // below. Here -1 means that no valid collection is expected.
        QTest::addColumn<qint64>("collectionId");
        QTest::addColumn<int>("typeIndex");

        const QString full = Group + QStringLiteral("\ninstanceName=%1\ntopLevelCollectionId=42\nfolderArchiveType=%2\nenabled=%3\n");
        // The null string makes load() create no file at all, whereas the next row has a file that
        // lacks this account's group.
        QTest::newRow("no file") << QString() << false << qint64(-1) << 0;
        QTest::newRow("only another account") << OtherGroup + QLatin1Char('\n') + OtherGroupBody << false << qint64(-1) << 0;
        QTest::newRow("on, month and year") << full.arg(Instance, QStringLiteral("1"), QStringLiteral("true")) << true << qint64(42) << 1;
        QTest::newRow("on, year") << full.arg(Instance, QStringLiteral("2"), QStringLiteral("true")) << true << qint64(42) << 2;
        QTest::newRow("off with a folder") << full.arg(Instance, QStringLiteral("0"), QStringLiteral("false")) << false << qint64(42) << 0;
        // The types 7, -1 and "monthly" match no entry, so each selects index 0, while the folder
        // and the switch are still taken from the file.
        QTest::newRow("type above 2 selects Unique") << full.arg(Instance, QStringLiteral("7"), QStringLiteral("true")) << true << qint64(42) << 0;
        QTest::newRow("negative type selects Unique") << full.arg(Instance, QStringLiteral("-1"), QStringLiteral("true")) << true << qint64(42) << 0;
        QTest::newRow("unreadable type selects Unique") << full.arg(Instance, QStringLiteral("monthly"), QStringLiteral("true")) << true << qint64(42) << 0;
        QTest::newRow("unreadable enabled is off") << full.arg(Instance, QStringLiteral("1"), QStringLiteral("maybe")) << false << qint64(42) << 1;
        QTest::newRow("group without folder") << Group + QStringLiteral("\nenabled=true\nfolderArchiveType=2\n") << true << qint64(-1) << 2;
        // The id must be a number as a whole: x12 gives no folder, not folder 12. The absent type
        // gives index 0.
        QTest::newRow("unreadable folder id") << Group + QStringLiteral("\nenabled=true\ntopLevelCollectionId=x12\n") << true << qint64(-1) << 0;
    }
    void load()
    {
        QFETCH(QString, file);
        QFETCH(bool, checked);
        QFETCH(qint64, collectionId);
        QFETCH(int, typeIndex);

        if (!file.isNull()) {
            writeSettingsFile(file);
        }
        FolderArchiveSettingPage page(Instance);
        const PageWidgets w = widgetsOf(page);
        // Loading replaces whatever the page showed before.
        w.enabled->setChecked(!checked);
        page.loadSettings();

        QCOMPARE(w.enabled->isChecked(), checked);
        QCOMPARE(w.requester->isEnabled(), checked);
        QCOMPARE(w.archiveNamed->isEnabled(), checked);
        if (collectionId >= 0) {
            QCOMPARE(w.requester->collection().id(), collectionId);
        } else {
            QVERIFY(!w.requester->collection().isValid());
        }
        QCOMPARE(w.archiveNamed->currentIndex(), typeIndex);
        // Loading never writes.
        QCOMPARE(readSettingsFile(), file);
    }

    void systemDefaultsAreRead()
    {
        // No user file exists in this case, so the values shown can only come from the system-wide
        // one.
        writeSystemFile(Group + QStringLiteral("\nenabled=true\ntopLevelCollectionId=5\nfolderArchiveType=1\n"));

        FolderArchiveSettingPage page(Instance);
        page.loadSettings();
        const PageWidgets w = widgetsOf(page);
        QVERIFY(w.enabled->isChecked());
        QCOMPARE(w.requester->collection().id(), qint64(5));
        QCOMPARE(w.archiveNamed->currentIndex(), 1);
    }

    void lockedKeysAreNotWritten()
    {
        // An administrator locked archiving off and the folder; the page may
        // still change the naming scheme.
        writeSystemFile(Group + QStringLiteral("\nenabled[$i]=false\ntopLevelCollectionId[$i]=5\n"));

        FolderArchiveSettingPage page(Instance);
        page.loadSettings();
        const PageWidgets w = widgetsOf(page);
        // Each new value differs from what was loaded: on against a locked off, 42 against a
        // locked 5, and type 2 against the default 0.
        w.enabled->setChecked(true);
        w.requester->setCollection(Strova::Collection(42));
        w.archiveNamed->setCurrentIndex(2);
        page.writeSettings();

        const QStringList lines = groupLines(readSettingsFile(), Group);
        // filter() matches substrings, so an empty result shows that the user's file holds no
        // plain entry for the locked key.
        QCOMPARE(lines.filter(QStringLiteral("enabled=")), QStringList());
        QCOMPARE(lines.filter(QStringLiteral("topLevelCollectionId=")), QStringList());
        QVERIFY(lines.contains(QStringLiteral("folderArchiveType=2")));

        // The second page sees both files combined: off and folder 5 from the locks, type 2 from
        // the user's file.
        FolderArchiveSettingPage reread(Instance);
        reread.loadSettings();
        const PageWidgets r = widgetsOf(reread);
        QVERIFY(!r.enabled->isChecked());
        QCOMPARE(r.requester->collection().id(), qint64(5));
        QCOMPARE(r.archiveNamed->currentIndex(), 2);
    }

    void write_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("loadFirst");
        QTest::addColumn<bool>("check");
        QTest::addColumn<qint64>("collectionId");
        // In this table -1 tells write() to leave the combo box as it is, so the row tests the
        // index that loading chose.
        QTest::addColumn<int>("typeIndex");
        QTest::addColumn<QStringList>("lines");

        // Both extra flags are true here, the opposite of what an unloaded page writes, so a kept
        // flag can be told from a default one.
        const QString flagsSet = Group
            + QStringLiteral("\ninstanceName=%1\ntopLevelCollectionId=42\nfolderArchiveType=%2\nenabled=true\n"
                             "keepExistingStructure=true\nuseDateFromMessage=true\n");

        QTest::newRow("new file, on with a folder") << QString() << false << true << qint64(42) << 1
                                                    << canonicalLines(42, 1, true, false, false);
        QTest::newRow("off with a folder keeps the folder") << QString() << false << false << qint64(42) << 2
                                                            << canonicalLines(42, 2, false, false, false);
        // The box is checked, yet enabled=false is expected, because archiving cannot be stored as
        // on without a target folder.
        QTest::newRow("on without a folder is stored off") << QString() << false << true << qint64(-1) << 0
                                                           << canonicalLines(-1, 0, false, false, false);
        QTest::newRow("clearing the folder deletes its id")
            << flagsSet.arg(Instance, QStringLiteral("1")) << true << true << qint64(-1) << 1 << canonicalLines(-1, 1, false, true, true);
        QTest::newRow("flags survive a load and a write")
            << flagsSet.arg(Instance, QStringLiteral("1")) << true << true << qint64(43) << 2 << canonicalLines(43, 2, true, true, true);
        // The file has both flags true, but a page that never loaded them writes false. Code that
        // wants to keep them must call loadSettings() before writeSettings().
        QTest::newRow("flags written false without a load")
            << flagsSet.arg(Instance, QStringLiteral("1")) << false << true << qint64(42) << 1 << canonicalLines(42, 1, true, false, false);
        // Type 9 loads as index 0 and the combo box is then left alone, so a plain load and write
        // turns 9 into 0.
        QTest::newRow("type outside 0-2 written back as Unique")
            << flagsSet.arg(Instance, QStringLiteral("9")) << true << true << qint64(42) << -1 << canonicalLines(42, 0, true, true, true);
        // The untouched combo box keeps type 2, while old_name gives way to the name passed to the
        // page's constructor.
        QTest::newRow("stale instance name replaced")
            << flagsSet.arg(QStringLiteral("old_name"), QStringLiteral("2")) << true << true << qint64(42) << -1
            << canonicalLines(42, 2, true, true, true);
    }
    void write()
    {
        QFETCH(QString, file);
        QFETCH(bool, loadFirst);
        QFETCH(bool, check);
        QFETCH(qint64, collectionId);
        QFETCH(int, typeIndex);
        QFETCH(QStringList, lines);

        // Another account's group is always there and must come through untouched.
        writeSettingsFile(OtherGroup + QLatin1Char('\n') + OtherGroupBody + QLatin1Char('\n') + file);

        {
            // The inner scope destroys this page before reread is created, so the second page
            // cannot lean on the state of the first.
            FolderArchiveSettingPage page(Instance);
            const PageWidgets w = widgetsOf(page);
            if (loadFirst) {
                // Loading comes before the widgets are set, since it would overwrite them.
                page.loadSettings();
            }
            w.enabled->setChecked(check);
            w.requester->setCollection(collectionId >= 0 ? Strova::Collection(collectionId) : Strova::Collection());
            if (typeIndex >= 0) {
                w.archiveNamed->setCurrentIndex(typeIndex);
            }
            page.writeSettings();

            // Written at once, not when the page goes.
            const QString written = readSettingsFile();
            QCOMPARE(groupLines(written, Group), lines);
            // trimmed() drops the final newline. Without it split() would add a fifth, empty
            // entry, which groupLines() never returns.
            QCOMPARE(groupLines(written, OtherGroup), OtherGroupBody.trimmed().split(QLatin1Char('\n')));
        }

        // What was written loads back into the same page state.
        FolderArchiveSettingPage reread(Instance);
        reread.loadSettings();
        const PageWidgets r = widgetsOf(reread);
        // A checked box without a folder is stored as off, so with check true and collectionId -1
        // the second page must come up unchecked.
        const bool storedOn = check && collectionId >= 0;
        QCOMPARE(r.enabled->isChecked(), storedOn);
        QCOMPARE(r.requester->collection().isValid(), collectionId >= 0);
        if (collectionId >= 0) {
            QCOMPARE(r.requester->collection().id(), collectionId);
        }
        // The expected type is taken from lines because typeIndex may be -1. It follows
        // instanceName and, if there is one, the folder line: index 2 with folder 42, index 1
        // without a folder.
        QCOMPARE(QStringLiteral("folderArchiveType=%1").arg(r.archiveNamed->currentData().toInt()), lines.at(collectionId >= 0 ? 2 : 1));
    }

    void reloadRequestedWhenMailClientRuns()
    {
        FakeMailClient client(settingsPath());
        // The service name has to be owned before the page writes, because a client that starts
        // later is not called.
        QVERIFY(client.start());
        // Another part of the process keeps the shared configuration open, so
        // releasing it in the page alone would not write the file.
        const ConfigStore::Ptr heldOpen = ConfigStore::open(QStringLiteral("foldermailarchiverc"));

        FolderArchiveSettingPage page(Instance);
        const PageWidgets w = widgetsOf(page);
        w.enabled->setChecked(true);
        w.requester->setCollection(Strova::Collection(42));
        page.writeSettings();
        // The call reaches the client only once this thread's event loop
        // runs again, after writeSettings() has returned.
        QCOMPARE(client.calls(), 0);

        QTRY_COMPARE(client.calls(), 1);
        // Nothing else follows.
        QTest::qWait(200);
        QCOMPARE(client.calls(), 1);
        QCOMPARE(client.paths(), QStringList{QStringLiteral("/Mervo")});
        QCOMPARE(client.interfaces(), QStringList{QStringLiteral("org.vesk.mervo.mervo")});
        // The client re-reads a file that already holds the new settings.
        QCOMPARE(groupLines(client.filesSeen().constFirst(), Group), canonicalLines(42, 0, true, false, false));

        // Nothing has changed since the first write, yet a second request is expected: the reload
        // does not depend on a difference in the settings.
        page.writeSettings();
        QTRY_COMPARE(client.calls(), 2);
    }

    void pageRendersItsRows()
    {
        writeSettingsFile(Group + QStringLiteral("\ninstanceName=%1\ntopLevelCollectionId=42\nfolderArchiveType=1\nenabled=true\n").arg(Instance));
        FolderArchiveSettingPage page(Instance);
        page.loadSettings();
        // No store runs here to name folder 42.
        Strova::Collection archive(42);
        archive.setName(QStringLiteral("Archive"));
        widgetsOf(page).requester->setCollection(archive);
        // Widens the page to at least 420 and keeps the hinted height, as the 0 can never exceed
        // it.
        page.resize(page.sizeHint().expandedTo(QSize(420, 0)));
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));

        const QImage shot = page.grab().toImage();
        QCOMPARE(shot.size(), page.size() * shot.devicePixelRatio());
        // Each row is painted: the band of every row holds more than the
        // page's background.
        const QRgb background = shot.pixel(shot.width() - 1, shot.height() - 1);
        const auto *layout = qobject_cast<QFormLayout *>(page.layout());
        for (int row = 0; row < layout->rowCount(); ++row) {
            // The field supplies only the vertical range. The scan below covers the full width, so
            // the row's label counts as painted too.
            const QRect band = layout->itemAt(row, QFormLayout::FieldRole)->geometry();
            int painted = 0;
            for (int y = band.top(); y <= band.bottom(); ++y) {
                for (int x = 0; x < shot.width(); ++x) {
                    painted += shot.pixel(x, y) != background;
                }
            }
            // Requires more than one differing pixel per line on average. In a band 30 lines high,
            // a vertical stroke one pixel wide gives 30 and fails, while 31 passes.
            QVERIFY2(painted > band.height(), qPrintable(QStringLiteral("row %1 is blank").arg(row)));
        }
        // For the documentation: STROVA_SCREENSHOT_DIR=docs/images keeps the picture.
        const QString keepIn = qEnvironmentVariable("STROVA_SCREENSHOT_DIR");
        if (!keepIn.isEmpty()) {
            QVERIFY(shot.save(QDir(keepIn).filePath(QStringLiteral("folderarchivesettingpage.png"))));
        }
    }

    void noReloadWithoutMailClient()
    {
        // Constructed but not started, so this client does not own the service name while the page
        // writes.
        FakeMailClient client(settingsPath());
        FolderArchiveSettingPage page(Instance);
        widgetsOf(page).requester->setCollection(Strova::Collection(42));
        page.writeSettings();
        // Writing must succeed without a client. The box was never checked, so the folder is
        // stored with enabled=false.
        QCOMPARE(groupLines(readSettingsFile(), Group), canonicalLines(42, 0, false, false, false));

        // A client that starts afterwards gets no late call.
        QVERIFY(client.start());
        // Runs the event loop long enough for a request left over from the write to arrive and be
        // counted.
        QTest::qWait(300);
        QCOMPARE(client.calls(), 0);
    }
};

// Supplies main() with the application object that the page's widgets and the event loop need.
QTEST_MAIN(TestFolderArchiveSettingPage)
#include "tst_folderarchivesettingpage.moc"
