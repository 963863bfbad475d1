/*
 * Answers whether a folder holds a key from sets of file names kept in memory for the whole
 * process. folder() hands out the record of a path, loadFolder() fills the sets not yet known from
 * the disk, and the static functions then work on the record alone.
 */
#include "folderkeycache_p.h"

#include "fileops_p.h"

namespace Vespim
{

namespace
{

QSet<QString> listKeys(const QString &dir)
{
    const QStringList names = FileOps::listRegularFiles(dir);
    return QSet<QString>(names.cbegin(), names.cend());
}

} // namespace

FolderKeyCache *FolderKeyCache::self()
{
    // Deliberately never destroyed: handles may live in static objects.
    static FolderKeyCache *const instance = new FolderKeyCache;
    return instance;
}

FolderKeyCache::Folder *FolderKeyCache::folder(const QString &path)
{
    // operator[] puts a null pointer in for a new path, and the reference lets the record be
    // stored there without a second look-up.
    Folder *&record = m_folders[path];
    if (!record) {
        record = new Folder; // lives as long as the process, like the cache
    }
    return record;
}

void FolderKeyCache::loadFolder(const QString &path, Folder *record)
{
    if (!record->newKnown) {
        record->newKeys = listKeys(path + QLatin1String("/new"));
        record->newKnown = true;
    }
    if (!record->curKnown) {
        record->curKeys = listKeys(path + QLatin1String("/cur"));
        record->curKnown = true;
    }
}

void FolderKeyCache::reloadFolder(const QString &path, Folder *record)
{
    record->newKeys.clear();
    record->curKeys.clear();
    record->newKnown = false;
    record->curKnown = false;
    loadFolder(path, record);
}

void FolderKeyCache::noteNewKey(Folder *record, const QString &key)
{
    record->newKeys.insert(key);
    // From now on loadFolder() skips "new" for this record, even if this key is all the set holds.
    record->newKnown = true;
}

void FolderKeyCache::noteCurKey(Folder *record, const QString &key)
{
    record->curKeys.insert(key);
    record->curKnown = true;
}

void FolderKeyCache::forgetKey(Folder *record, const QString &key)
{
    record->newKeys.remove(key);
    record->curKeys.remove(key);
    // An emptied set counts as known, so only reloadFolder() lists the directory again.
    record->newKnown = true;
    record->curKnown = true;
}

bool FolderKeyCache::hasNewKey(const Folder *record, const QString &key)
{
    return record->newKeys.contains(key);
}

bool FolderKeyCache::hasCurKey(const Folder *record, const QString &key)
{
    return record->curKeys.contains(key);
}

} // namespace Vespim
