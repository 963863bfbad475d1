#pragma once

#include "agentbase.h"
#include "collection.h"
#include "item.h"
#include "strova_agent_export.h"

#include <QVariant>

#include <functional>

#include <memory>

namespace Strova
{

class ResourceBasePrivate;

/**
 * The base of agents that fill the store from a source (resources).
 *
 * A scheduler runs one task at a time: replaying a local change,
 * synchronising the collection tree (retrieveCollections()), synchronising
 * one collection's items (retrieveItems(collection)), fetching payloads
 * (retrieveItems(items, parts)), and custom tasks. Each task ends with its
 * answer or with cancelTask(). A task that gets no answer for a long time
 * (STROVA_TASK_TIMEOUT seconds, default 900; any progress report restarts
 * the clock) is abandoned with an error report, so a stuck task cannot
 * block the agent: taskAbandoned() tells the agent to stop that task's work,
 * a store write it had reported and that has not run yet is dropped, and a
 * late result of it never ends another task.
 *
 * Sync state that describes what the store holds (a delta link, say) must
 * only be kept once the store holds it. The reports that write to the store
 * take a callback for that: it runs after the store committed the report's
 * changes and before the task ends, and never when the write failed or the
 * task was abandoned. A store job the callback starts runs before any job of
 * the next task.
 */
class STROVA_AGENT_EXPORT ResourceBase : public AgentBase
{
    Q_OBJECT
public:
    enum SchedulePriority { Prepend, AfterChangeReplay, Append };
    Q_ENUM(SchedulePriority)

    ~ResourceBase() override;

    template<typename T>
    static int init(int &argc, char **argv)
    {
        return AgentBase::init<T>(argc, argv);
    }

    /** The display name of the instance (the agent name). */
    QString name() const;
    void setName(const QString &name);

public Q_SLOTS:
    /** The collection tree, then the items of every collection. */
    void synchronize();
    void synchronizeCollectionTree();
    void synchronizeCollection(const Strova::Collection &collection);
    /** Drops the stored payloads of a collection's items, so they are fetched again. */
    void invalidateCache(const Strova::Collection &collection);

protected Q_SLOTS:
    /** Report with collectionsRetrieved() or collectionsRetrievedIncremental(), or cancelTask(). */
    virtual void retrieveCollections() = 0;
    /** Report with itemsRetrieved(), itemsRetrievedIncremental() and/or itemsRetrievalDone(), or cancelTask(). */
    virtual void retrieveItems(const Strova::Collection &collection) = 0;
    /** Fetch payloads; report with itemsRetrieved(items). Return false when this cannot be done. */
    virtual bool retrieveItems(const Strova::Item::List &items, const QSet<QByteArray> &parts);

protected:
    explicit ResourceBase(const QString &identifier);

    /** Runs once the store has committed a report's changes (see the class description). */
    using CommitHandler = std::function<void()>;

    /** The complete collection tree; the agent's collections that are not in it are removed. */
    void collectionsRetrieved(const Strova::Collection::List &collections, const CommitHandler &committed = {});
    void collectionsRetrievedIncremental(const Strova::Collection::List &changed, const Strova::Collection::List &removed,
                                         const CommitHandler &committed = {});
    /**
     * During a collection task: the complete item list (full sync), and `committed`
     * runs once the store holds it; during a payload task: the items with payloads.
     */
    void itemsRetrieved(const Strova::Item::List &items, const CommitHandler &committed = {});
    void itemsRetrievedIncremental(const Strova::Item::List &changed, const Strova::Item::List &removed,
                                   const CommitHandler &committed = {});
    void itemsRetrievalDone();

    /**
     * The current task got no answer within the time-out and was abandoned
     * (its error is reported already). Stop its work here, so that nothing
     * it started reports to a later task. The default does nothing.
     */
    virtual void taskAbandoned();

    /** Ends the current task as failed; a change being replayed stays queued and is offered again later. */
    void cancelTask(const QString &error = QString());
    /** Ends the current custom task. */
    void taskDone();

    /** The current change was stored on the server; the item (with its new remote identifier) is recorded. */
    void changeCommitted(const Strova::Item &item);
    void changesCommitted(const Strova::Item::List &items);
    void changeCommitted(const Strova::Collection &collection);

    /** Calls method(QVariant) on receiver as a task of its own; the task ends with taskDone(). */
    void scheduleCustomTask(QObject *receiver, const char *method, const QVariant &argument,
                            SchedulePriority priority = Append);

    /** The collection of the running item task. */
    Strova::Collection currentCollection() const;
    /** The items of the running payload task. */
    Strova::Item::List currentItems() const;

    void doSetOnline(bool online) override;
    void replayNextChange() override;
    void changeAnswered() override;

private:
    friend class AgentControlObject;
    friend class ResourceBasePrivate;
    /** @internal a payload request from the bus; answered through the callback. */
    void requestItemDelivery(qint64 id, const QSet<QByteArray> &parts, std::function<void(const QString &error)> done);
    std::unique_ptr<ResourceBasePrivate> d;
};

} // namespace Strova
