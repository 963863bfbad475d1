#include "agenterrorcollector.h"

#include "agentmanager.h"

#include <QDBusConnection>

AgentErrorCollector::AgentErrorCollector(const QString &identifier, QObject *parent)
    : QObject(parent)
{
    QDBusConnection::sessionBus().connect(Strova::AgentManager::serviceName(identifier), QStringLiteral("/control"),
                                          QStringLiteral("org.freedesktop.Strova.Agent"), QStringLiteral("error"), this,
                                          SLOT(collect(QString)));
}

QStringList AgentErrorCollector::messages() const
{
    return m_messages;
}

void AgentErrorCollector::collect(const QString &message)
{
    m_messages.append(message);
}
