/*
 * Implements the life of an agent process: start-up, its presence on the session bus, and the
 * replay of queued local changes to an observer. One change is out at a time, and its id in the
 * private data blocks further delivery until it is answered or postponed. An answer schedules the
 * next delivery through the event loop, while a postponement starts a back-off timer. Status,
 * progress, warnings and errors are reported by emitting the agent's own signals, which the
 * constructor connects to handlers that record or log them and pass them on to the control object.
 * That object in turn forwards calls from the bus to the agent.
 */
#include "agentbase.h"

#include "agentcontrolobject_p.h"
#include "agentinstancerecords.h"
#include "agentlogging.h"
#include "changerecorder.h"
#include "i18n.h"
#include "session.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDBusConnection>
#include <QDateTime>
#include <QRegularExpression>
#include <QTimer>

namespace Strova
{

namespace
{
const char domain[] = "strova_agent";
// Set by the constructor and cleared by the destructor. The observer defaults reach the agent
// through it, since an Observer holds no pointer to one.
AgentBase *s_instance = nullptr;

// The first retry delay in milliseconds. A value that is unset, not a number, zero or negative
// gives 5000, so the back-off never works with a delay of nothing.
qint64 retryBaseMs()
{
    bool ok = false;
    const qint64 value = qEnvironmentVariableIntValue("STROVA_REPLAY_RETRY_MS", &ok);
    return ok && value > 0 ? value : 5000;
}
} // namespace

// The state behind AgentBase. A currentChange of -1 means that no change is out; from 0 upwards it
// is the id of the one awaiting its answer. The recorder and the control object are QObject
// children of the agent and are deleted with it, whereas the observer is only borrowed and must
// outlive its use here.
class AgentBasePrivate
{
public:
    QString identifier;
    QString name;
    bool online = true;
    bool needsNetwork = false;
    int status = AgentBase::Idle;
    QString statusMessage;
    int progress = 0;
    ChangeRecorder *recorder = nullptr;
    AgentBase::Observer *observer = nullptr;
    AgentControlObject *control = nullptr;
    qint64 currentChange = -1;
    // How often the current change had been attempted when it was read from the queue; it sets the
    // length of the next back-off.
    int currentAttempts = 0;
    QTimer retryTimer;
    // True while a delivery is already waiting in the event loop, so several answers in one turn
    // lead to a single attempt.
    bool replayQueued = false;
};

// Observer defaults ------------------------------------------------------------

AgentBase::Observer::~Observer() = default;

// The shared answer of the observer defaults. Without it, an observer that ignores some kind of
// change would leave that change unanswered and hold up all that follow.
static void processed()
{
    if (s_instance) {
        s_instance->changeProcessed();
    }
}

void AgentBase::Observer::itemAdded(const Item &, const Collection &)
{
    processed();
}

void AgentBase::Observer::itemChanged(const Item &, const QSet<QByteArray> &)
{
    processed();
}

void AgentBase::Observer::itemRemoved(const Item &)
{
    processed();
}

void AgentBase::Observer::collectionAdded(const Collection &, const Collection &)
{
    processed();
}

void AgentBase::Observer::collectionChanged(const Collection &)
{
    processed();
}

void AgentBase::Observer::collectionRemoved(const Collection &)
{
    processed();
}

void AgentBase::ObserverV2::itemMoved(const Item &, const Collection &, const Collection &)
{
    processed();
}

void AgentBase::ObserverV2::collectionMoved(const Collection &, const Collection &, const Collection &)
{
    processed();
}

void AgentBase::ObserverV2::collectionChanged(const Collection &collection, const QSet<QByteArray> &)
{
    // Goes through the virtual one-argument overload, so an observer that overrides just that one
    // still hears of the change and has to answer it.
    collectionChanged(collection);
}

void AgentBase::ObserverV3::itemsFlagsChanged(const Item::List &items, const QSet<QByteArray> &, const QSet<QByteArray> &)
{
    // A single item is handed to the older per-item method, which then owes the answer. Any other
    // count is finished right here, without a call for each item.
    if (items.size() == 1) {
        itemChanged(items.first(), {"FLAGS"});
    } else {
        processed();
    }
}

void AgentBase::ObserverV3::itemsMoved(const Item::List &items, const Collection &source, const Collection &destination)
{
    if (items.size() == 1) {
        itemMoved(items.first(), source, destination);
    } else {
        processed();
    }
}

void AgentBase::ObserverV3::itemsRemoved(const Item::List &items)
{
    if (items.size() == 1) {
        itemRemoved(items.first());
    } else {
        processed();
    }
}

// AgentBase ------------------------------------------------------------------

AgentBase::AgentBase(const QString &identifier)
    : QObject(nullptr)
    , d(std::make_unique<AgentBasePrivate>())
{
    // Done first, so that instance() and the observer defaults work from here on.
    s_instance = this;
    d->identifier = identifier;
    setObjectName(identifier);
    ConfigStore::setMainConfigName(configFileName(identifier));
    // Everything this process stores, it stores as this agent.
    Session::defaultSession()->setResource(identifier);

    const AgentInstanceRecord record = AgentInstanceRecords::find(Session::defaultSession(), identifier);
    // Falls back to the identifier when there is no record or its name is empty, so the agent has
    // a name to show.
    d->name = record.isValid() && !record.name.isEmpty() ? record.name : identifier;

    d->recorder = new ChangeRecorder(identifier, this);
    connect(d->recorder, &ChangeRecorder::changesAdded, this, [this] {
        // While a change is out or a back-off is running, new arrivals are left in the queue: the
        // answer or the timer leads to the next look at it.
        if (d->currentChange < 0 && !d->retryTimer.isActive()) {
            replayNextChange();
        }
    });
    d->retryTimer.setSingleShot(true);
    connect(&d->retryTimer, &QTimer::timeout, this, [this] {
        replayNextChange();
    });

    // Emitting the signal is what stores the state. currentStatus() and currentStatusMessage()
    // return what was last emitted, and the values are recorded before the bus hears of them.
    // These handlers use d->control, so none of the four signals may be emitted before it is
    // created below.
    connect(this, &AgentBase::status, this, [this](int code, const QString &message) {
        d->status = code;
        d->statusMessage = message;
        Q_EMIT d->control->statusChanged(code, message);
    });
    connect(this, &AgentBase::percent, this, [this](int value) {
        d->progress = value;
        Q_EMIT d->control->percentChanged(value);
    });
    connect(this, &AgentBase::warning, this, [this](const QString &message) {
        qCWarning(STROVA_AGENT_LOG) << d->identifier << "warning:" << message;
        Q_EMIT d->control->warning(message);
    });
    connect(this, &AgentBase::error, this, [this](const QString &message) {
        qCWarning(STROVA_AGENT_LOG) << d->identifier << "error:" << message;
        Q_EMIT d->control->error(message);
    });

    d->control = new AgentControlObject(this);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        qCCritical(STROVA_AGENT_LOG) << "agent" << identifier << "cannot reach the session bus:" << bus.lastError().message();
        // exit() has no effect before the event loop runs, and this constructor runs before
        // exec(). The zero timer fires once the loop has started and makes runAgent() return 1.
        QTimer::singleShot(0, qApp, [] {
            QCoreApplication::exit(1);
        });
        return;
    }
    // Both objects are registered before the service name is requested, so a client that waits for
    // the name finds them in place.
    bus.registerObject(QStringLiteral("/"), this, QDBusConnection::ExportAdaptors);
    bus.registerObject(QStringLiteral("/control"), d->control,
                       QDBusConnection::ExportScriptableSlots | QDBusConnection::ExportScriptableSignals);
    const QString service = QStringLiteral("org.freedesktop.Strova.Resource.") + identifier;
    // The bus gives a name to one owner, so a second process with the same identifier fails here
    // and ends with code 1.
    if (!bus.registerService(service)) {
        qCCritical(STROVA_AGENT_LOG) << "cannot own the bus name" << service << "(is another instance running?):"
                                     << bus.lastError().message();
        QTimer::singleShot(0, qApp, [] {
            QCoreApplication::exit(1);
        });
        return;
    }
    // Changes queued while the agent was not running.
    QTimer::singleShot(0, this, [this] {
        // Runs from the event loop, when the derived constructor has finished and runAgent() has
        // registered the observer. Called directly in this constructor, the virtual call would
        // reach the base version, and with no observer set the change would be dropped as
        // processed.
        replayNextChange();
    });
}

AgentBase::~AgentBase()
{
    if (s_instance == this) {
        s_instance = nullptr;
    }
}

AgentBase *AgentBase::instance()
{
    return s_instance;
}

QString AgentBase::identifier() const
{
    return d->identifier;
}

QString AgentBase::agentName() const
{
    return d->name;
}

void AgentBase::setAgentName(const QString &name)
{
    // An empty or unchanged name stops here, so a listener that sets the same name again in
    // response does not start a loop.
    if (name.isEmpty() || name == d->name) {
        return;
    }
    d->name = name;
    QString error;
    if (!AgentInstanceRecords::rename(Session::defaultSession(), d->identifier, name, &error)) {
        qCWarning(STROVA_AGENT_LOG) << "could not store the new agent name:" << error;
    }
    // Emitted even when the store refused the new name; the running agent uses it either way.
    Q_EMIT agentNameChanged(name);
}

ConfigStore::Ptr AgentBase::config() const
{
    return ConfigStore::open(configFileName(d->identifier));
}

QString AgentBase::configFileName(const QString &identifier)
{
    return identifier + QStringLiteral("rc");
}

bool AgentBase::isOnline() const
{
    return d->online;
}

void AgentBase::setOnline(bool online)
{
    if (online == d->online) {
        return;
    }
    // Stored before doSetOnline(), because replayNextChange() checks this flag and would otherwise
    // still see the agent as offline.
    d->online = online;
    doSetOnline(online);
    Q_EMIT onlineChanged(online);
    Q_EMIT d->control->onlineChanged(online);
}

void AgentBase::doSetOnline(bool online)
{
    // Going offline needs no step here: replayNextChange() refuses to deliver while offline, and a
    // change already out may still be answered.
    if (online) {
        replayNextChange();
    }
}

void AgentBase::setNeedsNetwork(bool needsNetwork)
{
    d->needsNetwork = needsNetwork;
}

bool AgentBase::needsNetwork() const
{
    return d->needsNetwork;
}

int AgentBase::currentStatus() const
{
    return d->status;
}

QString AgentBase::currentStatusMessage() const
{
    return d->statusMessage;
}

int AgentBase::progress() const
{
    return d->progress;
}

ChangeRecorder *AgentBase::changeRecorder() const
{
    return d->recorder;
}

void AgentBase::registerObserver(Observer *observer)
{
    d->observer = observer;
}

void AgentBase::quit()
{
    // The hook runs while the event loop and the agent are still alive; runAgent() deletes the
    // agent after the loop has returned.
    aboutToQuit();
    QCoreApplication::quit();
}

void AgentBase::aboutToQuit()
{
}

qint64 AgentBase::currentChangeId() const
{
    return d->currentChange;
}

// The gate in front of delivery, called after answers, by the timer, on new changes and on going
// online. Extra calls do no harm, as it returns when a change is out or the agent is offline.
void AgentBase::replayNextChange()
{
    if (d->currentChange >= 0 || !d->online) {
        return;
    }
    deliverNextChange();
}

void AgentBase::changeAnswered()
{
    // The next change comes on the next event-loop turn, never inside the answer.
    if (d->replayQueued) {
        return;
    }
    // Observers may answer from within their callback, that is, inside deliverNextChange().
    // Delivering from there would nest one level deeper for each queued change, so the next one
    // waits for the event loop.
    d->replayQueued = true;
    QTimer::singleShot(0, this, [this] {
        d->replayQueued = false;
        replayNextChange();
    });
}

void AgentBase::changeProcessed()
{
    if (d->currentChange < 0) {
        qCWarning(STROVA_AGENT_LOG) << "changeProcessed() without a change being replayed";
        return;
    }
    QString error;
    if (!d->recorder->queue()->remove(d->currentChange, &error)) {
        qCWarning(STROVA_AGENT_LOG) << "could not finish change" << d->currentChange << ":" << error;
    }
    // Cleared even if the removal failed; otherwise the replay would stand still for good.
    d->currentChange = -1;
    changeAnswered();
}

// Keeps the change in the queue with its message and delay, and starts the timer in place of
// changeAnswered(), so nothing is offered again at once.
void AgentBase::postponeCurrentChange(const QString &message)
{
    if (d->currentChange < 0) {
        return;
    }
    // Back-off: 1, 2, 4 ... times the base delay, at most ten minutes.
    const int shift = qMin(d->currentAttempts, 16);
    // With the base of 5000 ms, attempts 0, 1 and 2 give 5, 10 and 20 seconds. Attempt 6 gives 320
    // seconds, and attempt 7 would give 640 but is held at 600. The limit of 16 on the shift keeps
    // the 64-bit value from overflowing before the cap applies.
    const qint64 delay = qMin<qint64>(retryBaseMs() << shift, 10 * 60 * 1000);
    QString error;
    if (!d->recorder->queue()->postpone(d->currentChange, message, delay, &error)) {
        qCWarning(STROVA_AGENT_LOG) << "could not keep change" << d->currentChange << "for later:" << error;
    }
    qCInfo(STROVA_AGENT_LOG) << "change" << d->currentChange << "cancelled:" << message << "- offered again in" << delay << "ms";
    d->currentChange = -1;
    d->retryTimer.start(int(delay));
}

// Forgets the id and nothing more: it neither touches the queue nor schedules the next delivery,
// so the caller has to see to both.
void AgentBase::clearCurrentChange()
{
    d->currentChange = -1;
}

// Takes the head of the queue, waits if it is not due yet, and otherwise passes it to the richest
// observer interface available. True means that a change was handed out or finished on the spot.
bool AgentBase::deliverNextChange()
{
    if (d->currentChange >= 0) {
        return false;
    }
    QString error;
    const Change change = d->recorder->queue()->head(&error);
    if (!change.isValid()) {
        // An invalid change without error text is simply an empty queue; with text it is a read
        // failure and is reported.
        if (!error.isEmpty()) {
            qCWarning(STROVA_AGENT_LOG) << "cannot read the change queue:" << error;
            Q_EMIT this->error(error);
        }
        return false;
    }
    if (change.notBefore.isValid()) {
        const qint64 wait = QDateTime::currentDateTimeUtc().msecsTo(change.notBefore);
        if (wait > 0) {
            // The wait is cut to ten minutes and the queue is then read afresh. A change due in 25
            // minutes wakes the agent after 10, 20 and 25 minutes. This also rebuilds the back-off
            // after a restart, when the timer is gone but the stored time is not.
            d->retryTimer.start(int(qMin<qint64>(wait, 10 * 60 * 1000)));
            return false;
        }
    }
    // Set before the observer is called, because it may answer at once and changeProcessed()
    // rejects an answer when no change is marked as out.
    d->currentChange = change.id;
    d->currentAttempts = change.attempts;
    Observer *observer = d->observer;
    if (!observer) {
        // With nobody to handle it, the change is removed so that the queue does not grow without
        // end.
        changeProcessed();
        return true;
    }
    // Either cast gives null for an observer of an older interface. ObserverV3 derives from
    // ObserverV2, so the cases below test v3 first. Where an older interface has no fitting call,
    // the change is finished here, since no one else would answer it.
    auto *v2 = dynamic_cast<ObserverV2 *>(observer);
    auto *v3 = dynamic_cast<ObserverV3 *>(observer);
    const Item first = change.items.isEmpty() ? Item() : change.items.first();
    switch (change.kind) {
    case Change::ItemAdded:
        observer->itemAdded(first, change.collection);
        break;
    case Change::ItemChanged:
        observer->itemChanged(first, change.parts);
        break;
    case Change::ItemsFlagsChanged:
        if (v3) {
            v3->itemsFlagsChanged(change.items, change.addedFlags, change.removedFlags);
        } else if (change.items.size() == 1) {
            observer->itemChanged(first, {"FLAGS"});
        } else {
            changeProcessed();
        }
        break;
    case Change::ItemsMoved:
        if (v3) {
            v3->itemsMoved(change.items, change.source, change.destination);
        } else if (v2 && change.items.size() == 1) {
            v2->itemMoved(first, change.source, change.destination);
        } else {
            changeProcessed();
        }
        break;
    case Change::ItemsRemoved:
        if (v3) {
            v3->itemsRemoved(change.items);
        } else if (change.items.size() == 1) {
            observer->itemRemoved(first);
        } else {
            changeProcessed();
        }
        break;
    case Change::CollectionAdded:
        // For an added collection, the source field carries the parent.
        observer->collectionAdded(change.collection, change.source);
        break;
    case Change::CollectionChanged:
        if (v2) {
            v2->collectionChanged(change.collection, change.parts);
        } else {
            observer->collectionChanged(change.collection);
        }
        break;
    case Change::CollectionMoved:
        if (v2) {
            v2->collectionMoved(change.collection, change.source, change.destination);
        } else {
            changeProcessed();
        }
        break;
    case Change::CollectionRemoved:
        observer->collectionRemoved(change.collection);
        break;
    case Change::Invalid:
        changeProcessed();
        break;
    }
    return true;
}

QString AgentBase::parseArguments(int &argc, char **argv)
{
    // Created on the heap because it must live on after this function; runAgent() deletes it.
    // QApplication keeps a reference to argc, which is why it is passed by reference all the way
    // from init().
    auto *app = new QApplication(argc, argv);
    // Closing a dialog the agent has shown must not end the process.
    app->setQuitOnLastWindowClosed(false);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Strova agent"));
    parser.addHelpOption();
    const QCommandLineOption identifierOption(QStringLiteral("identifier"), QStringLiteral("The agent instance identifier."),
                                              QStringLiteral("id"));
    parser.addOption(identifierOption);
    // Handles --help and unknown options by itself and ends the process in those cases.
    parser.process(*app);
    const QString id = parser.value(identifierOption);
    if (id.isEmpty()) {
        qCCritical(STROVA_AGENT_LOG).noquote() << i18nd(domain, "Start the agent with --identifier <instance identifier>.");
        delete app;
        return QString();
    }
    // The identifier becomes the last element of the bus name, and such an element may not begin
    // with a digit. So mail_1 passes, while 1mail and mail.1 are refused.
    static const QRegularExpression valid(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    if (!valid.match(id).hasMatch()) {
        qCCritical(STROVA_AGENT_LOG).noquote() << i18nd(domain, "The agent identifier \"%1\" may hold only letters, digits and underscores.", id);
        delete app;
        return QString();
    }
    app->setApplicationName(id);
    return id;
}

int AgentBase::runAgent(AgentBase *agent)
{
    if (!agent->d->observer) {
        // The agent class may inherit Observer beside AgentBase, so this is a cast across the
        // hierarchy. It works only on the fully constructed object, and an observer that the agent
        // registered itself takes precedence.
        if (auto *observer = dynamic_cast<Observer *>(agent)) {
            agent->registerObserver(observer);
        }
    }
    const int code = QCoreApplication::exec();
    // The agent goes first, while the application its timers and bus objects rely on still exists.
    delete agent;
    delete QCoreApplication::instance();
    return code;
}

// AgentControlObject -------------------------------------------------------------

AgentControlObject::AgentControlObject(AgentBase *agent)
    : QObject(agent)
    , m_agent(agent)
{
}

int AgentControlObject::status() const
{
    return m_agent->currentStatus();
}

QString AgentControlObject::statusMessage() const
{
    return m_agent->currentStatusMessage();
}

int AgentControlObject::progress() const
{
    return m_agent->progress();
}

bool AgentControlObject::isOnline() const
{
    return m_agent->isOnline();
}

void AgentControlObject::setOnline(bool online)
{
    m_agent->setOnline(online);
}

QString AgentControlObject::identifier() const
{
    return m_agent->identifier();
}

QString AgentControlObject::agentName() const
{
    return m_agent->agentName();
}

void AgentControlObject::setAgentName(const QString &name)
{
    m_agent->setAgentName(name);
}

void AgentControlObject::reconfigure()
{
    // Re-read before the signal, so that slots connected to reloadConfiguration() find the new
    // values.
    m_agent->config()->reparseConfiguration();
    Q_EMIT m_agent->reloadConfiguration();
}

void AgentControlObject::quit()
{
    // Deferred so that the bus call can return to its caller before the process begins to shut
    // down. The call is virtual, so an agent's own quit() is the one that runs.
    QTimer::singleShot(0, m_agent, &AgentBase::quit);
}

int AgentControlObject::pendingChanges() const
{
    return m_agent->changeRecorder()->pendingCount();
}

} // namespace Strova
