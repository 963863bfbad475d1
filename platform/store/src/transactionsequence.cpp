/*
 * Runs the unfinished StoreJob children as one database transaction, in child order, and stops and
 * rolls back at the first one that fails. start() defers the work to the event loop, so children
 * added before then still take part. Results go out after the commit or rollback, the children's
 * first and the sequence's own last.
 */
#include "transactionsequence.h"

#include "i18n.h"
#include "session.h"
#include "session_p.h"
#include "storetransaction_p.h"

#include <QPointer>
#include <QTimer>

namespace Strova
{

TransactionSequence::TransactionSequence(QObject *parent)
    : StoreJob(parent)
{
}

TransactionSequence::~TransactionSequence() = default;

void TransactionSequence::start()
{
    if (m_running) {
        return;
    }
    m_running = true;
    QTimer::singleShot(0, this, &TransactionSequence::runSequence);
}

void TransactionSequence::runSequence()
{
    for (QObject *child : children()) {
        if (auto *job = qobject_cast<StoreJob *>(child)) {
            if (!job->isFinished()) {
                m_jobs.append(job);
            }
        }
    }
    StoreDatabase *db = StoreAccessSession::database(session());
    QString failure;
    bool ok = db != nullptr;
    if (!ok) {
        failure = session()->errorText();
    } else if (!db->begin(true)) {
        ok = false;
        failure = db->errorText();
    } else {
        StoreTransaction transaction(db, session()->resource());
        ok = execute(transaction);
        if (ok && !db->commit()) {
            ok = false;
            failure = db->errorText();
        } else if (!ok) {
            failure = errorText();
            db->rollback();
        }
    }
    // A slot run by emitResult may delete another job of the list; the QPointer then turns null
    // and the job is skipped.
    QList<QPointer<StoreJob>> jobs(m_jobs.cbegin(), m_jobs.cend());
    for (const QPointer<StoreJob> &job : jobs) {
        if (!job) {
            continue;
        }
        if (ok) {
            job->committed();
        } else if (job->error() == 0) {
            // A job that already has an error keeps it; the others, even those that ran well, take
            // over the text of the failure.
            job->setError(StoreError);
            job->setErrorText(failure);
        }
        job->emitResult();
    }
    if (!ok) {
        setError(StoreError);
        setErrorText(failure);
    }
    emitResult();
}

bool TransactionSequence::execute(StoreTransaction &transaction)
{
    for (StoreJob *job : std::as_const(m_jobs)) {
        if (!job->runInside(transaction)) {
            setErrorText(job->errorText());
            return false;
        }
    }
    return true;
}

void TransactionSequence::committed()
{
}

} // namespace Strova
