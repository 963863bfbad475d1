/*
 * Opens configuration files by name and lets handles with the same path, flags and default files
 * share one ConfigData. open() first turns the name into a path plus a list of default files, then
 * looks that combination up in a table of weak pointers guarded by a mutex. The table keeps no
 * data alive by itself; the handles do.
 */
#include "configstore.h"
#include "configdata_p.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QMutex>
#include <QWeakPointer>

class ConfigStore::Private
{
public:
    QString name;
    OpenFlags flags;
    QStandardPaths::StandardLocation location;
};

namespace {

QMutex s_mutex;
QString s_mainConfigName;
// Open data by (file path, flags); shared while any handle lives.
QHash<QString, QWeakPointer<ConfigData>> s_open;

} // namespace

ConfigStore::Ptr ConfigStore::open(const QString &name, OpenFlags flags, QStandardPaths::StandardLocation location)
{
    // Resolve the name before taking the lock below: mainConfigName() locks the same non-recursive
    // mutex and would deadlock.
    const QString fileName = name.isEmpty() ? mainConfigName() : name;
    QString path;
    QStringList defaults;
    if (QDir::isAbsolutePath(fileName)) {
        path = QDir::cleanPath(fileName);
    } else {
        const QString userDir = QStandardPaths::writableLocation(location);
        path = QDir(userDir).filePath(fileName);
        if (flags & CascadeConfig) {
            // standardLocations() lists the highest priority first; defaults are read lowest first.
            const QStringList dirs = QStandardPaths::standardLocations(location);
            for (auto it = dirs.crbegin(); it != dirs.crend(); ++it) {
                // The user's folder already supplies the main path, so it must not appear among
                // the defaults too. With the folders ~/.config and /etc/xdg, "foorc" gets the path
                // ~/.config/foorc and the single default /etc/xdg/foorc.
                if (QDir::cleanPath(*it) == QDir::cleanPath(userDir)) {
                    continue;
                }
                defaults.append(QDir(*it).filePath(fileName));
            }
        }
    }
    // The defaults belong in the key because the same path can come with different fallbacks. The
    // control characters keep the parts from running together.
    const QString cacheKey = path + QChar(0) + QString::number(int(flags)) + QChar(0) + defaults.join(QChar(1));

    QMutexLocker locker(&s_mutex);
    // A missing entry and an expired one both give null here, so one test covers both.
    QSharedPointer<ConfigData> data = s_open.value(cacheKey).toStrongRef();
    if (!data) {
        data.reset(new ConfigData(path, defaults));
        s_open.insert(cacheKey, data);
        // Forget entries whose data is gone.
        for (auto it = s_open.begin(); it != s_open.end();) {
            // The entry just inserted survives this sweep because the local strong pointer still
            // holds its data.
            it = it.value().isNull() ? s_open.erase(it) : std::next(it);
        }
    }
    return Ptr(new ConfigStore(data, fileName, flags, location));
}

void ConfigStore::setMainConfigName(const QString &name)
{
    QMutexLocker locker(&s_mutex);
    s_mainConfigName = name;
}

QString ConfigStore::mainConfigName()
{
    {
        QMutexLocker locker(&s_mutex);
        if (!s_mainConfigName.isEmpty()) {
            return s_mainConfigName;
        }
    }
    QString app = QCoreApplication::applicationName();
    if (app.isEmpty()) {
        app = QStringLiteral("strova");
    }
    return app + QStringLiteral("rc");
}

ConfigStore::ConfigStore(const QSharedPointer<ConfigData> &data, const QString &name, OpenFlags flags,
                         QStandardPaths::StandardLocation location)
    : ConfigFile(data), dd(new Private{name, flags, location})
{
}

ConfigStore::~ConfigStore()
{
    delete dd;
}

QString ConfigStore::name() const
{
    return dd->name;
}

ConfigStore::OpenFlags ConfigStore::openFlags() const
{
    return dd->flags;
}

QStandardPaths::StandardLocation ConfigStore::location() const
{
    return dd->location;
}
