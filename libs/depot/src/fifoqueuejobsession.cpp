#include "fifoqueuejobsession.h"
#include "fifoqueuejobsession_p.h"

#include "filestorejob.h"

#include <QPointer>

using namespace Strova::FileStore;

FiFoQueueJobSessionPrivate::FiFoQueueJobSessionPrivate(FiFoQueueJobSession *session)
    : session(session)
{
    timer.setSingleShot(false);
    timer.setInterval(0);
}

FiFoQueueJobSessionPrivate::~FiFoQueueJobSessionPrivate() = default;

void FiFoQueueJobSessionPrivate::enqueue(Job *job, const char *className)
{
    Q_UNUSED(className)
    queue.append(job);
    // The queue holds plain pointers: a job destroyed in any other way than by
    // finishing must not stay behind in it. Only the pointer value is used
    // here, the object is already half destroyed when this runs.
    QObject::connect(job, &QObject::destroyed, session, [this, job] {
        queue.removeAll(job);
    });
    timer.start(0);
}

void FiFoQueueJobSessionPrivate::runPass()
{
    const QPointer<FiFoQueueJobSession> guard(session);
    while (!queue.isEmpty()) {
        Job *job = queue.takeFirst();
        if (job->isFinished()) {
            // Killed by its owner while waiting: it already ended, so it must
            // not reach the store.
            continue;
        }
        if (job->error() == 0) {
            // The timer keeps running: the next job follows on a later pass.
            Q_EMIT session->jobsReady(QList<Job *>{job});
            return;
        }
        // Failed while being built and checked: finish it without handing it over.
        session->finishJob(job);
        if (!guard) {
            return; // a result handler destroyed the session
        }
    }
    timer.stop();
}

FiFoQueueJobSession::FiFoQueueJobSession(QObject *parent)
    : AbstractJobSession(parent)
    , d(std::make_unique<FiFoQueueJobSessionPrivate>(this))
{
    connect(&d->timer, &QTimer::timeout, this, [this] {
        d->runPass();
    });
}

FiFoQueueJobSession::~FiFoQueueJobSession()
{
    cancelQueuedJobs();
}

void FiFoQueueJobSession::submitJob(Job *job)
{
    if (job) {
        job->accept(d.get());
    }
}

void FiFoQueueJobSession::cancelQueuedJobs()
{
    const QPointer<FiFoQueueJobSession> guard(this);
    const QList<Job *> jobs = d->queue;
    for (Job *job : jobs) {
        // A result handler of an earlier job may have destroyed this one.
        if (d->queue.contains(job)) {
            d->queue.removeAll(job);
            job->kill(AsyncJob::EmitResult);
            if (!guard) {
                return;
            }
        }
    }
    // Jobs that result handlers built meanwhile were not asked to stop: they
    // stay queued and run on a later pass rather than being lost.
    if (d->queue.isEmpty()) {
        d->timer.stop();
    }
}

void FiFoQueueJobSession::dropJob(Job *job)
{
    d->queue.removeAll(job);
}
