/*
 * Checks the life of an AsyncJob: one result, not sent from within start(), then deletion unless
 * that is switched off. TimedJob stands in for real work with a timer and reports twice on
 * purpose, so the tests whose timer fires also expect the "reported twice" warning. A QPointer
 * watches the job in the tests, since after its result the job may be gone and the raw pointer
 * must not be used.
 */
#include "asyncjob.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

// A job that succeeds or fails after a delay, or at once from start().
class TimedJob : public AsyncJob
{
    Q_OBJECT
public:
    TimedJob(int delayMs, int errorCode, QObject *parent = nullptr)
        : AsyncJob(parent), m_delay(delayMs), m_code(errorCode) {}

    void start() override
    {
        // A negative delay fails inside start() and makes no timer. The caller is still in start()
        // then, so the result goes through emitResultLater() and arrives from the event loop.
        if (m_delay < 0) {
            setError(m_code);
            setErrorText(QStringLiteral("failed at start"));
            emitResultLater();
            return;
        }
        m_timer = new QTimer(this);
        m_timer->setSingleShot(true);
        connect(m_timer, &QTimer::timeout, this, [this] {
            setError(m_code);
            if (m_code) {
                setErrorText(QStringLiteral("failed"));
            }
            setTotalAmount(Items, 4);
            setProcessedAmount(Items, 4);
            // 4 of 4 is 100 percent, the figure noAutoDeleteAndProgress() expects.
            emitPercent(4, 4);
            emitResult();
            emitResult(); // the second report is ignored
        });
        m_timer->start(m_delay);
    }
    // When true, doKill() declines and leaves the timer running, so the job ends in the normal
    // way.
    bool refuseKill = false;

protected:
    bool doKill() override
    {
        if (refuseKill) {
            return false;
        }
        // The timer is null before start() and after a failure at start.
        if (m_timer) {
            m_timer->stop();
        }
        return true;
    }

private:
    int m_delay;
    int m_code;
    QTimer *m_timer = nullptr;
};

} // namespace

class TestAsyncJob : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void reportsOnceAndDeletes_data()
    {
        QTest::addColumn<int>("delay");
        QTest::addColumn<int>("code");
        QTest::newRow("success at next turn") << 0 << 0;
        QTest::newRow("success later") << 30 << 0;
        QTest::newRow("error later") << 30 << 100;
        QTest::newRow("error at start is deferred") << -1 << 101;
    }
    void reportsOnceAndDeletes()
    {
        QFETCH(int, delay);
        QFETCH(int, code);
        auto *job = new TimedJob(delay, code);
        QPointer<AsyncJob> guard(job);
        int results = 0;
        // No row uses -1 as its code, so a handler that did not run shows up in the comparison.
        int seenError = -1;
        QString seenText;
        connect(job, &AsyncJob::result, this, [&](AsyncJob *j) {
            ++results;
            seenError = j->error();
            seenText = j->errorText();
        });
        // An expected message that does not come fails the test, so the row with delay -1, which
        // reports once, must not ask for the warning.
        if (delay >= 0) {
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("reported twice")));
        }
        job->start();
        QCOMPARE(results, 0); // never synchronously
        QTRY_COMPARE(results, 1);
        QCOMPARE(seenError, code);
        QCOMPARE(seenText.isEmpty(), code == 0);
        QTRY_VERIFY(guard.isNull()); // auto-deleted
        // Looked at again after the deletion, when the second report has had its chance to be
        // counted.
        QCOMPARE(results, 1);
    }

    void killSemantics_data()
    {
        QTest::addColumn<int>("verbosity");
        QTest::addColumn<bool>("refuse");
        QTest::addColumn<int>("expectedResults");
        QTest::newRow("quietly") << int(AsyncJob::Quietly) << false << 0;
        QTest::newRow("emit result") << int(AsyncJob::EmitResult) << false << 1;
        // The refused job runs on for its 50 ms and reports as usual: one result although the kill
        // asked for quiet.
        QTest::newRow("refused kill goes on") << int(AsyncJob::Quietly) << true << 1;
    }
    // Every kill ends with the job deleted, killed or finished: once it is
    // gone, no result can follow.
    void killSemantics()
    {
        QFETCH(int, verbosity);
        QFETCH(bool, refuse);
        QFETCH(int, expectedResults);
        auto *job = new TimedJob(50, 0);
        job->refuseKill = refuse;
        QPointer<AsyncJob> guard(job);
        int results = 0;
        int code = -1;
        connect(job, &AsyncJob::result, this, [&](AsyncJob *j) {
            ++results;
            code = j->error();
        });
        if (refuse) {
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("reported twice")));
        }
        job->start();
        // Called before the event loop runs again, so the 50 ms timer cannot have fired yet.
        QCOMPARE(job->kill(AsyncJob::KillVerbosity(verbosity)), !refuse);
        // Waiting for the deletion rather than for a result also covers the quiet kill, which has
        // no result to wait for.
        QTRY_VERIFY(guard.isNull());
        QCOMPARE(results, expectedResults);
        if (verbosity == AsyncJob::EmitResult) {
            QCOMPARE(code, int(AsyncJob::KilledJobError));
        }
    }

    void noAutoDeleteAndProgress()
    {
        auto *job = new TimedJob(0, 0);
        QPointer<AsyncJob> guard(job);
        // Without this the job could be deleted after exec(), and the getters below would read
        // freed memory. It also makes the test delete the job itself.
        job->setAutoDelete(false);
        QSignalSpy percent(job, &AsyncJob::percentChanged);
        QSignalSpy processed(job, &AsyncJob::processedAmountChanged);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("reported twice")));
        QVERIFY(job->exec());
        QCOMPARE(job->percent(), 100ul);
        QCOMPARE(job->processedAmount(AsyncJob::Items), 4ull);
        QCOMPARE(percent.count(), 1);
        QCOMPARE(processed.count(), 1);
        QVERIFY(job->isFinished());
        // A deletion would be a posted deferred delete: run any there is.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(guard); // still alive
        QCOMPARE(job->error(), 0);
        delete job;
    }

    void parentDeletionEndsJob()
    {
        auto *owner = new QObject;
        // The delay of 1000 ms keeps the job unfinished while its owner is deleted. QObject
        // deletes children at once, so the guard is checked without an event loop.
        auto *job = new TimedJob(1000, 0, owner);
        QPointer<AsyncJob> guard(job);
        job->start();
        delete owner;
        QVERIFY(guard.isNull());
    }
};

QTEST_GUILESS_MAIN(TestAsyncJob)
#include "tst_asyncjob.moc"
