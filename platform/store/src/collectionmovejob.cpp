/*
 * Stores the collection to move and its destination, then passes both to the transaction in that
 * order. Both have the same type, so swapping them would still compile and would reverse the move.
 */
#include "collectionmovejob.h"

#include "storetransaction_p.h"

namespace Strova
{

class CollectionMoveJobPrivate
{
public:
    Collection collection;
    Collection destination;
};

CollectionMoveJob::CollectionMoveJob(const Collection &collection, const Collection &destination, QObject *parent)
    : StoreJob(parent)
    , d(std::make_unique<CollectionMoveJobPrivate>())
{
    d->collection = collection;
    d->destination = destination;
}

CollectionMoveJob::~CollectionMoveJob() = default;

bool CollectionMoveJob::execute(StoreTransaction &transaction)
{
    return transaction.moveCollection(d->collection, d->destination);
}

} // namespace Strova
