#include "configstore.h"
#include "guisettingsschema.h"
#include "messagebanner.h"
#include "settingsdialogbinder.h"
#include "urlpicker.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

namespace {

void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}

class ResourceSettings : public GuiSettingsSchema
{
public:
    explicit ResourceSettings(const QString &name)
        : GuiSettingsSchema(name)
    {
        setCurrentGroup(QStringLiteral("General"));
        addItemString(QStringLiteral("Path"), path);
        addItemString(QStringLiteral("DisplayName"), displayName);
        addItemBool(QStringLiteral("ReadOnly"), readOnly, false);
        addItemInt(QStringLiteral("UpdatePeriod"), updatePeriod, 60);
        addItemUrl(QStringLiteral("Remote"), remote);
        addItemInt(QStringLiteral("Kind"), kind, 1);
        addItemColor(QStringLiteral("Colour"), colour, QColor(Qt::red));
    }
    QString path;
    QString displayName;
    bool readOnly = true;
    int updatePeriod = 0;
    QUrl remote;
    int kind = 0;
    QColor colour;
};

// A form as a settings page builds one.
struct Form {
    QWidget widget;
    UrlPicker *path = new UrlPicker(&widget);
    QLineEdit *name = new QLineEdit(&widget);
    QCheckBox *readOnly = new QCheckBox(&widget);
    QSpinBox *period = new QSpinBox(&widget);
    QComboBox *kind = new QComboBox(&widget);
    QLabel *stray = new QLabel(&widget);
    Form()
    {
        path->setObjectName(QStringLiteral("setting_Path"));
        name->setObjectName(QStringLiteral("setting_DisplayName"));
        readOnly->setObjectName(QStringLiteral("setting_ReadOnly"));
        period->setObjectName(QStringLiteral("setting_UpdatePeriod"));
        period->setRange(0, 1440);
        kind->setObjectName(QStringLiteral("setting_Kind"));
        kind->addItems({QStringLiteral("zero"), QStringLiteral("one"), QStringLiteral("two")});
        stray->setObjectName(QStringLiteral("setting_NoSuchKey"));
        auto *layout = new QFormLayout(&widget);
        for (QWidget *w : {static_cast<QWidget *>(path), static_cast<QWidget *>(name), static_cast<QWidget *>(readOnly),
                           static_cast<QWidget *>(period), static_cast<QWidget *>(kind), static_cast<QWidget *>(stray)}) {
            layout->addRow(w);
        }
    }
};

} // namespace

class TestWidgets : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    int m_counter = 0;
    QString home() const { return m_dir.filePath(QStringLiteral("home")); }
    QString freshName() { return QStringLiteral("tst_widgets_%1rc").arg(++m_counter); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home()));
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(m_dir.filePath(QStringLiteral("sys"))));
    }

    void pickerTextToUrl_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QUrl>("url");
        QTest::newRow("empty") << "" << QUrl();
        QTest::newRow("spaces only") << "   " << QUrl();
        QTest::newRow("absolute path") << "/tmp/cal.ics" << QUrl::fromLocalFile(QStringLiteral("/tmp/cal.ics"));
        QTest::newRow("path with spaces around") << "  /tmp/a b.ics " << QUrl::fromLocalFile(QStringLiteral("/tmp/a b.ics"));
        QTest::newRow("home") << "~/cal.ics" << QUrl::fromLocalFile(QDir::homePath() + QStringLiteral("/cal.ics"));
        QTest::newRow("file URL") << "file:///tmp/x.ics" << QUrl::fromLocalFile(QStringLiteral("/tmp/x.ics"));
        QTest::newRow("https") << "https://dav.example.test/cal/x.ics" << QUrl(QStringLiteral("https://dav.example.test/cal/x.ics"));
        QTest::newRow("relative path") << "rel.ics" << QUrl::fromLocalFile(QDir::current().absoluteFilePath(QStringLiteral("rel.ics")));
    }
    void pickerTextToUrl()
    {
        QFETCH(QString, text);
        UrlPicker picker;
        QSignalSpy changed(&picker, &UrlPicker::textChanged);
        picker.setText(text);
        QCOMPARE(picker.text(), text);
        QTEST(picker.url(), "url");
        QCOMPARE(changed.count(), text.isEmpty() ? 0 : 1);
    }

    void pickerTypingAndPassword()
    {
        UrlPicker picker;
        picker.show();
        QSignalSpy changed(&picker, &UrlPicker::textChanged);
        QTest::keyClicks(picker.lineEdit(), QStringLiteral("/tmp/typed.ics"));
        QCOMPARE(changed.count(), 14);
        QCOMPARE(changed.last().at(0).toString(), QStringLiteral("/tmp/typed.ics"));
        QCOMPARE(picker.url(), QUrl::fromLocalFile(QStringLiteral("/tmp/typed.ics")));

        // A password in a URL is not shown, but the URL keeps it until the text is edited.
        const QUrl secret(QStringLiteral("https://user:s3cret@dav.example.test/x.ics"));
        picker.setUrl(secret);
        QVERIFY(!picker.text().contains(QLatin1String("s3cret")));
        QCOMPARE(picker.url(), secret);
        QTest::keyClick(picker.lineEdit(), Qt::Key_Backspace);
        QCOMPARE(picker.url().password(), QString());
    }

    void pickerDialogFollowsMode_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("fileMode");
        QTest::addColumn<bool>("localOnly");
        QTest::newRow("file") << int(UrlPicker::File) << int(QFileDialog::AnyFile) << false;
        QTest::newRow("existing file") << int(UrlPicker::File | UrlPicker::ExistingOnly) << int(QFileDialog::ExistingFile) << false;
        QTest::newRow("local file") << int(UrlPicker::File | UrlPicker::LocalOnly) << int(QFileDialog::AnyFile) << true;
        QTest::newRow("folder") << int(UrlPicker::Directory | UrlPicker::ExistingOnly) << int(QFileDialog::Directory) << false;
    }
    void pickerDialogFollowsMode()
    {
        QFETCH(int, mode);
        UrlPicker picker;
        picker.setMode(UrlPicker::Mode(mode));
        picker.setNameFilter(QStringLiteral("Calendars (*.ics)\nAll files (*)"));
        QFileDialog *dialog = picker.fileDialog();
        QTEST(int(dialog->fileMode()), "fileMode");
        QFETCH(bool, localOnly);
        QCOMPARE(dialog->supportedSchemes(), localOnly ? QStringList{QStringLiteral("file")} : QStringList());
        QCOMPARE(dialog->nameFilters(), (QStringList{QStringLiteral("Calendars (*.ics)"), QStringLiteral("All files (*)")}));
        picker.setMimeTypeFilters({QStringLiteral("text/calendar")});
        QVERIFY(picker.fileDialog()->nameFilters().join(QLatin1Char(' ')).contains(QLatin1String("*.ics")));
    }

    // Choosing a file in the dialog fills the picker and emits urlSelected.
    void pickerDialogChoice()
    {
        const QString file = m_dir.filePath(QStringLiteral("chosen.ics"));
        writeFile(file, "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n");
        UrlPicker picker;
        picker.setMode(UrlPicker::File | UrlPicker::ExistingOnly);
        picker.setStartDir(QUrl::fromLocalFile(m_dir.path()));
        picker.show();
        QSignalSpy selected(&picker, &UrlPicker::urlSelected);
        QTest::mouseClick(picker.button(), Qt::LeftButton);
        QFileDialog *dialog = picker.fileDialog();
        QTRY_VERIFY(dialog->isVisible());
        QCOMPARE(dialog->directory().absolutePath(), QDir(m_dir.path()).absolutePath());
        dialog->selectFile(file);
        static_cast<QDialog *>(dialog)->accept();
        QCOMPARE(selected.count(), 1);
        QCOMPARE(selected.first().at(0).toUrl(), QUrl::fromLocalFile(file));
        QCOMPARE(picker.text(), file);
        QCOMPARE(picker.url(), QUrl::fromLocalFile(file));
    }

    void bannerShowHide_data()
    {
        QTest::addColumn<bool>("animated");
        QTest::newRow("animated") << true;
        QTest::newRow("not animated") << false;
    }
    void bannerShowHide()
    {
        QFETCH(bool, animated);
        QWidget parent;
        auto *layout = new QVBoxLayout(&parent);
        auto *banner = new MessageBanner(QStringLiteral("Checking file information…"), &parent);
        layout->addWidget(banner);
        banner->setAnimated(animated);
        banner->setMessageType(MessageBanner::Warning);
        banner->setCloseButtonVisible(false);
        banner->hide();
        parent.resize(400, 300);
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        QCOMPARE(banner->text(), QStringLiteral("Checking file information…"));
        QCOMPARE(banner->messageType(), MessageBanner::Warning);
        QVERIFY(!banner->isCloseButtonVisible());

        QSignalSpy shown(banner, &MessageBanner::showAnimationFinished);
        QSignalSpy hidden(banner, &MessageBanner::hideAnimationFinished);
        banner->animatedShow();
        QVERIFY(banner->isVisible());
        QCOMPARE(banner->isShowAnimationRunning(), animated);
        QTRY_COMPARE(shown.count(), 1);
        QTRY_VERIFY(banner->height() >= banner->sizeHint().height() - 1);
        QCOMPARE(banner->maximumHeight(), QWIDGETSIZE_MAX);

        banner->setText(QStringLiteral("Other text"));
        QCOMPARE(banner->text(), QStringLiteral("Other text"));
        banner->animatedHide();
        QCOMPARE(banner->isHideAnimationRunning(), animated);
        QTRY_COMPARE(hidden.count(), 1);
        QVERIFY(banner->isHidden());

        // The close button hides it too.
        banner->setCloseButtonVisible(true);
        banner->animatedShow();
        QTRY_COMPARE(shown.count(), 2);
        QTest::mouseClick(banner->findChild<QToolButton *>(QStringLiteral("messageBannerClose")), Qt::LeftButton);
        QTRY_COMPARE(hidden.count(), 2);
        QVERIFY(banner->isHidden());
    }

    // Settings to widgets and back, through the "setting_" names.
    void binderBothWays()
    {
        const QString name = freshName();
        writeFile(home() + QLatin1Char('/') + name, "[General]\nPath=/srv/cal.ics\nDisplayName=Work\nUpdatePeriod=15\nKind=2\n");
        ResourceSettings settings(name);
        Form form;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("no setting \"NoSuchKey\"")));
        SettingsDialogBinder *binder = settings.bindWidgets(&form.widget);
        QCOMPARE(binder->parent(), &form.widget);
        QCOMPARE(binder->boundWidgets().size(), 5);
        QCOMPARE(binder->widget(QStringLiteral("Path")), form.path);

        QCOMPARE(form.path->text(), QStringLiteral("/srv/cal.ics"));
        QCOMPARE(form.name->text(), QStringLiteral("Work"));
        QCOMPARE(form.readOnly->isChecked(), false);
        QCOMPARE(form.period->value(), 15);
        QCOMPARE(form.kind->currentIndex(), 2);
        QVERIFY(!binder->hasChanged());
        QVERIFY(!binder->isDefault());

        QSignalSpy modified(binder, &SettingsDialogBinder::widgetModified);
        QSignalSpy saved(binder, &SettingsDialogBinder::settingsChanged);
        form.path->setText(QStringLiteral("https://dav.example.test/new.ics"));
        form.name->setText(QStringLiteral("  Home  "));
        form.readOnly->setChecked(true);
        form.period->setValue(90);
        form.kind->setCurrentIndex(0);
        QCOMPARE(modified.count(), 5);
        QVERIFY(binder->hasChanged());
        binder->updateSettings();
        QCOMPARE(saved.count(), 1);
        QVERIFY(!binder->hasChanged());
        QCOMPARE(settings.path, QStringLiteral("https://dav.example.test/new.ics"));
        QCOMPARE(settings.displayName, QStringLiteral("  Home  "));
        QCOMPARE(settings.readOnly, true);
        QCOMPARE(settings.updatePeriod, 90);
        QCOMPARE(settings.kind, 0);

        // Saved: a new settings object on the file reads the values.
        ResourceSettings again(name);
        QCOMPARE(again.path, QStringLiteral("https://dav.example.test/new.ics"));
        QCOMPARE(again.displayName, QStringLiteral("  Home  "));
        QCOMPARE(again.readOnly, true);
        QCOMPARE(again.updatePeriod, 90);

        // A local path typed in the picker is stored as a path.
        form.path->setText(QStringLiteral("~/cal.ics"));
        binder->updateSettings();
        QCOMPARE(settings.path, QDir::homePath() + QStringLiteral("/cal.ics"));

        // Nothing changed: nothing saved.
        binder->updateSettings();
        QCOMPARE(saved.count(), 2);

        binder->updateWidgetsDefault();
        QVERIFY(binder->isDefault());
        QCOMPARE(form.period->value(), 60);
        QCOMPARE(form.kind->currentIndex(), 1);
        QCOMPARE(settings.updatePeriod, 90); // defaults in the widgets only, not in the settings
    }

    // A second page bound later; a locked key's widget is disabled and never written.
    void binderPagesAndLockedKeys()
    {
        const QString name = freshName();
        writeFile(m_dir.filePath(QStringLiteral("sys/") + name), "[General]\nReadOnly[$i]=true\n");
        ResourceSettings settings(name);
        QWidget page1;
        auto *edit = new QLineEdit(&page1);
        edit->setObjectName(QStringLiteral("setting_DisplayName"));
        SettingsDialogBinder binder(&page1, &settings);
        QWidget page2;
        auto *check = new QCheckBox(&page2);
        check->setObjectName(QStringLiteral("setting_ReadOnly"));
        auto *remote = new UrlPicker(&page2);
        remote->setObjectName(QStringLiteral("setting_Remote"));
        QVERIFY(binder.addWidget(&page2));
        QVERIFY(!binder.addWidget(&page2)); // already bound
        binder.updateWidgets();
        QVERIFY(check->isChecked());
        QVERIFY(!check->isEnabled());
        QVERIFY(edit->isEnabled());

        check->setChecked(false);
        edit->setText(QStringLiteral("Shared"));
        remote->setUrl(QUrl(QStringLiteral("https://user:pw@dav.example.test/c.ics")));
        binder.updateSettings();
        QCOMPARE(settings.readOnly, true);
        QCOMPARE(settings.displayName, QStringLiteral("Shared"));
        QCOMPARE(settings.remote, QUrl(QStringLiteral("https://user:pw@dav.example.test/c.ics")));
        const ConfigSection general = ConfigStore::open(name)->group(QStringLiteral("General"));
        QCOMPARE(general.readEntry(QStringLiteral("DisplayName"), QString()), QStringLiteral("Shared"));
        QFile user(home() + QLatin1Char('/') + name);
        QVERIFY(user.open(QIODevice::ReadOnly));
        QVERIFY(!user.readAll().contains("ReadOnly"));
    }

    void colourAndFontItems()
    {
        const QString name = freshName();
        {
            ResourceSettings settings(name);
            QCOMPARE(settings.colour, QColor(Qt::red));
            settings.colour = QColor(10, 20, 30, 40);
            QVERIFY(settings.save());
        }
        ResourceSettings again(name);
        QCOMPARE(again.colour, QColor(10, 20, 30, 40));
        QFont font;
        QFont defaultFont(QStringLiteral("DejaVu Sans"), 11);
        auto *item = again.addItemFont(QStringLiteral("Font"), font, defaultFont);
        QCOMPARE(font, defaultFont);
        font.setBold(true);
        QVERIFY(item->isSaveNeeded());
        QVERIFY(again.save());
        ResourceSettings third(name);
        QFont read;
        third.addItemFont(QStringLiteral("Font"), read, QFont());
        QVERIFY(read.bold());
        QCOMPARE(read.family(), QStringLiteral("DejaVu Sans"));
    }
};

QTEST_MAIN(TestWidgets)
#include "tst_widgets.moc"
