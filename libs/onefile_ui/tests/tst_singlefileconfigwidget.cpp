// The single-file settings page, offscreen: the form, the decision whether
// the dialog may be accepted, and the remote check through NetFile against a
// loopback HTTP server.
#include "loopbackfileserver.h"
#include "singlefileresourceconfigwidgetbase.h"
#include "singlefilevalidatingwidget.h"

#include <configsection.h>
#include <netfile.h>
#include <settingsdialogbinder.h>
#include <settingsschema.h>

#include <QDir>
#include <QFontDatabase>
#include <QFormLayout>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>

using namespace Strova;

namespace
{
// A concrete page as a resource's dialog would build it.
class CalendarPage : public SingleFileResourceConfigWidgetBase
{
public:
    using SingleFileResourceConfigWidgetBase::SingleFileResourceConfigWidgetBase;
    void load() override
    {
    }
    bool save() const override
    {
        return true;
    }
    // Opens the protected form, so that tests can drive the widgets as a user would and read their
    // state.
    Ui::SingleFileResourceConfigWidget &ui()
    {
        return form;
    }
    // Until this is called the binder is null and addPage() adds tabs without binding them.
    void setBinder(SettingsDialogBinder *binder)
    {
        settingsBinder = binder;
    }
    // Non-null while a check runs and null again after its final answer, so tests use it to see
    // whether a check is pending and to shorten its timeout.
    NetFile::StatJob *currentStat() const
    {
        return statJob;
    }
};

// An extra widget whose validity the test switches by hand; it starts out invalid, so appending it
// blocks the dialog.
class ToggleWidget : public SingleFileValidatingWidget
{
public:
    using SingleFileValidatingWidget::SingleFileValidatingWidget;
    // Writing this directly changes the answer silently; setValid() also tells the page.
    bool valid = false;
    bool isValid() const override
    {
        return valid;
    }
    void setValid(bool value)
    {
        valid = value;
        Q_EMIT changed();
    }
};

// Settings with the single item "Colour", for the test that binds an added tab.
class PageSettings : public SettingsSchema
{
public:
    explicit PageSettings(const QString &configName)
        : SettingsSchema(configName)
    {
        // The group and key are the ones addPageBindsItsSettings() writes to the store beforehand.
        setCurrentGroup(QStringLiteral("General"));
        // The default 3 differs from the stored 7, so a widget showing 7 must have got it from the
        // store.
        addItemInt(QStringLiteral("Colour"), colour, 3);
    }
    int colour = 0;
};

// Waits for the page's first validation, posted by its constructor; every
// validation reports through okEnabled().
bool settle(SingleFileResourceConfigWidgetBase &page)
{
    // Meant for a freshly built page: the spy has to exist before the event loop delivers the
    // queued validation. The result is false if nothing arrives within five seconds.
    QSignalSpy first(&page, &SingleFileResourceConfigWidgetBase::okEnabled);
    return first.wait(5000);
}

bool lastOk(const QSignalSpy &spy)
{
    // False when the newest answer was false and also when there is none yet; count() tells the
    // two apart.
    return !spy.isEmpty() && spy.constLast().constFirst().toBool();
}
} // namespace

// Tests that count answers call settle() first, since the constructor's queued validation would
// otherwise land among them; firstValidationComesFromTheEventLoop() is the one that watches it.
class SingleFileConfigWidgetTest : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object and is removed with it; it holds the configuration and
    // supplies a local path.
    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Keeps the test's settings out of the user's own configuration, and has to be set before
        // a test opens a store.
        qputenv("XDG_CONFIG_HOME", m_dir.filePath(QStringLiteral("config")).toUtf8());
    }

    void formLayout()
    {
        // The event loop does not run in this test, so the queued validation changes nothing and
        // the states seen are those left by the constructor and the setters.
        CalendarPage page(nullptr);
        Ui::SingleFileResourceConfigWidget &ui = page.ui();
        // Found by name because the form is built on a child widget, not on the page itself.
        QCOMPARE(page.findChild<QWidget *>(QStringLiteral("SingleFileResourceConfigWidget"))->minimumSize(), QSize(450, 350));
        QCOMPARE(ui.tabWidget->count(), 1);
        QCOMPARE(ui.tabWidget->tabText(0), QStringLiteral("File"));
        // isHidden() asks for an explicit hide. The page is never shown here, so isVisible() would
        // be false for every widget and prove nothing.
        QVERIFY(ui.tabWidget->tabBar()->isHidden());
        QVERIFY(ui.statusLabel->isHidden());
        QCOMPARE(ui.statusLabel->objectName(), QStringLiteral("statusLabel"));

        // The expected buddy serves twice: as the label's buddy, which its shortcut would focus,
        // and as the widget in the row's field column.
        struct Row {
            int row;
            const char *label;
            QWidget *buddy;
        };
        const QList<Row> rows{{0, "File or URL:", ui.setting_Path},
                              {2, "Display Name:", ui.setting_DisplayName}};
        for (const Row &row : rows) {
            auto *label = qobject_cast<QLabel *>(ui.formLayout->itemAt(row.row, QFormLayout::LabelRole)->widget());
            QVERIFY(label);
            QCOMPARE(label->text(), QString::fromUtf8(row.label));
            QCOMPARE(label->buddy(), row.buddy);
            QCOMPARE(ui.formLayout->itemAt(row.row, QFormLayout::FieldRole)->widget(), row.buddy);
        }
        const QFont small = QFontDatabase::systemFont(QFontDatabase::SmallestReadableFont);
        const QList<QPair<QLabel *, QWidget *>> descriptions{{ui.pathDescription, ui.setting_Path},
                                                            {ui.readOnlyDescription, ui.setting_ReadOnly},
                                                            {ui.monitorDescription, ui.setting_MonitorFile},
                                                            {ui.periodicDescription, ui.setting_PeriodicUpdate}};
        // Matched with the descriptions by index: each text sits in the row below the field it
        // explains, such as ReadOnly in row 3 and its description in row 4.
        const QList<int> descriptionRows{1, 4, 6, 8};
        for (int i = 0; i < descriptions.size(); ++i) {
            QLabel *label = descriptions.at(i).first;
            QCOMPARE(ui.formLayout->itemAt(descriptionRows.at(i), QFormLayout::FieldRole)->widget(), label);
            QCOMPARE(label->buddy(), descriptions.at(i).second);
            QVERIFY(label->wordWrap());
            QCOMPARE(label->font(), small);
        }
        QCOMPARE(ui.pathDescription->text(),
                 QStringLiteral("Select a local file or a remote URL to download a file from. A new local file will be created if it "
                                "doesn't exist."));
        QCOMPARE(ui.formLayout->itemAt(3, QFormLayout::FieldRole)->widget(), ui.setting_ReadOnly);
        QCOMPARE(ui.setting_ReadOnly->text(), QStringLiteral("Read only"));
        QCOMPARE(ui.formLayout->itemAt(5, QFormLayout::FieldRole)->widget(), ui.setting_MonitorFile);
        QCOMPARE(ui.setting_MonitorFile->text(), QStringLiteral("Monitor for &changes"));
        QCOMPARE(ui.setting_PeriodicUpdate->text(), QStringLiteral("Automatically &update every"));
        QCOMPARE(ui.setting_UpdatePeriod->minimum(), 0);
        QCOMPARE(ui.setting_UpdatePeriod->maximum(), 1440);
        QCOMPARE(ui.setting_UpdatePeriod->value(), 60);
        QCOMPARE(ui.setting_UpdatePeriod->suffix(), QStringLiteral(" minutes"));
        QVERIFY(!ui.setting_UpdatePeriod->isEnabled());
        // The period can be edited only while periodic updating is ticked; both directions are
        // tried, since the box starts unticked.
        ui.setting_PeriodicUpdate->setChecked(true);
        QVERIFY(ui.setting_UpdatePeriod->isEnabled());
        ui.setting_PeriodicUpdate->setChecked(false);
        QVERIFY(!ui.setting_UpdatePeriod->isEnabled());

        // Read before setLocalFileOnly() below changes the mode.
        QCOMPARE(ui.setting_Path->mode(), UrlPicker::Mode(UrlPicker::File));
        QCOMPARE(ui.setting_Path->mimeTypeFilters(), QStringList{QStringLiteral("text/calendar")});
        QCOMPARE(ui.setting_Path->toolTip(),
                 QStringLiteral("A file path or URL containing the calendar file. Once created, this location cannot be modified."));
        QVERIFY(ui.setting_Path->whatsThis().startsWith(QStringLiteral("Enter the path or URL to a file containing a valid calendar file.")));
        page.setLocalFileOnly(true);
        QCOMPARE(ui.setting_Path->mode(), UrlPicker::File | UrlPicker::LocalOnly);
        // The setter acts on the box directly, without waiting for a validation.
        page.setMonitorEnabled(false);
        QVERIFY(!ui.setting_MonitorFile->isEnabled());
        page.setMonitorEnabled(true);
        QVERIFY(ui.setting_MonitorFile->isEnabled());
    }

    void firstValidationComesFromTheEventLoop()
    {
        CalendarPage page(nullptr);
        QSignalSpy ok(&page, &SingleFileResourceConfigWidgetBase::okEnabled);
        QCOMPARE(ok.count(), 0);
        // wait() runs the event loop, which delivers the queued validation. The path is still
        // empty, so the answer is false.
        QVERIFY(ok.wait(1000));
        QCOMPARE(ok.constFirst().constFirst().toBool(), false);
    }

    void localText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("monitorEnabled");
        QTest::addColumn<bool>("localOnly");
        QTest::addColumn<bool>("expectedOk");
        // The expected enabled state of the monitoring box, not whether it is ticked.
        QTest::addColumn<bool>("monitorOn");

        QTest::newRow("empty") << QString() << true << false << false << true;
        // validate() trims the text, so these four spaces take the same branch as no text at all.
        QTest::newRow("spaces count as empty") << QStringLiteral("    ") << true << false << false << true;
        QTest::newRow("local file") << QStringLiteral("/tmp/calendar.ics") << true << false << true << true;
        // The restriction refuses remote locations; a local path passes as before.
        QTest::newRow("local file, local only") << QStringLiteral("/tmp/calendar.ics") << true << true << true << true;
        // validate() enables the box for a local path only when monitoring is offered, so here it
        // stays disabled while the dialog may still be accepted.
        QTest::newRow("local file, monitoring not offered") << QStringLiteral("/tmp/calendar.ics") << false << false << true << false;
        QTest::newRow("file URL") << QStringLiteral("file:///tmp/x.ics") << true << false << true << true;
    }

    void localText()
    {
        QFETCH(QString, text);
        QFETCH(bool, monitorEnabled);
        QFETCH(bool, localOnly);
        QFETCH(bool, expectedOk);
        QFETCH(bool, monitorOn);

        CalendarPage page(nullptr);
        QVERIFY(settle(page));
        page.setMonitorEnabled(monitorEnabled);
        page.setLocalFileOnly(localOnly);
        Ui::SingleFileResourceConfigWidget &ui = page.ui();
        // The state a remote location leaves behind, so the checks below show that empty and local
        // texts undo both the tick and the lock.
        ui.setting_ReadOnly->setChecked(true);
        ui.setting_ReadOnly->setEnabled(false);
        if (monitorEnabled) {
            ui.setting_MonitorFile->setChecked(true);
        }
        QSignalSpy ok(&page, &SingleFileResourceConfigWidgetBase::okEnabled);
        // Makes the row's text a real change even when it is empty like the field's initial
        // content. The answers to this intermediate text are then discarded.
        ui.setting_Path->setText(QStringLiteral("x"));
        ok.clear();
        ui.setting_Path->setText(text);
        // One change of the text must give exactly one answer.
        QCOMPARE(ok.count(), 1);
        QCOMPARE(lastOk(ok), expectedOk);
        QVERIFY(!ui.setting_ReadOnly->isChecked());
        QVERIFY(ui.setting_ReadOnly->isEnabled());
        QCOMPARE(ui.setting_MonitorFile->isEnabled(), monitorOn);
        // For a local path validate() does not touch the tick, so only the refused texts have a
        // fixed expectation.
        if (!expectedOk) {
            QVERIFY(!ui.setting_MonitorFile->isChecked());
        }
        QVERIFY(ui.statusLabel->isHidden());
        // Also covers a check that the intermediate text may have started: stopStat() must have
        // dropped it.
        QVERIFY(!page.currentStat());
    }

    void remoteRefusedWhenLocalOnly()
    {
        LoopbackFileServer server;
        // The file exists on the server, so a refusal can only come from the local-only rule.
        server.files.insert("/cal.ics", "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n");
        CalendarPage page(nullptr);
        QVERIFY(settle(page));
        page.setLocalFileOnly(true);
        Ui::SingleFileResourceConfigWidget &ui = page.ui();
        page.setUrl(server.url("/cal.ics"));
        // Set after the URL, to the opposite of what a remote check would impose. The toggle
        // itself runs validate(), which is why the spy is created afterwards.
        ui.setting_MonitorFile->setChecked(true);
        ui.setting_ReadOnly->setChecked(false);
        QSignalSpy ok(&page, &SingleFileResourceConfigWidgetBase::okEnabled);
        page.validate();
        QCOMPARE(ok.count(), 1);
        QVERIFY(!lastOk(ok));
        // The refusing branch returns before startStat(), so no job may exist.
        QVERIFY(!page.currentStat());
        // No request may follow, so there is no signal to wait for: give one the time to arrive.
        QTest::qWait(100);
        QVERIFY(server.log.isEmpty());
        // The check boxes are left as they were.
        QVERIFY(ui.setting_MonitorFile->isChecked());
        QVERIFY(ui.setting_MonitorFile->isEnabled());
        QVERIFY(!ui.setting_ReadOnly->isChecked());
        QVERIFY(ui.setting_ReadOnly->isEnabled());
    }

    void remoteCheck_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<bool>("expectedOk");
        // The complete request log expected from the server, in order.
        QTest::addColumn<QList<QByteArray>>("requests");

        const QList<QByteArray> fileOnly{"HEAD /cal/there.ics"};
        QTest::newRow("file exists, at once") << int(LoopbackFileServer::AtOnce) << QByteArray("/cal/there.ics") << true << fileOnly;
        QTest::newRow("file exists, later") << int(LoopbackFileServer::Later) << QByteArray("/cal/there.ics") << true << fileOnly;
        // The missing file leads to a second request for its folder; "/cal/" exists, so a file
        // still to be created there is accepted.
        QTest::newRow("file missing, folder exists")
            << int(LoopbackFileServer::AtOnce) << QByteArray("/cal/new.ics") << true
            << QList<QByteArray>{"HEAD /cal/new.ics", "HEAD /cal/"};
        QTest::newRow("file missing, folder exists, later")
            << int(LoopbackFileServer::Later) << QByteArray("/cal/new.ics") << true
            << QList<QByteArray>{"HEAD /cal/new.ics", "HEAD /cal/"};
        // The search ends after one level: with "/gone/" missing too the answer is false, and "/"
        // is not requested.
        QTest::newRow("file and folder missing")
            << int(LoopbackFileServer::AtOnce) << QByteArray("/gone/new.ics") << false
            << QList<QByteArray>{"HEAD /gone/new.ics", "HEAD /gone/"};
        // Status 500 is an error other than DoesNotExist, so the answer is false at once and one
        // request is all there is.
        QTest::newRow("server error: no folder check") << int(LoopbackFileServer::AtOnce) << QByteArray("/broken.ics") << false
                                                       << QList<QByteArray>{"HEAD /broken.ics"};
        // Ended by the short timeout that remoteCheck() sets. A timeout is not DoesNotExist
        // either, so no folder request follows.
        QTest::newRow("server never answers") << int(LoopbackFileServer::Never) << QByteArray("/cal/there.ics") << false << fileOnly;
    }

    void remoteCheck()
    {
        QFETCH(int, answer);
        QFETCH(QByteArray, path);
        QFETCH(bool, expectedOk);
        QFETCH(QList<QByteArray>, requests);

        LoopbackFileServer server;
        QVERIFY(server.isListening());
        server.answer = LoopbackFileServer::Answer(answer);
        server.files.insert("/cal/there.ics", "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n");
        server.folders.insert("/cal/");
        server.forcedStatus.insert("/broken.ics", 500);

        CalendarPage page(nullptr);
        QVERIFY(settle(page));
        page.setMonitorEnabled(true);
        Ui::SingleFileResourceConfigWidget &ui = page.ui();
        // Ticked beforehand, so that the check below can see the remote location clear it.
        ui.setting_MonitorFile->setChecked(true);
        QSignalSpy ok(&page, &SingleFileResourceConfigWidgetBase::okEnabled);
        page.setUrl(server.url(path));
        // The check starts inside setUrl(), through the text change and validate(), so the job can
        // be reached without running the event loop.
        QVERIFY(page.currentStat());
        // Lets the row without an answer finish well within the five seconds allowed below. It
        // applies to this job only; a folder check is a new one.
        page.currentStat()->setTimeout(500);
        QVERIFY(!lastOk(ok));
        QVERIFY(!ui.statusLabel->isHidden());
        QCOMPARE(ui.statusLabel->text(), QStringLiteral("Checking file information…"));
        // A remote file is never monitored and always read-only.
        QVERIFY(!ui.setting_MonitorFile->isChecked());
        QVERIFY(!ui.setting_MonitorFile->isEnabled());
        QVERIFY(ui.setting_ReadOnly->isChecked());
        QVERIFY(!ui.setting_ReadOnly->isEnabled());

        // Clearing the ticked box ran validate() nested in itself, so more than one false answer
        // has been counted by now. The number is taken from the spy instead of being assumed.
        const int before = int(ok.count());
        QTRY_VERIFY_WITH_TIMEOUT(ok.count() > before, 5000);
        // The step from file to folder must not emit an answer of its own; the final one is the
        // only addition.
        QCOMPARE(ok.count(), before + 1);
        QCOMPARE(lastOk(ok), expectedOk);
        QVERIFY(ui.statusLabel->isHidden());
        QVERIFY(!page.currentStat());
        // An exact comparison: neither a superfluous folder request nor one from the check dropped
        // by the nested validation may appear.
        QCOMPARE(server.log, requests);
        // A successful check lifts no restriction; the location is still remote.
        QVERIFY(ui.setting_ReadOnly->isChecked());
        QVERIFY(!ui.setting_MonitorFile->isEnabled());
    }

    void onlyTheLastCheckDecides()
    {
        LoopbackFileServer server;
        server.answer = LoopbackFileServer::Later;
        // Slow enough for the first check to be still running when the next URL is set.
        server.delayMs = 200;
        server.files.insert("/a/there.ics", "x");
        server.folders.insert("/a/");
        CalendarPage page(nullptr);
        QVERIFY(settle(page));
        QSignalSpy ok(&page, &SingleFileResourceConfigWidgetBase::okEnabled);

        // Fast typing: each change starts a new check; the earlier ones are dropped.
        page.setUrl(server.url("/gone/missing.ics"));
        // The two locations have different answers: the first lacks both file and folder, the
        // second exists. A true at the end can therefore come only from the second.
        page.setUrl(server.url("/a/there.ics"));
        // The pointer is cleared after the final answer has been emitted, so the spy is up to date
        // once this passes.
        QTRY_VERIFY(!page.currentStat());
        QVERIFY(lastOk(ok));
        // The dropped check must not answer late; there is nothing to wait
        // for but the time the server would take (200 ms), twice over.
        QTest::qWait(400);
        QVERIFY(lastOk(ok));

        // A missing file whose folder check was cut short: the next missing
        // file gets its own folder check.
        ok.clear();
        server.log.clear();
        page.setUrl(server.url("/a/new.ics"));
        QTRY_COMPARE(server.log.size(), 2); // the file, then its folder
        // At this point the folder of new.ics is being checked and parentDirChecked is true.
        // Without the reset in stopStat(), the missing other.ics would count as the second failure
        // and be refused without a look at its folder.
        page.setUrl(server.url("/a/other.ics"));
        QTRY_VERIFY_WITH_TIMEOUT(!page.currentStat(), 5000);
        QVERIFY(lastOk(ok));
        QVERIFY(server.log.contains("HEAD /a/other.ics"));
        // The last request being the folder shows that the second check went through both steps.
        QCOMPARE(server.log.constLast(), QByteArray("HEAD /a/"));

        // A local file typed while a remote check runs is not overruled by it.
        ok.clear();
        page.setUrl(server.url("/gone/missing.ics"));
        page.setUrl(QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("local.ics"))));
        QVERIFY(lastOk(ok));
        // Longer than a file check and a folder check together, 200 ms each, so a late answer from
        // the dropped check would have arrived.
        QTest::qWait(600);
        QVERIFY(lastOk(ok));
        // The remote check had shown the label; the local branch has to hide it again, as no
        // result will.
        QVERIFY(page.ui().statusLabel->isHidden());
    }

    void extraWidgetTakesPart()
    {
        CalendarPage page(nullptr);
        QVERIFY(settle(page));
        // Created without a parent; appendWidget() hands it to the form's tab.
        auto *extra = new ToggleWidget;
        page.appendWidget(extra);
        QCOMPARE(extra->parentWidget(), page.ui().tab);
        // Appended last, while the status label keeps its place at index 1.
        QCOMPARE(page.ui().tabLayout->indexOf(extra), page.ui().tabLayout->count() - 1);
        QCOMPARE(page.ui().tabLayout->indexOf(page.ui().statusLabel), 1);
        QSignalSpy ok(&page, &SingleFileResourceConfigWidgetBase::okEnabled);
        page.setUrl(QUrl::fromLocalFile(QStringLiteral("/tmp/calendar.ics")));
        // The local path alone would be accepted; the extra widget is asked first and is still
        // invalid.
        QVERIFY(!lastOk(ok));
        extra->setValid(true);
        // The answer turns with changed() alone, the path being untouched.
        QVERIFY(lastOk(ok));
        extra->setValid(false);
        QVERIFY(!lastOk(ok));

        // Only the last appended widget is asked.
        auto *second = new ToggleWidget;
        // Set directly, so no changed() is emitted and validate() has to be called by hand below.
        // The first widget is still invalid, so acceptance shows that the newest one decided.
        second->valid = true;
        page.appendWidget(second);
        page.validate();
        QVERIFY(lastOk(ok));
        QVERIFY(extra->parentWidget()); // the earlier one stays on the page
    }

    void addPageBindsItsSettings()
    {
        // The same name is used for writing here and for PageSettings below, which is how the
        // stored value gets there.
        const QString configName = QStringLiteral("onefile_page_testrc");
        {
            const ConfigStore::Ptr config = ConfigStore::open(configName);
            ConfigSection(config.data(), QStringLiteral("General")).writeEntry(QStringLiteral("Colour"), 7);
            // Writes the value out before the block drops its pointer and PageSettings opens the
            // same configuration.
            config->sync();
        }
        CalendarPage page(nullptr);
        // No binder is set yet, so this takes the path that only adds the tab, and the bar must
        // appear with it.
        page.addPage(QStringLiteral("Unbound"), new QWidget);
        QCOMPARE(page.ui().tabWidget->count(), 2);
        QVERIFY(!page.ui().tabWidget->tabBar()->isHidden());

        PageSettings settings(configName);
        // The form has "setting_" widgets for which PageSettings has no item. The warning must be
        // announced before the binder is built, and the test fails if it does not come.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("setting_")));
        auto *binder = new SettingsDialogBinder(&page, &settings);
        page.setBinder(binder);
        auto *extra = new QWidget;
        auto *colour = new QSpinBox(extra);
        // Binding goes by object name, so it must be set before addPage() hands the widget to the
        // binder.
        colour->setObjectName(QStringLiteral("setting_Colour"));
        page.addPage(QStringLiteral("Colours"), extra);
        QCOMPARE(page.ui().tabWidget->count(), 3);
        QCOMPARE(page.ui().tabWidget->tabText(2), QStringLiteral("Colours"));
        // Looked up by the key without the "setting_" prefix.
        QCOMPARE(binder->widget(QStringLiteral("Colour")), colour);
        // The stored 7, neither the default 3 nor the spin box's initial 0: addPage() has loaded
        // the value as well as bound the widget.
        QCOMPARE(colour->value(), 7);
    }

    void screenshot()
    {
        CalendarPage page(nullptr);
        page.setMonitorEnabled(true);
        page.ui().setting_DisplayName->setText(QStringLiteral("Holidays"));
        page.setUrl(QUrl::fromLocalFile(QStringLiteral("/home/user/calendars/holidays.ics")));
        page.resize(QSize(600, 600));
        page.show();
        // Waits until the window system has really shown the window, so that layout and styling
        // are settled before the grab.
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        const QImage image = page.grab().toImage();
        QVERIFY(!image.isNull());
        const QString path = QStringLiteral(SCREENSHOT_DIR) + QStringLiteral("/onefile-settings-page.png");
        // mkpath() creates missing parent folders and also succeeds when the folder exists, so
        // repeated runs pass.
        QVERIFY(QDir().mkpath(QStringLiteral(SCREENSHOT_DIR)));
        QVERIFY(image.save(path));
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(SingleFileConfigWidgetTest)
#include "tst_singlefileconfigwidget.moc"
