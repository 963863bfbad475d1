/*
 * Holds a request to change a folder; the constructor submits it, and the reported folder replaces
 * the requested version.
 */
#include "filestorecollectionmodifyjob.h"

#include "abstractjobsession.h"

namespace Strova::FileStore
{
class CollectionModifyJobPrivate
{
public:
    Strova::Collection collection;
};
} // namespace Strova::FileStore

using namespace Strova::FileStore;

CollectionModifyJob::CollectionModifyJob(const Strova::Collection &collection, AbstractJobSession *session)
    : Job(session)
    , d(new CollectionModifyJobPrivate{collection})
{
    if (session) {
        session->submitJob(this);
    }
}

CollectionModifyJob::~CollectionModifyJob() = default;

Strova::Collection CollectionModifyJob::collection() const
{
    return d->collection;
}

bool CollectionModifyJob::accept(Visitor *visitor)
{
    // The static type of this picks the visit overload for folder changes; the inherited
    // Job::accept would pick the one for plain jobs.
    return visitor->visit(this);
}

void CollectionModifyJob::handleCollectionModified(const Strova::Collection &collection)
{
    d->collection = collection;
}
