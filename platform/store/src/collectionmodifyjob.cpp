/*
 * Passes the collection given at construction to the transaction's modifyCollection() and returns
 * its bool as the outcome; collection() hands back the same stored member before and after the
 * run.
 */
#include "collectionmodifyjob.h"

#include "storetransaction_p.h"

namespace Strova
{

class CollectionModifyJobPrivate
{
public:
    Collection collection;
};

CollectionModifyJob::CollectionModifyJob(const Collection &collection, QObject *parent)
    : StoreJob(parent)
    , d(std::make_unique<CollectionModifyJobPrivate>())
{
    d->collection = collection;
}

CollectionModifyJob::~CollectionModifyJob() = default;

Collection CollectionModifyJob::collection() const
{
    return d->collection;
}

bool CollectionModifyJob::execute(StoreTransaction &transaction)
{
    return transaction.modifyCollection(d->collection);
}

} // namespace Strova
