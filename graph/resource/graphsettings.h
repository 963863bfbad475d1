#pragma once

#include <guisettingsschema.h>

/**
 * The persistent settings of one agent instance, group "General" of the
 * instance's configuration file. The account page writes the same keys;
 * the agent sees its changes after a configuration reload.
 */
class GraphSettings : public GuiSettingsSchema
{
    Q_OBJECT
public:
    explicit GraphSettings(QObject *parent = nullptr);
    /** Settings in an open configuration (tests, tools). */
    explicit GraphSettings(const ConfigStore::Ptr &config, QObject *parent = nullptr);

    QString email() const;
    QString tenantId() const;
    QString clientId() const;
    QString folderDeltaLink() const;
    int pollInterval() const;
    bool immutableIdsMigrated() const;

    /** Do nothing when the key is locked by system-wide configuration. */
    void setFolderDeltaLink(const QString &link);
    void setImmutableIdsMigrated(bool migrated);

private:
    void addItems();

    QString m_email;
    QString m_tenantId;
    QString m_clientId;
    QString m_folderDeltaLink;
    int m_pollInterval = 5;
    bool m_immutableIdsMigrated = false;
};
