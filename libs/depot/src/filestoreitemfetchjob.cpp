/*
 * Holds a request for items and gathers the answer. Three constructors name the target as a
 * folder, a single item or a list of items; each fills just its own field and leaves the other two
 * at their defaults. Reported batches add up in one list.
 */
#include "filestoreitemfetchjob.h"

#include "abstractjobsession.h"

namespace Strova::FileStore
{
class ItemFetchJobPrivate
{
public:
    Strova::ItemFetchScope fetchScope;
    // What was asked for; the next field holds what was delivered, so the two can differ.
    Strova::Item::List requestedItems;
    Strova::Item::List items;
    Strova::Collection collection;
    Strova::Item item;
};
} // namespace Strova::FileStore

using namespace Strova::FileStore;

ItemFetchJob::ItemFetchJob(const Strova::Collection &collection, AbstractJobSession *session)
    : Job(session)
    , d(new ItemFetchJobPrivate)
{
    // Set before submitJob, so the session does not get a job without its target.
    d->collection = collection;
    if (session) {
        session->submitJob(this);
    }
}

ItemFetchJob::ItemFetchJob(const Strova::Item &item, AbstractJobSession *session)
    : Job(session)
    , d(new ItemFetchJobPrivate)
{
    d->item = item;
    if (session) {
        session->submitJob(this);
    }
}

ItemFetchJob::ItemFetchJob(const Strova::Item::List &items, AbstractJobSession *session)
    : Job(session)
    , d(new ItemFetchJobPrivate)
{
    d->requestedItems = items;
    if (session) {
        session->submitJob(this);
    }
}

ItemFetchJob::~ItemFetchJob() = default;

Strova::Collection ItemFetchJob::collection() const
{
    return d->collection;
}

Strova::Item ItemFetchJob::item() const
{
    return d->item;
}

Strova::Item::List ItemFetchJob::requestedItems() const
{
    return d->requestedItems;
}

Strova::ItemFetchScope &ItemFetchJob::fetchScope()
{
    return d->fetchScope;
}

void ItemFetchJob::setFetchScope(const Strova::ItemFetchScope &fetchScope)
{
    d->fetchScope = fetchScope;
}

Strova::Item::List ItemFetchJob::items() const
{
    return d->items;
}

bool ItemFetchJob::accept(Visitor *visitor)
{
    return visitor->visit(this);
}

void ItemFetchJob::handleItemsReceived(const Strova::Item::List &items)
{
    // Appended first, so a slot on itemsReceived that calls items() sees this batch too.
    d->items << items;
    Q_EMIT itemsReceived(items);
}
