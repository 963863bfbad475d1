/*
 * Ties the agent's configuration keys to member variables and gives typed access to them. Both
 * constructors register the keys through addItems(), after which the getters read the members. The
 * two setters change only the member and start no save themselves.
 */
#include "graphsettings.h"

#include <i18n.h>

GraphSettings::GraphSettings(QObject *parent)
    : GuiSettingsSchema(QString(), parent)
{
    addItems();
}

GraphSettings::GraphSettings(const ConfigStore::Ptr &config, QObject *parent)
    : GuiSettingsSchema(config, parent)
{
    addItems();
}

void GraphSettings::addItems()
{
    // Chosen before the items are added, so that the keys below belong to this group.
    setCurrentGroup(QStringLiteral("General"));
    addItemString(QStringLiteral("Email"), m_email, QString())
        ->setLabel(i18nd("skyloom", "Primary email / UPN of the Microsoft 365 account."));
    // Without a stored value the tenant is "common", while the email and client ID fall back to an
    // empty string.
    addItemString(QStringLiteral("TenantId"), m_tenantId, QStringLiteral("common"))
        ->setLabel(i18nd("skyloom", "Azure AD tenant: \"common\", \"organizations\", \"consumers\" or a tenant GUID."));
    addItemString(QStringLiteral("ClientId"), m_clientId, QString())
        ->setLabel(i18nd("skyloom", "Azure app registration Application (client) ID. Configure your own in the account dialog — see README.md / docs."));
    addItemString(QStringLiteral("FolderDeltaLink"), m_folderDeltaLink, QString())
        ->setLabel(i18nd("skyloom", "Persisted top-level mailFolders @odata.deltaLink (sync state)."));
    // The default of 5 repeats the member's initialiser in the class, so change both together.
    addItemInt(QStringLiteral("PollInterval"), m_pollInterval, 5)
        ->setLabel(i18nd("skyloom", "Delta poll interval in minutes (no push on Graph for desktop)."));
    // A configuration without this key counts as not migrated.
    addItemBool(QStringLiteral("ImmutableIdsMigrated"), m_immutableIdsMigrated, false)
        ->setLabel(i18nd("skyloom", "Whether stored remoteIds have been migrated to Graph immutable ids."));
}

QString GraphSettings::email() const
{
    return m_email;
}

QString GraphSettings::tenantId() const
{
    return m_tenantId;
}

QString GraphSettings::clientId() const
{
    return m_clientId;
}

QString GraphSettings::folderDeltaLink() const
{
    return m_folderDeltaLink;
}

int GraphSettings::pollInterval() const
{
    return m_pollInterval;
}

bool GraphSettings::immutableIdsMigrated() const
{
    return m_immutableIdsMigrated;
}

void GraphSettings::setFolderDeltaLink(const QString &link)
{
    // The caller gets no sign that a locked key kept its old value.
    if (isImmutable(QStringLiteral("FolderDeltaLink"))) {
        return;
    }
    m_folderDeltaLink = link;
}

void GraphSettings::setImmutableIdsMigrated(bool migrated)
{
    if (isImmutable(QStringLiteral("ImmutableIdsMigrated"))) {
        return;
    }
    m_immutableIdsMigrated = migrated;
}
