/*
 * Keeps the agent instances of a store: creates, renames and removes their records, and starts,
 * stops and queries their processes. The records are reached through the session, while whether an
 * agent runs is read from the session bus alone, by asking if its service name is registered. A
 * start therefore launches a detached program and polls the bus until the name appears, and a stop
 * asks the agent to quit and polls until the name is gone. Most failures come back as a false or
 * empty result, with a text in errorText if the caller passed one.
 */
#include "agentmanager.h"

#include "agentinstancerecords.h"
#include "agentlogging.h"
#include "i18n.h"
#include "privatefiles.h"
#include "session.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/stat.h>

namespace Strova
{

namespace
{
const char domain[] = "strova_agent";
const char controlInterface[] = "org.freedesktop.Strova.Agent";

QDBusConnection bus()
{
    return QDBusConnection::sessionBus();
}

/**
 * The agents' logs tell the account's address and what was synchronised: their
 * folder and files are the owner's alone (0700 and 0600), whatever the umask.
 * A folder or log that exists already is made private too.
 */
bool preparePrivateLog(const QString &log)
{
    // The chain ends at the first step that fails. startInstance() then puts errno into its
    // message, so nothing that may change errno belongs after these calls.
    const QString folder = QFileInfo(log).absolutePath();
    return PrivateFiles::makePath(folder) && ::chmod(QFile::encodeName(folder).constData(), 0700) == 0
        && PrivateFiles::createFile(log, true);
}
} // namespace

AgentManager::AgentManager(QObject *parent)
    : QObject(parent)
{
}

AgentManager::~AgentManager() = default;

AgentManager *AgentManager::self()
{
    // Made on the first call and then shared. The application object is its parent and deletes it,
    // so the application must exist before the first call and the pointer must not be used after
    // it is gone.
    static AgentManager *manager = new AgentManager(QCoreApplication::instance());
    return manager;
}

Session *AgentManager::session() const
{
    return Session::sessionFor(this);
}

QString AgentManager::serviceName(const QString &identifier)
{
    return QStringLiteral("org.freedesktop.Strova.Resource.") + identifier;
}

QString AgentManager::executableForType(const QString &type)
{
    // The type is used as a program name below, so slashes and dots are refused before any folder
    // is searched.
    static const QRegularExpression valid(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    if (!valid.match(type).hasMatch()) {
        return QString();
    }
    // The order decides which of two programs of the same name wins. With STROVA_AGENT_PATH set to
    // "/a:/b", the search goes through /a, /b, the folder of this program and, only if all of
    // these fail, PATH.
    QStringList folders = qEnvironmentVariable("STROVA_AGENT_PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    folders.append(QCoreApplication::applicationDirPath());
    const QString found = QStandardPaths::findExecutable(type, folders);
    if (!found.isEmpty()) {
        return found;
    }
    return QStandardPaths::findExecutable(type);
}

QString AgentManager::logFilePath(const QString &identifier) const
{
    // The logs live beside the store: for a store at /x/data.db, the agent mail_0 logs to
    // /x/agents/mail_0.log.
    const QFileInfo store(session()->storePath());
    return store.absoluteDir().filePath(QStringLiteral("agents/") + identifier + QStringLiteral(".log"));
}

QList<AgentInstance> AgentManager::instances(QString *errorText) const
{
    QList<AgentInstance> result;
    const QList<AgentInstanceRecord> records = AgentInstanceRecords::list(session(), errorText);
    for (const AgentInstanceRecord &record : records) {
        // Each record is looked up again and each running agent is queried over the bus, so a long
        // list of slow agents takes time. A lookup that fails here is not reported in errorText.
        result.append(instance(record.identifier));
    }
    return result;
}

AgentInstance AgentManager::instance(const QString &identifier, QString *errorText) const
{
    AgentInstance instance;
    const AgentInstanceRecord record = AgentInstanceRecords::find(session(), identifier, errorText);
    if (!record.isValid()) {
        // An unknown identifier gives an instance with nothing filled in; the reason, if any, is
        // in errorText.
        return instance;
    }
    instance.identifier = record.identifier;
    instance.type = record.type;
    instance.name = record.name;
    instance.running = isRunning(identifier);
    if (instance.running) {
        QDBusInterface control(serviceName(identifier), QStringLiteral("/control"), QLatin1String(controlInterface), bus());
        // The limit holds for each call. Four calls follow, so an agent that hangs can hold the
        // caller for up to 20 seconds.
        control.setTimeout(5000);
        QDBusReply<int> status = control.call(QStringLiteral("status"));
        QDBusReply<QString> message = control.call(QStringLiteral("statusMessage"));
        QDBusReply<int> progress = control.call(QStringLiteral("progress"));
        QDBusReply<bool> online = control.call(QStringLiteral("isOnline"));
        // A running agent that does not answer still yields an instance: status 2, progress 0 and
        // offline, with the bus error as its message.
        instance.status = status.isValid() ? status.value() : 2;
        instance.statusMessage = message.isValid() ? message.value() : status.error().message();
        instance.progress = progress.isValid() ? progress.value() : 0;
        instance.online = online.isValid() && online.value();
    }
    return instance;
}

QString AgentManager::createInstance(const QString &type, const QString &name, QString *errorText)
{
    static const QRegularExpression valid(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    if (!valid.match(type).hasMatch()) {
        if (errorText) {
            *errorText = i18nd(domain, "\"%1\" is not a valid agent type: use letters, digits and underscores.", type);
        }
        return QString();
    }
    // A text of its own, because errorText may be null and the failure has to be noticed all the
    // same: an empty list would make every identifier look free.
    QString listError;
    const QList<AgentInstanceRecord> records = AgentInstanceRecords::list(session(), &listError);
    if (!listError.isEmpty()) {
        if (errorText) {
            *errorText = listError;
        }
        return QString();
    }
    QSet<QString> taken;
    for (const AgentInstanceRecord &record : records) {
        taken.insert(record.identifier);
    }
    // Takes the lowest free number. With mail_0 and mail_2 taken, the type mail gets mail_1, so
    // the number of a removed instance can be given out again.
    int n = 0;
    QString identifier;
    do {
        identifier = type + QLatin1Char('_') + QString::number(n++);
    } while (taken.contains(identifier));
    AgentInstanceRecord record;
    record.identifier = identifier;
    record.type = type;
    record.name = name.isEmpty() ? identifier : name;
    if (!AgentInstanceRecords::add(session(), record, errorText)) {
        return QString();
    }
    return identifier;
}

bool AgentManager::removeInstance(const QString &identifier, QString *errorText)
{
    // The agent is asked to quit before its record goes, with up to ten seconds to leave the bus.
    // No error text of the stop is passed on; the result is that of removing the record.
    if (isRunning(identifier)) {
        stopInstance(identifier, 10000, nullptr);
    }
    return AgentInstanceRecords::remove(session(), identifier, errorText);
}

bool AgentManager::setInstanceName(const QString &identifier, const QString &name, QString *errorText)
{
    // Trimming is for this check only: "  " is refused, but " Work " is stored with its spaces.
    if (name.trimmed().isEmpty()) {
        if (errorText) {
            *errorText = i18nd(domain, "An agent name cannot be empty.");
        }
        return false;
    }
    if (!AgentInstanceRecords::rename(session(), identifier, name, errorText)) {
        return false;
    }
    // The record is already renamed and counts as the truth. The running agent is merely told,
    // without waiting for a reply, so a lost message does not make the rename fail.
    if (isRunning(identifier)) {
        QDBusMessage call = QDBusMessage::createMethodCall(serviceName(identifier), QStringLiteral("/control"),
                                                           QLatin1String(controlInterface), QStringLiteral("setAgentName"));
        call << name;
        bus().send(call);
    }
    return true;
}

bool AgentManager::isRunning(const QString &identifier) const
{
    // Without a bus every agent counts as not running. stopInstance() and reconfigure() then
    // report success, which is why startInstance() checks the connection itself.
    QDBusConnection connection = bus();
    if (!connection.isConnected()) {
        return false;
    }
    return connection.interface()->isServiceRegistered(serviceName(identifier)).value();
}

bool AgentManager::startInstance(const QString &identifier, int timeoutMs, QString *errorText)
{
    const AgentInstanceRecord record = AgentInstanceRecords::find(session(), identifier, errorText);
    if (!record.isValid()) {
        return false;
    }
    // Must come before the launch: without a bus the agent's name could never be seen, and the
    // wait below would run to its end.
    if (!bus().isConnected()) {
        if (errorText) {
            *errorText = i18nd(domain, "Cannot reach the session bus: %1", bus().lastError().message());
        }
        return false;
    }
    // Starting a running agent is a success, and no second process is launched.
    if (isRunning(identifier)) {
        return true;
    }
    const QString program = executableForType(record.type);
    if (program.isEmpty()) {
        if (errorText) {
            *errorText = i18nd(domain, "No program for the agent type \"%1\" was found (looked in STROVA_AGENT_PATH, next to this program and on PATH).",
                               record.type);
        }
        return false;
    }
    // The agent's output goes to its log file, never to the caller's terminal or pipe: a script
    // that reads "strovactl agent start" through a pipe would otherwise wait for the agent to end.
    const QString log = logFilePath(identifier);
    // Has to happen before the process opens the file, which would otherwise be created with the
    // permissions the umask leaves.
    if (!preparePrivateLog(log)) {
        if (errorText) {
            *errorText = i18nd(domain, "Cannot create the log file %1 for the agent %2: %3", log, identifier,
                               QString::fromLocal8Bit(strerror(errno)));
        }
        return false;
    }
    QProcess process;
    process.setProgram(program);
    process.setArguments({QStringLiteral("--identifier"), identifier});
    process.setStandardInputFile(QProcess::nullDevice());
    // Both streams append to the one file, so the output of earlier runs is kept and neither
    // stream overwrites the other.
    process.setStandardOutputFile(log, QIODevice::Append);
    process.setStandardErrorFile(log, QIODevice::Append);
    qint64 pid = 0;
    if (!process.startDetached(&pid)) {
        if (errorText) {
            *errorText = i18nd(domain, "Cannot start %1: %2", program, process.errorString());
        }
        return false;
    }
    // The time runs from the launch. With 0 the loop is never entered and the start is reported as
    // failed although the program was launched.
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (isRunning(identifier)) {
            return true;
        }
        // Signal 0 delivers nothing and only tests whether the process exists. ESRCH means it has
        // ended, so there is no point in waiting for the rest of the time.
        if (pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH) {
            // The name may have been registered between the check above and this one, by a process
            // other than the one launched, so the bus is asked once more before the start counts
            // as failed.
            if (isRunning(identifier)) {
                return true;
            }
            if (errorText) {
                *errorText = i18nd(domain, "The agent %1 (%2) ended before it appeared on the session bus; its output is in %3.", identifier,
                                   program, log);
            }
            return false;
        }
        QThread::msleep(50);
    }
    if (errorText) {
        *errorText = i18nd(domain, "The agent %1 (%2) did not appear on the session bus within %3 seconds; its output is in %4.", identifier,
                           program, QString::number(timeoutMs / 1000), log);
    }
    return false;
}

bool AgentManager::stopInstance(const QString &identifier, int timeoutMs, QString *errorText)
{
    if (!isRunning(identifier)) {
        return true;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(serviceName(identifier), QStringLiteral("/control"),
                                                       QLatin1String(controlInterface), QStringLiteral("quit"));
    // The reply is not looked at, since only the name leaving the bus proves the stop. The call
    // can block for five seconds before the deadline starts, so a timeoutMs of 10000 can take
    // about 15 seconds in all.
    bus().call(call, QDBus::Block, 5000);
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (!isRunning(identifier)) {
            return true;
        }
        QThread::msleep(50);
    }
    if (errorText) {
        *errorText = i18nd(domain, "The agent %1 did not stop within %2 seconds.", identifier, QString::number(timeoutMs / 1000));
    }
    return false;
}

bool AgentManager::reconfigure(const QString &identifier, QString *errorText)
{
    if (!isRunning(identifier)) {
        return true; // it reads its configuration when it starts
    }
    QDBusMessage call = QDBusMessage::createMethodCall(serviceName(identifier), QStringLiteral("/control"),
                                                       QLatin1String(controlInterface), QStringLiteral("reconfigure"));
    // Waits up to ten seconds; a call that times out comes back as an error message too and is
    // reported like a refusal.
    const QDBusMessage reply = bus().call(call, QDBus::Block, 10000);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        if (errorText) {
            *errorText = i18nd(domain, "The agent %1 did not take the new configuration: %2", identifier, reply.errorMessage());
        }
        return false;
    }
    return true;
}

} // namespace Strova
