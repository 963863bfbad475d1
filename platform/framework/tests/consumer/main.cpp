// Links the installed framework and uses its exported classes.
#include <asyncjob.h>
#include <configfile.h>
#include <configsection.h>
#include <i18n.h>
#include <netfile.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("consumerrc"));
    {
        // The block ends this object before the second one opens the same path, so the value
        // checked below has to come from the file.
        ConfigFile config(path);
        ConfigSection general = config.group(QStringLiteral("General"));
        // Outer spaces and a line break are what a line-based file loses unless they are escaped.
        general.writeEntry(QStringLiteral("Text"), QStringLiteral(" two\nlines "));
        if (!config.sync()) {
            std::fprintf(stderr, "sync failed\n");
            return 1;
        }
    }
    ConfigFile config(path);
    if (config.group(QStringLiteral("General")).readEntry(QStringLiteral("Text"), QString()) != QStringLiteral(" two\nlines ")) {
        std::fprintf(stderr, "value did not round-trip\n");
        return 1;
    }
    NetFile::StatJob *job = NetFile::stat(QUrl::fromLocalFile(path));
    // exec() waits for the job, so exists() is asked after the answer is in; a job that ran well
    // may still report a missing file.
    if (!job->exec() || !job->exists()) {
        std::fprintf(stderr, "stat failed: %s\n", qPrintable(job->errorString()));
        return 1;
    }
    // The parent is expected with its trailing slash, as QUrl tells "/a" from "/a/".
    if (NetFile::parentUrl(QUrl::fromLocalFile(path)) != QUrl::fromLocalFile(dir.path() + QLatin1Char('/'))) {
        std::fprintf(stderr, "wrong parent URL\n");
        return 1;
    }
    std::printf("%s\n", qPrintable(i18nd("framework_consumer", "%1 works", QStringLiteral("StrovaFramework"))));
    return 0;
}
