/*
 * Holds a request to list folders and gathers the answer, which may come in several batches. The
 * constructor submits the job with a default fetch scope that callers can change afterwards, and
 * each reported batch is both stored and signalled.
 */
#include "filestorecollectionfetchjob.h"

#include "abstractjobsession.h"

namespace Strova::FileStore
{
class CollectionFetchJobPrivate
{
public:
    CollectionFetchJob::Type type;
    Strova::Collection collection;
    Strova::CollectionFetchScope fetchScope;
    Strova::Collection::List collections;
};
} // namespace Strova::FileStore

using namespace Strova::FileStore;

CollectionFetchJob::CollectionFetchJob(const Strova::Collection &collection, Type type, AbstractJobSession *session)
    : Job(session)
    , d(new CollectionFetchJobPrivate{type, collection, {}, {}})
{
    if (session) {
        session->submitJob(this);
    }
}

CollectionFetchJob::~CollectionFetchJob() = default;

CollectionFetchJob::Type CollectionFetchJob::type() const
{
    return d->type;
}

Strova::Collection CollectionFetchJob::collection() const
{
    return d->collection;
}

Strova::CollectionFetchScope &CollectionFetchJob::fetchScope()
{
    return d->fetchScope;
}

void CollectionFetchJob::setFetchScope(const Strova::CollectionFetchScope &fetchScope)
{
    d->fetchScope = fetchScope;
}

Strova::Collection::List CollectionFetchJob::collections() const
{
    return d->collections;
}

bool CollectionFetchJob::accept(Visitor *visitor)
{
    return visitor->visit(this);
}

// Stores the batch before the signal, so a slot that calls collections() finds it included; the
// signal itself carries only the new batch.
void CollectionFetchJob::handleCollectionsReceived(const Strova::Collection::List &collections)
{
    d->collections << collections;
    Q_EMIT collectionsReceived(collections);
}
