#pragma once

#include "filestorejob.h"

namespace Strova::FileStore
{

/**
 * A visitor that turns every job into one enqueue() call with the name of
 * the job's class, and always answers true.
 */
class AbstractEnqueueVisitor : public Job::Visitor
{
public:
    ~AbstractEnqueueVisitor() override;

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
    virtual void enqueue(Job *job, const char *className) = 0;
};

} // namespace Strova::FileStore
