#pragma once

#include "asyncjob.h"
#include "strova_store_export.h"

#include <memory>

namespace Strova
{

class Session;
class StoreJobPrivate;
class StoreTransaction;

/**
 * Base of the store's jobs. start() runs the job's work in one store
 * transaction on the next event-loop turn and then reports; a job whose
 * parent is a TransactionSequence runs inside the sequence's transaction
 * instead, when the sequence starts.
 *
 * Errors use the code 100 with a text that says what failed and on what.
 */
class STROVA_STORE_EXPORT StoreJob : public AsyncJob
{
    Q_OBJECT
public:
    enum { StoreError = UserDefinedError };

    explicit StoreJob(QObject *parent = nullptr);
    ~StoreJob() override;

    void start() override;

    Session *session() const;

protected:
    /** The work, inside a transaction; return false after setError()/setErrorText() to roll back. */
    virtual bool execute(StoreTransaction &transaction) = 0;
    /** Whether the job writes (takes the write lock). */
    virtual bool writes() const
    {
        return true;
    }
    /** Called after the transaction committed, before the result (signals with data go here). */
    virtual void committed()
    {
    }

private:
    friend class TransactionSequence;
    void run();
    bool runInside(StoreTransaction &transaction);
    std::unique_ptr<StoreJobPrivate> d;
};

} // namespace Strova
