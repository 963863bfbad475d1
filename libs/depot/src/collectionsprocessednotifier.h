#pragma once

#include "jobprocessingadaptor.h"

#include <collection.h>

namespace Strova::FileStore
{

/**
 * Routes the collections a store reports for its current job: the whole
 * list to a fetch or a compaction, the first one to a create, delete,
 * modify or move.
 */
class CollectionsProcessedNotifier : public JobProcessingAdaptor
{
public:
    explicit CollectionsProcessedNotifier(AbstractJobSession *session);

    void setCollections(const Strova::Collection::List &collections);

    using JobProcessingAdaptor::visit;
    bool visit(CollectionCreateJob *job) override;
    bool visit(CollectionDeleteJob *job) override;
    bool visit(CollectionFetchJob *job) override;
    bool visit(CollectionModifyJob *job) override;
    bool visit(CollectionMoveJob *job) override;
    bool visit(StoreCompactJob *job) override;

private:
    /** The first collection to deliver to a single-collection job, or null when there is none. */
    const Strova::Collection *single(const char *className) const;

    Strova::Collection::List mCollections;
};

} // namespace Strova::FileStore
