/*
 * Holds the given collection and hands the transaction a pointer to that member in execute(), so
 * whatever the transaction writes there is what collection() returns afterwards.
 */
#include "collectioncreatejob.h"

#include "storetransaction_p.h"

namespace Strova
{

class CollectionCreateJobPrivate
{
public:
    Collection collection;
};

CollectionCreateJob::CollectionCreateJob(const Collection &collection, QObject *parent)
    : StoreJob(parent)
    , d(std::make_unique<CollectionCreateJobPrivate>())
{
    d->collection = collection;
}

CollectionCreateJob::~CollectionCreateJob() = default;

Collection CollectionCreateJob::collection() const
{
    return d->collection;
}

bool CollectionCreateJob::execute(StoreTransaction &transaction)
{
    return transaction.createCollection(&d->collection);
}

} // namespace Strova
