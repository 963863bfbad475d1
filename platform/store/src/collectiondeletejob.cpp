/*
 * Keeps the collection given at construction and passes it to the transaction when execute() runs;
 * the transaction's bool becomes the job's result unchanged.
 */
#include "collectiondeletejob.h"

#include "storetransaction_p.h"

namespace Strova
{

class CollectionDeleteJobPrivate
{
public:
    Collection collection;
};

CollectionDeleteJob::CollectionDeleteJob(const Collection &collection, QObject *parent)
    : StoreJob(parent)
    , d(std::make_unique<CollectionDeleteJobPrivate>())
{
    d->collection = collection;
}

CollectionDeleteJob::~CollectionDeleteJob() = default;

bool CollectionDeleteJob::execute(StoreTransaction &transaction)
{
    return transaction.deleteCollection(d->collection);
}

} // namespace Strova
