/*
 * Holds the shared configuration object and the instance identifier for a settings page, and turns
 * a save into a disk write followed by a D-Bus request. A derived page puts its values into
 * config() first and then calls the base save(), since only what is already in that object gets
 * written. Without a configuration, load() does nothing and save() returns false.
 */
#include "agentconfigurationbase.h"

#include "agentmanager.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QLoggingCategory>
#include <QPointer>
#include <QWidget>

namespace Strova
{

class AgentConfigurationBasePrivate
{
public:
    ConfigStore::Ptr config;
    // Becomes null when the widget is destroyed, so parentWidget() can return null late in the
    // page's life.
    QPointer<QWidget> parentWidget;
    QString identifier;
};

AgentConfigurationBase::AgentConfigurationBase(const ConfigStore::Ptr &config, QWidget *parentWidget, const QVariantList &args)
    : QObject(parentWidget)
    , d(std::make_unique<AgentConfigurationBasePrivate>())
{
    d->config = config;
    d->parentWidget = parentWidget;
    d->identifier = args.value(0).toString();
    // Without an identifier in args, the name comes from the configuration: "mail_0rc" gives
    // "mail_0". With no configuration either, it stays empty and save() sends no request.
    if (d->identifier.isEmpty() && config) {
        d->identifier = config->name();
        if (d->identifier.endsWith(QLatin1String("rc"))) {
            d->identifier.chop(2);
        }
    }
}

AgentConfigurationBase::~AgentConfigurationBase() = default;

void AgentConfigurationBase::load()
{
    if (d->config) {
        d->config->reparseConfiguration();
    }
}

bool AgentConfigurationBase::save() const
{
    if (!d->config) {
        return false;
    }
    if (!d->config->sync()) {
        qWarning() << "cannot write the configuration of" << d->identifier << ":" << d->config->lastErrorText();
        return false;
    }
    // The running agent re-reads its file; one that is not running reads it at start.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected() && !d->identifier.isEmpty()) {
        QDBusMessage call = QDBusMessage::createMethodCall(AgentManager::serviceName(d->identifier), QStringLiteral("/control"),
                                                           QStringLiteral("org.freedesktop.Strova.Agent"), QStringLiteral("reconfigure"));
        call.setAutoStartService(false);
        // Sent without waiting for a reply, so true from save() means the file was written, not
        // that the agent has reloaded it.
        bus.send(call);
    }
    return true;
}

ConfigStore::Ptr AgentConfigurationBase::config() const
{
    return d->config;
}

QWidget *AgentConfigurationBase::parentWidget() const
{
    return d->parentWidget;
}

QString AgentConfigurationBase::identifier() const
{
    return d->identifier;
}

} // namespace Strova
