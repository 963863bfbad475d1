#include "collectionsprocessednotifier.h"

#include "abstractjobsession.h"
#include "depotlogging.h"
#include "filestorecollectioncreatejob.h"
#include "filestorecollectiondeletejob.h"
#include "filestorecollectionfetchjob.h"
#include "filestorecollectionmodifyjob.h"
#include "filestorecollectionmovejob.h"
#include "filestorestorecompactjob.h"

using namespace Strova::FileStore;

CollectionsProcessedNotifier::CollectionsProcessedNotifier(AbstractJobSession *session)
    : JobProcessingAdaptor(session)
{
}

void CollectionsProcessedNotifier::setCollections(const Strova::Collection::List &collections)
{
    mCollections = collections;
}

const Strova::Collection *CollectionsProcessedNotifier::single(const char *className) const
{
    if (mCollections.isEmpty()) {
        // Nothing to take from: the job keeps the collection it was built with.
        qCWarning(FILESTORE_LOG).nospace() << "Processing collections for " << className
                                           << " got no collection. Nothing is delivered.";
        return nullptr;
    }
    if (mCollections.count() > 1) {
        qCCritical(FILESTORE_LOG).nospace() << "Processing collections for " << className
                                            << " encountered more than one collection. Just processing the first one.";
    }
    return &mCollections.first();
}

bool CollectionsProcessedNotifier::visit(CollectionCreateJob *job)
{
    if (const auto *collection = single("CollectionCreateJob")) {
        mSession->deliverCollectionCreated(job, *collection);
    }
    return true;
}

bool CollectionsProcessedNotifier::visit(CollectionDeleteJob *job)
{
    if (const auto *collection = single("CollectionDeleteJob")) {
        mSession->deliverCollectionDeleted(job, *collection);
    }
    return true;
}

bool CollectionsProcessedNotifier::visit(CollectionFetchJob *job)
{
    const Strova::Collection::List delivered = mCollections; // a slot may answer again while the signal runs
    mSession->deliverCollectionsReceived(job, delivered);
    return true;
}

bool CollectionsProcessedNotifier::visit(CollectionModifyJob *job)
{
    if (const auto *collection = single("CollectionModifyJob")) {
        mSession->deliverCollectionModified(job, *collection);
    }
    return true;
}

bool CollectionsProcessedNotifier::visit(CollectionMoveJob *job)
{
    if (const auto *collection = single("CollectionMoveJob")) {
        mSession->deliverCollectionMoved(job, *collection);
    }
    return true;
}

bool CollectionsProcessedNotifier::visit(StoreCompactJob *job)
{
    const Strova::Collection::List delivered = mCollections; // a slot may answer again while the signal runs
    mSession->deliverCollectionsChanged(job, delivered);
    return true;
}
