#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QStringList>

/**
 * Stands for the mail client on the session bus: owns "org.vesk.mervo" on a
 * connection of its own and records every call of its archive reload method
 * on "/Mervo", with the content of the settings file at the moment of the call.
 */
class FakeMailClient : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.vesk.mervo.mervo")
public:
    explicit FakeMailClient(const QString &settingsPath, QObject *parent = nullptr);
    ~FakeMailClient() override;

    /** Takes the service name; false when the bus refused it. */
    bool start();
    void stop();

    int calls() const { return m_interfaces.size(); }
    QStringList interfaces() const { return m_interfaces; }
    QStringList paths() const { return m_paths; }
    QStringList filesSeen() const { return m_filesSeen; }

public Q_SLOTS:
    Q_SCRIPTABLE void reloadFolderArchiveConfig();

private:
    QString m_connectionName;
    QString m_settingsPath;
    QStringList m_interfaces;
    QStringList m_paths;
    QStringList m_filesSeen;
};
