/*
 * Moves one account's archive settings between the record's fields and a configuration group. Both
 * directions share one set of key constants, so a renamed key stays in step. Reading assigns all
 * six fields, so nothing from an earlier group survives it.
 */
#include "archiveaccountsettings.h"

#include "configsection.h"

namespace {
const QString InstanceNameKey = QStringLiteral("instanceName");
const QString TopLevelCollectionIdKey = QStringLiteral("topLevelCollectionId");
const QString FolderArchiveTypeKey = QStringLiteral("folderArchiveType");
const QString EnabledKey = QStringLiteral("enabled");
const QString KeepExistingStructureKey = QStringLiteral("keepExistingStructure");
const QString UseDateFromMessageKey = QStringLiteral("useDateFromMessage");
} // namespace

void ArchiveAccountSettings::readConfig(const ConfigSection &group)
{
    m_instanceName = group.readEntry(InstanceNameKey, QString());
    m_topLevelCollectionId = group.readEntry(TopLevelCollectionIdKey, qint64(-1));
    // The number is not checked against the enum: a stored 7 stays 7 here.
    m_archiveType = group.readEntry(FolderArchiveTypeKey, int(UniqueFolder));
    m_enabled = group.readEntry(EnabledKey, false);
    m_keepExistingStructure = group.readEntry(KeepExistingStructureKey, false);
    m_useDateFromMessage = group.readEntry(UseDateFromMessageKey, false);
}

void ArchiveAccountSettings::writeConfig(ConfigSection &group) const
{
    group.writeEntry(InstanceNameKey, m_instanceName);
    // Skipping the write would leave an older identifier in the group. With 42 stored and -1 in
    // the field, the key goes and the next read yields -1.
    if (m_topLevelCollectionId < 0) {
        group.deleteEntry(TopLevelCollectionIdKey);
    } else {
        group.writeEntry(TopLevelCollectionIdKey, m_topLevelCollectionId);
    }
    group.writeEntry(FolderArchiveTypeKey, m_archiveType);
    group.writeEntry(EnabledKey, m_enabled);
    group.writeEntry(KeepExistingStructureKey, m_keepExistingStructure);
    group.writeEntry(UseDateFromMessageKey, m_useDateFromMessage);
}
