#pragma once

#include "strova_framework_export.h"

#include <QSharedPointer>
#include <QString>
#include <QStringList>

class ConfigData;
class ConfigSection;

/**
 * One INI-style configuration file.
 *
 * The file is a list of groups: a line "[Group]" followed by lines
 * "key=value". Values are escaped so that every string and byte array
 * round-trips (see docs/configuration.md). Reading goes to an in-memory copy;
 * writes are kept until sync(), which re-reads the file, applies only the
 * changes made here and replaces the file atomically (temporary file and
 * rename), so an interrupted write never leaves a half-written file and
 * entries written meanwhile by another process survive.
 *
 * Pending changes are written back when the last handle to the data is
 * released (the ConfigFile, a ConfigStore or a ConfigSection of it).
 *
 * A ConfigFile opened by file name has no system-wide defaults; ConfigStore
 * adds them. Not thread-safe: use one configuration object per thread.
 */
class STROVA_FRAMEWORK_EXPORT ConfigFile
{
public:
    /**
     * Opens @p fileName: an absolute path as it stands, a bare name in the
     * per-user configuration folder (QStandardPaths::GenericConfigLocation).
     * A missing file is an empty configuration; it is created by the first
     * sync() that has something to write.
     */
    explicit ConfigFile(const QString &fileName);
    virtual ~ConfigFile();

    ConfigFile(const ConfigFile &) = delete;
    ConfigFile &operator=(const ConfigFile &) = delete;

    /** The per-user file that writes go to. */
    QString filePath() const;

    /** A handle on one group; the group need not exist yet. */
    ConfigSection group(const QString &name) const;
    bool hasGroup(const QString &name) const;
    QStringList groupList() const;
    /** Removes a group with all its entries; false when it is locked. */
    bool deleteGroup(const QString &name);

    /** Writes pending changes. False, with lastErrorText(), when writing failed; the changes then stay pending. */
    bool sync();
    /** True when there are changes not yet written. */
    bool isDirty() const;
    /** Re-reads the files from disk. Changes not yet written are kept and stay on top. */
    void reparseConfiguration();

    /** The whole configuration is locked by a system-wide file. */
    bool isImmutable() const;
    bool isGroupImmutable(const QString &group) const;
    bool isEntryImmutable(const QString &group, const QString &key) const;

    /** The text of the last failed sync(), empty after a good one. */
    QString lastErrorText() const;

protected:
    explicit ConfigFile(const QSharedPointer<ConfigData> &data);
    QSharedPointer<ConfigData> data() const;

private:
    friend class ConfigSection;
    QSharedPointer<ConfigData> d;
};
