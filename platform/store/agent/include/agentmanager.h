#pragma once

#include "strova_agent_export.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

namespace Strova
{

class Session;

/** What is known of one agent instance: its record and, when it runs, its reported state. */
class STROVA_AGENT_EXPORT AgentInstance
{
public:
    QString identifier;
    QString type;
    QString name;
    bool running = false;
    int status = 0;
    QString statusMessage;
    int progress = 0;
    bool online = false;

    bool isValid() const
    {
        return !identifier.isEmpty();
    }
};

/**
 * The agent instances of the store and their processes.
 *
 * An agent type is the name of its executable. The executable is looked up
 * in the folders of STROVA_AGENT_PATH (separated by ':'), then next to the
 * running program, then on PATH; it is started as "<type> --identifier <id>".
 * Instance identifiers are "<type>_<n>" with the first free number.
 */
class STROVA_AGENT_EXPORT AgentManager : public QObject
{
    Q_OBJECT
public:
    explicit AgentManager(QObject *parent = nullptr);
    ~AgentManager() override;

    static AgentManager *self();

    static QString serviceName(const QString &identifier);
    /** The executable for an agent type, or empty when none is found. */
    static QString executableForType(const QString &type);

    QList<AgentInstance> instances(QString *errorText = nullptr) const;
    AgentInstance instance(const QString &identifier, QString *errorText = nullptr) const;
    /** Records a new instance; returns its identifier (empty with errorText on failure). */
    QString createInstance(const QString &type, const QString &name = QString(), QString *errorText = nullptr);
    bool removeInstance(const QString &identifier, QString *errorText = nullptr);
    /** Renames the instance in the store and tells the running agent (which renames its top collection). */
    bool setInstanceName(const QString &identifier, const QString &name, QString *errorText = nullptr);

    bool isRunning(const QString &identifier) const;
    /** Where a started agent's standard output and error go: "agents/<identifier>.log" beside the store file. */
    QString logFilePath(const QString &identifier) const;
    /** Starts the agent process and waits until it is on the bus (at most timeoutMs). */
    bool startInstance(const QString &identifier, int timeoutMs = 15000, QString *errorText = nullptr);
    bool stopInstance(const QString &identifier, int timeoutMs = 10000, QString *errorText = nullptr);
    /** Asks a running agent to re-read its configuration. */
    bool reconfigure(const QString &identifier, QString *errorText = nullptr);

private:
    Session *session() const;
};

} // namespace Strova
