/*
 * Builds the application object, strips --json from the words and hands the rest to StrovaCtl,
 * whose run() yields the exit code.
 */
#include "strovactl.h"

#include <QApplication>
#include <QCoreApplication>

#include <memory>

int main(int argc, char **argv)
{
    // Only the settings page needs widgets (and a display or the offscreen platform).
    bool needsWidgets = false;
    // The last word is not looked at because configure needs an identifier after it; a bare "agent
    // configure" gets no QApplication.
    for (int i = 1; i + 1 < argc; ++i) {
        if (qstrcmp(argv[i], "configure") == 0) {
            needsWidgets = true;
        }
    }
    std::unique_ptr<QCoreApplication> app;
    if (needsWidgets) {
        app = std::make_unique<QApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication::setApplicationName(QStringLiteral("strovactl"));
    QStringList arguments = QCoreApplication::arguments().mid(1);
    bool json = false;
    if (arguments.removeAll(QStringLiteral("--json")) > 0) {
        json = true;
    }
    if (arguments.isEmpty() || arguments.first() == QLatin1String("--help") || arguments.first() == QLatin1String("help")) {
        QTextStream(stdout) << StrovaCtl::usage();
        // Asking for help is a success, while giving no command at all counts as bad usage.
        return arguments.isEmpty() ? 2 : 0;
    }
    StrovaCtl ctl(arguments, json);
    return ctl.run();
}
