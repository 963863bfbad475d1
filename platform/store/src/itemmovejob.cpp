/*
 * Hands items and a destination collection to the transaction and keeps the list it fills. items()
 * therefore returns the result, not the input, and is empty until execute() has run.
 */
#include "itemmovejob.h"

#include "i18n.h"
#include "storetransaction_p.h"

namespace Strova
{

class ItemMoveJobPrivate
{
public:
    Item::List items;
    Collection destination;
    Item::List result;
};

ItemMoveJob::ItemMoveJob(const Item &item, const Collection &destination, QObject *parent)
    : StoreJob(parent)
    , d(std::make_unique<ItemMoveJobPrivate>())
{
    d->items.append(item);
    d->destination = destination;
}

ItemMoveJob::ItemMoveJob(const Item::List &items, const Collection &destination, QObject *parent)
    : StoreJob(parent)
    , d(std::make_unique<ItemMoveJobPrivate>())
{
    d->items = items;
    d->destination = destination;
}

ItemMoveJob::~ItemMoveJob() = default;

Collection ItemMoveJob::destinationCollection() const
{
    return d->destination;
}

Item::List ItemMoveJob::items() const
{
    return d->result;
}

bool ItemMoveJob::execute(StoreTransaction &transaction)
{
    // A repeated run starts from an empty list, so entries from the previous one can't linger.
    d->result.clear();
    return transaction.moveItems(d->items, d->destination, &d->result);
}

} // namespace Strova
