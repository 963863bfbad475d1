#pragma once

#include <QHash>
#include <QSet>
#include <QString>

namespace Vespim
{

/**
 * The process-wide record of which keys lay in "new" and "cur" of each
 * folder, by the folder's exact path. The sets may go stale when other
 * programs change a folder; callers fall back to the disk on a miss.
 *
 * Each path has one record that lives as long as the process, so a handle
 * can keep a pointer to its folder's record and spare hashing its path on
 * every look-up. A record stands for two map entries: newKnown / curKnown
 * tell whether the path has an entry in the map of "new", resp. "cur".
 */
class FolderKeyCache
{
public:
    struct Folder {
        QSet<QString> newKeys;
        QSet<QString> curKeys;
        bool newKnown = false;
        bool curKnown = false;
    };

    /** The one instance, created on first use and never destroyed. */
    static FolderKeyCache *self();

    /** The record of @p path, made (with no entries yet) if missing. */
    Folder *folder(const QString &path);

    /** Lists "new" and "cur" of @p path for each map that has no entry for it yet. */
    void loadFolder(const QString &path, Folder *record);
    /** Forgets everything about @p path, then loads it. */
    void reloadFolder(const QString &path, Folder *record);

    static void noteNewKey(Folder *record, const QString &key);
    static void noteCurKey(Folder *record, const QString &key);
    /** Removes @p key from both sets (the entries are made if missing). */
    static void forgetKey(Folder *record, const QString &key);

    static bool hasNewKey(const Folder *record, const QString &key);
    static bool hasCurKey(const Folder *record, const QString &key);

private:
    FolderKeyCache() = default;

    QHash<QString, Folder *> m_folders;
};

} // namespace Vespim
