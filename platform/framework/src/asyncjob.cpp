/*
 * Runs a job to a single finish, whether it ends by itself, is killed or is waited for in exec().
 * emitResult(), emitResultLater() and kill() lead to finishJob(), which marks the job finished,
 * sends result(), wakes a waiting exec() and schedules deletion if wanted. The progress setters
 * emit a signal when the value really changes.
 */
#include "asyncjob.h"
#include "frameworklogging.h"
#include "i18n.h"

#include <QEventLoop>
#include <QPointer>
#include <QTimer>

AsyncJob::AsyncJob(QObject *parent)
    : QObject(parent)
{
}

AsyncJob::~AsyncJob()
{
    // A job destroyed while exec() waits must end that loop, or the wait would go on with nobody
    // left to quit it.
    if (m_eventLoop) {
        m_eventLoop->quit();
    }
}

bool AsyncJob::kill(KillVerbosity verbosity)
{
    if (m_finished) {
        return true;
    }
    if (!doKill()) {
        return false;
    }
    if (verbosity == EmitResult) {
        setError(KilledJobError);
        if (m_errorText.isEmpty()) {
            setErrorText(i18nd("strova_framework", "The operation was cancelled."));
        }
    }
    // The error is set before this call, so slots connected to result() already see it. A quiet
    // kill finishes with neither signal nor error.
    finishJob(verbosity == EmitResult);
    return true;
}

int AsyncJob::error() const
{
    return m_error;
}

QString AsyncJob::errorText() const
{
    return m_errorText;
}

QString AsyncJob::errorString() const
{
    if (!m_errorText.isEmpty() || m_error == NoError) {
        return m_errorText;
    }
    return i18nd("strova_framework", "Unknown error (code %1).", m_error);
}

bool AsyncJob::isAutoDelete() const
{
    return m_autoDelete;
}

void AsyncJob::setAutoDelete(bool autoDelete)
{
    m_autoDelete = autoDelete;
}

bool AsyncJob::isFinished() const
{
    return m_finished;
}

unsigned long AsyncJob::percent() const
{
    return m_percent;
}

qulonglong AsyncJob::processedAmount(Unit unit) const
{
    return m_processed[unit];
}

qulonglong AsyncJob::totalAmount(Unit unit) const
{
    return m_total[unit];
}

bool AsyncJob::exec()
{
    QEventLoop loop;
    m_eventLoop = &loop;
    const bool wasAutoDelete = m_autoDelete;
    // Keeps finishJob() from scheduling deletion while m_error is still to be read below.
    m_autoDelete = false;
    QPointer<AsyncJob> guard(this);
    if (!m_finished) {
        start();
    }
    // start() may finish at once. quit() on a loop that is not yet running has no effect, so
    // entering it then would block.
    if (!m_finished) {
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (!guard) {
        return false;
    }
    m_eventLoop = nullptr;
    m_autoDelete = wasAutoDelete;
    if (m_autoDelete) {
        deleteLater();
    }
    return m_error == NoError;
}

void AsyncJob::setError(int errorCode)
{
    m_error = errorCode;
}

void AsyncJob::setErrorText(const QString &errorText)
{
    m_errorText = errorText;
}

void AsyncJob::emitResult()
{
    if (m_finished) {
        qCWarning(STROVA_FRAMEWORK_LOG) << "result of" << metaObject()->className() << "reported twice; ignored";
        return;
    }
    finishJob(true);
}

void AsyncJob::emitResultLater()
{
    if (m_finished || m_resultPending) {
        return;
    }
    m_resultPending = true;
    QTimer::singleShot(0, this, [this] {
        m_resultPending = false;
        // kill() may have finished the job before the timer fired.
        if (!m_finished) {
            finishJob(true);
        }
    });
}

void AsyncJob::setPercent(unsigned long percent)
{
    if (m_percent != percent) {
        m_percent = percent;
        Q_EMIT percentChanged(this, percent);
    }
}

void AsyncJob::setProcessedAmount(Unit unit, qulonglong amount)
{
    if (m_processed[unit] != amount) {
        m_processed[unit] = amount;
        Q_EMIT processedAmountChanged(this, unit, amount);
    }
}

void AsyncJob::setTotalAmount(Unit unit, qulonglong amount)
{
    if (m_total[unit] != amount) {
        m_total[unit] = amount;
        Q_EMIT totalAmountChanged(this, unit, amount);
    }
}

void AsyncJob::emitPercent(qulonglong processed, qulonglong total)
{
    if (total == 0) {
        return;
    }
    // 50 of 200 gives 25; 3 of 2 gives 150, capped to 100.
    setPercent(static_cast<unsigned long>(qMin<qulonglong>(100, processed * 100 / total)));
}

bool AsyncJob::doKill()
{
    return true;
}

void AsyncJob::finishJob(bool emitResultSignal)
{
    // Set before the signal, so a slot that calls kill() gets true at once and does not finish the
    // job again.
    m_finished = true;
    if (emitResultSignal) {
        Q_EMIT result(this);
    }
    if (m_eventLoop) {
        m_eventLoop->quit();
    }
    if (m_autoDelete) {
        deleteLater();
    }
}
