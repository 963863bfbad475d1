/*
 * Uses the library as an outside program would, and returns 0 only if the page reports the
 * instance name it was given.
 */
#include <folderarchivesettingpage.h>

#include <QApplication>
#include <QTextStream>

int main(int argc, char **argv)
{
    // Runs without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        // Must precede QApplication, which picks its platform plugin when constructed.
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    FolderArchiveSettingPage page(QStringLiteral("consumer_resource"));
    page.loadSettings();
    QTextStream(stdout) << page.instanceName() << '\n';
    return page.instanceName() == QLatin1String("consumer_resource") ? 0 : 1;
}
