/*
 * Holds a request to create an item in a folder; the constructor submits it, and the reported item
 * takes the place of the original.
 */
#include "filestoreitemcreatejob.h"

#include "abstractjobsession.h"

namespace Strova::FileStore
{
class ItemCreateJobPrivate
{
public:
    Strova::Item item;
    Strova::Collection collection;
};
} // namespace Strova::FileStore

using namespace Strova::FileStore;

ItemCreateJob::ItemCreateJob(const Strova::Item &item, const Strova::Collection &collection, AbstractJobSession *session)
    : Job(session)
    , d(new ItemCreateJobPrivate{item, collection})
{
    if (session) {
        session->submitJob(this);
    }
}

ItemCreateJob::~ItemCreateJob() = default;

Strova::Item ItemCreateJob::item() const
{
    return d->item;
}

Strova::Collection ItemCreateJob::collection() const
{
    return d->collection;
}

bool ItemCreateJob::accept(Visitor *visitor)
{
    return visitor->visit(this);
}

// Only the item is replaced: collection() keeps returning the folder named at construction.
void ItemCreateJob::handleItemCreated(const Strova::Item &item)
{
    d->item = item;
}
