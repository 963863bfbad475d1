#pragma once

#include <QString>

class ConfigSection;

/**
 * The archive settings of one mail account: its group in "foldermailarchiverc".
 *
 * A fresh record has no archive folder (-1), the naming scheme "Unique", an
 * empty instance name and all flags off.
 */
class ArchiveAccountSettings
{
public:
    enum ArchiveNamedType {
        UniqueFolder = 0,
        FolderByMonths = 1,
        FolderByYears = 2,
    };

    /** Reads every value from @p group; missing or unreadable values take the defaults above. */
    void readConfig(const ConfigSection &group);
    /**
     * Writes the values to @p group in a fixed order: "instanceName",
     * "topLevelCollectionId" (deleted when there is no folder),
     * "folderArchiveType", "enabled", "keepExistingStructure",
     * "useDateFromMessage".
     */
    void writeConfig(ConfigSection &group) const;

    [[nodiscard]] QString instanceName() const { return m_instanceName; }
    void setInstanceName(const QString &name) { m_instanceName = name; }

    /** The archive folder's collection identifier, or -1 for none. */
    [[nodiscard]] qint64 topLevelCollectionId() const { return m_topLevelCollectionId; }
    void setTopLevelCollectionId(qint64 id) { m_topLevelCollectionId = id; }

    /** The naming scheme as stored; a value outside ArchiveNamedType is kept as read. */
    [[nodiscard]] int archiveType() const { return m_archiveType; }
    void setArchiveType(int type) { m_archiveType = type; }

    [[nodiscard]] bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }

    [[nodiscard]] bool keepExistingStructure() const { return m_keepExistingStructure; }
    void setKeepExistingStructure(bool keep) { m_keepExistingStructure = keep; }

    [[nodiscard]] bool useDateFromMessage() const { return m_useDateFromMessage; }
    void setUseDateFromMessage(bool use) { m_useDateFromMessage = use; }

private:
    QString m_instanceName;
    qint64 m_topLevelCollectionId = -1;
    int m_archiveType = UniqueFolder;
    bool m_enabled = false;
    bool m_keepExistingStructure = false;
    bool m_useDateFromMessage = false;
};
