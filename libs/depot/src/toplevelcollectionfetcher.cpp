/*
 * Answers a Base fetch whose folder has the same remote identifier as the stored one, and declines
 * other jobs by returning false.
 */
#include "toplevelcollectionfetcher.h"

#include "abstractjobsession.h"
#include "filestorecollectionfetchjob.h"

using namespace Strova::FileStore;

TopLevelCollectionFetcher::TopLevelCollectionFetcher(AbstractJobSession *session)
    : JobProcessingAdaptor(session)
{
}

void TopLevelCollectionFetcher::setTopLevelCollection(const Strova::Collection &collection)
{
    mTopLevelCollection = collection;
}

bool TopLevelCollectionFetcher::visit(CollectionFetchJob *job)
{
    // A FirstLevel fetch of the same folder fails this test, since it asks for the children.
    if (job->type() == CollectionFetchJob::Base && job->collection().remoteId() == mTopLevelCollection.remoteId()) {
        mSession->deliverCollectionsReceived(job, Strova::Collection::List{mTopLevelCollection});
        return true;
    }
    return false;
}
