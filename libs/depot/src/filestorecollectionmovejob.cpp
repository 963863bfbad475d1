/*
 * Holds a request to move a folder under another parent, submitted on construction and handed to
 * visitors by accept.
 */
#include "filestorecollectionmovejob.h"

#include "abstractjobsession.h"

namespace Strova::FileStore
{
// The constructor fills these fields by position. Both have the same type, so swapping them would
// still compile but exchange the folder and its target.
class CollectionMoveJobPrivate
{
public:
    Strova::Collection collection;
    Strova::Collection targetParent;
};
} // namespace Strova::FileStore

using namespace Strova::FileStore;

CollectionMoveJob::CollectionMoveJob(const Strova::Collection &collection, const Strova::Collection &targetParent, AbstractJobSession *session)
    : Job(session)
    , d(new CollectionMoveJobPrivate{collection, targetParent})
{
    if (session) {
        session->submitJob(this);
    }
}

CollectionMoveJob::~CollectionMoveJob() = default;

Strova::Collection CollectionMoveJob::collection() const
{
    return d->collection;
}

Strova::Collection CollectionMoveJob::targetParent() const
{
    return d->targetParent;
}

bool CollectionMoveJob::accept(Visitor *visitor)
{
    return visitor->visit(this);
}

void CollectionMoveJob::handleCollectionMoved(const Strova::Collection &collection)
{
    d->collection = collection;
}
