/*
 * Runs one store operation inside a database transaction, either on its own or as part of a
 * TransactionSequence. start() defers run() to the event loop; run() begins, calls execute(), then
 * commits or rolls back and emits the result. runInside() takes the same steps on a transaction it
 * is handed, but reports through its return value and does not call committed().
 */
#include "storejob.h"

#include "i18n.h"
#include "session.h"
#include "session_p.h"
#include "storetransaction_p.h"
#include "transactionsequence.h"

#include <QTimer>

namespace Strova
{

class StoreJobPrivate
{
public:
    Session *session = nullptr;
    bool started = false;
};

StoreJob::StoreJob(QObject *parent)
    : AsyncJob(parent)
    , d(std::make_unique<StoreJobPrivate>())
{
    d->session = Session::sessionFor(parent);
}

StoreJob::~StoreJob() = default;

Session *StoreJob::session() const
{
    return d->session;
}

void StoreJob::start()
{
    if (d->started) {
        return;
    }
    d->started = true;
    if (qobject_cast<TransactionSequence *>(parent())) {
        return; // runs inside the sequence's transaction
    }
    // Deferred, so the caller can still connect to the job after start() returns.
    QTimer::singleShot(0, this, &StoreJob::run);
}

void StoreJob::run()
{
    StoreDatabase *db = StoreAccessSession::database(d->session);
    if (!db) {
        setError(StoreError);
        setErrorText(d->session->errorText());
        emitResult();
        return;
    }
    if (!db->begin(writes())) {
        setError(StoreError);
        setErrorText(db->errorText());
        emitResult();
        return;
    }
    StoreTransaction transaction(db, d->session->resource());
    if (!execute(transaction)) {
        db->rollback();
        setError(StoreError);
        setErrorText(transaction.errorText());
        emitResult();
        return;
    }
    if (!db->commit()) {
        setError(StoreError);
        setErrorText(db->errorText());
        emitResult();
        return;
    }
    // Reached only once the commit went through, and before listeners hear the result.
    committed();
    emitResult();
}

bool StoreJob::runInside(StoreTransaction &transaction)
{
    d->started = true;
    StoreDatabase *db = transaction.db();
    // Nests as a savepoint when a transaction is already open, so a failure undoes this job's
    // writes and leaves the rest to the caller.
    if (!db->begin(writes())) {
        setError(StoreError);
        setErrorText(db->errorText());
        return false;
    }
    if (!execute(transaction)) {
        db->rollback();
        setError(StoreError);
        setErrorText(transaction.errorText());
        return false;
    }
    if (!db->commit()) {
        setError(StoreError);
        setErrorText(db->errorText());
        return false;
    }
    return true;
}

} // namespace Strova
