#pragma once

#include "jobprocessingadaptor.h"

#include <collection.h>

namespace Strova::FileStore
{

/**
 * Answers a fetch of the top-level collection itself (type 0, same remote
 * identifier) with the stored top-level collection, so that such a request
 * never reaches the derived store.
 */
class TopLevelCollectionFetcher : public JobProcessingAdaptor
{
public:
    explicit TopLevelCollectionFetcher(AbstractJobSession *session);

    void setTopLevelCollection(const Strova::Collection &collection);

    using JobProcessingAdaptor::visit;
    bool visit(CollectionFetchJob *job) override;

private:
    Strova::Collection mTopLevelCollection;
};

} // namespace Strova::FileStore
