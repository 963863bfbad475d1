#pragma once

#include "collection.h"
#include "configstore.h"
#include "item.h"
#include "strova_agent_export.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <memory>

namespace Strova
{

class AgentBasePrivate;
class ChangeRecorder;

/**
 * The base of every agent process.
 *
 * The agent is started with "--identifier <id>" and owns the bus name
 * "org.freedesktop.Strova.Resource.<id>" on the session bus. Its object "/"
 * exports the adaptors created with the agent as parent; the object
 * "/control" (interface "org.freedesktop.Strova.Agent") carries the status,
 * percent, warning and error reports, online state, configuration reload and
 * renaming. Its settings live in the instance file "<id>rc" in the
 * configuration folder, the process's main configuration (config()).
 *
 * Local changes to the agent's data are delivered one at a time to the
 * registered observer; each is answered with a commit (ResourceBase),
 * changeProcessed(), or, by a resource, cancelTask().
 */
class STROVA_AGENT_EXPORT AgentBase : public QObject
{
    Q_OBJECT
public:
    enum Status { Idle = 0, Running = 1, Broken = 2, NotConfigured = 3 };
    Q_ENUM(Status)

    /** Receives local changes; the defaults finish the change with changeProcessed(). */
    class STROVA_AGENT_EXPORT Observer
    {
    public:
        virtual ~Observer();
        virtual void itemAdded(const Strova::Item &item, const Strova::Collection &collection);
        virtual void itemChanged(const Strova::Item &item, const QSet<QByteArray> &partIdentifiers);
        virtual void itemRemoved(const Strova::Item &item);
        virtual void collectionAdded(const Strova::Collection &collection, const Strova::Collection &parent);
        virtual void collectionChanged(const Strova::Collection &collection);
        virtual void collectionRemoved(const Strova::Collection &collection);
    };

    /** Adds moves and the changed attributes of a collection. */
    class STROVA_AGENT_EXPORT ObserverV2 : public Observer
    {
    public:
        using Observer::collectionChanged;
        virtual void itemMoved(const Strova::Item &item, const Strova::Collection &source, const Strova::Collection &destination);
        virtual void collectionMoved(const Strova::Collection &collection, const Strova::Collection &source,
                                     const Strova::Collection &destination);
        /** The default calls collectionChanged(collection). */
        virtual void collectionChanged(const Strova::Collection &collection, const QSet<QByteArray> &changedAttributes);
    };

    /** Adds changes of several items at once: flags, moves and removals. */
    class STROVA_AGENT_EXPORT ObserverV3 : public ObserverV2
    {
    public:
        virtual void itemsFlagsChanged(const Strova::Item::List &items, const QSet<QByteArray> &addedFlags,
                                       const QSet<QByteArray> &removedFlags);
        virtual void itemsMoved(const Strova::Item::List &items, const Strova::Collection &source,
                                const Strova::Collection &destination);
        virtual void itemsRemoved(const Strova::Item::List &items);
    };

    ~AgentBase() override;

    /** The instance identifier. */
    QString identifier() const;
    /** The instance's display name (kept in the store). */
    QString agentName() const;
    void setAgentName(const QString &name);

    /** The agent's instance configuration file (the main configuration of the process). */
    ConfigStore::Ptr config() const;
    static QString configFileName(const QString &identifier);

    bool isOnline() const;
    void setOnline(bool online);
    void setNeedsNetwork(bool needsNetwork);
    bool needsNetwork() const;

    int currentStatus() const;
    QString currentStatusMessage() const;
    int progress() const;

    ChangeRecorder *changeRecorder() const;
    void registerObserver(Observer *observer);
    /** The current change needs nothing more: it is removed and the next one comes. */
    void changeProcessed();

    /** The one agent of this process, or null. */
    static AgentBase *instance();

    /**
     * Runs an agent: builds the application, reads "--identifier" from the
     * command line, constructs T with it, registers it as its own observer
     * when it is one and runs the event loop. Returns the exit code.
     */
    template<typename T>
    static int init(int &argc, char **argv)
    {
        const QString id = parseArguments(argc, argv);
        if (id.isEmpty()) {
            return 1;
        }
        T *agent = new T(id);
        return runAgent(agent);
    }

Q_SIGNALS:
    /** Report the agent's state; published on the bus and shown by strovactl. */
    void status(int code, const QString &message = QString());
    void percent(int value);
    void warning(const QString &message);
    void error(const QString &message);
    void onlineChanged(bool online);
    /** The configuration file was changed by a settings page: re-read it. */
    void reloadConfiguration();
    void agentNameChanged(const QString &name);

public Q_SLOTS:
    /** Stops the agent (called over the bus). */
    virtual void quit();

protected:
    explicit AgentBase(const QString &identifier);

    /** Called with the new state after setOnline(); the default does nothing. */
    virtual void doSetOnline(bool online);
    /** Called before the process ends. */
    virtual void aboutToQuit();

    /** Offers the next queued change to the observer when the agent is ready for one; resources schedule it. */
    virtual void replayNextChange();
    /** A change was answered (processed or committed). */
    virtual void changeAnswered();
    /** @internal the change being replayed, or -1. */
    qint64 currentChangeId() const;
    /** @internal delivers one change to the observer; false when none is due. */
    bool deliverNextChange();
    /** @internal the agent could not handle the current change: it is offered again later. */
    void postponeCurrentChange(const QString &message);
    /** @internal the current change was answered (it left the queue). */
    void clearCurrentChange();

    static QString parseArguments(int &argc, char **argv);
    static int runAgent(AgentBase *agent);

private:
    friend class AgentControlObject;
    friend class ResourceBase;
    std::unique_ptr<AgentBasePrivate> d;
};

} // namespace Strova
