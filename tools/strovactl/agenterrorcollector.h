#pragma once

#include <QObject>
#include <QStringList>

/** Collects the "error" and "warning" signals of one agent's "/control" object while a command waits on it. */
class AgentErrorCollector : public QObject
{
    Q_OBJECT
public:
    explicit AgentErrorCollector(const QString &identifier, QObject *parent = nullptr);

    QStringList messages() const;
    QStringList warnings() const;

private Q_SLOTS:
    void collect(const QString &message);
    void collectWarning(const QString &message);

private:
    QStringList m_messages;
    QStringList m_warnings;
};
