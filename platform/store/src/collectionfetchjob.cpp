/*
 * Asks the transaction for collections once per base and gathers the answers in one list, which
 * collections() and the signal both read. The constructors set the bases and the type; the scope
 * can be changed until execute() reads it.
 */
#include "collectionfetchjob.h"

#include "storetransaction_p.h"

namespace Strova
{

class CollectionFetchJobPrivate
{
public:
    Collection::List bases;
    CollectionFetchJob::Type type = CollectionFetchJob::FirstLevel;
    CollectionFetchScope scope;
    Collection::List result;
};

CollectionFetchJob::CollectionFetchJob(const Collection &collection, Type type, QObject *parent)
    : StoreJob(parent)
    , d(std::make_unique<CollectionFetchJobPrivate>())
{
    d->bases.append(collection);
    d->type = type;
}

CollectionFetchJob::CollectionFetchJob(const Collection::List &collections, QObject *parent)
    : StoreJob(parent)
    , d(std::make_unique<CollectionFetchJobPrivate>())
{
    d->bases = collections;
    d->type = Base;
}

CollectionFetchJob::~CollectionFetchJob() = default;

CollectionFetchScope &CollectionFetchJob::fetchScope()
{
    return d->scope;
}

void CollectionFetchJob::setFetchScope(const CollectionFetchScope &scope)
{
    d->scope = scope;
}

Collection::List CollectionFetchJob::collections() const
{
    return d->result;
}

bool CollectionFetchJob::execute(StoreTransaction &transaction)
{
    // A second run must not add to the old list. With no bases the loop is skipped and the job
    // succeeds with an empty result.
    d->result.clear();
    for (const Collection &base : std::as_const(d->bases)) {
        if (!transaction.fetchCollections(base, int(d->type), d->scope, &d->result)) {
            // Drops what earlier bases delivered, so a failed job shows no partial list.
            d->result.clear();
            return false;
        }
    }
    return true;
}

void CollectionFetchJob::committed()
{
    // An empty result sends no signal, so collectionsReceived can't serve as a sign of completion.
    if (!d->result.isEmpty()) {
        Q_EMIT collectionsReceived(d->result);
    }
}

} // namespace Strova
