/*
 * Passes remote collections to the transaction to be synced under the root. The setters choose
 * between a full listing and a change set, the last one called wins, and collections() returns the
 * list that the run filled.
 */
#include "collectionsync.h"

#include "storetransaction_p.h"

namespace Strova
{

class CollectionSyncPrivate
{
public:
    Collection::List changed;
    Collection::List removed;
    bool full = true;
    Collection::List stored;
};

CollectionSync::CollectionSync(QObject *parent)
    : StoreJob(parent)
    , d(std::make_unique<CollectionSyncPrivate>())
{
}

CollectionSync::~CollectionSync() = default;

void CollectionSync::setRemoteCollections(const Collection::List &collections)
{
    d->changed = collections;
    // A full listing has no removed part, so entries left by an earlier incremental call must go.
    d->removed.clear();
    d->full = true;
}

void CollectionSync::setRemoteCollections(const Collection::List &changed, const Collection::List &removed)
{
    d->changed = changed;
    d->removed = removed;
    d->full = false;
}

Collection::List CollectionSync::collections() const
{
    return d->stored;
}

bool CollectionSync::execute(StoreTransaction &transaction)
{
    d->stored.clear();
    return transaction.syncCollections(Collection::root(), d->changed, d->removed, d->full, &d->stored);
}

} // namespace Strova
