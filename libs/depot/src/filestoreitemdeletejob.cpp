/*
 * Holds a request to delete an item, submitted on construction and offered to visitors through
 * accept.
 */
#include "filestoreitemdeletejob.h"

#include "abstractjobsession.h"

namespace Strova::FileStore
{
class ItemDeleteJobPrivate
{
public:
    Strova::Item item;
};
} // namespace Strova::FileStore

using namespace Strova::FileStore;

ItemDeleteJob::ItemDeleteJob(const Strova::Item &item, AbstractJobSession *session)
    : Job(session)
    , d(new ItemDeleteJobPrivate{item})
{
    // A job without a session is not submitted; the Job constructor has already marked it as
    // rejected.
    if (session) {
        session->submitJob(this);
    }
}

ItemDeleteJob::~ItemDeleteJob() = default;

Strova::Item ItemDeleteJob::item() const
{
    return d->item;
}

bool ItemDeleteJob::accept(Visitor *visitor)
{
    return visitor->visit(this);
}

void ItemDeleteJob::handleItemDeleted(const Strova::Item &item)
{
    d->item = item;
}
