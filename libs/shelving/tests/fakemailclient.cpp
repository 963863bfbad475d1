/*
 * Plays the mail client on the session bus and records the reload calls it receives. It uses a
 * private connection named after the object's address, so live instances do not share one. Each
 * call also captures the settings file as it is at that moment.
 */
#include "fakemailclient.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>

namespace {
const QString ServiceName = QStringLiteral("org.vesk.mervo");
}

FakeMailClient::FakeMailClient(const QString &settingsPath, QObject *parent)
    : QObject(parent)
    , m_connectionName(QStringLiteral("fake-mail-client-%1").arg(quintptr(this)))
    , m_settingsPath(settingsPath)
{
}

FakeMailClient::~FakeMailClient()
{
    stop();
}

bool FakeMailClient::start()
{
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_connectionName);
    if (!bus.isConnected()) {
        return false;
    }
    // The object is registered before the service name, so a caller that sees the name can already
    // reach it.
    if (!bus.registerObject(QStringLiteral("/Mervo"), this, QDBusConnection::ExportScriptableSlots)) {
        return false;
    }
    return bus.registerService(ServiceName);
}

void FakeMailClient::stop()
{
    // Looks the connection up by name; if there is none, the unregistering is skipped, so stop()
    // may run twice or before start().
    QDBusConnection bus(m_connectionName);
    if (bus.isConnected()) {
        bus.unregisterService(ServiceName);
        bus.unregisterObject(QStringLiteral("/Mervo"));
    }
    QDBusConnection::disconnectFromBus(m_connectionName);
}

void FakeMailClient::reloadFolderArchiveConfig()
{
    m_interfaces.append(message().interface());
    m_paths.append(message().path());
    QFile file(m_settingsPath);
    // An unreadable file adds an empty string, which keeps the three lists equally long.
    m_filesSeen.append(file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString());
}
