#pragma once

#include "folderkeycache_p.h"
#include "maildir.h"

#include <QString>

namespace Vespim
{

class Maildir::Private
{
public:
    Private(const QString &path, bool isRoot);
    /** Copies path, host name and root flag; the copy's lastError is empty. */
    Private(const Private &other);
    Private &operator=(const Private &) = delete;

    /** Validity of a non-root folder: its directory, "cur", "new" and "tmp". */
    bool accessIsPossible(bool createMissingFolders);
    /** Whether the process may read and write @p path. */
    bool canAccess(const QString &path) const;

    /** Where the subfolders lie: the root's own directory, else the sibling ".N.directory". */
    QString subFolderDirectory() const;
    /** A new entry key: time in milliseconds, "R" and a number from 0 to 999, host name. */
    QString makeKey() const;
    /**
     * Moves the folder directory, and its subfolder directory if it has one,
     * into @p targetDir under @p newName; then the path names the new place.
     */
    bool moveFolder(const QString &targetDir, const QString &newName);

    /** This folder's key-cache record, looked up once per path. */
    FolderKeyCache::Folder *keyCache() const
    {
        if (!cacheRecord) {
            cacheRecord = FolderKeyCache::self()->folder(path);
        }
        return cacheRecord;
    }

    QString path;
    QString hostName;
    QString lastError;
    bool isRoot = false;
    /** Belongs to path; reset whenever path changes. */
    mutable FolderKeyCache::Folder *cacheRecord = nullptr;
};

} // namespace Vespim
