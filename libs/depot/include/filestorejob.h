#pragma once

#include "depot_export.h"

#include <asyncjob.h>

#include <memory>

namespace Strova::FileStore
{

class AbstractJobSession;
class CollectionCreateJob;
class CollectionDeleteJob;
class CollectionFetchJob;
class CollectionModifyJob;
class CollectionMoveJob;
class ItemCreateJob;
class ItemDeleteJob;
class ItemFetchJob;
class ItemModifyJob;
class ItemMoveJob;
class StoreCompactJob;
class JobPrivate;

/**
 * Base of every file store job.
 *
 * A job is built with the session of the store that answers it and becomes a
 * child of that session; it is handed to the store on a later pass of the
 * event loop, never during the call that built it, so a caller can always
 * connect to its signals after receiving it. It finishes with exactly one
 * result() and then deletes itself. start() does nothing: the session runs
 * the job, callers never need to start it.
 */
class DEPOT_EXPORT Job : public AsyncJob
{
    Q_OBJECT
    friend class AbstractJobSession;

public:
    /** The library's own error codes, just above AsyncJob::UserDefinedError. */
    enum ErrorCodes {
        /** The store has no location: its top-level collection has no remote identifier. */
        StoreNotConfiguredError = AsyncJob::UserDefinedError + 1,
        /** A required identifier is empty, or a collection's rights forbid the operation. */
        JobRejectedError,
    };
    Q_ENUM(ErrorCodes)

    /**
     * Double dispatch on the job classes. What the answer means is up to
     * each visitor; Job::accept() returns it.
     */
    class DEPOT_EXPORT Visitor
    {
    public:
        virtual ~Visitor();

        virtual bool visit(Job *job) = 0;
        virtual bool visit(CollectionCreateJob *job) = 0;
        virtual bool visit(CollectionDeleteJob *job) = 0;
        virtual bool visit(CollectionFetchJob *job) = 0;
        virtual bool visit(CollectionModifyJob *job) = 0;
        virtual bool visit(CollectionMoveJob *job) = 0;
        virtual bool visit(ItemCreateJob *job) = 0;
        virtual bool visit(ItemDeleteJob *job) = 0;
        virtual bool visit(ItemFetchJob *job) = 0;
        virtual bool visit(ItemModifyJob *job) = 0;
        virtual bool visit(ItemMoveJob *job) = 0;
        virtual bool visit(StoreCompactJob *job) = 0;
    };

    /**
     * Builds a job owned by @p session. The concrete job classes hand the
     * finished job to the session at the end of their constructors. Without
     * a session the job cannot run: it then finishes on the next event-loop
     * turn with JobRejectedError.
     */
    explicit Job(AbstractJobSession *session);
    ~Job() override;

    /** Does nothing: the job runs when its session hands it to the store. */
    void start() override;

    /** Calls the visitor's visit() for this job's own class and returns its answer. */
    virtual bool accept(Visitor *visitor);

private:
    std::unique_ptr<JobPrivate> d;
};

} // namespace Strova::FileStore
