// Links the installed widgets library and uses its exported classes.
#include <guisettingsschema.h>
#include <messagebanner.h>
#include <settingsdialogbinder.h>
#include <urlpicker.h>

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    GuiSettingsSchema settings(ConfigStore::open(dir.filePath(QStringLiteral("consumerrc"))));
    QString path;
    settings.setCurrentGroup(QStringLiteral("General"));
    settings.addItemString(QStringLiteral("Path"), path, QStringLiteral("/tmp/default.ics"));

    QWidget form;
    auto *picker = new UrlPicker(&form);
    picker->setObjectName(QStringLiteral("setting_Path"));
    auto *banner = new MessageBanner(QStringLiteral("ready"), &form);
    banner->setAnimated(false);
    SettingsDialogBinder *binder = settings.bindWidgets(&form);
    if (picker->url() != QUrl::fromLocalFile(QStringLiteral("/tmp/default.ics"))) {
        std::fprintf(stderr, "binder did not fill the picker\n");
        return 1;
    }
    picker->setText(QStringLiteral("/tmp/other.ics"));
    binder->updateSettings();
    if (path != QStringLiteral("/tmp/other.ics")) {
        std::fprintf(stderr, "binder did not copy the picker back\n");
        return 1;
    }
    banner->animatedHide();
    std::printf("StrovaWidgets works: %s\n", qPrintable(banner->text()));
    return banner->isHidden() ? 0 : 1;
}
