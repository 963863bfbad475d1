#pragma once

#include "abstractjobsession.h"

#include <memory>

namespace Strova::FileStore
{

class FiFoQueueJobSessionPrivate;

/**
 * Hands jobs over in the order they were built, one per pass of the event
 * loop. A pass runs on a zero-interval timer that runs exactly while the
 * queue may hold work. A job that already carries an error when it reaches
 * the head of the queue finishes at once without being handed over; several
 * of them in a row finish in the same pass.
 */
class FiFoQueueJobSession : public AbstractJobSession
{
    Q_OBJECT

public:
    explicit FiFoQueueJobSession(QObject *parent = nullptr);
    /** Cancels the jobs still queued: each is killed with its result emitted. */
    ~FiFoQueueJobSession() override;

    void submitJob(Job *job) override;
    void cancelQueuedJobs() override;
    void dropJob(Job *job) override;

private:
    friend class FiFoQueueJobSessionPrivate;
    std::unique_ptr<FiFoQueueJobSessionPrivate> d;
};

} // namespace Strova::FileStore
