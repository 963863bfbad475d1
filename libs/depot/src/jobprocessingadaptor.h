#pragma once

#include "filestorejob.h"

namespace Strova::FileStore
{

class AbstractJobSession;

/**
 * A visitor that keeps the session pointer and answers false for every job;
 * subclasses take on the job classes they deal with.
 */
class JobProcessingAdaptor : public Job::Visitor
{
public:
    explicit JobProcessingAdaptor(AbstractJobSession *session);
    ~JobProcessingAdaptor() override;

    bool visit(Job *job) override;
    bool visit(CollectionCreateJob *job) override;
    bool visit(CollectionDeleteJob *job) override;
    bool visit(CollectionFetchJob *job) override;
    bool visit(CollectionModifyJob *job) override;
    bool visit(CollectionMoveJob *job) override;
    bool visit(ItemCreateJob *job) override;
    bool visit(ItemDeleteJob *job) override;
    bool visit(ItemFetchJob *job) override;
    bool visit(ItemModifyJob *job) override;
    bool visit(ItemMoveJob *job) override;
    bool visit(StoreCompactJob *job) override;

protected:
    AbstractJobSession *const mSession;
};

} // namespace Strova::FileStore
