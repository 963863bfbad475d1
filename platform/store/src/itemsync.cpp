/*
 * Sends the remote state of a collection to the transaction, either as a full listing or as
 * changed and removed items, and records how many items were created, updated and deleted. Call
 * one of the two setters before the run: without it, execute() passes an empty list flagged as
 * full.
 */
#include "itemsync.h"

#include "storetransaction_p.h"

namespace Strova
{

class ItemSyncPrivate
{
public:
    Collection collection;
    Item::List changed;
    Item::List removed;
    bool full = true;
    ItemSync::TransactionMode mode = ItemSync::SingleTransaction;
    int created = 0;
    int updated = 0;
    int deleted = 0;
};

ItemSync::ItemSync(const Collection &collection, QObject *parent)
    : StoreJob(parent)
    , d(std::make_unique<ItemSyncPrivate>())
{
    d->collection = collection;
}

ItemSync::~ItemSync() = default;

void ItemSync::setFullSyncItems(const Item::List &items)
{
    d->changed = items;
    d->removed.clear();
    d->full = true;
}

void ItemSync::setIncrementalSyncItems(const Item::List &changed, const Item::List &removed)
{
    d->changed = changed;
    d->removed = removed;
    d->full = false;
}

void ItemSync::setTransactionMode(TransactionMode mode)
{
    d->mode = mode;
}

ItemSync::TransactionMode ItemSync::transactionMode() const
{
    return d->mode;
}

void ItemSync::setTotalItems(int total)
{
    // The cast to unsigned would turn -1 into 18446744073709551615, so negative totals are raised
    // to 0 first.
    setTotalAmount(Items, qulonglong(qMax(0, total)));
}

int ItemSync::createdCount() const
{
    return d->created;
}

int ItemSync::updatedCount() const
{
    return d->updated;
}

int ItemSync::deletedCount() const
{
    return d->deleted;
}

bool ItemSync::execute(StoreTransaction &transaction)
{
    qint64 id;
    if (!transaction.requireCollection(d->collection, &id)) {
        return false;
    }
    // Id 0 is the root, so the job fails here before any item is synced.
    if (id == 0) {
        return transaction.fail(QStringLiteral("Items cannot be stored in the root folder."));
    }
    d->created = d->updated = d->deleted = 0;
    // Counted in locals and copied only on success, so if syncItems() fails the getters report 0
    // and not partial numbers.
    int created = 0;
    int updated = 0;
    int deleted = 0;
    if (!transaction.syncItems(id, d->changed, d->removed, d->full, &created, &updated, &deleted)) {
        return false;
    }
    d->created = created;
    d->updated = updated;
    d->deleted = deleted;
    setProcessedAmount(Items, qulonglong(d->changed.size() + d->removed.size()));
    return true;
}

} // namespace Strova
