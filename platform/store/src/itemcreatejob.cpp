/*
 * Resolves the target collection to its numeric id, then lets the transaction create the item
 * there. createItem() gets a pointer to the job's own item, so item() returns whatever was written
 * into it; an unresolved collection ends the job first.
 */
#include "itemcreatejob.h"

#include "i18n.h"
#include "storetransaction_p.h"

namespace Strova
{

class ItemCreateJobPrivate
{
public:
    Item item;
    Collection collection;
};

ItemCreateJob::ItemCreateJob(const Item &item, const Collection &collection, QObject *parent)
    : StoreJob(parent)
    , d(std::make_unique<ItemCreateJobPrivate>())
{
    d->item = item;
    d->collection = collection;
}

ItemCreateJob::~ItemCreateJob() = default;

Item ItemCreateJob::item() const
{
    return d->item;
}

bool ItemCreateJob::execute(StoreTransaction &transaction)
{
    qint64 id;
    if (!transaction.requireCollection(d->collection, &id)) {
        return false;
    }
    return transaction.createItem(&d->item, id);
}

} // namespace Strova
