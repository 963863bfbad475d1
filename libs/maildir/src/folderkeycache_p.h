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
 */
class FolderKeyCache
{
public:
    /** The one instance, created on first use and never destroyed. */
    static FolderKeyCache *self();

    /** Lists "new" and "cur" of @p path for each map that has no entry for it yet. */
    void loadFolder(const QString &path);
    /** Forgets everything about @p path, then loads it. */
    void reloadFolder(const QString &path);

    void noteNewKey(const QString &path, const QString &key);
    void noteCurKey(const QString &path, const QString &key);
    /** Removes @p key from both sets of @p path. */
    void forgetKey(const QString &path, const QString &key);

    bool hasNewKey(const QString &path, const QString &key) const;
    bool hasCurKey(const QString &path, const QString &key) const;

private:
    FolderKeyCache() = default;

    QHash<QString, QSet<QString>> m_newKeys;
    QHash<QString, QSet<QString>> m_curKeys;
};

} // namespace Vespim
