#pragma once

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// The shared in-memory state behind ConfigFile, ConfigStore and ConfigSection.

namespace ConfigFormat {
/** Escapes a value for the text after '='. */
QByteArray escapeValue(const QByteArray &raw);
/** Escapes a key for the text before '='. */
QByteArray escapeKey(const QString &key);
/** Escapes a group name for the text between '[' and ']'. */
QByteArray escapeGroup(const QString &group);
/** Reverses the escapes above. */
QByteArray unescape(QByteArrayView text);
/** A string list as one value, and back. */
QByteArray joinList(const QStringList &list);
QStringList splitList(const QByteArray &raw);
} // namespace ConfigFormat

struct ConfigEntryMap {
    QStringList order;
    QHash<QString, QByteArray> values;

    void set(const QString &key, const QByteArray &value);
    bool remove(const QString &key);
    bool isEmpty() const { return values.isEmpty(); }
};

/** The parsed content of one or more files. */
struct ConfigLayer {
    QStringList groupOrder;
    QHash<QString, ConfigEntryMap> groups;
    QSet<QString> lockedGroups;
    QSet<QString> lockedKeys; // group + '\0' + key
    bool fileLocked = false;

    static QString lockKey(const QString &group, const QString &key) { return group + QChar(0) + key; }
    bool isLocked(const QString &group, const QString &key) const
    {
        return fileLocked || lockedGroups.contains(group) || lockedKeys.contains(lockKey(group, key));
    }
    ConfigEntryMap &groupRef(const QString &group);
    void removeGroup(const QString &group);
    void clear() { *this = ConfigLayer(); }
};

class ConfigData
{
public:
    ConfigData(const QString &filePath, const QStringList &defaultPaths);
    ~ConfigData();

    QString filePath() const { return m_path; }

    void reparse();
    bool sync();
    bool isDirty() const { return !m_changes.isEmpty() || !m_deletedGroups.isEmpty(); }
    QString lastErrorText() const { return m_lastError; }

    std::optional<QByteArray> read(const QString &group, const QString &key) const;
    bool write(const QString &group, const QString &key, const QByteArray &value);
    bool remove(const QString &group, const QString &key);
    bool removeGroup(const QString &group);

    bool hasGroup(const QString &group) const;
    QStringList groupList() const;
    QStringList keyList(const QString &group) const;

    bool isFileLocked() const { return m_defaults.fileLocked; }
    bool isGroupLocked(const QString &group) const { return m_defaults.fileLocked || m_defaults.lockedGroups.contains(group); }
    bool isEntryLocked(const QString &group, const QString &key) const { return m_defaults.isLocked(group, key); }

    /** Parses @p path into @p into; with @p withLocks, "[$i]" markers lock and locked entries of @p into are kept. */
    static bool parseFile(const QString &path, ConfigLayer &into, bool withLocks, bool *readFailed);
    static QByteArray serialize(const ConfigLayer &layer);

private:
    void rebuildEffective();

    QString m_path;
    QStringList m_defaultPaths; // lowest priority first
    ConfigLayer m_defaults; // merged system-wide files, with their locks
    ConfigLayer m_user; // the per-user file as last read or written
    ConfigLayer m_effective; // what reads see
    // Changes not yet written: key -> value, or nullopt for a deletion.
    QStringList m_changeOrder;
    QHash<QString, QList<QPair<QString, std::optional<QByteArray>>>> m_changes;
    QSet<QString> m_deletedGroups;
    QString m_lastError;
};
