#pragma once

#include "strova_framework_export.h"

#include <QObject>
#include <QString>

class QEventLoop;

/**
 * An asynchronous operation with exactly one result.
 *
 * The owner builds the job with a parent, connects to result() and calls
 * start(). start() never reports synchronously: a job that fails at once
 * defers its failure through a zero-delay timer (see emitResultLater()).
 * emitResult() emits result() once and then, while auto-delete is on (the
 * default), deletes the job with deleteLater(), so a result handler copies
 * what it needs.
 *
 * Error codes: 0 is success, 1 means the job was killed, 100 and up belong
 * to the system (UserDefinedError is the first of them).
 */
class STROVA_FRAMEWORK_EXPORT AsyncJob : public QObject
{
    Q_OBJECT
public:
    enum Error {
        NoError = 0,
        KilledJobError = 1,
        UserDefinedError = 100,
    };
    Q_ENUM(Error)

    enum KillVerbosity {
        Quietly,    ///< end without emitting result()
        EmitResult, ///< end and emit result() with KilledJobError
    };
    Q_ENUM(KillVerbosity)

    enum Unit { Bytes, Files, Directories, Items };
    Q_ENUM(Unit)

    explicit AsyncJob(QObject *parent = nullptr);
    ~AsyncJob() override;

    /** Starts the job. Must not emit result() before returning. */
    virtual void start() = 0;

    /**
     * Ends the job. doKill() is asked first; if it refuses, the job goes on
     * and false is returned. A killed job emits result() only with EmitResult,
     * and is deleted (when auto-delete is on) either way.
     */
    bool kill(KillVerbosity verbosity = Quietly);

    int error() const;
    QString errorText() const;
    /** The error text, or a generic text for a nonzero code without one. */
    QString errorString() const;

    bool isAutoDelete() const;
    void setAutoDelete(bool autoDelete);

    /** True once result() was emitted or the job was killed. */
    bool isFinished() const;

    unsigned long percent() const;
    qulonglong processedAmount(Unit unit) const;
    qulonglong totalAmount(Unit unit) const;

    /**
     * Starts the job and waits for its result in a local event loop. Only for
     * command-line tools and tests: the agents never block. Returns true on
     * success. The job is not deleted before exec() returns.
     */
    bool exec();

Q_SIGNALS:
    /** Emitted exactly once, when the job ends (not after a quiet kill). */
    void result(AsyncJob *job);
    void percentChanged(AsyncJob *job, unsigned long percent);
    void processedAmountChanged(AsyncJob *job, AsyncJob::Unit unit, qulonglong amount);
    void totalAmountChanged(AsyncJob *job, AsyncJob::Unit unit, qulonglong amount);
    void infoMessage(AsyncJob *job, const QString &message);

protected:
    void setError(int errorCode);
    void setErrorText(const QString &errorText);
    /** Emits result() once; later calls are ignored with a warning. */
    void emitResult();
    /** Emits result() on the next event-loop turn (for failures found in start()). */
    void emitResultLater();
    void setPercent(unsigned long percent);
    void setProcessedAmount(Unit unit, qulonglong amount);
    void setTotalAmount(Unit unit, qulonglong amount);
    /** Also sets percent from processed/total. */
    void emitPercent(qulonglong processed, qulonglong total);

    /** Stops the work; return false to refuse the kill. The default agrees. */
    virtual bool doKill();

private:
    void finishJob(bool emitResultSignal);

    int m_error = NoError;
    QString m_errorText;
    bool m_autoDelete = true;
    bool m_finished = false;
    bool m_resultPending = false;
    unsigned long m_percent = 0;
    qulonglong m_processed[4] = {0, 0, 0, 0};
    qulonglong m_total[4] = {0, 0, 0, 0};
    QEventLoop *m_eventLoop = nullptr;
};
