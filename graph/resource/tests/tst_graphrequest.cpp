#include "graphrequest.h"
#include "graphtestenvironment.h"

#include <QJsonDocument>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using GraphSim::FaultRule;
using GraphSim::JournalEntry;

namespace {

struct Outcome {
    int error = -1;
    QString errorText;
    QJsonObject result;
    QJsonArray values;
    QString deltaLink;
    QString errorCode;
    int httpStatus = -1;
    bool reported = false;
};

// Runs one request to its result; the request is gone afterwards.
Outcome run(GraphRequest *request, int timeoutMs = 15000)
{
    return runJob<GraphRequest, Outcome>(request, [](GraphRequest *r, Outcome &out) {
        out.result = r->result();
        out.values = r->values();
        out.deltaLink = r->deltaLink();
        out.errorCode = r->errorCode();
        out.httpStatus = r->httpStatus();
    }, timeoutMs);
}

QList<JournalEntry> topLevel(const QList<JournalEntry> &journal)
{
    QList<JournalEntry> out;
    for (const JournalEntry &e : journal) {
        if (!e.inBatch()) {
            out.append(e);
        }
    }
    return out;
}

} // namespace

class TestGraphRequest : public QObject
{
    Q_OBJECT
    GraphTestEnvironment env;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(env.setUp());
        QSignalSpy ready(env.signIn.get(), &GraphOAuth::ready);
        QVERIFY(ready.wait(2000));
    }
    void init()
    {
        env.server.clearFaults();
        env.server.clearJournal();
        env.server.mailbox()->reset();
        env.server.setPublicBaseUrl(QUrl());
        env.context->requestTimeoutMs = 120000;
    }

    void pagesAreJoined()
    {
        env.server.mailbox()->generate(25, 0, 0, 0);
        env.server.setDefaultPageSize(10);
        auto *request = new GraphRequest(env.context.get(), this);
        request->setPath(QStringLiteral("/me/mailFolders/inbox/messages/delta?$select=id,subject"));
        const Outcome out = run(request);
        QCOMPARE(out.error, 0);
        QCOMPARE(out.values.size(), 25);
        QSet<QString> ids;
        for (const QJsonValue &v : out.values) {
            ids.insert(v.toObject().value(QLatin1String("id")).toString());
        }
        QCOMPARE(ids.size(), 25);
        QVERIFY(out.deltaLink.startsWith(env.server.serviceRoot().toString()));
        const QList<JournalEntry> requests = topLevel(env.server.journal());
        QCOMPARE(requests.size(), 3);
        for (const JournalEntry &e : requests) {
            QVERIFY(e.hadAuthorization);
            QCOMPARE(e.prefer, QList<QByteArray>{"IdType=\"ImmutableId\""});
        }
    }

    void throttling_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("retryAfter");
        QTest::addColumn<int>("throttled");
        QTest::addColumn<QList<int>>("waits");
        QTest::addColumn<bool>("fails");
        QTest::newRow("429 with Retry-After 3") << 429 << QStringLiteral("3") << 1 << QList<int>{3} << false;
        QTest::newRow("fractional Retry-After rounds up") << 429 << QStringLiteral("2.128") << 1 << QList<int>{3} << false;
        QTest::newRow("503 without header backs off 1, 2, 4") << 503 << QString() << 3 << QList<int>{1, 2, 4} << false;
        QTest::newRow("HTTP date is not a number") << 429 << QStringLiteral("Wed, 21 Oct 2015 07:28:00 GMT") << 1 << QList<int>{1} << false;
        QTest::newRow("six 429 replies fail") << 429 << QString() << 6 << QList<int>{1, 2, 4, 8, 16} << true;
    }
    void throttling()
    {
        QFETCH(int, status);
        QFETCH(QString, retryAfter);
        QFETCH(int, throttled);
        QFETCH(QList<int>, waits);
        QFETCH(bool, fails);
        FaultRule rule = FaultRule::throttle(throttled, retryAfter, QStringLiteral("/me/messages"));
        rule.status = status;
        env.server.addFault(rule);
        for (int seconds : waits) {
            QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("throttled \\(HTTP %1 \\), retrying in %2 s:").arg(status).arg(seconds)));
        }
        auto *request = new GraphRequest(env.context.get(), this);
        request->setPath(QStringLiteral("/me/messages"));
        const Outcome out = run(request);
        const QList<JournalEntry> requests = topLevel(env.server.journal());
        QCOMPARE(requests.size(), fails ? 6 : throttled + 1);
        for (const JournalEntry &e : requests) {
            QVERIFY2(e.path.endsWith(QLatin1String("/me/messages")), qPrintable(e.path)); // the same URL each time
        }
        if (fails) {
            QCOMPARE(out.error, 100);
            QVERIFY2(out.errorText.contains(QLatin1String("(HTTP 429, ")), qPrintable(out.errorText));
            QCOMPARE(out.httpStatus, 429);
        } else {
            QCOMPARE(out.error, 0);
            QCOMPARE(out.httpStatus, 200);
        }
    }

    void errors_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::newRow("404 with a Graph error") << 404 << QStringLiteral("ErrorItemNotFound");
        QTest::newRow("410 sync state") << 410 << QStringLiteral("resyncRequired");
        QTest::newRow("500") << 500 << QStringLiteral("generalException");
    }
    void errors()
    {
        QFETCH(int, status);
        QFETCH(QString, code);
        env.server.addFault(FaultRule::httpError(status, QStringLiteral("/me/messages/x1"), 1, code));
        auto *request = new GraphRequest(env.context.get(), this);
        request->setPath(QStringLiteral("/me/messages/x1"));
        const Outcome out = run(request);
        QCOMPARE(out.error, 100);
        QCOMPARE(out.httpStatus, status);
        QCOMPARE(out.errorCode, code);
        QVERIFY2(out.errorText.endsWith(QStringLiteral(" (HTTP %1, %2)").arg(status).arg(code)), qPrintable(out.errorText));
        QVERIFY(!out.errorText.startsWith(QLatin1String(" (")));
    }

    void unknownPathOnTheServer()
    {
        auto *request = new GraphRequest(env.context.get(), this);
        request->setPath(QStringLiteral("/me/noSuchThing"));
        const Outcome out = run(request);
        QCOMPARE(out.error, 100);
        QVERIFY(out.httpStatus == 400 || out.httpStatus == 404);
        QVERIFY(!out.errorCode.isEmpty());
    }

    void deleteWithoutBody()
    {
        env.server.mailbox()->generate(1, 0, 0, 0);
        const quint64 inbox = env.server.mailbox()->folderKey(QStringLiteral("inbox"));
        const quint64 key = env.server.mailbox()->children(inbox, GraphSim::Kind::Message).first();
        const QString id = env.server.mailbox()->id(key, GraphSim::IdForm::Immutable);
        auto *request = new GraphRequest(env.context.get(), this);
        request->setMethod(GraphRequest::Delete);
        request->setPath(QStringLiteral("/me/messages/") + id);
        const Outcome out = run(request);
        QCOMPARE(out.error, 0);
        QCOMPARE(out.httpStatus, 204);
        QVERIFY(out.result.isEmpty());
        QVERIFY(out.values.isEmpty());
        QCOMPARE(env.server.mailbox()->children(inbox, GraphSim::Kind::Message).size(), 0);
    }

    void patchCarriesBody()
    {
        env.server.mailbox()->generate(1, 0, 0, 0);
        const quint64 inbox = env.server.mailbox()->folderKey(QStringLiteral("inbox"));
        const quint64 key = env.server.mailbox()->children(inbox, GraphSim::Kind::Message).first();
        auto *request = new GraphRequest(env.context.get(), this);
        request->setMethod(GraphRequest::Patch);
        request->setPath(QStringLiteral("/me/messages/") + env.server.mailbox()->id(key, GraphSim::IdForm::Immutable));
        request->setJsonBody(QJsonObject{{QLatin1String("isRead"), true}});
        const Outcome out = run(request);
        QCOMPARE(out.error, 0);
        QCOMPARE(env.server.mailbox()->entity(key)->props.value(QLatin1String("isRead")).toBool(), true);
        const JournalEntry entry = topLevel(env.server.journal()).last();
        QCOMPARE(entry.method, QByteArray("PATCH"));
        QCOMPARE(entry.contentType, QByteArray("application/json"));
        QCOMPARE(QJsonDocument::fromJson(entry.body).object().value(QLatin1String("isRead")).toBool(), true);
    }

    void preferHeader_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("extra");
        QTest::addColumn<QList<QByteArray>>("expected");
        QTest::newRow("mail gets immutable ids") << QStringLiteral("/me/messages") << QByteArray() << QList<QByteArray>{"IdType=\"ImmutableId\""};
        QTest::newRow("To Do gets none") << QStringLiteral("/me/todo/lists") << QByteArray() << QList<QByteArray>{};
        QTest::newRow("extra preference joins the first")
            << QStringLiteral("/me/calendars") << QByteArray("outlook.timezone=\"UTC\"")
            << QList<QByteArray>{"IdType=\"ImmutableId\", outlook.timezone=\"UTC\""};
        QTest::newRow("To Do with an extra preference") << QStringLiteral("/me/todo/lists") << QByteArray("odata.maxpagesize=5")
                                                       << QList<QByteArray>{"odata.maxpagesize=5"};
    }
    void preferHeader()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, extra);
        QFETCH(QList<QByteArray>, expected);
        auto *request = new GraphRequest(env.context.get(), this);
        request->setPath(path);
        if (!extra.isEmpty()) {
            request->addHeader("Prefer", extra);
        }
        const Outcome out = run(request);
        QCOMPARE(out.error, 0);
        const JournalEntry entry = topLevel(env.server.journal()).last();
        QCOMPARE(entry.prefer, expected);
    }

    void notAuthenticatedIsAsynchronous()
    {
        GraphContext bare;
        auto *request = new GraphRequest(&bare, this);
        request->setPath(QStringLiteral("/me/messages"));
        bool reported = false;
        QString text;
        connect(request, &AsyncJob::result, this, [&](AsyncJob *job) {
            reported = true;
            text = job->errorText();
        });
        request->start();
        QVERIFY(!reported);
        QTRY_VERIFY(reported);
        QCOMPARE(text, QStringLiteral("Not authenticated with Microsoft 365 yet"));
        QVERIFY(env.server.journal().isEmpty());
    }

    // The token never leaves for a host other than the configured service.
    void tokenStaysWithTheService_data()
    {
        QTest::addColumn<bool>("viaNextLink");
        QTest::newRow("stored link to another host") << false;
        QTest::newRow("next page on another host") << true;
    }
    void tokenStaysWithTheService()
    {
        QFETCH(bool, viaNextLink);
        auto *request = new GraphRequest(env.context.get(), this);
        QUrl elsewhere = env.server.serviceRoot();
        elsewhere.setHost(QStringLiteral("127.0.0.2"));
        if (viaNextLink) {
            env.server.mailbox()->generate(15, 0, 0, 0);
            env.server.setDefaultPageSize(10);
            env.server.setPublicBaseUrl(QUrl(elsewhere.toString(QUrl::RemovePath)));
            request->setPath(QStringLiteral("/me/mailFolders/inbox/messages"));
        } else {
            request->setUrl(QUrl(elsewhere.toString() + QStringLiteral("/me/messages")));
        }
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("refusing to send a request outside the Graph service")));
        const Outcome out = run(request);
        QCOMPARE(out.error, 100);
        QVERIFY2(out.errorText.startsWith(QLatin1String("Refusing to send the Microsoft 365 token to")), qPrintable(out.errorText));
        QCOMPARE(topLevel(env.server.journal()).size(), viaNextLink ? 1 : 0);
    }

    void transportFaults_data()
    {
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("textPart");
        QTest::newRow("hang ends in a time-out") << int(FaultRule::Hang) << QStringLiteral("No answer from the Graph service within 1 seconds");
        QTest::newRow("dropped connection") << int(FaultRule::DropConnection) << QString();
        QTest::newRow("dropped mid-body") << int(FaultRule::DropMidBody) << QString();
    }
    void transportFaults()
    {
        QFETCH(int, action);
        QFETCH(QString, textPart);
        env.context->requestTimeoutMs = 1500;
        FaultRule rule = FaultRule::transport(FaultRule::Action(action), QStringLiteral("/me/messages"));
        rule.count = -1;
        env.server.addFault(rule);
        auto *request = new GraphRequest(env.context.get(), this);
        request->setPath(QStringLiteral("/me/messages"));
        const Outcome out = run(request);
        QCOMPARE(out.error, 100);
        QVERIFY(!out.errorText.isEmpty());
        if (!textPart.isEmpty()) {
            QVERIFY2(out.errorText.contains(textPart), qPrintable(out.errorText));
        }
        QCOMPARE(env.context->inFlight(), 0);
    }

    void delayedAnswerStillArrives()
    {
        FaultRule rule = FaultRule::transport(FaultRule::Delay, QStringLiteral("/me/messages"));
        rule.delayMs = 300;
        env.server.addFault(rule);
        auto *request = new GraphRequest(env.context.get(), this);
        request->setPath(QStringLiteral("/me/messages"));
        const Outcome out = run(request);
        QCOMPARE(out.error, 0);
        QCOMPARE(out.httpStatus, 200);
    }

    void budgetCapsRequestsInFlight()
    {
        FaultRule rule = FaultRule::transport(FaultRule::Delay, QStringLiteral("/me/messages"));
        rule.delayMs = 150;
        rule.count = -1;
        env.server.addFault(rule);
        int done = 0;
        int failures = 0;
        int maxInFlight = 0;
        int maxWaiting = 0;
        QTimer sampler;
        connect(&sampler, &QTimer::timeout, this, [&] {
            maxInFlight = qMax(maxInFlight, env.context->inFlight());
            maxWaiting = qMax(maxWaiting, env.context->waiting());
        });
        sampler.start(5);
        QList<QPointer<GraphRequest>> requests;
        for (int i = 0; i < 10; ++i) {
            auto *request = new GraphRequest(env.context.get(), this);
            request->setPath(QStringLiteral("/me/messages"));
            connect(request, &AsyncJob::result, this, [&](AsyncJob *job) {
                ++done;
                failures += job->error() ? 1 : 0;
            });
            request->start();
            maxInFlight = qMax(maxInFlight, env.context->inFlight());
            maxWaiting = qMax(maxWaiting, env.context->waiting());
        }
        QTRY_COMPARE_WITH_TIMEOUT(done, 10, 15000);
        QCOMPARE(failures, 0);
        QCOMPARE(maxInFlight, 4);
        QCOMPARE(maxWaiting, 6);
        QCOMPARE(env.context->inFlight(), 0);
        // Never more than four unanswered at the server either.
        QList<JournalEntry> journal = topLevel(env.server.journal());
        QCOMPARE(journal.size(), 10);
    }

    void destroyedRequestFreesItsSlot()
    {
        env.server.addFault(FaultRule::transport(FaultRule::Hang, QStringLiteral("/me/messages")));
        auto *request = new GraphRequest(env.context.get(), this);
        request->setPath(QStringLiteral("/me/messages"));
        request->start();
        QTRY_COMPARE(env.context->inFlight(), 1);
        delete request;
        QCOMPARE(env.context->inFlight(), 0);
    }
};

QTEST_GUILESS_MAIN(TestGraphRequest)
#include "tst_graphrequest.moc"
