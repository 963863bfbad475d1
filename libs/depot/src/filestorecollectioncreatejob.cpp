/*
 * Holds a request to create a folder: the constructor submits it, accept leads a visitor to it,
 * and the reported result replaces the folder first asked for.
 */
#include "filestorecollectioncreatejob.h"

#include "abstractjobsession.h"

namespace Strova::FileStore
{
class CollectionCreateJobPrivate
{
public:
    Strova::Collection collection;
    Strova::Collection targetParent;
};
} // namespace Strova::FileStore

using namespace Strova::FileStore;

CollectionCreateJob::CollectionCreateJob(const Strova::Collection &collection, const Strova::Collection &targetParent, AbstractJobSession *session)
    : Job(session)
    , d(new CollectionCreateJobPrivate{collection, targetParent})
{
    // Submitting waits until d is filled, so that the session can already read the job. Without a
    // session the Job constructor has already set an error.
    if (session) {
        session->submitJob(this);
    }
}

CollectionCreateJob::~CollectionCreateJob() = default;

Strova::Collection CollectionCreateJob::collection() const
{
    return d->collection;
}

Strova::Collection CollectionCreateJob::targetParent() const
{
    return d->targetParent;
}

bool CollectionCreateJob::accept(Visitor *visitor)
{
    return visitor->visit(this);
}

void CollectionCreateJob::handleCollectionCreated(const Strova::Collection &collection)
{
    d->collection = collection;
}
