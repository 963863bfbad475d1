/*
 * Runs a resource's work as a queue of tasks, one at a time. Requests become Task entries sorted
 * by priority; a zero timer starts the next one, run() hands it to the agent's virtual methods,
 * and the agent answers with collectionsRetrieved(), itemsRetrieved(), changeCommitted(),
 * taskDone() or cancelTask(). Store writes go through runStoreJob(), and every task ends in
 * finish(), which schedules the next. Answers may come late, so callbacks compare the task's
 * serial before they touch it. The bus slots for resources and the mail transport's result report
 * are here as well.
 */
#include "resourcebase.h"

#include "agentcontrolobject_p.h"
#include "agentlogging.h"
#include "changerecorder.h"
#include "collectionfetchjob.h"
#include "collectionsync.h"
#include "i18n.h"
#include "itemfetchjob.h"
#include "itemmodifyjob.h"
#include "itemsync.h"
#include "transactionsequence.h"
#include "transportresourcebase.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QPointer>
#include <QTimer>

#include <optional>

namespace Strova
{

namespace
{
const char domain[] = "strova_agent";

// Read anew at each use. STROVA_TASK_TIMEOUT is in seconds: 30 gives 30000 ms, while an unset,
// non-numeric, zero or negative value gives the default of 900 seconds.
int taskTimeoutMs()
{
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue("STROVA_TASK_TIMEOUT", &ok);
    return (ok && seconds > 0 ? seconds : 900) * 1000;
}
} // namespace

// One unit of work. Which fields count depends on the type: collection for SyncCollection and
// InvalidateCache, items and parts for FetchItems, receiver, method and argument for Custom.
struct Task {
    enum Type { ChangeReplay, SyncTree, SyncCollection, FetchItems, Custom, InvalidateCache };
    Type type = SyncTree;
    quint64 serial = 0; // tells this run of a task from any other
    // Lower runs first. In use are 0 for prepended custom tasks, 1 for change replay, 2 for custom
    // tasks after it, 3 for item requests, 4 for the tree and 5 for the rest.
    int priority = 5;
    bool thenItems = false; // a full synchronisation: the tree, then every collection
    Collection collection;
    Item::List items;
    QSet<QByteArray> parts;
    // Turns null if the object is deleted while the task waits; run() then ends the task without
    // calling anything.
    QPointer<QObject> receiver;
    QByteArray method;
    QVariant argument;
    // Called by finish() with the error text, or with an empty text on success.
    std::function<void(const QString &)> done;

    QString describe() const
    {
        switch (type) {
        case ChangeReplay:
            return QStringLiteral("change replay");
        case SyncTree:
            return QStringLiteral("folder tree synchronisation");
        case SyncCollection:
            return QStringLiteral("synchronisation of folder %1").arg(collection.name().isEmpty() ? QString::number(collection.id()) : collection.name());
        case FetchItems:
            return QStringLiteral("item retrieval");
        case Custom:
            return QStringLiteral("task %1").arg(QString::fromLatin1(method));
        case InvalidateCache:
            return QStringLiteral("cache invalidation");
        }
        return QString();
    }
};

class ResourceBasePrivate
{
public:
    explicit ResourceBasePrivate(ResourceBase *q)
        : q(q)
    {
    }

    ResourceBase *q;
    QList<Task> queue;
    // Set from startNext() until finish(). While it is set no other task starts.
    std::optional<Task> current;
    quint64 lastSerial = 0;
    // The store writes the current task reported; dropped if it is abandoned first.
    QList<QPointer<AsyncJob>> storeJobs;
    QTimer timeout;
    bool itemSyncRunning = false;
    // With this set, the commit of the item sync also ends the task.
    bool finishAfterItemSync = false;
    bool startQueued = false;
    // Covers the gap between the end of a tree synchronisation and the queuing of its collections,
    // in which isIdle() would otherwise report true.
    int followUps = 0; // work that will queue tasks when it ends

    void enqueue(Task task)
    {
        // One pending task of a kind per target is enough.
        for (const Task &queued : std::as_const(queue)) {
            // Only waiting tasks are compared, not the running one, so a request made during a
            // synchronisation leads to another run. Custom tasks and item requests are always
            // kept, since each has its own receiver or requester.
            if (queued.type == task.type && task.type != Task::Custom && task.type != Task::FetchItems
                && queued.collection.id() == task.collection.id()) {
                if (task.type == Task::SyncTree && task.thenItems) {
                    break; // a full sync still has to queue the collections
                }
                return;
            }
        }
        // Goes before the first task with a higher number, so tasks of equal priority keep their
        // order: a 4 added to 1, 4, 5 lands at index 2.
        int pos = int(queue.size());
        for (int i = 0; i < queue.size(); ++i) {
            if (queue.at(i).priority > task.priority) {
                pos = i;
                break;
            }
        }
        queue.insert(pos, std::move(task));
        scheduleStart();
    }

    void scheduleStart()
    {
        if (startQueued || current) {
            return;
        }
        startQueued = true;
        // Starting from the event loop lets the caller return first and lets several requests made
        // in a row be sorted before one of them is picked. startQueued keeps it to one pending
        // timer.
        QTimer::singleShot(0, q, [this] {
            startQueued = false;
            startNext();
        });
    }

    void startNext()
    {
        if (current) {
            return;
        }
        for (int i = 0; i < queue.size(); ++i) {
            // Offline, only custom tasks (local work) run.
            if (!q->isOnline() && queue.at(i).type != Task::Custom) {
                // The task is skipped, not dropped; doSetOnline() triggers a new start when the
                // agent is online again.
                continue;
            }
            current = queue.takeAt(i);
            // The serial and the timer are set before run(), because the agent may answer, and so
            // end the task, before run() returns.
            current->serial = ++lastSerial;
            timeout.start(taskTimeoutMs());
            run(*current);
            return;
        }
    }

    void run(Task &task);

    bool isCurrent(quint64 serial) const
    {
        return current && current->serial == serial;
    }

    // Runs a store write of the current task; `committed` runs once it has
    // committed, then the task ends (after an item sync only once the agent
    // said it is done). A write that fails ends the task with its error; the
    // result of a write whose task ended meanwhile changes nothing.
    void runStoreJob(AsyncJob *job, const ResourceBase::CommitHandler &committed, bool itemSync)
    {
        // Needs a current task. Its serial is kept so that a result arriving after the task ended,
        // perhaps with another one running, is recognised and ignored.
        const quint64 serial = current->serial;
        storeJobs.append(job);
        if (itemSync) {
            itemSyncRunning = true;
        }
        QObject::connect(job, &AsyncJob::result, q, [this, serial, committed, itemSync](AsyncJob *done) {
            if (!isCurrent(serial)) {
                return;
            }
            if (itemSync) {
                itemSyncRunning = false;
            }
            if (done->error()) {
                finish(done->errorText()); // reported by finish()
                return;
            }
            if (committed) {
                committed();
            }
            // Checked again because the committed handler may itself have ended the task, for
            // example with taskDone().
            if (isCurrent(serial) && (!itemSync || finishAfterItemSync)) {
                finish();
            }
        });
        job->start();
    }

    // The time-out: the task's pending store writes are dropped, it ends with
    // an error, and the agent is told to stop its work.
    void abandon()
    {
        // Built first, as it reads the current task, which finish() takes away.
        const QString message = i18nd(domain, "The %1 of %2 got no answer for %3 seconds and was abandoned.", current->describe(),
                                      q->identifier(), QString::number(taskTimeoutMs() / 1000));
        for (const QPointer<AsyncJob> &job : std::as_const(storeJobs)) {
            if (job) {
                job->kill();
            }
        }
        storeJobs.clear();
        // finish() reports every failed task but a change replay.
        if (current->type == Task::ChangeReplay) {
            Q_EMIT q->error(message);
            // The change has to be postponed here, because finish() only ends the task and does
            // not touch the change.
            q->postponeCurrentChange(message);
        }
        finish(message);
        // Comes last, when the task is already gone: a taskDone() called from this hook finds no
        // task and does nothing.
        q->taskAbandoned();
    }

    void finish(const QString &error = QString())
    {
        if (!current) {
            return;
        }
        timeout.stop();
        // The task is moved out and the state reset before any handler runs. A handler of error()
        // or done() may call back into this class and must find no task running.
        Task task = std::move(*current);
        current.reset();
        storeJobs.clear();
        itemSyncRunning = false;
        finishAfterItemSync = false;
        if (!error.isEmpty()) {
            qCWarning(STROVA_AGENT_LOG).noquote() << q->identifier() << task.describe() << "failed:" << error;
            // A synchronisation that did not happen is an error its requester
            // must hear of; a postponed change stays queued and is retried.
            if (task.type != Task::ChangeReplay) {
                Q_EMIT q->error(error);
            }
        }
        if (task.done) {
            task.done(error);
        }
        // Only a full synchronisation whose tree succeeded goes on to the items; after a failed
        // tree no collection is queued.
        if (task.type == Task::SyncTree && task.thenItems && error.isEmpty()) {
            queueCollectionSyncs();
        }
        scheduleStart();
    }

    // Commits the change being replayed through `commit`; a commit the store
    // refuses keeps the change queued for a later attempt.
    void commitCurrentChange(const char *caller, const std::function<bool(qint64, QString *)> &commit)
    {
        const qint64 id = q->currentChangeId();
        if (id < 0) {
            qCWarning(STROVA_AGENT_LOG) << caller << "without a change being replayed";
            return;
        }
        QString error;
        // The commit runs here and now, not later, so callers can pass lambdas that capture their
        // arguments by reference.
        if (!commit(id, &error)) {
            Q_EMIT q->AgentBase::error(error);
            q->postponeCurrentChange(error);
            // The change may be answered when no replay task is running any more; then there is
            // nothing to finish, and another task that is running must not be ended.
            if (current && current->type == Task::ChangeReplay) {
                finish(error);
            }
            return;
        }
        // The order matters: changeAnswered() leads to replayNextChange(), which queues nothing as
        // long as currentChangeId() is not negative.
        q->clearCurrentChange();
        q->changeAnswered();
    }

    // Lists the resource's collections from the store, where the tree has just been written, and
    // queues one task for each. If three are listed and one of them already waits, enqueue() adds
    // two.
    void queueCollectionSyncs()
    {
        auto *fetch = new CollectionFetchJob(Collection::root(), CollectionFetchJob::Recursive, q);
        fetch->fetchScope().setResource(q->identifier());
        ++followUps;
        QObject::connect(fetch, &AsyncJob::result, q, [this, fetch](AsyncJob *) {
            --followUps;
            if (fetch->error()) {
                Q_EMIT q->error(fetch->errorText());
                return;
            }
            for (const Collection &c : fetch->collections()) {
                Task task;
                task.type = Task::SyncCollection;
                task.priority = 5;
                task.collection = c;
                enqueue(task);
            }
        });
        fetch->start();
    }
};

// The task refers to the object held in current, so it is gone once finish() has run. After a call
// into the agent that may have ended the task, nothing may be read from it.
void ResourceBasePrivate::run(Task &task)
{
    switch (task.type) {
    case Task::ChangeReplay:
        // False means nothing was delivered, and the task ends without queuing another replay.
        // Otherwise it stays current until the agent answers the change.
        if (!q->deliverNextChange()) {
            finish();
        }
        return;
    case Task::SyncTree:
        q->retrieveCollections();
        return;
    case Task::SyncCollection: {
        // The agent works on the collection as stored now (with its attributes).
        auto *fetch = new CollectionFetchJob(task.collection, CollectionFetchJob::Base, q);
        fetch->setFetchScope(q->changeRecorder()->collectionFetchScope());
        QObject::connect(fetch, &AsyncJob::result, q, [this, fetch, serial = task.serial](AsyncJob *) {
            if (!isCurrent(serial)) {
                return;
            }
            if (fetch->error() || fetch->collections().isEmpty()) {
                finish(fetch->errorText());
                return;
            }
            // The fresh copy replaces the one given with the request, so that currentCollection()
            // and the later ItemSync work with it.
            current->collection = fetch->collections().first();
            q->retrieveItems(current->collection);
        });
        fetch->start();
        return;
    }
    case Task::FetchItems:
        if (!q->retrieveItems(task.items, task.parts)) {
            // The agent may have called cancelTask() before returning false; the task has then
            // ended with its own error and must not fail a second time.
            if (current) {
                finish(i18nd(domain, "The agent %1 cannot deliver the requested items.", q->identifier()));
            }
        }
        return;
    case Task::Custom: {
        if (!task.receiver) {
            finish();
            return;
        }
        // The method is called directly and must be invokable by name with one QVariant. Its
        // return does not end the task: the receiver has to see to it that taskDone() or
        // cancelTask() is called, or the time-out strikes.
        const bool ok = QMetaObject::invokeMethod(task.receiver, task.method.constData(), Qt::DirectConnection,
                                                  Q_ARG(QVariant, task.argument));
        if (!ok) {
            // Reading the task is still allowed here, since a failed invocation means the method
            // never ran and could not end it.
            qCWarning(STROVA_AGENT_LOG) << "custom task: no method" << task.method << "taking a QVariant on" << task.receiver;
            finish();
        }
        return;
    }
    case Task::InvalidateCache: {
        auto *fetch = new ItemFetchJob(task.collection, q);
        fetch->fetchScope().setFetchModificationTime(false);
        QObject::connect(fetch, &AsyncJob::result, q, [this, fetch, serial = task.serial](AsyncJob *) {
            if (!isCurrent(serial)) {
                return;
            }
            if (fetch->error()) {
                finish(fetch->errorText());
                return;
            }
            auto *sequence = new TransactionSequence(q);
            for (Item item : fetch->items()) {
                item.clearPayload();
                auto *modify = new ItemModifyJob(item, sequence);
                // Without this, an item changed since the fetch above could be refused for its
                // older revision.
                modify->disableRevisionCheck();
            }
            // No handler is needed: the task simply ends with the result of the sequence.
            runStoreJob(sequence, {}, false);
        });
        fetch->start();
        return;
    }
    }
}

ResourceBase::ResourceBase(const QString &identifier)
    : AgentBase(identifier)
    , d(std::make_unique<ResourceBasePrivate>(this))
{
    d->timeout.setSingleShot(true);
    connect(&d->timeout, &QTimer::timeout, this, [this] {
        if (d->current) {
            d->abandon();
        }
    });
    // Any report of progress shows the task is alive.
    auto alive = [this] {
        if (d->current) {
            d->timeout.start(taskTimeoutMs());
        }
    };
    connect(this, &AgentBase::percent, this, alive);
    connect(this, &AgentBase::status, this, alive);
}

ResourceBase::~ResourceBase() = default;

QString ResourceBase::name() const
{
    return agentName();
}

void ResourceBase::setName(const QString &name)
{
    setAgentName(name);
}

void ResourceBase::synchronize()
{
    Task task;
    task.type = Task::SyncTree;
    // Ahead of the collection tasks at 5, so a waiting tree synchronisation runs before the items
    // of its folders are fetched.
    task.priority = 4;
    task.thenItems = true;
    d->enqueue(task);
}

void ResourceBase::synchronizeCollectionTree()
{
    Task task;
    task.type = Task::SyncTree;
    task.priority = 4;
    d->enqueue(task);
}

void ResourceBase::synchronizeCollection(const Collection &collection)
{
    Task task;
    task.type = Task::SyncCollection;
    task.priority = 5;
    task.collection = collection;
    d->enqueue(task);
}

void ResourceBase::invalidateCache(const Collection &collection)
{
    Task task;
    task.type = Task::InvalidateCache;
    task.priority = 5;
    task.collection = collection;
    d->enqueue(task);
}

// The default for agents that cannot deliver single items; run() turns the false into an error for
// the requester.
bool ResourceBase::retrieveItems(const Item::List &, const QSet<QByteArray> &)
{
    return false;
}

void ResourceBase::collectionsRetrieved(const Collection::List &collections, const CommitHandler &committed)
{
    // An answer that comes after the time-out or a cancel finds no matching task. It is logged and
    // dropped, and its handler is not called.
    if (!d->current || d->current->type != Task::SyncTree) {
        qCWarning(STROVA_AGENT_LOG) << "collectionsRetrieved() outside a folder tree synchronisation; ignored";
        return;
    }
    auto *sync = new CollectionSync(this);
    sync->setRemoteCollections(collections);
    d->runStoreJob(sync, committed, false);
}

void ResourceBase::collectionsRetrievedIncremental(const Collection::List &changed, const Collection::List &removed,
                                                   const CommitHandler &committed)
{
    if (!d->current || d->current->type != Task::SyncTree) {
        qCWarning(STROVA_AGENT_LOG) << "collectionsRetrievedIncremental() outside a folder tree synchronisation; ignored";
        return;
    }
    auto *sync = new CollectionSync(this);
    sync->setRemoteCollections(changed, removed);
    d->runStoreJob(sync, committed, false);
}

// The meaning depends on the running task. In a folder synchronisation the items are taken as a
// full sync of the current collection; for an item request they are written as modifications.
// Either way the task ends once the store has committed.
void ResourceBase::itemsRetrieved(const Item::List &items, const CommitHandler &committed)
{
    if (!d->current) {
        qCWarning(STROVA_AGENT_LOG) << "itemsRetrieved() without a task; ignored";
        return;
    }
    // Delivering items counts as a sign of life, so the store write that follows gets the full
    // time.
    d->timeout.start(taskTimeoutMs());
    if (d->current->type == Task::SyncCollection) {
        auto *sync = new ItemSync(d->current->collection, this);
        sync->setFullSyncItems(items);
        // Set before the job starts, because the result handler reads it to decide whether the
        // commit ends the task.
        d->finishAfterItemSync = true;
        d->runStoreJob(sync, committed, true);
        return;
    }
    if (d->current->type == Task::FetchItems) {
        auto *sequence = new TransactionSequence(this);
        for (const Item &item : items) {
            auto *modify = new ItemModifyJob(item, sequence);
            modify->disableRevisionCheck();
        }
        d->runStoreJob(sequence, committed, false);
        return;
    }
    qCWarning(STROVA_AGENT_LOG) << "itemsRetrieved() during" << d->current->describe() << "; ignored";
}

// Like the full variant, but hands the sync the changed and the removed items separately. The
// commit ends the task here too.
void ResourceBase::itemsRetrievedIncremental(const Item::List &changed, const Item::List &removed, const CommitHandler &committed)
{
    if (!d->current || d->current->type != Task::SyncCollection) {
        qCWarning(STROVA_AGENT_LOG) << "itemsRetrievedIncremental() outside a folder synchronisation; ignored";
        return;
    }
    d->timeout.start(taskTimeoutMs());
    auto *sync = new ItemSync(d->current->collection, this);
    sync->setIncrementalSyncItems(changed, removed);
    d->finishAfterItemSync = true;
    d->runStoreJob(sync, committed, true);
}

void ResourceBase::itemsRetrievalDone()
{
    if (!d->current || d->current->type != Task::SyncCollection) {
        qCWarning(STROVA_AGENT_LOG) << "itemsRetrievalDone() outside a folder synchronisation; ignored";
        return;
    }
    // While a sync is still being written the task must stay, since finish() would make its result
    // count as outdated and the committed handler would not run. With no write under way the task
    // can end at once.
    if (d->itemSyncRunning) {
        d->finishAfterItemSync = true;
        return;
    }
    d->finish();
}

void ResourceBase::taskAbandoned()
{
}

void ResourceBase::cancelTask(const QString &error)
{
    if (!d->current) {
        // A change can still be open after its task has ended; it is postponed so that it does not
        // block the replay.
        if (currentChangeId() >= 0) {
            postponeCurrentChange(error);
        }
        return;
    }
    if (d->current->type == Task::ChangeReplay) {
        // Only the change replay needs this, and before finish(), which leaves the change alone.
        postponeCurrentChange(error);
    }
    // finish() takes an empty text for success, so a cancel without a reason gets one here.
    d->finish(error.isEmpty() ? i18nd(domain, "The task was cancelled.") : error);
}

void ResourceBase::taskDone()
{
    if (!d->current) {
        return;
    }
    d->finish();
}

void ResourceBase::changeCommitted(const Item &item)
{
    changesCommitted({item});
}

void ResourceBase::changesCommitted(const Item::List &items)
{
    d->commitCurrentChange("changesCommitted()", [this, &items](qint64 id, QString *error) {
        return changeRecorder()->queue()->commitItems(id, items, error);
    });
}

void ResourceBase::changeCommitted(const Collection &collection)
{
    d->commitCurrentChange("changeCommitted()", [this, &collection](qint64 id, QString *error) {
        return changeRecorder()->queue()->commitCollection(id, collection, error);
    });
}

// The custom task is kept for every call, even with the same arguments, and runs offline too. The
// method is given by its plain name, without a signature.
void ResourceBase::scheduleCustomTask(QObject *receiver, const char *method, const QVariant &argument, SchedulePriority priority)
{
    Task task;
    task.type = Task::Custom;
    // AfterChangeReplay gets 2 to sit just behind a waiting replay at 1. Two tasks with Prepend
    // keep the order in which they were scheduled, since enqueue() puts equals behind each other.
    task.priority = priority == Prepend ? 0 : (priority == AfterChangeReplay ? 2 : 5);
    task.receiver = receiver;
    task.method = method;
    task.argument = argument;
    d->enqueue(task);
}

// Without a running task, or with one that has no collection, this is a default-constructed
// Collection.
Collection ResourceBase::currentCollection() const
{
    return d->current ? d->current->collection : Collection();
}

Item::List ResourceBase::currentItems() const
{
    return d->current ? d->current->items : Item::List();
}

void ResourceBase::doSetOnline(bool online)
{
    AgentBase::doSetOnline(online);
    if (online) {
        // Picks up the tasks that startNext() passed over while the agent was offline.
        d->scheduleStart();
    }
}

void ResourceBase::replayNextChange()
{
    // One change at a time: as long as one is open, its answer brings the next call through
    // changeAnswered().
    if (currentChangeId() >= 0) {
        return;
    }
    Task task;
    task.type = Task::ChangeReplay;
    task.priority = 1;
    d->enqueue(task);
}

void ResourceBase::changeAnswered()
{
    if (d->current && d->current->type == Task::ChangeReplay) {
        d->finish();
    }
    // Each change gets a task of its own, so prepended custom tasks can run between two changes.
    // The chain ends when deliverNextChange() returns false.
    replayNextChange();
}

// The item is read from the store first, with its parent, and only then is the task queued. A
// failed or empty read calls done right away; otherwise finish() calls it when the task ends.
void ResourceBase::requestItemDelivery(qint64 id, const QSet<QByteArray> &parts, std::function<void(const QString &)> done)
{
    auto *fetch = new ItemFetchJob(Item(id), this);
    fetch->fetchScope().setAncestorRetrieval(ItemFetchScope::Parent);
    connect(fetch, &AsyncJob::result, this, [this, fetch, parts, done, id](AsyncJob *) {
        if (fetch->error()) {
            done(fetch->errorText());
            return;
        }
        if (fetch->items().isEmpty()) {
            done(i18nd(domain, "The item %1 does not exist.", QString::number(id)));
            return;
        }
        Task task;
        task.type = Task::FetchItems;
        task.priority = 3;
        task.items = fetch->items();
        task.parts = parts;
        task.done = done;
        d->enqueue(task);
    });
    fetch->start();
}

// The resource part of the bus interface --------------------------------------------

bool AgentControlObject::isResource() const
{
    return qobject_cast<ResourceBase *>(m_agent) != nullptr;
}

bool AgentControlObject::isIdle() const
{
    auto *resource = qobject_cast<ResourceBase *>(m_agent);
    if (!resource) {
        // An agent that is not a resource has no task queue, so only an open change makes it busy.
        return m_agent->currentChangeId() < 0;
    }
    // Tasks held back while offline count as waiting too, so an offline resource can stay busy for
    // a long time.
    return !resource->d->current && resource->d->queue.isEmpty() && resource->d->followUps == 0 && !resource->d->startQueued;
}

void AgentControlObject::synchronize()
{
    if (auto *resource = qobject_cast<ResourceBase *>(m_agent)) {
        resource->synchronize();
    }
}

void AgentControlObject::synchronizeCollectionTree()
{
    if (auto *resource = qobject_cast<ResourceBase *>(m_agent)) {
        resource->synchronizeCollectionTree();
    }
}

void AgentControlObject::synchronizeCollection(qlonglong collectionId)
{
    if (auto *resource = qobject_cast<ResourceBase *>(m_agent)) {
        resource->synchronizeCollection(Collection(collectionId));
    }
}

void AgentControlObject::requestItemDelivery(qlonglong itemId, const QStringList &parts)
{
    auto *resource = qobject_cast<ResourceBase *>(m_agent);
    if (!resource) {
        sendErrorReply(QStringLiteral("org.freedesktop.Strova.Error"),
                       i18nd(domain, "The agent %1 is not a resource.", m_agent->identifier()));
        return;
    }
    // From here on, returning from the slot sends no reply; the handler below has to send it in
    // every case.
    setDelayedReply(true);
    // A copy, because message() is valid only during the call and the handler runs later. It
    // carries what is needed to address the reply.
    const QDBusMessage request = message();
    QSet<QByteArray> partSet;
    for (const QString &part : parts) {
        partSet.insert(part.toUtf8());
    }
    resource->requestItemDelivery(itemId, partSet, [request](const QString &error) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (error.isEmpty()) {
            // Reached only after the task has ended without an error, so the caller can expect the
            // agent's answer to have been dealt with by then.
            bus.send(request.createReply());
        } else {
            bus.send(request.createErrorReply(QStringLiteral("org.freedesktop.Strova.Error"), error));
        }
    });
}

void AgentControlObject::sendItem(qlonglong itemId)
{
    auto *transport = dynamic_cast<TransportResourceBase *>(m_agent);
    if (!transport) {
        sendErrorReply(QStringLiteral("org.freedesktop.Strova.Error"),
                       i18nd(domain, "The agent %1 does not send mail.", m_agent->identifier()));
        return;
    }
    // The slot returns as soon as the fetch is started. A failed or empty fetch is told through
    // itemSent(); otherwise the agent sends the item and reports through
    // TransportResourceBase::itemSent().
    auto *fetch = new ItemFetchJob(Item(itemId), m_agent);
    fetch->fetchScope().fetchFullPayload();
    fetch->fetchScope().setAncestorRetrieval(ItemFetchScope::Parent);
    connect(fetch, &AsyncJob::result, m_agent, [this, fetch, transport, itemId](AsyncJob *) {
        if (fetch->error() || fetch->items().isEmpty()) {
            const QString text = fetch->error() ? fetch->errorText() : i18nd(domain, "The item %1 does not exist.", QString::number(itemId));
            Q_EMIT itemSent(itemId, false, text);
            return;
        }
        transport->sendItem(fetch->items().first());
    });
    fetch->start();
}

// Transport ---------------------------------------------------------------------------

TransportResourceBase::TransportResourceBase() = default;
TransportResourceBase::~TransportResourceBase() = default;

// Called by the transport when a send has ended. It has no link to the control object that took
// the request, so it goes through the one agent of the process.
void TransportResourceBase::itemSent(const Item &item, TransportResult result, const QString &message)
{
    AgentBase *agent = AgentBase::instance();
    if (!agent) {
        return;
    }
    if (result != TransportSucceeded) {
        qCWarning(STROVA_AGENT_LOG) << "sending item" << item.id() << "failed:" << message;
    }
    // Relies on the control object being a direct child of the agent; the empty name matches any.
    // If there is none, the result is only logged when it is a failure.
    auto *control = agent->findChild<AgentControlObject *>(QString(), Qt::FindDirectChildrenOnly);
    if (control) {
        Q_EMIT control->itemSent(item.id(), result == TransportSucceeded, message);
    }
}

} // namespace Strova
