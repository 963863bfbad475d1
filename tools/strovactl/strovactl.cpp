/*
 * Carries out one strovactl command against the store and the agents' D-Bus objects and turns the
 * outcome into an exit code. run() opens the store session, takes the first word and calls a
 * command method, which removes its options and arguments from the shared m_args. Data commands
 * run store jobs; agent commands go through AgentManager or the blocking callAgent(). Results
 * leave through print() as text or JSON, or as raw bytes in showCommand(), and failures go to
 * stderr through fail() and usageError(). Options have to be taken out before the remaining words
 * are counted, because a leftover option counts as an argument.
 */
#include "strovactl.h"

#include "agentbase.h"
#include "agentconfigurationbase.h"
#include "agentconfigurationhost.h"
#include "agenterrorcollector.h"
#include "itemsentwaiter.h"
#include "agentmanager.h"
#include "changequeue.h"
#include "collectioncreatejob.h"
#include "collectiondeletejob.h"
#include "collectionfetchjob.h"
#include "collectionmodifyjob.h"
#include "collectionmovejob.h"
#include "configsection.h"
#include "configstore.h"
#include "entitydisplayattribute.h"
#include "i18n.h"
#include "itemcreatejob.h"
#include "itemdeletejob.h"
#include "itemfetchjob.h"
#include "itemmodifyjob.h"
#include "itemmovejob.h"
#include "session.h"
#include "specialcollectionattribute.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QMap>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

using namespace Strova;

namespace
{
const char domain[] = "strova_strovactl";
const char controlInterface[] = "org.freedesktop.Strova.Agent";
const int defaultWaitSeconds = 120;

// Gives the words used in both text and JSON output, so scripts may depend on them. A status
// without a case here is printed as its number instead of being hidden.
QString statusName(int status)
{
    switch (status) {
    case AgentBase::Idle:
        return QStringLiteral("idle");
    case AgentBase::Running:
        return QStringLiteral("running");
    case AgentBase::Broken:
        return QStringLiteral("broken");
    case AgentBase::NotConfigured:
        return QStringLiteral("not-configured");
    default:
        return QString::number(status);
    }
}

QJsonArray toJsonArray(const QStringList &list)
{
    QJsonArray array;
    for (const QString &s : list) {
        array.append(s);
    }
    return array;
}

// Sorts the names so that the output does not depend on the order in which the flag container
// yields them; the same flags always print the same way.
QStringList sortedFlags(const Item::Flags &flags)
{
    QStringList list;
    for (const QByteArray &flag : flags) {
        list.append(QString::fromUtf8(flag));
    }
    list.sort();
    return list;
}

// Walks a fixed table, so the names come out in table order whatever the bits are. A right that is
// missing from the table is silently left out of the output, so a new right needs a row here.
QStringList rightNames(Collection::Rights rights)
{
    static const QList<QPair<Collection::Right, QString>> names = {
        {Collection::CanChangeItem, QStringLiteral("change-item")},
        {Collection::CanCreateItem, QStringLiteral("create-item")},
        {Collection::CanDeleteItem, QStringLiteral("delete-item")},
        {Collection::CanChangeCollection, QStringLiteral("change-collection")},
        {Collection::CanCreateCollection, QStringLiteral("create-collection")},
        {Collection::CanDeleteCollection, QStringLiteral("delete-collection")},
    };
    QStringList result;
    for (const auto &[right, name] : names) {
        if (rights.testFlag(right)) {
            result.append(name);
        }
    }
    return result;
}

QDBusConnection bus()
{
    return QDBusConnection::sessionBus();
}

/** Calls a method of an agent's "/control" object and waits for the answer. */
QDBusMessage callAgent(const QString &identifier, const QString &method, const QVariantList &args = {}, int timeoutMs = 30000)
{
    // QDBus::Block waits without running an event loop, so slots for agent signals do not run
    // during the call; they run once the caller enters a loop. A failed or timed-out call does not
    // throw but comes back as an ErrorMessage, which the caller has to test for before it trusts
    // the arguments.
    QDBusMessage call = QDBusMessage::createMethodCall(AgentManager::serviceName(identifier), QStringLiteral("/control"),
                                                       QLatin1String(controlInterface), method);
    call.setArguments(args);
    return bus().call(call, QDBus::Block, timeoutMs);
}

} // namespace

StrovaCtl::StrovaCtl(const QStringList &arguments, bool json)
    : m_args(arguments)
    , m_json(json)
    , m_out(stdout)
    , m_err(stderr)
{
}

// Static because main() prints it without creating a StrovaCtl, and so without opening the store.
// The text carries its own final line break.
QString StrovaCtl::usage()
{
    return QStringLiteral(
        "Usage: strovactl [--json] <command> [arguments]\n"
        "\n"
        "The store file is $STROVA_STORE, else $XDG_DATA_HOME/strova/store.sqlite.\n"
        "An agent type is the name of its program, looked up in the folders of\n"
        "$STROVA_AGENT_PATH (':'-separated), next to strovactl, then on $PATH.\n"
        "A started agent's output is appended to agents/<id>.log beside the store file.\n"
        "Settings plug-ins are looked up in $STROVA_PLUGIN_PATH first.\n"
        "\n"
        "Agents:\n"
        "  agent create <type> [--name NAME] [--set [GROUP/]KEY=VALUE]... [--config FILE]\n"
        "                       record an instance; prints its identifier. --set writes\n"
        "                       settings (group \"General\" unless given), --config copies\n"
        "                       a whole settings file as the instance's file\n"
        "  agent list           instances with running state and status\n"
        "  agent status <id>    one instance\n"
        "  agent config <id> [[GROUP/]KEY=VALUE]... [--unset [GROUP/]KEY]... [--config FILE]\n"
        "                       change the instance settings (a running agent reloads them);\n"
        "                       without changes, prints them\n"
        "  agent start <id> [--wait] [--timeout S]\n"
        "                       start the agent process; --wait waits until it is idle\n"
        "  agent wait <id> [--timeout S]\n"
        "                       wait until the agent's status is idle and no task runs or waits;\n"
        "                       fails when it is broken or not configured\n"
        "  agent stop <id>      stop the agent process\n"
        "  agent remove <id>    stop it and delete the instance record\n"
        "  agent rename <id> <name>\n"
        "  agent online <id> on|off\n"
        "  agent configure <id> [--accept]\n"
        "                       open the settings page from the type's plug-in; --accept\n"
        "                       loads and saves it without showing it\n"
        "\n"
        "Synchronisation:\n"
        "  sync <id> [--tree | --collection CID] [--wait] [--timeout S]\n"
        "                       synchronise everything, the folder tree or one collection;\n"
        "                       --wait waits until the agent is idle and fails on its errors\n"
        "  changes <id>         the agent's queue of pending local changes\n"
        "\n"
        "Data:\n"
        "  list [--resource ID] the collection tree: id, name, remote id, MIME types,\n"
        "                       rights, special type, resource\n"
        "  items <cid>          the items of a collection: id, remote id, MIME type, flags, size\n"
        "  show <item-id>       an item's payload as stored (asks the agent for it when missing)\n"
        "  flags <item-id>... [--add FLAG]... [--remove FLAG]...\n"
        "  move <item-id>... --to <cid>\n"
        "  delete <item-id>...\n"
        "  add <cid> <file> [--mime TYPE] [--flag FLAG]... [--remote-id RID]\n"
        "  collection create <parent-cid> <name> [--mime TYPE]...\n"
        "  collection rename <cid> <name>\n"
        "  collection move <cid> <parent-cid>\n"
        "  collection delete <cid>\n"
        "  send <transport-id> <file> --collection <cid> [--timeout S]\n"
        "                       store the message in the collection and have the agent send it\n"
        "\n"
        "Output is text; --json prints the same as JSON. Errors go to stderr, exit code 1\n"
        "(2 for bad usage).\n");
}

// Returns the code it was given so that a command can print and leave in one statement, "return
// fail(...)". Helpers that return a bool call it just for the message, and their callers supply
// the exit code.
int StrovaCtl::fail(const QString &message, int code)
{
    m_err << QStringLiteral("strovactl: ") << message << Qt::endl;
    return code;
}

// Same contract as fail(), but always with exit code 2, which tells a script that the command line
// was wrong and not that the work failed. Helpers such as takeId() drop the return value, so their
// callers must return 2 themselves.
int StrovaCtl::usageError(const QString &message)
{
    m_err << QStringLiteral("strovactl: ") << message << Qt::endl
          << QStringLiteral("Run \"strovactl --help\" for the commands.") << Qt::endl;
    return 2;
}

// Takes both forms of a result and writes one of them: with --json the text is ignored, otherwise
// the JSON is. Callers therefore have to keep the two in step.
void StrovaCtl::print(const QJsonObject &json, const QString &text)
{
    if (m_json) {
        m_out << QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Indented));
    } else if (!text.isEmpty()) {
        m_out << text;
        // Adds a line break only where it is missing: an identifier "42" becomes "42\n", while a
        // listing that already ends in a line break gets no blank line. Empty text prints nothing
        // at all.
        if (!text.endsWith(QLatin1Char('\n'))) {
            m_out << '\n';
        }
    }
    m_out.flush();
}

// Removes the first occurrence of the option together with the word after it, so that the
// remaining words can be counted as arguments.
QString StrovaCtl::takeOption(const QString &name, const QString &fallback)
{
    const int index = m_args.indexOf(name);
    // An option that is the last word has no value: the fallback is returned and the word stays in
    // m_args. In "sync a --timeout" two words are then left, so syncCommand() refuses the line
    // instead of quietly using the default.
    if (index < 0 || index + 1 >= m_args.size()) {
        return fallback;
    }
    const QString value = m_args.at(index + 1);
    m_args.remove(index, 2);
    return value;
}

// Collects the values of a repeatable option in the order given. For "--add a --add b" the first
// round removes "--add a", the second "--add b", and the result is a, b. Each round shortens
// m_args by two words, so the loop ends.
QStringList StrovaCtl::takeOptions(const QString &name)
{
    QStringList values;
    for (;;) {
        const int index = m_args.indexOf(name);
        if (index < 0 || index + 1 >= m_args.size()) {
            return values;
        }
        values.append(m_args.at(index + 1));
        m_args.remove(index, 2);
    }
}

// Removes every occurrence, so repeating a flag does no harm and leaves no stray word behind for
// the argument count.
bool StrovaCtl::takeFlag(const QString &name)
{
    return m_args.removeAll(name) > 0;
}

// Consumes the first word as an identifier and reports bad usage itself, so the caller only has to
// return 2. The word is gone from m_args even when it is refused, and *id is written only on
// success.
bool StrovaCtl::takeId(qint64 *id, const QString &what)
{
    if (m_args.isEmpty()) {
        usageError(i18nd(domain, "The %1 is missing.", what));
        return false;
    }
    bool ok = false;
    const qint64 value = m_args.takeFirst().toLongLong(&ok);
    // Zero passes here, whereas takeIds() refuses it: this helper also reads collection
    // identifiers, and a 0 is left for the fetch to accept or reject. A negative number or a word
    // such as "12x" is refused.
    if (!ok || value < 0) {
        usageError(i18nd(domain, "The %1 must be a number.", what));
        return false;
    }
    *id = value;
    return true;
}

// Needs at least one word in m_args, because takeFirst() must not be called on an empty list;
// main() sees to that by printing the usage text when there is none.
int StrovaCtl::run()
{
    Session *session = Session::defaultSession();
    // The session is opened before the command word is looked at, so a store that cannot be opened
    // is reported first, even for a command that does not exist.
    if (!session->open()) {
        return fail(session->errorText());
    }
    const QString command = m_args.takeFirst();
    if (command == QLatin1String("agent")) {
        return agentCommand();
    }
    if (command == QLatin1String("sync")) {
        return syncCommand();
    }
    if (command == QLatin1String("list")) {
        return listCommand();
    }
    if (command == QLatin1String("items")) {
        return itemsCommand();
    }
    if (command == QLatin1String("show")) {
        return showCommand();
    }
    if (command == QLatin1String("flags")) {
        return flagsCommand();
    }
    if (command == QLatin1String("move")) {
        return moveCommand();
    }
    if (command == QLatin1String("delete")) {
        return deleteCommand();
    }
    if (command == QLatin1String("add")) {
        return addCommand();
    }
    if (command == QLatin1String("collection")) {
        return collectionCommand();
    }
    if (command == QLatin1String("send")) {
        return sendCommand();
    }
    if (command == QLatin1String("changes")) {
        return changesCommand();
    }
    return usageError(i18nd(domain, "Unknown command \"%1\".", command));
}

// Agents ------------------------------------------------------------------------------

namespace
{
// Status, message, progress and online state are written only for a running agent. A reader of the
// JSON has to test "running" before it expects the other members.
QJsonObject instanceJson(const AgentInstance &instance)
{
    QJsonObject json;
    json[QStringLiteral("identifier")] = instance.identifier;
    json[QStringLiteral("type")] = instance.type;
    json[QStringLiteral("name")] = instance.name;
    json[QStringLiteral("running")] = instance.running;
    if (instance.running) {
        json[QStringLiteral("status")] = statusName(instance.status);
        json[QStringLiteral("statusMessage")] = instance.statusMessage;
        json[QStringLiteral("progress")] = instance.progress;
        json[QStringLiteral("online")] = instance.online;
    }
    return json;
}

// Builds one tab-separated line whose last field describes the state. A running agent at 40
// percent with the message "Fetching" ends in: running "Fetching" 40% online. Message and progress
// are left out when empty or zero, and a stopped agent just gets "stopped".
QString instanceText(const AgentInstance &instance)
{
    QString text = instance.identifier + QLatin1Char('\t') + instance.type + QLatin1Char('\t') + instance.name + QLatin1Char('\t');
    if (!instance.running) {
        return text + QStringLiteral("stopped");
    }
    text += statusName(instance.status);
    if (!instance.statusMessage.isEmpty()) {
        text += QStringLiteral(" \"") + instance.statusMessage + QLatin1Char('"');
    }
    if (instance.progress > 0) {
        text += QLatin1Char(' ') + QString::number(instance.progress) + QLatin1Char('%');
    }
    text += instance.online ? QStringLiteral(" online") : QStringLiteral(" offline");
    return text;
}

/** Splits "[GROUP/]KEY" into group and key; the group defaults to "General". */
QPair<QString, QString> splitKey(const QString &groupAndKey)
{
    // Splitting at the last slash lets a group name contain slashes itself: "A/B/key" gives group
    // "A/B" and key "key". A key can therefore not contain a slash. "/key" gives an empty group,
    // which writeSettings() refuses for assignments.
    const int slash = groupAndKey.lastIndexOf(QLatin1Char('/'));
    if (slash < 0) {
        return {QStringLiteral("General"), groupAndKey};
    }
    return {groupAndKey.left(slash), groupAndKey.mid(slash + 1)};
}
} // namespace

/**
 * Writes settings into the instance file: "[GROUP/]KEY=VALUE" assignments,
 * removals and, first, a whole file to copy. Returns an error text or empty.
 */
static QString writeSettings(const QString &identifier, const QString &copyFrom, const QStringList &assignments, const QStringList &removals)
{
    const QString name = AgentBase::configFileName(identifier);
    // The copy comes before the assignments so that "--config file --set a=1" ends up as the
    // file's content with a=1 on top. In the other order the copy would wipe out the assignment.
    if (!copyFrom.isEmpty()) {
        QFile source(copyFrom);
        if (!source.open(QIODevice::ReadOnly)) {
            return i18nd(domain, "Cannot read the settings file %1: %2", copyFrom, source.errorString());
        }
        const QByteArray data = source.readAll();
        // The store is opened here just to learn which path belongs to the name, and it is
        // released before that path is overwritten directly.
        ConfigStore::Ptr config = ConfigStore::open(name, ConfigStore::SimpleConfig);
        const QString target = config->filePath();
        config.reset();
        QFile out(target);
        // The size comparison catches a short write, and the flush brings out errors that
        // buffering would otherwise hold back until the file is closed. The old content is already
        // truncated by then, so a failure here does not leave the previous settings in place.
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(data) != data.size() || !out.flush()) {
            return i18nd(domain, "Cannot write the settings file %1: %2", target, out.errorString());
        }
    }
    if (assignments.isEmpty() && removals.isEmpty()) {
        return QString();
    }
    ConfigStore::Ptr config = ConfigStore::open(name, ConfigStore::SimpleConfig);
    // Has the store read the file again, so that the changes below build on what is on disk now,
    // including a file copied a moment ago.
    config->reparseConfiguration();
    for (const QString &assignment : assignments) {
        const int eq = assignment.indexOf(QLatin1Char('='));
        // Refuses both a missing "=" (index -1) and a leading one (index 0). Only the first "="
        // separates: "Mail/filter=a=b" gives the key part "Mail/filter" and the value "a=b". An
        // empty value, as in "key=", is allowed.
        if (eq <= 0) {
            return i18nd(domain, "\"%1\" is not a setting: write KEY=VALUE or GROUP/KEY=VALUE.", assignment);
        }
        // Only the part before the "=" is split, so slashes in the value are harmless:
        // "path=/tmp/x" still goes to the group "General" with the key "path".
        const auto [group, key] = splitKey(assignment.left(eq));
        if (group.isEmpty() || key.isEmpty()) {
            return i18nd(domain, "\"%1\" is not a setting: write KEY=VALUE or GROUP/KEY=VALUE.", assignment);
        }
        if (!config->group(group).writeEntry(key, assignment.mid(eq + 1))) {
            return i18nd(domain, "Cannot set %1 in %2: %3", assignment.left(eq), config->filePath(), config->lastErrorText());
        }
    }
    // Removals run after the assignments, so a key that is both set and unset in one command ends
    // up removed.
    for (const QString &removal : removals) {
        const auto [group, key] = splitKey(removal);
        config->group(group).deleteEntry(key);
    }
    if (!config->sync()) {
        return i18nd(domain, "Cannot write the settings file %1: %2", config->filePath(), config->lastErrorText());
    }
    return QString();
}

// Handles the subcommands in three steps, and their order matters: "list" and "create" come first
// because they take no identifier, then the identifier is read and looked up once, and the
// remaining subcommands work on that instance.
int StrovaCtl::agentCommand()
{
    if (m_args.isEmpty()) {
        return usageError(i18nd(domain, "The agent command is missing."));
    }
    AgentManager *manager = AgentManager::self();
    const QString sub = m_args.takeFirst();
    QString errorText;

    if (sub == QLatin1String("list")) {
        // An empty list is a valid result, so failure is told apart by the error text and not by
        // the list.
        const QList<AgentInstance> instances = manager->instances(&errorText);
        if (!errorText.isEmpty()) {
            return fail(errorText);
        }
        QJsonArray array;
        QString text;
        for (const AgentInstance &instance : instances) {
            array.append(instanceJson(instance));
            text += instanceText(instance) + QLatin1Char('\n');
        }
        print(QJsonObject{{QStringLiteral("agents"), array}}, text);
        return 0;
    }

    if (sub == QLatin1String("create")) {
        // The options are removed before the size check, after which exactly the type must be
        // left. An option without a value stays behind and makes that check fail.
        const QString name = takeOption(QStringLiteral("--name"));
        const QStringList assignments = takeOptions(QStringLiteral("--set"));
        const QString copyFrom = takeOption(QStringLiteral("--config"));
        if (m_args.size() != 1) {
            return usageError(i18nd(domain, "agent create takes one agent type."));
        }
        const QString type = m_args.first();
        const QString identifier = manager->createInstance(type, name, &errorText);
        if (identifier.isEmpty()) {
            return fail(errorText);
        }
        // Settings can only be written once the instance exists, since the name of the file is
        // derived from its identifier.
        const QString settingsError = writeSettings(identifier, copyFrom, assignments, {});
        if (!settingsError.isEmpty()) {
            // Takes back the record created above, so that a bad --set or an unreadable --config
            // does not leave an instance behind whose identifier was never printed.
            manager->removeInstance(identifier);
            return fail(settingsError);
        }
        // Only a warning, sent to stderr: the record is valid without its program, which may be
        // installed later, and stdout still holds nothing but the identifier for a script to read.
        if (AgentManager::executableForType(type).isEmpty()) {
            m_err << i18nd(domain, "strovactl: warning: no program for the agent type \"%1\" is found yet (STROVA_AGENT_PATH, PATH).", type)
                  << Qt::endl;
        }
        print(QJsonObject{{QStringLiteral("identifier"), identifier}}, identifier);
        return 0;
    }

    if (m_args.isEmpty()) {
        return usageError(i18nd(domain, "The agent identifier is missing."));
    }
    const QString identifier = m_args.takeFirst();
    // This is a snapshot. The checks of instance.running below refer to this moment, and the agent
    // may start or stop afterwards, so the calls that follow still have to handle errors.
    const AgentInstance instance = manager->instance(identifier, &errorText);
    if (!instance.isValid()) {
        return fail(errorText.isEmpty() ? i18nd(domain, "There is no agent instance \"%1\".", identifier) : errorText);
    }

    if (sub == QLatin1String("status")) {
        print(instanceJson(instance), instanceText(instance));
        return 0;
    }
    if (sub == QLatin1String("config")) {
        const QStringList removals = takeOptions(QStringLiteral("--unset"));
        const QString copyFrom = takeOption(QStringLiteral("--config"));
        // Whatever is left after the options is treated as an assignment, so a mistyped option
        // without "=" is refused by writeSettings() as not being a setting.
        const QStringList assignments = m_args;
        if (assignments.isEmpty() && removals.isEmpty() && copyFrom.isEmpty()) {
            ConfigStore::Ptr config = ConfigStore::open(AgentBase::configFileName(identifier), ConfigStore::SimpleConfig);
            // Reads the file afresh so that the listing shows what is stored on disk. The printed
            // lines have the form GROUP/KEY=VALUE, which the same command accepts as input.
            config->reparseConfiguration();
            QJsonObject json;
            QString text;
            for (const QString &group : config->groupList()) {
                const QMap<QString, QString> entries = config->group(group).entryMap();
                QJsonObject groupJson;
                for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
                    groupJson[it.key()] = it.value();
                    text += group + QLatin1Char('/') + it.key() + QLatin1Char('=') + it.value() + QLatin1Char('\n');
                }
                json[group] = groupJson;
            }
            print(json, text);
            return 0;
        }
        const QString settingsError = writeSettings(identifier, copyFrom, assignments, removals);
        if (!settingsError.isEmpty()) {
            return fail(settingsError);
        }
        // Comes after the file has been written, because an agent told to reload earlier would
        // read the old values. If this step fails, the new settings are nevertheless stored.
        if (!manager->reconfigure(identifier, &errorText)) {
            return fail(errorText);
        }
        return 0;
    }
    if (sub == QLatin1String("start")) {
        // --wait and --timeout are read before the agent is started; starting alone does not mean
        // that the agent is idle, which is what waitIdle() adds.
        const bool wait = takeFlag(QStringLiteral("--wait"));
        const int timeout = takeOption(QStringLiteral("--timeout"), QString::number(defaultWaitSeconds)).toInt();
        if (!manager->startInstance(identifier, 15000, &errorText)) {
            return fail(errorText);
        }
        if (wait) {
            return waitIdle(identifier, timeout, false);
        }
        return 0;
    }
    if (sub == QLatin1String("wait")) {
        const int timeout = takeOption(QStringLiteral("--timeout"), QString::number(defaultWaitSeconds)).toInt();
        // Checked here so that the user gets "is not running" for an agent that was never started;
        // waitIdle() would say that it stopped.
        if (!instance.running) {
            return fail(i18nd(domain, "The agent %1 is not running.", identifier));
        }
        return waitIdle(identifier, timeout, false);
    }
    if (sub == QLatin1String("stop")) {
        if (!manager->stopInstance(identifier, 10000, &errorText)) {
            return fail(errorText);
        }
        return 0;
    }
    if (sub == QLatin1String("remove")) {
        if (!manager->removeInstance(identifier, &errorText)) {
            return fail(errorText);
        }
        return 0;
    }
    if (sub == QLatin1String("rename")) {
        if (m_args.size() != 1) {
            return usageError(i18nd(domain, "agent rename takes the identifier and one new name."));
        }
        if (!manager->setInstanceName(identifier, m_args.first(), &errorText)) {
            return fail(errorText);
        }
        return 0;
    }
    if (sub == QLatin1String("online")) {
        // Just the two exact words are accepted, so the comparison with "on" further down can
        // safely treat the other case as "off".
        if (m_args.size() != 1 || (m_args.first() != QLatin1String("on") && m_args.first() != QLatin1String("off"))) {
            return usageError(i18nd(domain, "agent online takes the identifier and \"on\" or \"off\"."));
        }
        if (!instance.running) {
            return fail(i18nd(domain, "The agent %1 is not running.", identifier));
        }
        const QDBusMessage reply = callAgent(identifier, QStringLiteral("setOnline"), {m_args.first() == QLatin1String("on")});
        if (reply.type() == QDBusMessage::ErrorMessage) {
            return fail(i18nd(domain, "The agent %1 did not change its online state: %2", identifier, reply.errorMessage()));
        }
        return 0;
    }
    if (sub == QLatin1String("configure")) {
        return configureAgent(identifier, takeFlag(QStringLiteral("--accept")));
    }
    return usageError(i18nd(domain, "Unknown agent command \"%1\".", sub));
}

// Polls the agent until it has nothing left to do and returns an exit code, having printed the
// reason for a failure itself. Each round checks in a fixed order: still running, reachable,
// broken or not configured, idle, offline, out of time. Warnings collected on the way are printed
// only when the agent became idle and do not change the exit code.
int StrovaCtl::waitIdle(const QString &identifier, int timeoutSeconds, bool failOnErrors)
{
    AgentErrorCollector errors(identifier);
    // Converts seconds to milliseconds in 64 bits, with at least one second: 120 gives 120000,
    // while 0, a negative number or a word that toInt() could not read (0) gives 1000.
    QDeadlineTimer deadline(qint64(std::max(1, timeoutSeconds)) * 1000);
    QEventLoop loop;
    for (;;) {
        // Comes before the D-Bus calls so that an agent that has exited is reported as stopped and
        // not as a failed call.
        if (!AgentManager::self()->isRunning(identifier)) {
            return fail(i18nd(domain, "The agent %1 stopped.", identifier));
        }
        const QDBusMessage status = callAgent(identifier, QStringLiteral("status"), {}, 10000);
        const QDBusMessage idle = callAgent(identifier, QStringLiteral("isIdle"), {}, 10000);
        if (status.type() == QDBusMessage::ErrorMessage || idle.type() == QDBusMessage::ErrorMessage) {
            const QString why = status.type() == QDBusMessage::ErrorMessage ? status.errorMessage() : idle.errorMessage();
            return fail(i18nd(domain, "Cannot read the state of the agent %1: %2", identifier, why));
        }
        // value(0) on an empty argument list yields an invalid QVariant, which toInt() and
        // toBool() turn into 0 and false, so a reply without arguments does not crash the loop.
        const int code = status.arguments().value(0).toInt();
        // Neither state counts as work in progress, so the wait ends at once with the agent's own
        // message instead of running until the deadline.
        if (code == AgentBase::Broken || code == AgentBase::NotConfigured) {
            const QDBusMessage message = callAgent(identifier, QStringLiteral("statusMessage"));
            return fail(i18nd(domain, "The agent %1 is %2: %3", identifier, statusName(code), message.arguments().value(0).toString()));
        }
        // Both answers are needed: the status says what the agent reports about itself, and isIdle
        // covers the tasks it runs or still has queued. One alone could end the wait too early.
        if (code == AgentBase::Idle && idle.arguments().value(0).toBool()) {
            break;
        }
        // Offline, a resource keeps its tasks queued until it is online again.
        const QDBusMessage online = callAgent(identifier, QStringLiteral("isOnline"), {}, 10000);
        // Reached only when the agent is not idle, so an offline agent without tasks still counts
        // as finished. An error reply to isOnline is not taken as offline; the loop then simply
        // goes on.
        if (online.type() == QDBusMessage::ReplyMessage && !online.arguments().value(0).toBool()) {
            return fail(i18nd(domain, "The agent %1 is offline; its tasks wait until it is online (\"strovactl agent online %1 on\").", identifier));
        }
        // Tested after the idle check, so an agent that finishes in the last round is still a
        // success even if the time is up.
        if (deadline.hasExpired()) {
            return fail(i18nd(domain, "The agent %1 was still busy after %2 seconds.", identifier, QString::number(timeoutSeconds)));
        }
        // Pauses for 100 ms in an event loop and not in a plain sleep, because the collector's
        // slots can run only while events are processed.
        QTimer::singleShot(100, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // Let error signals sent just before the agent became idle arrive.
    QTimer::singleShot(50, &loop, &QEventLoop::quit);
    loop.exec();
    for (const QString &warning : errors.warnings()) {
        m_err << i18nd(domain, "strovactl: warning from the agent %1: %2", identifier, warning) << Qt::endl;
    }
    if (failOnErrors && !errors.messages().isEmpty()) {
        return fail(i18nd(domain, "The agent %1 reported: %2", identifier, errors.messages().join(QStringLiteral("; "))));
    }
    return 0;
}

// Synchronisation -----------------------------------------------------------------------

int StrovaCtl::syncCommand()
{
    // Every option is removed first, so exactly the identifier must remain. When both are given,
    // --collection wins over --tree in the branches below.
    const bool tree = takeFlag(QStringLiteral("--tree"));
    const QString collection = takeOption(QStringLiteral("--collection"));
    const bool wait = takeFlag(QStringLiteral("--wait"));
    const int timeout = takeOption(QStringLiteral("--timeout"), QString::number(defaultWaitSeconds)).toInt();
    if (m_args.size() != 1) {
        return usageError(i18nd(domain, "sync takes one agent identifier."));
    }
    const QString identifier = m_args.first();
    if (!AgentManager::self()->isRunning(identifier)) {
        return fail(i18nd(domain, "The agent %1 is not running; start it with \"strovactl agent start %1\".", identifier));
    }
    // Agents that are not resources share the same "/control" object, so the kind has to be asked
    // for before a synchronisation is requested.
    const QDBusMessage isResource = callAgent(identifier, QStringLiteral("isResource"));
    if (isResource.type() == QDBusMessage::ErrorMessage) {
        return fail(i18nd(domain, "Cannot reach the agent %1: %2", identifier, isResource.errorMessage()));
    }
    if (!isResource.arguments().value(0).toBool()) {
        return fail(i18nd(domain, "The agent %1 is not a resource and does not synchronise.", identifier));
    }
    // Has to exist before the request is sent. The collector inside waitIdle() subscribes later
    // and would miss an error raised between the request and the start of the wait.
    AgentErrorCollector errors(identifier);
    QDBusMessage reply;
    if (!collection.isEmpty()) {
        bool ok = false;
        const qlonglong id = collection.toLongLong(&ok);
        if (!ok) {
            return usageError(i18nd(domain, "The collection identifier must be a number."));
        }
        Collection target;
        if (!fetchCollection(id, &target)) {
            return 1;
        }
        // Stops a valid collection of another agent from being handed to this one, which would
        // otherwise get an identifier it has no part in.
        if (target.resource() != identifier) {
            return fail(i18nd(domain, "The collection %1 does not belong to the agent %2.", collection, identifier));
        }
        // The id is passed as qlonglong, which D-Bus transmits as a 64-bit integer; a narrower
        // type would change the signature of the call.
        reply = callAgent(identifier, QStringLiteral("synchronizeCollection"), {id});
    } else if (tree) {
        reply = callAgent(identifier, QStringLiteral("synchronizeCollectionTree"));
    } else {
        reply = callAgent(identifier, QStringLiteral("synchronize"));
    }
    if (reply.type() == QDBusMessage::ErrorMessage) {
        return fail(i18nd(domain, "The agent %1 did not take the synchronisation request: %2", identifier, reply.errorMessage()));
    }
    if (!wait) {
        return 0;
    }
    // Passes false because the errors are judged here, using the collector that has listened since
    // before the request. They are added only when the wait succeeded, so that a failure already
    // printed by waitIdle() is not followed by a second message.
    const int rc = waitIdle(identifier, timeout, false);
    if (rc == 0 && !errors.messages().isEmpty()) {
        return fail(i18nd(domain, "The agent %1 reported: %2", identifier, errors.messages().join(QStringLiteral("; "))));
    }
    return rc;
}

// Only looks at the queue and reports its length and first entry; it talks to the store side and
// does not need the agent to be running.
int StrovaCtl::changesCommand()
{
    if (m_args.size() != 1) {
        return usageError(i18nd(domain, "changes takes one agent identifier."));
    }
    ChangeQueue queue(m_args.first());
    QString errorText;
    const Change head = queue.head(&errorText);
    // Distinguishes a failed read from an empty queue: both can give an invalid head, but only the
    // failure sets the error text.
    if (!errorText.isEmpty()) {
        return fail(errorText);
    }
    QJsonObject json;
    json[QStringLiteral("pending")] = queue.pendingCount();
    QString text = i18nd(domain, "%1 pending", QString::number(queue.pendingCount()));
    // Without a valid head the JSON has no "next" member and the text is just the count. With one,
    // the text gets a second line with the entry's id, kind and attempts, followed by the last
    // error if there is one.
    if (head.isValid()) {
        QJsonObject next;
        next[QStringLiteral("id")] = head.id;
        next[QStringLiteral("kind")] = Change::kindName(head.kind);
        next[QStringLiteral("attempts")] = head.attempts;
        next[QStringLiteral("lastError")] = head.lastError;
        json[QStringLiteral("next")] = next;
        text += QLatin1Char('\n') + i18nd(domain, "next: %1 %2, %3 attempts", QString::number(head.id), Change::kindName(head.kind),
                                          QString::number(head.attempts));
        if (!head.lastError.isEmpty()) {
            text += QStringLiteral(", ") + head.lastError;
        }
    }
    print(json, text);
    return 0;
}

// Listing ---------------------------------------------------------------------------------

int StrovaCtl::runJob(StoreJob *job)
{
    if (!job->exec()) {
        return fail(job->errorText());
    }
    return 0;
}

// Returns an exit code and not a bool: 2 for a bad identifier, 1 for a collection that cannot be
// fetched, 0 on success. Callers write "if (const int rc = ...) return rc", and the message has
// been printed by then.
int StrovaCtl::takeCollection(Collection *collection)
{
    qint64 id = 0;
    if (!takeId(&id, i18nd(domain, "collection identifier"))) {
        return 2;
    }
    return fetchCollection(id, collection) ? 0 : 1;
}

bool StrovaCtl::fetchCollection(qint64 id, Collection *collection)
{
    // Base asks for the collection itself and not for its children, so at most the first entry of
    // the result matters. *collection is written only on success.
    auto *job = new CollectionFetchJob(Collection(id), CollectionFetchJob::Base);
    if (!job->exec()) {
        fail(job->errorText());
        return false;
    }
    // A job can succeed and still find nothing, so an empty result needs its own message.
    if (job->collections().isEmpty()) {
        fail(i18nd(domain, "There is no collection %1.", QString::number(id)));
        return false;
    }
    *collection = job->collections().first();
    return true;
}

// Fetches all the items or none: if one is missing, it names the missing ones, returns false and
// leaves *items alone. Callers can thus change or delete the result without ending up with half of
// the request done.
bool StrovaCtl::fetchItems(const QList<qint64> &ids, Item::List *items, bool payload)
{
    Item::List wanted;
    for (qint64 id : ids) {
        wanted.append(Item(id));
    }
    auto *job = new ItemFetchJob(wanted);
    // Payloads can be large, so the caller chooses whether they are read. showCommand() asks for
    // them because it prints the content.
    job->fetchScope().fetchFullPayload(payload);
    // Without the parent, showCommand() could not tell which resource owns an item, and itemJson()
    // could not name its collection.
    job->fetchScope().setAncestorRetrieval(ItemFetchScope::Parent);
    if (!job->exec()) {
        fail(job->errorText());
        return false;
    }
    // The search for missing ids runs only when the counts differ. For ids 4, 9 and 12 with two
    // items returned, 4 and 12, the message names 9.
    if (job->items().size() != ids.size()) {
        QStringList missing;
        for (qint64 id : ids) {
            const bool found = std::any_of(job->items().cbegin(), job->items().cend(), [id](const Item &item) {
                return item.id() == id;
            });
            if (!found) {
                missing.append(QString::number(id));
            }
        }
        fail(i18nd(domain, "There is no item %1.", missing.join(QStringLiteral(", "))));
        return false;
    }
    *items = job->items();
    return true;
}

// Reads identifiers up to the first word that starts with "--", so they have to precede the
// options: "flags 7 8 --add x" gives 7 and 8 and leaves "--add x" for takeOptions(). At least one
// is required.
bool StrovaCtl::takeIds(QList<qint64> *ids, const QString &what)
{
    while (!m_args.isEmpty() && !m_args.first().startsWith(QLatin1String("--"))) {
        bool ok = false;
        const qint64 id = m_args.takeFirst().toLongLong(&ok);
        // A word such as "-5" has a single dash, so it is not taken for an option; it is parsed as
        // a number and refused here. *ids may already hold earlier numbers when this returns
        // false.
        if (!ok || id <= 0) {
            usageError(i18nd(domain, "The %1 must be a number.", what));
            return false;
        }
        ids->append(id);
    }
    if (ids->isEmpty()) {
        usageError(i18nd(domain, "The %1 is missing.", what));
        return false;
    }
    return true;
}

namespace
{
// The members that collections and items have in common, so that both kinds of JSON objects name
// them alike.
QJsonObject entityJson(qint64 id, const QString &remoteId, const QString &remoteRevision)
{
    return QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("remoteId"), remoteId}, {QStringLiteral("remoteRevision"), remoteRevision}};
}
} // namespace

QJsonObject StrovaCtl::collectionJson(const Collection &collection) const
{
    QJsonObject json = entityJson(collection.id(), collection.remoteId(), collection.remoteRevision());
    json[QStringLiteral("name")] = collection.name();
    json[QStringLiteral("displayName")] = collection.displayName();
    json[QStringLiteral("parent")] = collection.parentCollection().id();
    json[QStringLiteral("resource")] = collection.resource();
    json[QStringLiteral("mimeTypes")] = toJsonArray(collection.contentMimeTypes());
    json[QStringLiteral("rights")] = toJsonArray(rightNames(collection.rights()));
    // The "special" member exists only for collections that carry the attribute; readers must not
    // expect it to be there.
    if (const auto *special = collection.attribute<SpecialCollectionAttribute>()) {
        json[QStringLiteral("special")] = QString::fromUtf8(special->collectionType());
    }
    QJsonArray attributes;
    // Lists only the types of the attributes, not their content.
    for (const Attribute *attribute : collection.attributes()) {
        attributes.append(QString::fromUtf8(attribute->type()));
    }
    json[QStringLiteral("attributes")] = attributes;
    return json;
}

QJsonObject StrovaCtl::itemJson(const Item &item) const
{
    QJsonObject json = entityJson(item.id(), item.remoteId(), item.remoteRevision());
    json[QStringLiteral("mimeType")] = item.mimeType();
    json[QStringLiteral("collection")] = item.parentCollection().id();
    json[QStringLiteral("flags")] = toJsonArray(sortedFlags(item.flags()));
    json[QStringLiteral("size")] = item.size();
    json[QStringLiteral("revision")] = item.revision();
    QJsonArray tags;
    for (const Tag &tag : item.tags()) {
        tags.append(QString::fromUtf8(tag.gid()));
    }
    json[QStringLiteral("tags")] = tags;
    // An item without a valid modification time gets no "modified" member, instead of an empty
    // string that a reader would have to parse.
    if (item.modificationTime().isValid()) {
        json[QStringLiteral("modified")] = item.modificationTime().toString(Qt::ISODateWithMs);
    }
    return json;
}

namespace
{
// Formats one row of the tree with two spaces of indentation per level, so depth 2 starts with
// four spaces. A missing remote id is shown as "-" to keep the field visible, and the resource is
// named only on rows at depth 0.
QString collectionLine(const Collection &collection, int depth)
{
    QString line = QString(depth * 2, QLatin1Char(' ')) + QString::number(collection.id()) + QLatin1Char(' ') + collection.displayName();
    line += QStringLiteral("  rid=") + (collection.remoteId().isEmpty() ? QStringLiteral("-") : collection.remoteId());
    line += QStringLiteral("  mime=") + collection.contentMimeTypes().join(QLatin1Char(','));
    if (const auto *special = collection.attribute<SpecialCollectionAttribute>()) {
        line += QStringLiteral("  special=") + QString::fromUtf8(special->collectionType());
    }
    line += QStringLiteral("  rights=") + rightNames(collection.rights()).join(QLatin1Char(','));
    if (depth == 0) {
        line += QStringLiteral("  resource=") + collection.resource();
    }
    return line;
}
} // namespace

int StrovaCtl::listCommand()
{
    const QString resource = takeOption(QStringLiteral("--resource"));
    // Any word left after the option is refused, including a --resource that lacks its value, so a
    // typing mistake does not produce the full list.
    if (!m_args.isEmpty()) {
        return usageError(i18nd(domain, "list takes only --resource."));
    }
    auto *job = new CollectionFetchJob(Collection::root(), CollectionFetchJob::Recursive);
    if (!resource.isEmpty()) {
        job->fetchScope().setResource(resource);
    }
    if (!job->exec()) {
        return fail(job->errorText());
    }
    Collection::List collections = job->collections();
    // The job's order is not relied on. Since children are appended in this order below, siblings
    // come out sorted by id.
    std::sort(collections.begin(), collections.end(), [](const Collection &a, const Collection &b) {
        return a.id() < b.id();
    });
    QMap<qint64, Collection::List> children;
    QSet<qint64> known;
    // The full set of ids must be known before the parents are looked up in the next loop, because
    // a child can have a lower id than its parent and then comes first.
    for (const Collection &collection : std::as_const(collections)) {
        known.insert(collection.id());
    }
    for (const Collection &collection : std::as_const(collections)) {
        const qint64 parent = collection.parentCollection().id();
        // A collection whose parent is not in the result is filed under 0 and so becomes a top
        // row; otherwise the walk would never reach it. With 5 (parent 2) and 7 (parent 5) but no
        // 2, the 5 goes under 0 and the 7 under 5, giving depths 0 and 1.
        children[known.contains(parent) ? parent : 0].append(collection);
    }
    QJsonArray array;
    QString text;
    // A std::function, because the lambda has to call itself by name. It goes depth first, so each
    // parent is directly followed by its subtree. For a leaf children.value() returns an empty
    // list, which ends the recursion.
    const std::function<void(qint64, int)> walk = [&](qint64 parent, int depth) {
        for (const Collection &collection : children.value(parent)) {
            QJsonObject json = collectionJson(collection);
            // The JSON array is flat, so the depth is added to let a reader rebuild the
            // indentation; "parent" holds the real link.
            json[QStringLiteral("depth")] = depth;
            array.append(json);
            text += collectionLine(collection, depth) + QLatin1Char('\n');
            walk(collection.id(), depth + 1);
        }
    };
    walk(0, 0);
    print(QJsonObject{{QStringLiteral("collections"), array}}, text);
    return 0;
}

int StrovaCtl::itemsCommand()
{
    Collection collection;
    if (const int rc = takeCollection(&collection)) {
        return rc;
    }
    const qint64 id = collection.id();
    auto *job = new ItemFetchJob(collection);
    if (!job->exec()) {
        return fail(job->errorText());
    }
    Item::List items = job->items();
    // Sorted by id so that repeated calls list the items in the same order whatever order the job
    // returns.
    std::sort(items.begin(), items.end(), [](const Item &a, const Item &b) {
        return a.id() < b.id();
    });
    QJsonArray array;
    QString text;
    for (const Item &item : std::as_const(items)) {
        array.append(itemJson(item));
        text += QString::number(item.id()) + QStringLiteral("  rid=") + (item.remoteId().isEmpty() ? QStringLiteral("-") : item.remoteId())
            + QStringLiteral("  ") + item.mimeType() + QStringLiteral("  flags=") + sortedFlags(item.flags()).join(QLatin1Char(','))
            + QStringLiteral("  size=") + QString::number(item.size()) + QLatin1Char('\n');
    }
    print(QJsonObject{{QStringLiteral("collection"), id}, {QStringLiteral("items"), array}}, text);
    return 0;
}

// Prints the stored content of one item. If the store has none, it asks the owning agent to
// deliver it and then reads the item from the store again.
int StrovaCtl::showCommand()
{
    qint64 id = 0;
    if (!takeId(&id, i18nd(domain, "item identifier"))) {
        return 2;
    }
    Item::List items;
    if (!fetchItems({id}, &items, true)) {
        return 1;
    }
    Item item = items.first();
    if (!item.hasPayload()) {
        // The store has no content yet: the owning resource fetches it.
        const QString resource = item.parentCollection().resource();
        // If the agent is not running, no request is made and the output is built from what the
        // store has.
        if (!resource.isEmpty() && AgentManager::self()->isRunning(resource)) {
            // The call blocks for up to 120000 ms, that is two minutes, well above the default of
            // callAgent(), because the agent may have to get the content from a server first.
            const QDBusMessage reply = callAgent(resource, QStringLiteral("requestItemDelivery"), {id, QStringList{}}, 120000);
            if (reply.type() == QDBusMessage::ErrorMessage) {
                return fail(i18nd(domain, "The agent %1 could not fetch the item %2: %3", resource, QString::number(id), reply.errorMessage()));
            }
            // The reply is only checked for an error. The content itself is read from the store,
            // so the item has to be fetched a second time.
            if (!fetchItems({id}, &items, true)) {
                return 1;
            }
            item = items.first();
        }
    }
    const QByteArray data = item.payloadData();
    if (m_json) {
        QJsonObject json = itemJson(item);
        // JSON strings hold text, so the bytes are decoded as UTF-8 and invalid sequences get
        // replaced. For an exact copy of the content the plain output has to be used.
        json[QStringLiteral("payload")] = QString::fromUtf8(data);
        print(json, QString());
    } else {
        // m_out and stdio buffer separately, so pending text must go out before fwrite() or the
        // order could change. The bytes are written directly and not through print(), which would
        // decode them and might add a line break.
        m_out.flush();
        fwrite(data.constData(), 1, size_t(data.size()), stdout);
        fflush(stdout);
    }
    return 0;
}

// Local changes -------------------------------------------------------------------------

int StrovaCtl::flagsCommand()
{
    QList<qint64> ids;
    if (!takeIds(&ids, i18nd(domain, "item identifier"))) {
        return 2;
    }
    const QStringList add = takeOptions(QStringLiteral("--add"));
    const QStringList remove = takeOptions(QStringLiteral("--remove"));
    if (!m_args.isEmpty()) {
        return usageError(i18nd(domain, "Unexpected argument \"%1\".", m_args.first()));
    }
    Item::List items;
    if (!fetchItems(ids, &items)) {
        return 1;
    }
    if (add.isEmpty() && remove.isEmpty()) {
        QJsonArray array;
        QString text;
        for (const Item &item : std::as_const(items)) {
            array.append(QJsonObject{{QStringLiteral("id"), item.id()}, {QStringLiteral("flags"), toJsonArray(sortedFlags(item.flags()))}});
            text += QString::number(item.id()) + QLatin1Char(' ') + sortedFlags(item.flags()).join(QLatin1Char(',')) + QLatin1Char('\n');
        }
        print(QJsonObject{{QStringLiteral("items"), array}}, text);
        return 0;
    }
    // Additions come before removals, so a flag named in both lists ends up cleared. The loop
    // needs a non-const reference, since it changes the items that the job then receives.
    for (Item &item : items) {
        for (const QString &flag : add) {
            item.setFlag(flag.toUtf8());
        }
        for (const QString &flag : remove) {
            item.clearFlag(flag.toUtf8());
        }
    }
    auto *job = new ItemModifyJob(items);
    // Only flags have changed here, so the job is told to leave the payload out of the
    // modification.
    job->setIgnorePayload(true);
    return runJob(job);
}

int StrovaCtl::moveCommand()
{
    QList<qint64> ids;
    if (!takeIds(&ids, i18nd(domain, "item identifier"))) {
        return 2;
    }
    bool ok = false;
    // A value that is not a number leaves ok false. Together with the check for leftover words
    // this refuses the command before anything is fetched or moved.
    const qint64 to = takeOption(QStringLiteral("--to")).toLongLong(&ok);
    if (!ok || !m_args.isEmpty()) {
        return usageError(i18nd(domain, "move takes item identifiers and --to <collection>."));
    }
    Item::List items;
    Collection destination;
    // Both sides are looked up before the job is created, so an unknown item or destination is
    // named in the message and no item is moved. If the items fail, the collection is not fetched,
    // and only one error is printed.
    if (!fetchItems(ids, &items) || !fetchCollection(to, &destination)) {
        return 1;
    }
    return runJob(new ItemMoveJob(items, destination));
}

int StrovaCtl::deleteCommand()
{
    QList<qint64> ids;
    if (!takeIds(&ids, i18nd(domain, "item identifier"))) {
        return 2;
    }
    // takeIds() stops at a word with "--", so "delete 7 --x" arrives here with "--x" left over and
    // is refused before anything is deleted.
    if (!m_args.isEmpty()) {
        return usageError(i18nd(domain, "Unexpected argument \"%1\".", m_args.first()));
    }
    Item::List items;
    if (!fetchItems(ids, &items)) {
        return 1;
    }
    return runJob(new ItemDeleteJob(items));
}

namespace
{
QString guessMimeType(const QByteArray &data)
{
    if (data.contains("BEGIN:VCALENDAR")) {
        return data.contains("BEGIN:VTODO") ? QStringLiteral("application/x-vnd.strova.calendar.todo")
                                            : QStringLiteral("application/x-vnd.strova.calendar.event");
    }
    if (data.contains("BEGIN:VCARD")) {
        return QStringLiteral("text/directory");
    }
    return QStringLiteral("message/rfc822");
}
} // namespace

int StrovaCtl::addCommand()
{
    // The three options go first, so that the identifier and the file are the only words left,
    // wherever the options stood on the line.
    const QString mime = takeOption(QStringLiteral("--mime"));
    const QStringList flags = takeOptions(QStringLiteral("--flag"));
    const QString remoteId = takeOption(QStringLiteral("--remote-id"));
    qint64 id = 0;
    if (!takeId(&id, i18nd(domain, "collection identifier"))) {
        return 2;
    }
    if (m_args.size() != 1) {
        return usageError(i18nd(domain, "add takes a collection identifier and one file."));
    }
    // The file is read before the collection is fetched and the item created, so an unreadable
    // file changes nothing in the store.
    QFile file(m_args.first());
    if (!file.open(QIODevice::ReadOnly)) {
        return fail(i18nd(domain, "Cannot read %1: %2", file.fileName(), file.errorString()));
    }
    const QByteArray data = file.readAll();
    Collection collection;
    if (!fetchCollection(id, &collection)) {
        return 1;
    }
    Item item(mime.isEmpty() ? guessMimeType(data) : mime);
    item.setRemoteId(remoteId);
    item.setPayloadFromData(data);
    for (const QString &flag : flags) {
        item.setFlag(flag.toUtf8());
    }
    auto *job = new ItemCreateJob(item, collection);
    // The created item, with the id given by the store, is read from the job after it has
    // finished. Auto-deletion is therefore off, and the job is deleted by hand on success and
    // failure alike.
    job->setAutoDelete(false);
    const int rc = runJob(job);
    if (rc == 0) {
        print(itemJson(job->item()), QString::number(job->item().id()));
    }
    delete job;
    return rc;
}

// Each subcommand starts with a collection identifier, so it is read and fetched once up front. As
// a result an unknown subcommand is reported only after a valid collection has been found.
int StrovaCtl::collectionCommand()
{
    if (m_args.isEmpty()) {
        return usageError(i18nd(domain, "The collection command is missing."));
    }
    const QString sub = m_args.takeFirst();
    const QStringList mimeTypes = takeOptions(QStringLiteral("--mime"));
    Collection collection;
    if (const int rc = takeCollection(&collection)) {
        return rc;
    }
    if (sub == QLatin1String("create")) {
        if (m_args.size() != 1) {
            return usageError(i18nd(domain, "collection create takes a parent collection and one name."));
        }
        Collection created;
        created.setName(m_args.first());
        created.setParentCollection(collection);
        // Without --mime the new collection accepts the same types as its parent. The rights are
        // copied from the parent in either case.
        created.setContentMimeTypes(mimeTypes.isEmpty() ? collection.contentMimeTypes() : mimeTypes);
        created.setRights(collection.rights());
        auto *job = new CollectionCreateJob(created);
        // Kept alive for the same reason as in addCommand(): the new collection and its id are
        // read from the finished job.
        job->setAutoDelete(false);
        const int rc = runJob(job);
        if (rc == 0) {
            print(collectionJson(job->collection()), QString::number(job->collection().id()));
        }
        delete job;
        return rc;
    }
    if (sub == QLatin1String("rename")) {
        // A name made only of spaces is refused, but the check works on a trimmed copy: " Work "
        // is accepted and stored with its spaces.
        if (m_args.size() != 1 || m_args.first().trimmed().isEmpty()) {
            return usageError(i18nd(domain, "collection rename takes a collection and one non-empty name."));
        }
        collection.setName(m_args.first());
        // The listing prints displayName(), so an existing display attribute gets the new name
        // too; otherwise the two names could differ after a rename. A collection without the
        // attribute does not get one.
        if (auto *display = collection.attribute<EntityDisplayAttribute>()) {
            display->setDisplayName(m_args.first());
        }
        return runJob(new CollectionModifyJob(collection));
    }
    if (sub == QLatin1String("move")) {
        qint64 to = 0;
        // The collection to move has already been taken, so the next word is the new parent:
        // "collection move 8 3" puts 8 under 3.
        if (!takeId(&to, i18nd(domain, "destination collection identifier"))) {
            return 2;
        }
        Collection destination;
        if (!fetchCollection(to, &destination)) {
            return 1;
        }
        return runJob(new CollectionMoveJob(collection, destination));
    }
    if (sub == QLatin1String("delete")) {
        return runJob(new CollectionDeleteJob(collection));
    }
    return usageError(i18nd(domain, "Unknown collection command \"%1\".", sub));
}

// Sending ---------------------------------------------------------------------------------

int StrovaCtl::sendCommand()
{
    bool ok = false;
    const qint64 collectionId = takeOption(QStringLiteral("--collection")).toLongLong(&ok);
    const int timeout = takeOption(QStringLiteral("--timeout"), QString::number(defaultWaitSeconds)).toInt();
    if (!ok || m_args.size() != 2) {
        return usageError(i18nd(domain, "send takes a transport agent, a file and --collection <collection>."));
    }
    const QString identifier = m_args.at(0);
    // Checked before anything is stored, so that no queued item is created for an agent that is
    // not there to send it.
    if (!AgentManager::self()->isRunning(identifier)) {
        return fail(i18nd(domain, "The agent %1 is not running; start it with \"strovactl agent start %1\".", identifier));
    }
    QFile file(m_args.at(1));
    if (!file.open(QIODevice::ReadOnly)) {
        return fail(i18nd(domain, "Cannot read %1: %2", file.fileName(), file.errorString()));
    }
    Collection collection;
    if (!fetchCollection(collectionId, &collection)) {
        return 1;
    }
    Item item(QStringLiteral("message/rfc822"));
    item.setPayloadFromData(file.readAll());
    // The flag is set before the item is created, so the item is marked from its first appearance
    // in the store.
    item.setFlag("$QUEUED");
    auto *create = new ItemCreateJob(item, collection);
    create->setAutoDelete(false);
    if (!create->exec()) {
        // The text is copied out before the job that holds it is deleted; auto-deletion is off, so
        // each path has to delete the job itself.
        const QString text = create->errorText();
        delete create;
        return fail(text);
    }
    // The waiter and the D-Bus call both need the id that the store assigned, so it is saved
    // before the job goes. Failures from here on do not remove the item from the collection.
    const qint64 itemId = create->item().id();
    delete create;

    // Must subscribe before sendItem is called, since a fast agent could report before the call
    // returns. The item id lets the waiter ignore reports about other items.
    ItemSentWaiter waiter(identifier, itemId);
    const QDBusMessage reply = callAgent(identifier, QStringLiteral("sendItem"), {qlonglong(itemId)});
    if (reply.type() == QDBusMessage::ErrorMessage) {
        return fail(i18nd(domain, "The agent %1 did not take the item %2: %3", identifier, QString::number(itemId), reply.errorMessage()));
    }
    // Seconds become milliseconds here: the default of 120 gives 120000. False means that no
    // report came in time, which says nothing about whether the message went out; a reported
    // failure is handled separately below.
    if (!waiter.wait(timeout * 1000)) {
        return fail(i18nd(domain, "The agent %1 did not report on the item %2 within %3 seconds.", identifier, QString::number(itemId),
                          QString::number(timeout)));
    }
    if (!waiter.success()) {
        return fail(i18nd(domain, "The agent %1 could not send the item %2: %3", identifier, QString::number(itemId), waiter.message()));
    }
    print(QJsonObject{{QStringLiteral("item"), itemId}, {QStringLiteral("sent"), true}, {QStringLiteral("message"), waiter.message()}},
          i18nd(domain, "Sent item %1.", QString::number(itemId)));
    return 0;
}

// Settings page ---------------------------------------------------------------------------

int StrovaCtl::configureAgent(const QString &identifier, bool accept)
{
    const AgentInstance instance = AgentManager::self()->instance(identifier);
    // The cast gives null when main() created a plain QCoreApplication. This has to be tested
    // before the first widget, because Qt aborts the process when a QWidget is built without a
    // QApplication.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        return fail(i18nd(domain, "The settings page needs a graphical session."));
    }
    QDialog dialog;
    dialog.setWindowTitle(i18nd(domain, "Settings of %1", instance.name));
    auto *layout = new QVBoxLayout(&dialog);
    // The page gets a container with a layout of its own, so it stays above the buttons. The
    // widgets created here are children of the dialog on the stack, which deletes them when the
    // method returns.
    auto *pageParent = new QWidget(&dialog);
    pageParent->setLayout(new QVBoxLayout);
    layout->addWidget(pageParent);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);

    AgentConfigurationHost host;
    QString errorText;
    AgentConfigurationBase *page = host.createPage(identifier, instance.type, pageParent, &errorText);
    if (!page) {
        return fail(errorText);
    }
    // Connected before load(), so that a page which reports incomplete settings while loading can
    // already disable the OK button.
    QObject::connect(page, &AgentConfigurationBase::enableOkButton, buttons->button(QDialogButtonBox::Ok), &QWidget::setEnabled);
    page->load();
    // With --accept the condition stops at its first half and dialog.exec() is never called.
    // Cancelling is a normal end: it returns 0, saves nothing and prints nothing.
    if (!accept && dialog.exec() != QDialog::Accepted) {
        return 0;
    }
    if (!page->save()) {
        return fail(i18nd(domain, "Cannot save the settings of %1 to %2.", identifier, page->config()->filePath()));
    }
    print(QJsonObject{{QStringLiteral("identifier"), identifier}, {QStringLiteral("saved"), true}},
          i18nd(domain, "Saved the settings of %1.", identifier));
    return 0;
}
