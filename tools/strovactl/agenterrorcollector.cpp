/*
 * Subscribes to two D-Bus signals of one agent for the lifetime of the object and keeps their
 * texts in order of arrival, errors and warnings in separate lists that the getters copy out.
 */
#include "agenterrorcollector.h"

#include "agentmanager.h"

#include <QDBusConnection>

AgentErrorCollector::AgentErrorCollector(const QString &identifier, QObject *parent)
    : QObject(parent)
{
    // SLOT() finds collect by its name and signature at run time, so renaming it or changing its
    // parameter ends the subscription without a compile error.
    QDBusConnection::sessionBus().connect(Strova::AgentManager::serviceName(identifier), QStringLiteral("/control"),
                                          QStringLiteral("org.freedesktop.Strova.Agent"), QStringLiteral("error"), this,
                                          SLOT(collect(QString)));
    QDBusConnection::sessionBus().connect(Strova::AgentManager::serviceName(identifier), QStringLiteral("/control"),
                                          QStringLiteral("org.freedesktop.Strova.Agent"), QStringLiteral("warning"), this,
                                          SLOT(collectWarning(QString)));
}

QStringList AgentErrorCollector::messages() const
{
    return m_messages;
}

void AgentErrorCollector::collect(const QString &message)
{
    m_messages.append(message);
}

QStringList AgentErrorCollector::warnings() const
{
    return m_warnings;
}

void AgentErrorCollector::collectWarning(const QString &message)
{
    m_warnings.append(message);
}
