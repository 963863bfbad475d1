#pragma once

#include "maildir_export.h"

#include <QByteArray>
#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

namespace Vespim
{

/**
 * A handle on one mail folder in the maildir layout.
 *
 * A folder is a directory holding "cur", "new" and "tmp". Each entry (one
 * message) is a regular file in "new" or "cur" whose file name is its key;
 * callers address entries by key alone and the handle finds the file. A root
 * folder (isRoot()) is a directory holding top-level folders and need not
 * have "cur", "new" and "tmp" of its own.
 *
 * The handle is a small value: copies are deep and independent, and a copy
 * starts with an empty lastError(). The folder is identified by its path
 * exactly as given (not normalised), the process-wide key cache included, so
 * "/m/inbox" and "/m/inbox/" are two folders to the cache.
 *
 * Flags live in entry names as in every maildir program: base + ":2," + the
 * flag letters in ASCII order ("F" flagged, "P" forwarded, "R" replied,
 * "S" seen, "T" deleted). Names written here always use ":"; "!" is
 * accepted in its place on reading.
 *
 * Subfolders of the folder P/N live in the hidden sibling directory
 * P/.N.directory; a root folder's subfolders are the visible directories of
 * the root itself.
 *
 * Failures are reported by the result; where documented, lastError() then
 * holds a translated text saying what failed on what. Warnings go to the
 * logging category "org.vesk.pim.libmaildir".
 *
 * Keys and folder names that could reach outside the folder (empty, ".",
 * "..", or holding "/" or a NUL character) are never used as file names: an
 * entry operation treats such a key as unknown, and the folder operations
 * refuse such a name.
 *
 * Nothing is locked: use the handles of one process from one thread at a
 * time. Other programs may change the folders at any time; look-ups that miss
 * the key cache fall back to the disk, new entries never replace an existing
 * file and enter "new" by one rename.
 */
class MAILDIR_EXPORT Maildir
{
public:
    /**
     * A handle on the folder at @p path. Reads the host name and, the first
     * time the path is used in this process, the names in "new" and "cur"
     * into the key cache. Creates nothing.
     */
    explicit Maildir(const QString &path = QString(), bool isRoot = false);
    /** A deep copy; the copy's lastError() is empty. Touches no file. */
    Maildir(const Maildir &other);
    /** Makes this handle a copy of @p other (lastError() empty). */
    Maildir &operator=(const Maildir &other);
    ~Maildir();

    /** Makes this handle a copy of @p other, which stays unchanged. */
    void swap(const Maildir &other);

    /** True when both paths are equal character by character. */
    bool operator==(const Maildir &other) const;

    /** The path as given. */
    QString path() const;
    /** The last component of the path: the folder's directory name. */
    QString name() const;
    bool isRoot() const;
    /** The text of the last failure that set an error. */
    QString lastError() const;

    /**
     * Whether the folder can be used. A non-root folder needs its directory,
     * "cur", "new" and "tmp", each readable and writable; with
     * @p createMissingFolders the missing ones are created. A root folder is
     * valid when each of its subfolders is (also when it has none). An empty
     * path is invalid without an error text.
     */
    bool isValid(bool createMissingFolders = true) const;
    /** Creates "cur", "new" and "tmp" (and the folder directory). */
    bool create();

    /** path + "/new" when isValid(true), else empty. */
    QString pathToNew() const;
    /** path + "/cur" when isValid(true), else empty. */
    QString pathToCurrent() const;

    /** Keys in "new", in directory order; empty unless isValid(true). */
    QStringList listNew() const;
    /** Keys in "cur", in directory order; empty unless isValid(true). */
    QStringList listCurrent() const;
    /** listNew() followed by listCurrent(). */
    QStringList entryList() const;

    /**
     * The full path of the entry's file, or empty. A key recorded in the key
     * cache is answered from memory; any other key is looked for in "new",
     * then "cur", and recorded when found.
     */
    QString findRealKey(const QString &key) const;
    /** Reads this folder's "new" and "cur" names into the key cache afresh. */
    void refreshKeyCache();
    /** Drops @p keys of this folder from the key cache. */
    void removeCachedKeys(const QStringList &keys);

    /** The whole entry, or empty on failure. */
    QByteArray readEntry(const QString &key) const;
    /** The entry's header block, up to its first empty line. */
    QByteArray readEntryHeaders(const QString &key) const;
    /** The header block of any file, up to its first empty line. */
    QByteArray readEntryHeadersFromFile(const QString &filePath) const;
    /**
     * Replaces the content of an existing entry; the entry keeps its name and
     * directory. The new content is written to "tmp" first and then replaces
     * the old file in one rename, so a failed write leaves the old content.
     */
    bool writeEntry(const QString &key, const QByteArray &data);
    /**
     * Adds an entry in "new" and returns its key (time in milliseconds, "R"
     * and a random number from 0 to 999, host name, joined by "."), or empty.
     */
    QString addEntry(const QByteArray &data);
    /** Deletes the entry; false for an unknown key (lastError() untouched). */
    bool removeEntry(const QString &key);
    /** The entry's size in bytes, or -1. */
    qint64 size(const QString &key) const;
    /** The entry's modification time, or an invalid date-time. */
    QDateTime lastModified(const QString &key) const;

    /**
     * Writes @p flags into the entry's name and moves it to "cur". Returns the
     * new key, or empty on failure. Flags other than seen, flagged, replied,
     * forwarded and deleted are not written; flags match without regard to
     * case. When another file already has the new name, one with the same
     * content is replaced and one with different content is kept, the entry
     * then taking the first free name "1-" + key, "2-" + key, and so on.
     */
    QString changeEntryFlags(const QString &key, const QSet<QByteArray> &flags);
    /** The flags encoded in @p key (seen, flagged, replied, forwarded); reads no file. */
    QSet<QByteArray> readEntryFlags(const QString &key) const;
    /**
     * Moves the entry into "new" of @p destination under the same key, info
     * part included; never replaces a file there. Returns the key, or empty
     * (lastError() then holds the system's error text).
     */
    QString moveEntryTo(const QString &key, const Maildir &destination);

    /** "." + @p folderName + ".directory". */
    static QString subDirNameForFolderName(const QString &folderName);
    /** The parent directory of @p folderPath + "/" + the subfolder directory name of its last component. */
    static QString subDirPathForFolderPath(const QString &folderPath);
    /** subDirPathForFolderPath(path()), for a root folder too. */
    QString subDirPath() const;

    /** Names of the subfolders, sorted without regard to case; creates nothing. */
    QStringList subFolderList() const;
    /** Creates the subfolder @p folderName and returns its path, or empty. */
    QString addSubFolder(const QString &folderName);
    /** Deletes the subfolder @p folderName with its entries and its own subfolders. */
    bool removeSubFolder(const QString &folderName);
    /**
     * A handle on the subfolder @p folderName; nothing is created or checked.
     * For a non-root folder whose subfolder directory does not exist yet, the
     * handle's path still lies inside that subfolder directory
     * (P/.N.directory/folderName), where addSubFolder() would create it. An
     * unsafe name gives an empty handle.
     */
    Maildir subFolder(const QString &folderName) const;
    /** A handle on the folder whose subfolder this is, or an empty handle for a top-level or root folder. */
    Maildir parent() const;

    /**
     * Renames the folder, with its subfolders, within its parent directory.
     * False for a root folder, a name in use beside it, or an unsafe name;
     * lastError() then says what failed on which folder. A failure never
     * leaves the folder and its subfolders apart: when its subfolders cannot
     * follow, the folder is moved back.
     */
    bool rename(const QString &newName);
    /**
     * Moves the folder, with its subfolders, under @p destination (into a
     * root destination's own directory). False for a root folder, a name in
     * use there, or a destination inside this folder's own subfolders;
     * lastError() then says what failed on which folder. As with rename(),
     * the folder and its subfolders stay together.
     */
    bool moveTo(const Maildir &destination);

    class Private;

private:
    std::unique_ptr<Private> d;
};

} // namespace Vespim
