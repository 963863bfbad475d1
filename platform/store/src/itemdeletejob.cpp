/*
 * Deletes either a list of items or the items of one collection, depending on which constructor
 * was used.
 */
#include "itemdeletejob.h"

#include "i18n.h"
#include "storetransaction_p.h"

namespace Strova
{

class ItemDeleteJobPrivate
{
public:
    Item::List items;
    Collection collection;
    // An explicit flag is needed because an empty list passed by a caller looks the same as no
    // list.
    bool byCollection = false;
};

ItemDeleteJob::ItemDeleteJob(const Item &item, QObject *parent)
    : StoreJob(parent)
    , d(std::make_unique<ItemDeleteJobPrivate>())
{
    d->items.append(item);
}

ItemDeleteJob::ItemDeleteJob(const Item::List &items, QObject *parent)
    : StoreJob(parent)
    , d(std::make_unique<ItemDeleteJobPrivate>())
{
    d->items = items;
}

ItemDeleteJob::ItemDeleteJob(const Collection &collection, QObject *parent)
    : StoreJob(parent)
    , d(std::make_unique<ItemDeleteJobPrivate>())
{
    d->collection = collection;
    d->byCollection = true;
}

ItemDeleteJob::~ItemDeleteJob() = default;

Item::List ItemDeleteJob::deletedItems() const
{
    // Returns the items given at construction, whether or not the job has run; for a deletion by
    // collection the list stays empty.
    return d->items;
}

bool ItemDeleteJob::execute(StoreTransaction &transaction)
{
    if (d->byCollection) {
        return transaction.deleteItemsInCollection(d->collection);
    }
    return transaction.deleteItems(d->items);
}

} // namespace Strova
