/*
 * Fetches items either from one collection or one by one from a list, and keeps them for items(),
 * count() and the signal. The constructor picks the way, and the scope goes along with each fetch
 * call. For items known only by remote id, setCollection() supplies the place to look.
 */
#include "itemfetchjob.h"

#include "storetransaction_p.h"

namespace Strova
{

class ItemFetchJobPrivate
{
public:
    bool byCollection = false;
    Collection collection;
    Item::List requested;
    ItemFetchScope scope;
    Item::List result;
};

ItemFetchJob::ItemFetchJob(const Collection &collection, QObject *parent)
    : StoreJob(parent)
    , d(std::make_unique<ItemFetchJobPrivate>())
{
    d->byCollection = true;
    d->collection = collection;
}

ItemFetchJob::ItemFetchJob(const Item &item, QObject *parent)
    : StoreJob(parent)
    , d(std::make_unique<ItemFetchJobPrivate>())
{
    d->requested.append(item);
}

ItemFetchJob::ItemFetchJob(const Item::List &items, QObject *parent)
    : StoreJob(parent)
    , d(std::make_unique<ItemFetchJobPrivate>())
{
    d->requested = items;
}

ItemFetchJob::~ItemFetchJob() = default;

ItemFetchScope &ItemFetchJob::fetchScope()
{
    return d->scope;
}

void ItemFetchJob::setFetchScope(const ItemFetchScope &scope)
{
    d->scope = scope;
}

void ItemFetchJob::setCollection(const Collection &collection)
{
    // byCollection isn't changed, so a job built from items still fetches those items and not the
    // whole collection.
    d->collection = collection;
}

Item::List ItemFetchJob::items() const
{
    return d->result;
}

int ItemFetchJob::count() const
{
    return int(d->result.size());
}

bool ItemFetchJob::execute(StoreTransaction &transaction)
{
    d->result.clear();
    if (d->byCollection) {
        qint64 id;
        if (!transaction.requireCollection(d->collection, &id)) {
            return false;
        }
        if (id == 0) {
            return true; // the root holds no items
        }
        return transaction.fetchItemsInCollection(id, d->scope, &d->result);
    }
    for (const Item &wanted : std::as_const(d->requested)) {
        // An item with neither an id nor a remote id is skipped, as is one that isn't found, so
        // the result may be shorter than the request. A false return from the transaction, by
        // contrast, ends the job.
        Item item;
        bool found = false;
        if (wanted.id() >= 0) {
            if (!transaction.fetchItem(wanted.id(), d->scope, &item, &found)) {
                return false;
            }
        } else if (!wanted.remoteId().isEmpty()) {
            // A remote id is looked up within a collection. The job's own collection takes
            // precedence if it has an id or a remote id; otherwise the item's parent is used.
            const Collection where = d->collection.isValid() || !d->collection.remoteId().isEmpty() ? d->collection
                                                                                                    : wanted.parentCollection();
            qint64 collectionId;
            if (!transaction.requireCollection(where, &collectionId)) {
                return false;
            }
            if (!transaction.fetchItemByRemoteId(collectionId, wanted.remoteId(), d->scope, &item, &found)) {
                return false;
            }
        }
        if (found) {
            d->result.append(item);
        }
    }
    return true;
}

void ItemFetchJob::committed()
{
    // As no signal is sent for an empty result, a caller has to check count() to notice that case.
    if (!d->result.isEmpty()) {
        Q_EMIT itemsReceived(d->result);
    }
}

} // namespace Strova
