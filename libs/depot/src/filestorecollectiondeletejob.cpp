/*
 * Holds a request to delete a folder, submitted on construction and reached by visitors through
 * accept.
 */
#include "filestorecollectiondeletejob.h"

#include "abstractjobsession.h"

namespace Strova::FileStore
{
class CollectionDeleteJobPrivate
{
public:
    Strova::Collection collection;
};
} // namespace Strova::FileStore

using namespace Strova::FileStore;

CollectionDeleteJob::CollectionDeleteJob(const Strova::Collection &collection, AbstractJobSession *session)
    : Job(session)
    , d(new CollectionDeleteJobPrivate{collection})
{
    if (session) {
        session->submitJob(this);
    }
}

CollectionDeleteJob::~CollectionDeleteJob() = default;

Strova::Collection CollectionDeleteJob::collection() const
{
    return d->collection;
}

bool CollectionDeleteJob::accept(Visitor *visitor)
{
    return visitor->visit(this);
}

// Overwrites the folder given at construction, so collection() returns the requested folder before
// this call and the reported one after it.
void CollectionDeleteJob::handleCollectionDeleted(const Strova::Collection &collection)
{
    d->collection = collection;
}
