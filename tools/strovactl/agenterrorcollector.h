#pragma once

#include <QObject>
#include <QStringList>

/** Collects the "error" signals of one agent's "/control" object while a command waits on it. */
class AgentErrorCollector : public QObject
{
    Q_OBJECT
public:
    explicit AgentErrorCollector(const QString &identifier, QObject *parent = nullptr);

    QStringList messages() const;

private Q_SLOTS:
    void collect(const QString &message);

private:
    QStringList m_messages;
};
