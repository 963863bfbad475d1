/*
 * Gives access to one configuration file by passing calls on to a shared ConfigData. Sections made
 * by group() share that object, so their writes show up here and one sync() writes them all.
 * Pending changes belong to the shared data, not to this handle, and survive it while a section
 * still refers to them.
 */
#include "configfile.h"
#include "configdata_p.h"
#include "configsection.h"

#include <QDir>
#include <QStandardPaths>

namespace {

QString resolveFileName(const QString &fileName)
{
    // Absolute paths are just tidied; other names are placed in the user's generic configuration
    // folder.
    if (QDir::isAbsolutePath(fileName)) {
        return QDir::cleanPath(fileName);
    }
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)).filePath(fileName);
}

} // namespace

ConfigFile::ConfigFile(const QString &fileName)
    : d(new ConfigData(resolveFileName(fileName), QStringList()))
{
}

ConfigFile::ConfigFile(const QSharedPointer<ConfigData> &data)
    : d(data)
{
}

ConfigFile::~ConfigFile() = default;

QSharedPointer<ConfigData> ConfigFile::data() const
{
    return d;
}

QString ConfigFile::filePath() const
{
    return d->filePath();
}

ConfigSection ConfigFile::group(const QString &name) const
{
    return ConfigSection(this, name);
}

bool ConfigFile::hasGroup(const QString &name) const
{
    return d->hasGroup(name);
}

QStringList ConfigFile::groupList() const
{
    return d->groupList();
}

bool ConfigFile::deleteGroup(const QString &name)
{
    return d->removeGroup(name);
}

bool ConfigFile::sync()
{
    return d->sync();
}

bool ConfigFile::isDirty() const
{
    return d->isDirty();
}

void ConfigFile::reparseConfiguration()
{
    d->reparse();
}

bool ConfigFile::isImmutable() const
{
    return d->isFileLocked();
}

bool ConfigFile::isGroupImmutable(const QString &group) const
{
    return d->isGroupLocked(group);
}

bool ConfigFile::isEntryImmutable(const QString &group, const QString &key) const
{
    return d->isEntryLocked(group, key);
}

QString ConfigFile::lastErrorText() const
{
    return d->lastErrorText();
}
