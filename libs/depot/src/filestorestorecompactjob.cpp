/*
 * Holds a request to compact the store and gathers the folders and items that changed. It takes no
 * target; the constructor submits it, and each reported batch is added to its list and then
 * signalled.
 */
#include "filestorestorecompactjob.h"

#include "abstractjobsession.h"

namespace Strova::FileStore
{
class StoreCompactJobPrivate
{
public:
    Strova::Collection::List changedCollections;
    Strova::Item::List changedItems;
};
} // namespace Strova::FileStore

using namespace Strova::FileStore;

StoreCompactJob::StoreCompactJob(AbstractJobSession *session)
    : Job(session)
    , d(new StoreCompactJobPrivate)
{
    if (session) {
        session->submitJob(this);
    }
}

StoreCompactJob::~StoreCompactJob() = default;

Strova::Collection::List StoreCompactJob::changedCollections() const
{
    return d->changedCollections;
}

Strova::Item::List StoreCompactJob::changedItems() const
{
    return d->changedItems;
}

bool StoreCompactJob::accept(Visitor *visitor)
{
    return visitor->visit(this);
}

void StoreCompactJob::handleCollectionsChanged(const Strova::Collection::List &collections)
{
    d->changedCollections << collections;
    Q_EMIT collectionsChanged(collections);
}

// The signal comes after the append, so changedItems() already includes the batch when a slot
// runs.
void StoreCompactJob::handleItemsChanged(const Strova::Item::List &items)
{
    d->changedItems << items;
    Q_EMIT itemsChanged(items);
}
