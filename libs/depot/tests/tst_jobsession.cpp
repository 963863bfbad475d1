// The job session on its own: order, one job per pass, failed jobs, the
// delivery operations and cancelling. Built against the library's sources,
// since the session classes are not exported.

#include "fifoqueuejobsession.h"

#include <filestorecollectioncreatejob.h>
#include <filestorecollectiondeletejob.h>
#include <filestorecollectionfetchjob.h>
#include <filestorecollectionmodifyjob.h>
#include <filestorecollectionmovejob.h>
#include <filestoreitemcreatejob.h>
#include <filestoreitemdeletejob.h>
#include <filestoreitemfetchjob.h>
#include <filestoreitemmodifyjob.h>
#include <filestoreitemmovejob.h>
#include <filestorestorecompactjob.h>

#include <QCoreApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

using namespace Strova::FileStore;

namespace
{

// Uses one text for both the remote id and the name, so either can identify the collection. No
// parent is set, since the session tests don't involve a store.
Strova::Collection collection(const QString &rid)
{
    Strova::Collection c;
    c.setRemoteId(rid);
    c.setName(rid);
    return c;
}

// Only the remote id matters to these tests; it serves as a label for the job that carries the
// item.
Strova::Item item(const QString &rid)
{
    Strova::Item i(QStringLiteral("text/plain"));
    i.setRemoteId(rid);
    return i;
}

/** Counts the timer events of timers without a parent: the session's pass timer is one. */
class TimerEventCounter : public QObject
{
public:
    // Public, so that a test can read the total between passes. It is never reset, and a later
    // check compares it with the same running total.
    int count = 0;
    // Installed on the application object, this sees the events of every object in the main
    // thread. It returns false so that the event still reaches its timer; returning true would
    // stop the session from working.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Timer && qobject_cast<QTimer *>(watched) && !watched->parent()) {
            ++count;
        }
        return false;
    }
};

/**
 * Receives jobsReady like a store does: records each job with the pass it
 * came in, lets a test act on it, then finishes it.
 */
struct Receiver {
    // Not owned. The session is built before the receiver and passed in, and the pointer is used
    // only while jobsReady is being handled.
    FiFoQueueJobSession *session;
    // 0 until the first step(), so anything recorded with pass 0 happened outside the event loop
    // passes.
    int pass = 0;
    // Pairs each job with its pass. The pointers may refer to jobs that have already been deleted,
    // so the tests only compare them or use them as keys.
    QList<QPair<Job *, int>> handed;
    // One entry per jobsReady signal, which shows how many jobs arrived together. The plain list
    // of jobs can't tell one signal with two jobs from two signals with one each.
    QList<int> listSizes;
    // Optional hook that runs before the job is finished, while the job can still be used.
    std::function<void(Job *)> onJob;

    explicit Receiver(FiFoQueueJobSession *s)
        : session(s)
    {
        // The session is the context object, so the connection ends with it. The lambda refers to
        // this receiver, which therefore has to stay in place for as long as the session can emit.
        QObject::connect(s, &AbstractJobSession::jobsReady, s, [this](const QList<Job *> &jobs) {
            listSizes << int(jobs.size());
            for (Job *job : jobs) {
                // Recorded before the hook runs, so a hook that looks at the list already finds
                // the current job in it.
                handed.append({job, pass});
                if (onJob) {
                    onJob(job);
                }
                // Finishing emits the job's result, which may lead to its deletion. The job isn't
                // touched after this.
                session->finishJob(job);
            }
        });
    }

    /** One pass of the event loop. */
    void step()
    {
        // Counted up before the events are processed, so whatever happens during the first step
        // carries the number 1. The tests rely on one call of processEvents() giving the session
        // one pass.
        ++pass;
        QCoreApplication::processEvents();
    }
};

/** Records each job's result: the order, the pass and the error. */
struct Results {
    // Holds plain values and no job pointer, so an entry stays valid after its job is gone.
    struct Entry {
        QString name;
        int pass;
        int error;
    };
    QList<Entry> entries;
    // Read only for the number of the current pass. The receiver has to exist whenever a watched
    // job finishes.
    const Receiver *receiver;

    explicit Results(const Receiver *r)
        : receiver(r)
    {
    }

    // The name is copied into the handler. The job itself is the context, so the connection
    // disappears with it. The handler writes into this object, which must outlive the watched
    // jobs' results and must not be moved.
    void watch(Job *job, const QString &name)
    {
        QObject::connect(job, &AsyncJob::result, job, [this, name](AsyncJob *j) {
            entries.append({name, receiver->pass, j->error()});
        });
    }
};

} // namespace

// The tests drive the session by hand: a job queues itself when it is constructed with the
// session, and step() then lets one pass happen. Time plays no part, so both the order and the
// pass number of each event can be checked exactly.
class JobSessionTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Uses two different job classes, so the order must come from construction and not from the
    // type. The receiver finishes each job within its pass, so the results are expected in passes
    // 1 and 2 as well.
    void handsOverOneJobPerPassInBuildOrder()
    {
        FiFoQueueJobSession session;
        Receiver receiver(&session);
        Results results(&receiver);

        auto *first = new ItemFetchJob(collection(QStringLiteral("a")), &session);
        auto *second = new CollectionFetchJob(collection(QStringLiteral("b")), CollectionFetchJob::Base, &session);
        results.watch(first, QStringLiteral("first"));
        results.watch(second, QStringLiteral("second"));

        // Nothing happens during the call that built the jobs.
        QVERIFY(receiver.handed.isEmpty());
        QVERIFY(results.entries.isEmpty());

        receiver.step();
        QCOMPARE(receiver.handed.size(), 1);
        QCOMPARE(receiver.handed.at(0).first, first);
        receiver.step();
        QCOMPARE(receiver.handed.size(), 2);
        QCOMPARE(receiver.handed.at(1).first, second);
        QCOMPARE(receiver.handed.at(1).second, 2);

        QCOMPARE(results.entries.size(), 2);
        QCOMPARE(results.entries.at(0).name, QStringLiteral("first"));
        QCOMPARE(results.entries.at(0).pass, 1);
        QCOMPARE(results.entries.at(1).name, QStringLiteral("second"));
        QCOMPARE(results.entries.at(1).pass, 2);
        // The signal carries a list, yet each emission must hold a single job. Two jobs in one
        // signal would give {2}.
        QCOMPARE(receiver.listSizes, (QList<int>{1, 1}));
    }

    // The rows describe one rule: a pass finishes failed jobs from the front of the queue until it
    // meets a good one, hands that over and stops. For "f1 f2 g3 f4", pass 1 finishes f1 and f2
    // and hands over g3, while f4 waits for pass 2. For "g1 f2 g3", f2 and g3 share pass 2.
    void failedJobsFinishWithoutBeingHandedOver_data()
    {
        // Each letter is a job in build order: g = good, f = failed while built.
        QTest::addColumn<QString>("jobs");
        QTest::addColumn<QString>("handed");   // handed-over jobs, as "name@pass"
        QTest::addColumn<QString>("finished"); // results, as "name@pass"

        QTest::newRow("failed behind a good one") << "g1 f2" << "g1@1" << "g1@1 f2@2";
        QTest::newRow("three failed in one pass") << "f1 f2 f3" << "" << "f1@1 f2@1 f3@1";
        QTest::newRow("failed ones before a good one") << "f1 f2 g3 f4" << "g3@1" << "f1@1 f2@1 g3@1 f4@2";
        QTest::newRow("good, failed, good") << "g1 f2 g3" << "g1@1 g3@2" << "g1@1 f2@2 g3@2";
    }

    // Turns the letters into real jobs, runs the passes, and writes down what happened in the same
    // "name@pass" form as the data, so a failure shows the whole course of events.
    void failedJobsFinishWithoutBeingHandedOver()
    {
        QFETCH(QString, jobs);
        QFETCH(QString, handed);
        QFETCH(QString, finished);

        FiFoQueueJobSession session;
        Receiver receiver(&session);
        Results results(&receiver);
        // The pointers serve as keys only. All jobs are built before the first step, so no later
        // job can take over the address of a deleted one.
        QHash<Job *, QString> names;
        const QStringList labels = jobs.split(QLatin1Char(' '));
        for (const QString &label : labels) {
            auto *job = new ItemFetchJob(item(label), &session);
            names.insert(job, label);
            results.watch(job, label);
            // Failed right after construction, while it is already queued. The job keeps its
            // place, and its result comes only when a pass reaches it.
            if (label.startsWith(QLatin1Char('f'))) {
                session.failJob(job, Job::JobRejectedError, QStringLiteral("rejected"));
            }
        }

        // Two passes more than there are jobs, so four labels give six. The spare passes would
        // reveal a job that is handed over or finished a second time.
        for (int i = 0; i < labels.size() + 2; ++i) {
            receiver.step();
        }

        QStringList handedSeen;
        for (const auto &h : std::as_const(receiver.handed)) {
            handedSeen << names.value(h.first) + QLatin1Char('@') + QString::number(h.second);
        }
        QStringList finishedSeen;
        for (const auto &e : std::as_const(results.entries)) {
            finishedSeen << e.name + QLatin1Char('@') + QString::number(e.pass);
            // Good jobs must end with error 0, so the failure of a neighbour in the queue must not
            // leak into them.
            QCOMPARE(e.error, e.name.startsWith(QLatin1Char('f')) ? int(Job::JobRejectedError) : 0);
        }
        QCOMPARE(handedSeen.join(QLatin1Char(' ')), handed);
        QCOMPARE(finishedSeen.join(QLatin1Char(' ')), finished);
    }

    // Counts real timer events to show that the session's timer is stopped when the queue is
    // empty. A timer left running would keep waking the event loop without any visible effect on
    // the jobs.
    void timerRunsOnlyWhileThereIsWork()
    {
        TimerEventCounter counter;
        QCoreApplication::instance()->installEventFilter(&counter);
        {
            // The inner block makes the session and its receiver go away while the counter is
            // still installed.
            FiFoQueueJobSession session;
            Receiver receiver(&session);
            QCoreApplication::processEvents();
            QCOMPARE(counter.count, 0); // an idle session has no timer running

            for (int i = 0; i < 3; ++i) {
                // All three jobs are failed, so one pass can deal with all of them and nothing is
                // left for a second one.
                auto *job = new ItemDeleteJob(item(QString::number(i)), &session);
                session.failJob(job, Job::JobRejectedError, QStringLiteral("rejected"));
            }
            QSignalSpy spy(&session, &AbstractJobSession::jobsReady);
            receiver.step();
            // One timer event for three jobs. jobsReady stays silent, because a pass without a
            // good job has nothing to hand over.
            QCOMPARE(counter.count, 1);
            QCOMPARE(spy.count(), 0);

            // The pass found the queue empty and stopped the timer.
            for (int i = 0; i < 5; ++i) {
                // Five further passes must not raise the count, which would happen if the timer
                // were still active.
                receiver.step();
            }
            QCOMPARE(counter.count, 1);
        }
        QCoreApplication::instance()->removeEventFilter(&counter);
    }

    // Builds the second job from inside the handling of the first, as a store does when one
    // operation leads to another. The session must not re-enter itself and must not lose the new
    // job.
    void jobBuiltWhileProcessingGoesToALaterPass()
    {
        FiFoQueueJobSession session;
        Receiver receiver(&session);
        Job *built = nullptr;
        int builtInPass = 0;
        receiver.onJob = [&](Job *job) {
            // The guard limits the hook to one new job. Without it, a fetch job built here would
            // lead to another one in each pass.
            if (!built && qobject_cast<ItemFetchJob *>(job)) {
                built = new ItemCreateJob(item(QStringLiteral("new")), collection(QStringLiteral("c")), &session);
                builtInPass = receiver.pass;
                // Not handed over inside the current call.
                QCOMPARE(receiver.handed.size(), 1);
            }
        };
        new ItemFetchJob(collection(QStringLiteral("c")), &session);

        receiver.step();
        QVERIFY(built);
        QCOMPARE(receiver.handed.size(), 1);
        receiver.step();
        QCOMPARE(receiver.handed.size(), 2);
        QCOMPARE(receiver.handed.at(1).first, built);
        // Strictly greater: being handed over later in the same pass would not be enough.
        QVERIFY(receiver.handed.at(1).second > builtInPass);
    }

    // Here the new job is built in the result handler of a failed job, while the session is in the
    // middle of a pass. Whether it goes out in that pass or the next is left open; it must only
    // not happen inside the constructor.
    void jobBuiltInAFailedJobsResultIsStillAsynchronous()
    {
        FiFoQueueJobSession session;
        Receiver receiver(&session);
        auto *failed = new ItemFetchJob(item(QStringLiteral("x")), &session);
        session.failJob(failed, Job::JobRejectedError, QStringLiteral("rejected"));
        Job *built = nullptr;
        // Starts as true, so the check fails if the handler never ran. The handler sets it to
        // false when nothing has been handed over by the time the constructor returns.
        bool handedDuringBuild = true;
        connect(failed, &AsyncJob::result, this, [&] {
            built = new ItemFetchJob(item(QStringLiteral("y")), &session);
            handedDuringBuild = !receiver.handed.isEmpty();
        });
        for (int i = 0; i < 3; ++i) {
            receiver.step();
        }
        QVERIFY(built);
        QVERIFY(!handedDuringBuild);
        QCOMPARE(receiver.handed.size(), 1);
        QCOMPARE(receiver.handed.at(0).first, built);
    }

    // Crosses all 11 deliveries with all 11 job classes, which makes 121 rows, 11 of them with
    // applies set. ItemDeleteJob is no delivery's target, while StoreCompactJob is the target of
    // two.
    void deliveriesReachOnlyTheirJobClass_data()
    {
        QTest::addColumn<QString>("delivery");
        QTest::addColumn<QString>("jobClass");
        QTest::addColumn<bool>("applies");

        const QStringList deliveries{QStringLiteral("collectionsReceived"), QStringLiteral("collectionCreated"), QStringLiteral("collectionDeleted"),
                                     QStringLiteral("collectionModified"),  QStringLiteral("collectionMoved"),   QStringLiteral("itemsReceived"),
                                     QStringLiteral("itemCreated"),         QStringLiteral("itemModified"),      QStringLiteral("itemMoved"),
                                     QStringLiteral("collectionsChanged"),  QStringLiteral("itemsChanged")};
        const QHash<QString, QString> target{
            {QStringLiteral("collectionsReceived"), QStringLiteral("CollectionFetchJob")},
            {QStringLiteral("collectionCreated"), QStringLiteral("CollectionCreateJob")},
            {QStringLiteral("collectionDeleted"), QStringLiteral("CollectionDeleteJob")},
            {QStringLiteral("collectionModified"), QStringLiteral("CollectionModifyJob")},
            {QStringLiteral("collectionMoved"), QStringLiteral("CollectionMoveJob")},
            {QStringLiteral("itemsReceived"), QStringLiteral("ItemFetchJob")},
            {QStringLiteral("itemCreated"), QStringLiteral("ItemCreateJob")},
            {QStringLiteral("itemModified"), QStringLiteral("ItemModifyJob")},
            {QStringLiteral("itemMoved"), QStringLiteral("ItemMoveJob")},
            {QStringLiteral("collectionsChanged"), QStringLiteral("StoreCompactJob")},
            {QStringLiteral("itemsChanged"), QStringLiteral("StoreCompactJob")},
        };
        const QStringList classes{QStringLiteral("CollectionCreateJob"), QStringLiteral("CollectionDeleteJob"), QStringLiteral("CollectionFetchJob"),
                                  QStringLiteral("CollectionModifyJob"), QStringLiteral("CollectionMoveJob"),   QStringLiteral("ItemCreateJob"),
                                  QStringLiteral("ItemDeleteJob"),       QStringLiteral("ItemFetchJob"),        QStringLiteral("ItemModifyJob"),
                                  QStringLiteral("ItemMoveJob"),         QStringLiteral("StoreCompactJob")};
        for (const QString &delivery : deliveries) {
            for (const QString &cls : classes) {
                // The row name is built from both parts, so each combination can be told apart in
                // the output and run on its own.
                QTest::addRow("%s to %s", qPrintable(delivery), qPrintable(cls)) << delivery << cls << (target.value(delivery) == cls);
            }
        }
    }

    // Calls a delivery directly on a queued job and compares the job before and after. The event
    // loop doesn't turn, so any change comes from that call. A delivery for another job class must
    // do nothing, as the session gets its jobs as base pointers.
    void deliveriesReachOnlyTheirJobClass()
    {
        QFETCH(QString, delivery);
        QFETCH(QString, jobClass);
        QFETCH(bool, applies);

        FiFoQueueJobSession session;
        // Inputs and answers differ only in their texts, "input" and "answer", so the state shows
        // at once which of the two a job holds.
        const Strova::Collection input = collection(QStringLiteral("input"));
        const Strova::Collection answerCollection = collection(QStringLiteral("answer"));
        const Strova::Item inputItem = item(QStringLiteral("input"));
        const Strova::Item answerItem = item(QStringLiteral("answer"));

        Job *job = nullptr;
        // The job's state as a text: the fields a delivery can change.
        std::function<QString()> state;
        if (jobClass == QLatin1String("CollectionCreateJob")) {
            auto *j = new CollectionCreateJob(input, input, &session);
            state = [j] { return j->collection().remoteId(); };
            job = j;
        } else if (jobClass == QLatin1String("CollectionDeleteJob")) {
            auto *j = new CollectionDeleteJob(input, &session);
            state = [j] { return j->collection().remoteId(); };
            job = j;
        } else if (jobClass == QLatin1String("CollectionFetchJob")) {
            auto *j = new CollectionFetchJob(input, CollectionFetchJob::Base, &session);
            state = [j] { return QString::number(j->collections().size()); };
            job = j;
        } else if (jobClass == QLatin1String("CollectionModifyJob")) {
            auto *j = new CollectionModifyJob(input, &session);
            state = [j] { return j->collection().remoteId(); };
            job = j;
        } else if (jobClass == QLatin1String("CollectionMoveJob")) {
            auto *j = new CollectionMoveJob(input, input, &session);
            state = [j] { return j->collection().remoteId(); };
            job = j;
        } else if (jobClass == QLatin1String("ItemCreateJob")) {
            auto *j = new ItemCreateJob(inputItem, input, &session);
            state = [j] { return j->item().remoteId(); };
            job = j;
        } else if (jobClass == QLatin1String("ItemDeleteJob")) {
            auto *j = new ItemDeleteJob(inputItem, &session);
            state = [j] { return j->item().remoteId(); };
            job = j;
        } else if (jobClass == QLatin1String("ItemFetchJob")) {
            auto *j = new ItemFetchJob(input, &session);
            state = [j] { return QString::number(j->items().size()); };
            job = j;
        } else if (jobClass == QLatin1String("ItemModifyJob")) {
            auto *j = new ItemModifyJob(inputItem, &session);
            state = [j] { return j->item().remoteId(); };
            job = j;
        } else if (jobClass == QLatin1String("ItemMoveJob")) {
            auto *j = new ItemMoveJob(inputItem, input, &session);
            state = [j] { return j->item().remoteId(); };
            job = j;
        } else {
            auto *j = new StoreCompactJob(&session);
            // Both lists go into one text, as collections/items. "1/0" thus also proves that a
            // delivery of collections left the item list alone.
            state = [j] { return QString::number(j->changedCollections().size()) + QLatin1Char('/') + QString::number(j->changedItems().size()); };
            job = j;
        }
        const QString before = state();
        int signalCount = 0;
        const auto countSignal = [&signalCount] {
            ++signalCount;
        };
        // Only these three classes have list signals. For the compaction both signals feed the
        // same counter, so a delivery that emitted the wrong one in addition would give 2.
        if (auto *j = qobject_cast<CollectionFetchJob *>(job)) {
            connect(j, &CollectionFetchJob::collectionsReceived, this, countSignal);
        } else if (auto *j = qobject_cast<ItemFetchJob *>(job)) {
            connect(j, &ItemFetchJob::itemsReceived, this, countSignal);
        } else if (auto *j = qobject_cast<StoreCompactJob *>(job)) {
            connect(j, &StoreCompactJob::collectionsChanged, this, countSignal);
            connect(j, &StoreCompactJob::itemsChanged, this, countSignal);
        }

        // Each entry wraps one delivery call, so the row's name can select it. The lambdas refer
        // to the locals of this slot and are used before it returns.
        const QHash<QString, std::function<void()>> deliver{
            {QStringLiteral("collectionsReceived"), [&] { session.deliverCollectionsReceived(job, {answerCollection}); }},
            {QStringLiteral("collectionCreated"), [&] { session.deliverCollectionCreated(job, answerCollection); }},
            {QStringLiteral("collectionDeleted"), [&] { session.deliverCollectionDeleted(job, answerCollection); }},
            {QStringLiteral("collectionModified"), [&] { session.deliverCollectionModified(job, answerCollection); }},
            {QStringLiteral("collectionMoved"), [&] { session.deliverCollectionMoved(job, answerCollection); }},
            {QStringLiteral("itemsReceived"), [&] { session.deliverItemsReceived(job, {answerItem}); }},
            {QStringLiteral("itemCreated"), [&] { session.deliverItemCreated(job, answerItem); }},
            {QStringLiteral("itemModified"), [&] { session.deliverItemModified(job, answerItem); }},
            {QStringLiteral("itemMoved"), [&] { session.deliverItemMoved(job, answerItem); }},
            {QStringLiteral("collectionsChanged"), [&] { session.deliverCollectionsChanged(job, {answerCollection}); }},
            {QStringLiteral("itemsChanged"), [&] { session.deliverItemsChanged(job, {answerItem}); }},
        };
        // value() gives an empty function for an unknown name, and calling that throws. A new
        // delivery therefore needs an entry in this table as well as in the data.
        deliver.value(delivery)();

        if (applies) {
            // Single answers replace the job's entity; list answers are appended and signalled.
            const QHash<QString, QString> expected{
                {QStringLiteral("collectionsReceived"), QStringLiteral("1")},
                {QStringLiteral("itemsReceived"), QStringLiteral("1")},
                {QStringLiteral("collectionsChanged"), QStringLiteral("1/0")},
                {QStringLiteral("itemsChanged"), QStringLiteral("0/1")},
            };
            // Names missing from the table are the single answers, for which the default "answer"
            // applies. The same table decides the expected number of signals: 1 for a list, 0 for
            // a single entity.
            QCOMPARE(state(), expected.value(delivery, QStringLiteral("answer")));
            QCOMPARE(signalCount, expected.contains(delivery) ? 1 : 0);
        } else {
            // Both checks are needed: the state could stay the same while a signal is still sent
            // to listeners.
            QCOMPARE(state(), before);
            QCOMPARE(signalCount, 0);
        }
    }

    // A null job must be tolerated by the four calls below. The second half then checks that none
    // of them left an entry in the queue or disturbed the timer.
    void deliveriesToNoJobAreIgnored()
    {
        FiFoQueueJobSession session;
        session.deliverItemsReceived(nullptr, {item(QStringLiteral("a"))});
        session.deliverCollectionCreated(nullptr, collection(QStringLiteral("a")));
        session.failJob(nullptr, 102, QStringLiteral("x"));
        session.finishJob(nullptr);

        // Nothing was queued by those calls, and the session still works.
        Receiver receiver(&session);
        auto *job = new ItemFetchJob(item(QStringLiteral("b")), &session);
        receiver.step();
        QCOMPARE(receiver.handed.size(), 1);
        QCOMPARE(receiver.handed.at(0).first, job);
    }

    // The second call replaces the first one's code and text, so 160 and "second" remain. Marking
    // a job as failed is not the same as finishing it: the result comes later, from a pass.
    void failJobSetsErrorWithoutFinishing()
    {
        FiFoQueueJobSession session;
        auto *job = new ItemDeleteJob(item(QStringLiteral("a")), &session);
        QSignalSpy spy(job, &AsyncJob::result);
        session.failJob(job, 150, QStringLiteral("first"));
        session.failJob(job, 160, QStringLiteral("second"));
        QCOMPARE(job->error(), 160);
        QCOMPARE(job->errorText(), QStringLiteral("second"));
        QCOMPARE(spy.count(), 0);
        QVERIFY(!job->isFinished());
        QCoreApplication::processEvents();
        // One result although the job was failed twice. No receiver is connected here, so the
        // session finishes failed jobs by itself.
        QCOMPARE(spy.count(), 1);
    }

    // The dropped job stands in front of the other one, so the queue must close the gap. The kept
    // job is still handed over exactly once.
    void droppedJobIsNeverHandedOver()
    {
        FiFoQueueJobSession session;
        Receiver receiver(&session);
        auto *dropped = new ItemFetchJob(item(QStringLiteral("dropped")), &session);
        auto *kept = new ItemFetchJob(item(QStringLiteral("kept")), &session);
        QSignalSpy droppedResult(dropped, &AsyncJob::result);
        session.dropJob(dropped);
        for (int i = 0; i < 3; ++i) {
            receiver.step();
        }
        QCOMPARE(receiver.handed.size(), 1);
        QCOMPARE(receiver.handed.at(0).first, kept);
        QCOMPARE(droppedResult.count(), 0); // dropping does not finish a job
        // Dropping removes the job from the queue without finishing it, so the deletion that
        // follows a result doesn't happen and the test has to do it.
        delete dropped;
    }

    // Both ways of killing must take the job out of the queue. They differ only in whether its
    // listeners hear about it.
    void killedJobIsNeverHandedOver_data()
    {
        QTest::addColumn<bool>("emitResult");
        QTest::newRow("quietly") << false;
        QTest::newRow("with its result") << true;
    }

    // The kill goes to the job and not to the session, so the session has to learn of it by some
    // other way than a call from the test. A quiet kill must not depend on the result signal for
    // this.
    void killedJobIsNeverHandedOver()
    {
        QFETCH(bool, emitResult);
        FiFoQueueJobSession session;
        Receiver receiver(&session);
        auto *killed = new ItemDeleteJob(item(QStringLiteral("keep me")), &session);
        auto *next = new ItemFetchJob(item(QStringLiteral("next")), &session);
        int results = 0;
        int error = -1;
        connect(killed, &AsyncJob::result, this, [&](AsyncJob *j) {
            ++results;
            error = j->error();
        });
        // kill() reports whether the job agreed to stop. A job that is still queued must agree,
        // since no work has begun.
        QVERIFY(killed->kill(emitResult ? AsyncJob::EmitResult : AsyncJob::Quietly));
        for (int i = 0; i < 3; ++i) {
            receiver.step();
        }
        QCOMPARE(receiver.handed.size(), 1);
        QCOMPARE(receiver.handed.at(0).first, next);
        // Checked after three passes, so a late or second result from the session would be counted
        // too.
        QCOMPARE(results, emitResult ? 1 : 0);
        if (emitResult) {
            QCOMPARE(error, int(AsyncJob::KilledJobError));
        }
    }

    // The queue must not keep a pointer to a deleted job, or the next pass would work on freed
    // memory. One step is enough for the second job, so the deleted one must not use up a pass
    // either.
    void jobDestroyedWhileQueuedIsForgotten()
    {
        FiFoQueueJobSession session;
        Receiver receiver(&session);
        auto *doomed = new ItemFetchJob(item(QStringLiteral("doomed")), &session);
        auto *next = new ItemFetchJob(item(QStringLiteral("next")), &session);
        delete doomed;
        receiver.step();
        QCOMPARE(receiver.handed.size(), 1);
        QCOMPARE(receiver.handed.at(0).first, next);
    }

    void destroyingTheSessionCancelsQueuedJobs()
    {
        // Held by pointer so that it can be destroyed in the middle of the test, while the
        // receiver and the results are still there to record what happens.
        auto session = std::make_unique<FiFoQueueJobSession>();
        Receiver receiver(session.get());
        Results results(&receiver);
        // Guarded pointers, since the test has to see that the jobs are gone without touching
        // them.
        QList<QPointer<Job>> jobs;
        for (int i = 0; i < 3; ++i) {
            auto *job = new ItemFetchJob(item(QString::number(i)), session.get());
            results.watch(job, QString::number(i));
            jobs << job;
        }
        receiver.step(); // job 0 is handed over and finishes
        QCOMPARE(receiver.handed.size(), 1);

        // The two queued jobs get their result during this call, so their listeners learn that the
        // work won't be done. The results must go out before the jobs are destroyed as children of
        // the session.
        session.reset();
        QCOMPARE(receiver.handed.size(), 1); // the queued ones never reach the store
        // One normal result from the pass and two from the destruction. Jobs 1 and 2 keep their
        // queue order and carry the error of a killed job.
        QCOMPARE(results.entries.size(), 3);
        QCOMPARE(results.entries.at(1).name, QStringLiteral("1"));
        QCOMPARE(results.entries.at(1).error, int(AsyncJob::KilledJobError));
        QCOMPARE(results.entries.at(2).name, QStringLiteral("2"));
        QCOMPARE(results.entries.at(2).error, int(AsyncJob::KilledJobError));
        for (const auto &job : std::as_const(jobs)) {
            QVERIFY(job.isNull()); // destroyed with the session, their parent
        }
    }

    void cancelQueuedJobsEmptiesTheQueue()
    {
        FiFoQueueJobSession session;
        Receiver receiver(&session);
        auto *a = new ItemFetchJob(item(QStringLiteral("a")), &session);
        auto *b = new ItemFetchJob(item(QStringLiteral("b")), &session);
        QSignalSpy aResult(a, &AsyncJob::result);
        QSignalSpy bResult(b, &AsyncJob::result);
        // Each job gets its result within the call itself; the counts are checked before the event
        // loop has turned.
        session.cancelQueuedJobs();
        QCOMPARE(aResult.count(), 1);
        QCOMPARE(bResult.count(), 1);
        // The passes show that the cancelled jobs really left the queue and don't reach the store
        // afterwards.
        for (int i = 0; i < 3; ++i) {
            receiver.step();
        }
        QVERIFY(receiver.handed.isEmpty());

        // The session still works afterwards.
        auto *c = new ItemFetchJob(item(QStringLiteral("c")), &session);
        receiver.step();
        QCOMPARE(receiver.handed.size(), 1);
        QCOMPARE(receiver.handed.at(0).first, c);
    }

    // Cancelling has to work on the jobs that were queued when it began. If it ran until the queue
    // was empty, a handler that retries each time would also have its new jobs killed, without
    // end.
    void jobBuiltWhileCancellingIsKept()
    {
        // A result handler that builds a new job while the queue is being
        // cancelled: that job was not asked to stop, so it must not be lost.
        FiFoQueueJobSession session;
        Receiver receiver(&session);
        Results results(&receiver);
        auto *a = new ItemFetchJob(item(QStringLiteral("a")), &session);
        results.watch(a, QStringLiteral("a"));
        Job *retry = nullptr;
        // Connected after watch(), so the result of the first job is recorded before the new job
        // is built. The new job is watched at once, to catch a cancellation in the same call.
        connect(a, &AsyncJob::result, this, [&] {
            retry = new ItemFetchJob(item(QStringLiteral("retry")), &session);
            results.watch(retry, QStringLiteral("retry"));
        });
        session.cancelQueuedJobs();
        QVERIFY(retry);
        // A second entry at this point would mean that the new job was cancelled along with the
        // old one.
        QCOMPARE(results.entries.size(), 1);
        QCOMPARE(results.entries.at(0).error, int(AsyncJob::KilledJobError));

        // An ordinary pass now hands over the new job, which ends without an error. The timer must
        // therefore have been started again, or left running, after the cancelling.
        receiver.step();
        QCOMPARE(receiver.handed.size(), 1);
        QCOMPARE(receiver.handed.at(0).first, retry);
        QCOMPARE(results.entries.size(), 2);
        QCOMPARE(results.entries.at(1).name, QStringLiteral("retry"));
        QCOMPARE(results.entries.at(1).error, 0);
    }

    // With no session there is no queue and no pass, so the job has to report its failure by
    // itself through the event loop.
    void jobWithoutSessionFailsLater()
    {
        QTest::ignoreMessage(QtWarningMsg, "A file store job was built without a job session; it cannot run");
        auto *job = new ItemFetchJob(item(QStringLiteral("a")), nullptr);
        int results = 0;
        int error = -1;
        connect(job, &AsyncJob::result, this, [&](AsyncJob *j) {
            ++results;
            error = j->error();
        });
        // The delay is what makes the failure visible: the caller can connect only after the
        // constructor has returned, and an immediate result would be lost.
        QCOMPARE(results, 0); // not during the call that built it
        QTRY_COMPARE(results, 1);
        QCOMPARE(error, int(Job::JobRejectedError));
    }
};

// Supplies the application object that processEvents() and the event filter need, without a GUI.
QTEST_GUILESS_MAIN(JobSessionTest)
#include "tst_jobsession.moc"
