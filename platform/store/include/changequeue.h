#pragma once

#include "collection.h"
#include "collectionfetchscope.h"
#include "item.h"
#include "itemfetchscope.h"
#include "strova_store_export.h"

#include <QDateTime>
#include <QObject>
#include <QSet>

#include <memory>

namespace Strova
{

class Session;
class ChangeQueuePrivate;

/** One local change waiting to be replayed to the agent that owns the data. */
class STROVA_STORE_EXPORT Change
{
public:
    /** Stored values; never renumber. */
    enum Kind {
        Invalid = 0,
        ItemAdded = 1,
        ItemChanged = 2,
        ItemsFlagsChanged = 3,
        ItemsMoved = 4,
        ItemsRemoved = 5,
        CollectionAdded = 6,
        CollectionChanged = 7,
        CollectionMoved = 8,
        CollectionRemoved = 9,
    };

    qint64 id = -1;
    Kind kind = Invalid;
    /** ItemAdded, ItemChanged: one item; the multi-item kinds: all of them. */
    Item::List items;
    /** The collection of a collection change; for ItemAdded the target collection. */
    Collection collection;
    /** ItemsMoved / CollectionMoved: source; CollectionAdded: the parent. */
    Collection source;
    /** ItemsMoved / CollectionMoved: destination. */
    Collection destination;
    /** ItemChanged / CollectionChanged: the changed parts ("PLD:RFC822", "NAME", attribute types...). */
    QSet<QByteArray> parts;
    QSet<QByteArray> addedFlags;
    QSet<QByteArray> removedFlags;
    /** How often the agent cancelled it. */
    int attempts = 0;
    QString lastError;
    QDateTime notBefore;

    bool isValid() const
    {
        return kind != Invalid;
    }
    static QString kindName(Kind kind);
};

/**
 * The queue of pending local changes of one agent, kept in the store.
 *
 * Every change to an agent's collections or items made through a session
 * that does not act as that agent is queued in the same transaction as the
 * change. After the commit the store broadcasts the D-Bus signal
 * "changesQueued" (path "/strova/store", interface
 * "org.freedesktop.Strova.Store"); changesQueued() is emitted for it, and
 * also when poll() finds new entries, so a missed signal only delays a change.
 */
class STROVA_STORE_EXPORT ChangeQueue : public QObject
{
    Q_OBJECT
public:
    explicit ChangeQueue(const QString &resource, QObject *parent = nullptr);
    ~ChangeQueue() override;

    QString resource() const;

    ItemFetchScope &itemFetchScope();
    CollectionFetchScope &collectionFetchScope();

    /** Number of changes queued (postponed ones included). */
    int pendingCount() const;

    /**
     * The oldest queued change, loaded with the fetch scopes, or an invalid
     * one when the queue is empty. Changes whose entities vanished meanwhile
     * are dropped on the way. A head that is postponed is returned as well:
     * check notBefore.
     */
    Change head(QString *errorText = nullptr);

    /** The agent finished the change with nothing to record. */
    bool remove(qint64 changeId, QString *errorText = nullptr);
    /** The agent committed: its remote identification is stored (as the agent) and the change removed. */
    bool commitItems(qint64 changeId, const Item::List &items, QString *errorText = nullptr);
    bool commitCollection(qint64 changeId, const Collection &collection, QString *errorText = nullptr);
    /** The agent cancelled: the change stays queued and is offered again after the delay. */
    bool postpone(qint64 changeId, const QString &error, qint64 delayMs, QString *errorText = nullptr);

    /** Checks the queue now; emits changesQueued() when it grew. */
    void poll();

Q_SIGNALS:
    void changesQueued();

private Q_SLOTS:
    void onStoreSignal(const QString &resource, const QString &storePath);

private:
    std::unique_ptr<ChangeQueuePrivate> d;
};

} // namespace Strova
