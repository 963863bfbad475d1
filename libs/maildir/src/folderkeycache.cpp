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

bool contains(const QHash<QString, QSet<QString>> &map, const QString &path, const QString &key)
{
    const auto it = map.constFind(path);
    return it != map.cend() && it->contains(key);
}

} // namespace

FolderKeyCache *FolderKeyCache::self()
{
    // Deliberately never destroyed: handles may live in static objects.
    static FolderKeyCache *const instance = new FolderKeyCache;
    return instance;
}

void FolderKeyCache::loadFolder(const QString &path)
{
    if (!m_newKeys.contains(path)) {
        m_newKeys.insert(path, listKeys(path + QLatin1String("/new")));
    }
    if (!m_curKeys.contains(path)) {
        m_curKeys.insert(path, listKeys(path + QLatin1String("/cur")));
    }
}

void FolderKeyCache::reloadFolder(const QString &path)
{
    m_newKeys.remove(path);
    m_curKeys.remove(path);
    loadFolder(path);
}

void FolderKeyCache::noteNewKey(const QString &path, const QString &key)
{
    m_newKeys[path].insert(key);
}

void FolderKeyCache::noteCurKey(const QString &path, const QString &key)
{
    m_curKeys[path].insert(key);
}

void FolderKeyCache::forgetKey(const QString &path, const QString &key)
{
    m_newKeys[path].remove(key);
    m_curKeys[path].remove(key);
}

bool FolderKeyCache::hasNewKey(const QString &path, const QString &key) const
{
    return contains(m_newKeys, path, key);
}

bool FolderKeyCache::hasCurKey(const QString &path, const QString &key) const
{
    return contains(m_curKeys, path, key);
}

} // namespace Vespim
