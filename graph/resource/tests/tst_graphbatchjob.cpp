#include "graphbatchjob.h"
#include "graphendpoints.h"
#include "graphtestenvironment.h"
#include "hostileserver.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTest>

using GraphSim::FaultRule;
using GraphSim::JournalEntry;

namespace {

struct Outcome {
    int error = -1;
    QString errorText;
    QList<QJsonObject> results;
    bool reported = false;
};

Outcome run(GraphBatchJob *job, int timeoutMs = 20000)
{
    return runJob<GraphBatchJob, Outcome>(job, [](GraphBatchJob *b, Outcome &out) { out.results = b->results(); }, timeoutMs);
}

// The "id" values of every "$batch" POST, in order.
QList<QStringList> batchIds(const QList<JournalEntry> &journal)
{
    QList<QStringList> out;
    for (const JournalEntry &e : journal) {
        if (e.inBatch() || !e.path.endsWith(QLatin1String("$batch"))) {
            continue;
        }
        QStringList ids;
        const QJsonArray requests = QJsonDocument::fromJson(e.body).object().value(QLatin1String("requests")).toArray();
        for (const QJsonValue &r : requests) {
            ids.append(r.toObject().value(QLatin1String("id")).toString());
        }
        out.append(ids);
    }
    return out;
}

QStringList range(int from, int to)
{
    QStringList out;
    for (int i = from; i <= to; ++i) {
        out.append(QString::number(i));
    }
    return out;
}

} // namespace

class TestGraphBatchJob : public QObject
{
    Q_OBJECT
    GraphTestEnvironment env;
    QStringList m_ids;

    // The id of a message the mailbox no longer holds: well formed, answered with 404.
    QString goneId(int index)
    {
        const quint64 inbox = env.server.mailbox()->folderKey(QStringLiteral("inbox"));
        const quint64 key = env.server.mailbox()->children(inbox, GraphSim::Kind::Message).at(index);
        const QString id = env.server.mailbox()->id(key, GraphSim::IdForm::Immutable);
        env.server.mailbox()->remove(key);
        return id;
    }

    // A context for a hostile server standing for the service; waits are short.
    std::unique_ptr<GraphContext> contextFor(const HostileServer &graph)
    {
        auto context = std::make_unique<GraphContext>();
        context->serviceRoot = graph.baseUrl(QStringLiteral("/v1.0"));
        context->signIn = env.signIn.get();
        context->millisecondsPerSecond = 10;
        return context;
    }

    QList<GraphBatchJob::Request> gets(int n)
    {
        QList<GraphBatchJob::Request> out;
        for (int i = 0; i < n; ++i) {
            out.append({GraphRequest::Get, QStringLiteral("/me/messages/%1?$select=id,subject").arg(GraphEndpoints::pathSegment(m_ids.at(i % m_ids.size()))), {}});
        }
        return out;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(env.setUp());
        QTest::qWait(50);
    }
    void init()
    {
        env.server.clearFaults();
        env.server.clearJournal();
        env.server.mailbox()->reset();
        env.server.mailbox()->generate(50, 0, 0, 0);
        const quint64 inbox = env.server.mailbox()->folderKey(QStringLiteral("inbox"));
        m_ids.clear();
        for (quint64 key : env.server.mailbox()->children(inbox, GraphSim::Kind::Message)) {
            m_ids.append(env.server.mailbox()->id(key, GraphSim::IdForm::Immutable));
        }
    }

    void chunksOfTwenty()
    {
        auto *job = new GraphBatchJob(env.context.get(), gets(45), this);
        const Outcome out = run(job);
        QCOMPARE(out.error, 0);
        QCOMPARE(out.results.size(), 45);
        for (int i = 0; i < 45; ++i) {
            QCOMPARE(out.results.at(i).value(QLatin1String("id")).toString(), m_ids.at(i));
        }
        QCOMPARE(batchIds(env.server.journal()), (QList<QStringList>{range(0, 19), range(20, 39), range(40, 44)}));
    }

    void wireFormat()
    {
        QList<GraphBatchJob::Request> requests = {
            {GraphRequest::Patch, QStringLiteral("/me/messages/%1").arg(GraphEndpoints::pathSegment(m_ids.at(0))), QJsonObject{{QLatin1String("isRead"), true}}},
            {GraphRequest::Get, QStringLiteral("/me/todo/lists"), QJsonObject{{QLatin1String("ignored"), 1}}},
            {GraphRequest::Delete, QStringLiteral("/me/messages/%1").arg(GraphEndpoints::pathSegment(m_ids.at(1))), {}},
        };
        auto *job = new GraphBatchJob(env.context.get(), requests, this);
        const Outcome out = run(job);
        QCOMPARE(out.error, 0);
        QList<JournalEntry> posts;
        for (const JournalEntry &e : env.server.journal()) {
            if (!e.inBatch()) {
                posts.append(e);
            }
        }
        QCOMPARE(posts.size(), 1);
        QCOMPARE(posts.first().prefer, QList<QByteArray>{"IdType=\"ImmutableId\""});
        const QJsonArray wire = QJsonDocument::fromJson(posts.first().body).object().value(QLatin1String("requests")).toArray();
        QCOMPARE(wire.size(), 3);
        const QJsonObject patch = wire.at(0).toObject();
        QCOMPARE(patch.value(QLatin1String("method")).toString(), QStringLiteral("PATCH"));
        QCOMPARE(patch.value(QLatin1String("headers")).toObject().value(QLatin1String("Content-Type")).toString(), QStringLiteral("application/json"));
        QCOMPARE(patch.value(QLatin1String("headers")).toObject().value(QLatin1String("Prefer")).toString(), QStringLiteral("IdType=\"ImmutableId\""));
        QCOMPARE(patch.value(QLatin1String("body")).toObject().value(QLatin1String("isRead")).toBool(), true);
        const QJsonObject todo = wire.at(1).toObject();
        QVERIFY(todo.value(QLatin1String("headers")).toObject().isEmpty());
        QVERIFY(todo.contains(QLatin1String("headers")));
        QVERIFY(!todo.contains(QLatin1String("body")));
        QCOMPARE(wire.at(2).toObject().value(QLatin1String("method")).toString(), QStringLiteral("DELETE"));
    }

    void throttledRequestsGoFirst()
    {
        FaultRule seven = FaultRule::throttle(1, QStringLiteral("10"), QStringLiteral("/me/messages/") + m_ids.at(7));
        seven.scope = FaultRule::InsideBatch;
        FaultRule nine = FaultRule::throttle(1, QString(), QStringLiteral("/me/messages/") + m_ids.at(9));
        nine.status = 503;
        nine.scope = FaultRule::InsideBatch;
        env.server.addFault(seven);
        env.server.addFault(nine);
        QTest::ignoreMessage(QtInfoMsg, "batch: throttled, 2 requests retried in 10 s");
        auto *job = new GraphBatchJob(env.context.get(), gets(25), this);
        const Outcome out = run(job);
        QCOMPARE(out.error, 0);
        QCOMPARE(out.results.at(7).value(QLatin1String("id")).toString(), m_ids.at(7));
        QCOMPARE(out.results.at(9).value(QLatin1String("id")).toString(), m_ids.at(9));
        QCOMPARE(batchIds(env.server.journal()), (QList<QStringList>{range(0, 19), QStringList{"7", "9"} + range(20, 24)}));
    }

    void throttledSixTimesFails()
    {
        FaultRule rule = FaultRule::throttle(6, QString(), QStringLiteral("/me/messages/") + m_ids.at(0));
        rule.scope = FaultRule::InsideBatch;
        env.server.addFault(rule);
        for (int seconds : {2, 4, 8, 16, 32}) {
            QTest::ignoreMessage(QtInfoMsg, qPrintable(QStringLiteral("batch: throttled, 1 requests retried in %1 s").arg(seconds)));
        }
        auto *job = new GraphBatchJob(env.context.get(), gets(1), this);
        const Outcome out = run(job);
        QCOMPARE(out.error, 100);
        QVERIFY2(out.errorText.contains(QLatin1String("(HTTP 429, ")), qPrintable(out.errorText));
        QCOMPARE(batchIds(env.server.journal()).size(), 6);
    }

    void notFound_data()
    {
        QTest::addColumn<bool>("treatAsSuccess");
        QTest::addColumn<int>("requests");
        QTest::newRow("404 counts as done") << true << 3;
        QTest::newRow("404 fails a one-request job with its own text") << false << 1;
    }
    void notFound()
    {
        QFETCH(bool, treatAsSuccess);
        QFETCH(int, requests);
        const QString gone = goneId(40);
        QList<GraphBatchJob::Request> list = gets(requests);
        list[0].url = QStringLiteral("/me/messages/") + GraphEndpoints::pathSegment(gone);
        auto *job = new GraphBatchJob(env.context.get(), list, this);
        job->setTreatNotFoundAsSuccess(treatAsSuccess);
        if (treatAsSuccess) {
            QTest::ignoreMessage(QtInfoMsg, qPrintable(QStringLiteral("batch: treating 404 as done for /me/messages/") + GraphEndpoints::pathSegment(gone)));
        }
        const Outcome out = run(job);
        QVERIFY(out.results.at(0).isEmpty());
        if (treatAsSuccess) {
            QCOMPARE(out.error, 0);
            QVERIFY(!out.results.at(1).isEmpty());
        } else {
            QCOMPARE(out.error, 100);
            QVERIFY2(out.errorText.contains(QLatin1String("(HTTP 404, ")), qPrintable(out.errorText));
            QVERIFY(!out.errorText.contains(QLatin1String("requests failed")));
        }
    }

    void summaryOfFailures()
    {
        const QString gone1 = goneId(40);
        const QString gone2 = goneId(40);
        QList<GraphBatchJob::Request> list = gets(5);
        list[1].url = QStringLiteral("/me/messages/") + GraphEndpoints::pathSegment(gone1);
        list[3].url = QStringLiteral("/me/messages/") + GraphEndpoints::pathSegment(gone2);
        auto *job = new GraphBatchJob(env.context.get(), list, this);
        const Outcome out = run(job);
        QCOMPARE(out.error, 100);
        QVERIFY2(out.errorText.startsWith(QLatin1String("2 of 5 requests failed, first error: ")), qPrintable(out.errorText));
        QVERIFY(out.errorText.contains(QLatin1String("(HTTP 404, ")));
        QVERIFY(!out.results.at(0).isEmpty());
        QVERIFY(out.results.at(1).isEmpty());
        QVERIFY(!out.results.at(4).isEmpty());
    }

    void failedBatchPostFailsEverything()
    {
        FaultRule rule = FaultRule::httpError(500, QStringLiteral("/$batch"), 1, QStringLiteral("generalException"));
        rule.scope = FaultRule::TopLevel;
        env.server.addFault(rule);
        auto *job = new GraphBatchJob(env.context.get(), gets(25), this);
        const Outcome out = run(job);
        QCOMPARE(out.error, 100);
        QVERIFY2(out.errorText.startsWith(QLatin1String("25 of 25 requests failed, first error: ")), qPrintable(out.errorText));
        QCOMPARE(batchIds(env.server.journal()).size(), 1); // the second chunk is never sent
    }

    void hangingBatchEnds()
    {
        env.context->requestTimeoutMs = 1000;
        FaultRule rule = FaultRule::transport(FaultRule::Hang, QStringLiteral("/$batch"));
        rule.scope = FaultRule::TopLevel;
        env.server.addFault(rule);
        auto *job = new GraphBatchJob(env.context.get(), gets(2), this);
        const Outcome out = run(job);
        env.context->requestTimeoutMs = 120000;
        QCOMPARE(out.error, 100);
        QVERIFY2(out.errorText.contains(QLatin1String("No answer from the Graph service")), qPrintable(out.errorText));
    }

    void emptyListSucceedsOnNextTurn()
    {
        auto *job = new GraphBatchJob(env.context.get(), {}, this);
        bool reported = false;
        connect(job, &AsyncJob::result, this, [&](AsyncJob *j) { reported = j->error() == 0; });
        job->start();
        QVERIFY(!reported);
        QTRY_VERIFY(reported);
        QVERIFY(env.server.journal().isEmpty());
    }

    // Every request of a chunk needs its own answer: one that is missing, or
    // only seems to be there, is a failure of that request.
    void incompleteAnswers_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QList<bool>>("filled");
        QTest::addColumn<QString>("expected"); // empty: success
        const QString missing = QStringLiteral("The server did not answer this request");
        const auto ok = [](const char *id) { return QStringLiteral(R"({"id":"%1","status":200,"body":{"id":"r%1"}})").arg(QLatin1String(id)); };
        const auto responses = [](const QStringList &entries) { return QStringLiteral(R"({"responses":[%1]})").arg(entries.join(QLatin1Char(','))).toUtf8(); };
        QTest::newRow("all answered, in any order") << responses({ok("2"), ok("0"), ok("1")}) << QList<bool>{true, true, true} << QString();
        QTest::newRow("204 with a null body") << responses({ok("0"), QStringLiteral(R"({"id":"1","status":204,"body":null})"), ok("2")})
                                              << QList<bool>{true, false, true} << QString();
        QTest::newRow("must fail: one missing") << responses({ok("0"), ok("2")}) << QList<bool>{true, false, true}
                                                << QStringLiteral("1 of 3 requests failed, first error: %1").arg(missing);
        QTest::newRow("must fail: id not a number") << responses({ok("x"), ok("1"), ok("2")}) << QList<bool>{false, true, true}
                                                    << QStringLiteral("1 of 3 requests failed, first error: %1").arg(missing);
        QTest::newRow("must fail: one id answered twice") << responses({ok("0"), ok("0"), ok("2")}) << QList<bool>{true, false, true}
                                                          << QStringLiteral("1 of 3 requests failed, first error: %1").arg(missing);
        QTest::newRow("must fail: id outside the chunk") << responses({ok("0"), ok("1"), ok("7")}) << QList<bool>{true, true, false}
                                                         << QStringLiteral("1 of 3 requests failed, first error: %1").arg(missing);
        QTest::newRow("must fail: no responses") << QByteArray("{}") << QList<bool>{false, false, false}
                                                 << QStringLiteral("3 of 3 requests failed, first error: %1").arg(missing);
        QTest::newRow("must fail: responses not an array") << QByteArray(R"({"responses":{"id":"0","status":200}})") << QList<bool>{false, false, false}
                                                           << QStringLiteral("3 of 3 requests failed, first error: %1").arg(missing);
    }
    void incompleteAnswers()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QList<bool>, filled);
        QFETCH(QString, expected);
        HostileServer graph;
        QVERIFY(graph.listen());
        graph.setDefaultAnswer(HostileAnswer::json(answer));
        GraphContext context;
        context.serviceRoot = graph.baseUrl(QStringLiteral("/v1.0"));
        context.signIn = env.signIn.get();
        auto *job = new GraphBatchJob(&context, gets(3), this);
        const Outcome out = run(job);
        QVERIFY(out.reported);
        QCOMPARE(graph.requestCount(), 1);
        QCOMPARE(graph.requests().first().path(), QStringLiteral("/v1.0/$batch"));
        QCOMPARE(out.errorText, expected);
        QCOMPARE(out.error, expected.isEmpty() ? 0 : 100);
        QList<bool> got;
        for (const QJsonObject &result : out.results) {
            got.append(!result.isEmpty());
        }
        QCOMPARE(got, filled);
    }

    // A broken "$batch" answer fails every request, like any failed POST.
    void brokenBatchAnswerFailsAll()
    {
        HostileServer graph;
        QVERIFY(graph.listen());
        graph.setDefaultAnswer(HostileAnswer::json(R"({"responses":[{"id":"0","status":200,"body":{}})"));
        GraphContext context;
        context.serviceRoot = graph.baseUrl(QStringLiteral("/v1.0"));
        context.signIn = env.signIn.get();
        auto *job = new GraphBatchJob(&context, gets(2), this);
        const Outcome out = run(job);
        QCOMPARE(out.error, 100);
        QVERIFY2(out.errorText.startsWith(QStringLiteral("2 of 2 requests failed, first error: Invalid answer from the Graph service to %1 (HTTP 200): ")
                                              .arg(context.serviceRoot + QStringLiteral("/$batch"))),
                 qPrintable(out.errorText));
    }

    // Each request of a batch answered 504 is retried by the rule of its own
    // method: never a POST, which may have been carried out.
    void innerRetriesByMethod_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("method");
        QTest::addColumn<int>("posts");
        const struct { const char *name; int method; } methods[] = {
            {"GET", GraphRequest::Get}, {"PUT", GraphRequest::Put}, {"PATCH", GraphRequest::Patch},
            {"DELETE", GraphRequest::Delete}, {"POST", GraphRequest::Post},
        };
        for (int status : {429, 503, 504, 500}) {
            for (const auto &m : methods) {
                const bool retried = status == 429 || status == 503 || (status == 504 && m.method != GraphRequest::Post);
                QTest::addRow("%s %d%s", m.name, status, retried ? "" : ", not retried") << status << m.method << (retried ? 2 : 1);
            }
        }
    }
    void innerRetriesByMethod()
    {
        QFETCH(int, status);
        QFETCH(int, method);
        QFETCH(int, posts);
        HostileServer graph;
        QVERIFY(graph.listen());
        graph.enqueue(HostileAnswer::json(QStringLiteral(R"({"responses":[{"id":"0","status":%1,"headers":{},"body":{"error":{"code":"UnknownError","message":"Try again."}}}]})")
                                              .arg(status)
                                              .toUtf8()));
        graph.enqueue(HostileAnswer::json(R"({"responses":[{"id":"0","status":200,"body":{"id":"done"}}]})"));
        const std::unique_ptr<GraphContext> context = contextFor(graph);
        if (posts == 2) {
            QTest::ignoreMessage(QtInfoMsg, "batch: throttled, 1 requests retried in 2 s");
        }
        auto *job = new GraphBatchJob(context.get(), {{GraphRequest::Method(method), QStringLiteral("/me/messages/x"), {}}}, this);
        const Outcome out = run(job);
        QCOMPARE(graph.requestCount(), posts);
        if (posts == 2) {
            QCOMPARE(out.error, 0);
            QCOMPARE(out.results.at(0).value(QLatin1String("id")).toString(), QStringLiteral("done"));
        } else {
            QCOMPARE(out.error, 100);
            QCOMPARE(out.errorText, QStringLiteral("Try again. (HTTP %1, UnknownError)").arg(status));
        }
    }

    // Header names inside a "$batch" answer are not case-sensitive.
    void retryAfterHeaderNameCase_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("seconds");
        QTest::newRow("Retry-After") << QStringLiteral("Retry-After") << 3;
        QTest::newRow("retry-after") << QStringLiteral("retry-after") << 3;
        QTest::newRow("RETRY-AFTER") << QStringLiteral("RETRY-AFTER") << 3;
        QTest::newRow("another header: back-off") << QStringLiteral("Retry-Later") << 2;
    }
    void retryAfterHeaderNameCase()
    {
        QFETCH(QString, name);
        QFETCH(int, seconds);
        HostileServer graph;
        QVERIFY(graph.listen());
        graph.enqueue(HostileAnswer::json(
            QStringLiteral(R"({"responses":[{"id":"0","status":429,"headers":{"%1":"3"},"body":{"error":{"code":"ApplicationThrottled","message":"Slow down."}}}]})")
                .arg(name)
                .toUtf8()));
        graph.enqueue(HostileAnswer::json(R"({"responses":[{"id":"0","status":200,"body":{"id":"done"}}]})"));
        const std::unique_ptr<GraphContext> context = contextFor(graph);
        QTest::ignoreMessage(QtInfoMsg, qPrintable(QStringLiteral("batch: throttled, 1 requests retried in %1 s").arg(seconds)));
        auto *job = new GraphBatchJob(context.get(), gets(1), this);
        const Outcome out = run(job);
        QCOMPARE(out.error, 0);
        QCOMPARE(graph.requestCount(), 2);
    }

    // A batch in flight takes as many of the four concurrent requests the
    // mailbox allows as it runs at once, so batches beside single requests
    // never pass the limit and the service has nothing to throttle.
    void burstStaysWithinTheMailboxLimit()
    {
        env.server.setMailboxConcurrencyLimit(4);
        FaultRule slow = FaultRule::transport(FaultRule::Delay, QStringLiteral("/me/messages/*"));
        slow.delayMs = 100;
        slow.count = -1;
        env.server.addFault(slow);
        int done = 0;
        int failures = 0;
        QStringList errors;
        const auto count = [&](AsyncJob *job) {
            ++done;
            if (job->error()) {
                ++failures;
                errors.append(job->errorText());
            }
        };
        const int batches = 3;
        const int singles = 5;
        for (int i = 0; i < batches + singles; ++i) {
            AsyncJob *job;
            if (i % 2 == 0 && i / 2 < batches) {
                job = new GraphBatchJob(env.context.get(), gets(6), this);
            } else {
                auto *request = new GraphRequest(env.context.get(), this);
                request->setPath(QStringLiteral("/me/messages/") + GraphEndpoints::pathSegment(m_ids.at(i)));
                job = request;
            }
            connect(job, &AsyncJob::result, this, count);
            job->start();
        }
        QTRY_COMPARE_WITH_TIMEOUT(done, batches + singles, 20000);
        QVERIFY2(failures == 0, qPrintable(errors.join(QLatin1Char('\n'))));
        int throttled = 0;
        for (const JournalEntry &e : env.server.journal()) {
            throttled += e.status == 429 ? 1 : 0;
        }
        QCOMPARE(throttled, 0);
        QCOMPARE(env.server.journal().size(), batches * (1 + 6) + singles); // nothing was sent twice
        QCOMPARE(env.context->inFlight(), 0);
    }
};

QTEST_GUILESS_MAIN(TestGraphBatchJob)
#include "tst_graphbatchjob.moc"
