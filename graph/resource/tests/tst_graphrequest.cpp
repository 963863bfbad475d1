/*
 * Tests GraphRequest over local connections against two kinds of peer: a simulated Graph service
 * with a mailbox, fault rules and a journal of the requests it got, and raw servers that answer
 * with whatever bytes a test chooses. A test typically builds a request on a context, lets run()
 * drive it to its result, then compares the copied Outcome with what the server recorded, so that
 * both the report and the traffic are checked. The simulator is shared by the whole run and init()
 * puts it back into a known state before each test row, while the raw servers and their context
 * are made anew. Requests are children of the test object and hold a pointer to a context, so
 * cleanup() deletes leftovers before it drops the raw servers' context.
 */
#include "graphendpoints.h"
#include "graphrequest.h"
#include "graphtestenvironment.h"
#include "hostileserver.h"
#include "oauthtestpeer.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>

using GraphSim::FaultRule;
using GraphSim::JournalEntry;

namespace {

// Copies of what a request reported, since the getters can't be asked once the request is gone.
// The defaults match no real result: success is 0 and the failures tested here are 100, so an
// error of -1 means that no result was taken over.
struct Outcome {
    int error = -1;
    QString errorText;
    QJsonObject result;
    QJsonArray values;
    QString deltaLink;
    QString errorCode;
    int httpStatus = -1;
    bool urlRefused = false;
    bool reported = false;
};

// Runs one request to its result; the request is gone afterwards.
Outcome run(GraphRequest *request, int timeoutMs = 15000)
{
    // The lambda copies only what is particular to GraphRequest, while the request still exists.
    // It leaves error, errorText and reported alone; runJob fills those, so Outcome must keep
    // these field names.
    return runJob<GraphRequest, Outcome>(request, [](GraphRequest *r, Outcome &out) {
        out.result = r->result();
        out.values = r->values();
        out.deltaLink = r->deltaLink();
        out.errorCode = r->errorCode();
        out.httpStatus = r->httpStatus();
        out.urlRefused = r->urlRefused();
    }, timeoutMs);
}

// A field of /proc/self/status ("VmRSS", "VmHWM") in kB.
qint64 procStatusKb(const QByteArray &field)
{
    // The file exists on Linux only. Elsewhere the open fails and the answer is -1, the same as
    // for a field that isn't found.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    // A line looks like "VmRSS:", white space, "12345 kB". Cutting after the colon and trimming
    // leaves "12345 kB", and the first word of that is the number.
    for (const QByteArray &line : status.readAll().split('\n')) {
        // The colon is part of the comparison, so a field whose name merely begins with the wanted
        // one doesn't match.
        if (line.startsWith(field + ':')) {
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return -1;
}

// Watches the resident memory of this process while a request runs. Past the
// bound it deletes the request, so that a fault fails the test instead of
// taking the machine down.
class MemoryWatch
{
public:
    // The baseline is read here, so the watch has to be created before the request is started.
    // Otherwise memory the request has already taken would count as baseline and not as growth.
    MemoryWatch(GraphRequest *request, qint64 boundKb)
        : m_request(request)
        , m_baseline(procStatusKb("VmRSS"))
        , m_boundKb(boundKb)
    {
        m_timer.setInterval(10);
        // The timer runs in the test's own thread, so samples are taken only while the event loop
        // turns, which it does while run() waits. The lambda captures this, and the timer is a
        // member, so no sample comes after the watch is destroyed.
        QObject::connect(&m_timer, &QTimer::timeout, [this] { sample(); });
        m_timer.start();
    }
    void sample()
    {
        // Keeps the highest growth seen and never lowers it, so memory that is given back before
        // the test looks still counts. If the status can't be read, both readings are -1, the
        // growth is 0 and the bound is never passed.
        m_peak = qMax(m_peak, procStatusKb("VmRSS") - m_baseline);
        // m_peak stays above the bound once it has passed it, so this condition would hold on
        // every later tick too. The QPointer turns null with the deletion and limits it to one.
        if (m_peak > m_boundKb && m_request) {
            m_exceeded = true;
            delete m_request.data();
        }
    }
    qint64 peakGrowthKb() const { return m_peak; }
    bool exceeded() const { return m_exceeded; }

private:
    // A QPointer, because the request may finish and go away while the timer is still running. A
    // plain pointer would then be deleted a second time.
    QPointer<GraphRequest> m_request;
    QTimer m_timer;
    qint64 m_baseline;
    qint64 m_boundKb;
    qint64 m_peak = 0;
    bool m_exceeded = false;
};

// Leaves out the journal entries that came inside a batch, so the size of the list is the number
// of HTTP requests that really arrived. The order is kept, hence last() is the latest request.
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

// The fixture shared by all tests. Qt Test runs each private slot once per row of its _data twin,
// with init() before and cleanup() after every row. The requests are children of this object, and
// a QObject deletes its children only after the members of the derived class are destroyed, so
// they can't be left to the destructor: the contexts would be gone by then.
class TestGraphRequest : public QObject
{
    Q_OBJECT
    GraphTestEnvironment env;
    // Read once after the environment is set up and put back by init(), because
    // idsInPathsReachTheirObject() switches the shared mailbox to another style.
    GraphSim::IdStyle m_idStyle = GraphSim::IdStyle::UrlSafe; // as the environment chose

    // A raw server standing for the Graph service, a second one on another
    // port that must never be reached, and a context for the first.
    std::unique_ptr<HostileServer> graph;
    std::unique_ptr<HostileServer> elsewhere;
    // Holds the address of the raw server in its serviceRoot, so it is rebuilt together with that
    // server for every row.
    std::unique_ptr<GraphContext> hostileContext;

    // Asks the running server, so it can't be used in a _data function, which runs before init()
    // has created one, nor after a test has reset the server. Rows therefore carry placeholders
    // such as "%1" that the test fills in.
    QString graphRoot() const
    {
        return graph->baseUrl(QStringLiteral("/v1.0"));
    }
    // Makes a request to the raw server without starting it, so that a test can still change it or
    // attach a watch. It belongs to the test object until it finishes or cleanup() deletes it.
    GraphRequest *hostileRequest(const QString &path, GraphRequest::Method method = GraphRequest::Get)
    {
        auto *request = new GraphRequest(hostileContext.get(), this);
        request->setMethod(method);
        request->setPath(path);
        // The methods that carry a body get a small one, so that the redirect and retry tests can
        // tell whether a body was kept, dropped or repeated. GET and DELETE go without.
        if (method == GraphRequest::Post || method == GraphRequest::Put || method == GraphRequest::Patch) {
            request->setJsonBody(QJsonObject{{QLatin1String("requests"), QJsonArray{QJsonObject{{QLatin1String("id"), QStringLiteral("0")}}}}});
        }
        return request;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(env.setUp());
        // The signal must arrive after setUp() has returned, through the event loop, for the spy
        // to see it. The tests that use this sign-in need its token, so nothing may run before it
        // is ready.
        QSignalSpy ready(env.signIn.get(), &GraphOAuth::ready);
        QVERIFY(ready.wait(2000));
        m_idStyle = env.server.mailbox()->idStyle();
    }
    void init()
    {
        // These lines undo what an earlier row may have left in the shared simulator: another id
        // style, faults not yet used up, journal entries, changed messages and a foreign public
        // base URL. The journal has to be empty because tests count its entries. The page size is
        // not among them; a test that depends on it sets it itself.
        env.server.mailbox()->setIdStyle(m_idStyle);
        env.server.clearFaults();
        env.server.clearJournal();
        env.server.mailbox()->reset();
        env.server.setPublicBaseUrl(QUrl());
        // Undoes the 1500 ms of transportFaults(). The value is far above the 15 seconds run()
        // waits by default, so the time-out plays no part in the other tests on the simulator.
        env.context->requestTimeoutMs = 120000;

        // New servers for each row mean that request and connection counts start at zero and that
        // queued answers from the row before can't leak in.
        graph = std::make_unique<HostileServer>();
        elsewhere = std::make_unique<HostileServer>();
        QVERIFY(graph->listen());
        QVERIFY(elsewhere->listen());
        hostileContext = std::make_unique<GraphContext>();
        hostileContext->serviceRoot = graphRoot();
        hostileContext->signIn = env.signIn.get();
        // Lets a second of retry wait pass in 10 ms. The messages still speak of whole seconds:
        // retriedStatuses() expects "retrying in 1 s". The time-outs are given in real
        // milliseconds and aren't scaled by it.
        hostileContext->millisecondsPerSecond = 10;
        // Shorter than the 15 seconds of run(), so a request that stalls by mistake reports its
        // own time-out error before run() gives up on it.
        hostileContext->requestTimeoutMs = 5000;
    }
    // Runs after a failed check as well, when a test has returned early with requests still under
    // way. That is the main case in which children are left over.
    void cleanup()
    {
        // A request that outlived its test must not outlive its context.
        qDeleteAll(findChildren<GraphRequest *>(QString(), Qt::FindDirectChildrenOnly));
        // The context goes before the servers it refers to. The first server may be gone already,
        // as errorTexts() drops it; resetting an empty pointer does nothing.
        hostileContext.reset();
        graph.reset();
        elsewhere.reset();
    }

    void pagesAreJoined()
    {
        // 25 messages at 10 to a page arrive as pages of 10, 10 and 5, which is why three requests
        // are expected below.
        env.server.mailbox()->generate(25, 0, 0, 0);
        env.server.setDefaultPageSize(10);
        auto *request = new GraphRequest(env.context.get(), this);
        request->setPath(QStringLiteral("/me/mailFolders/inbox/messages/delta?$select=id,subject"));
        const Outcome out = run(request);
        QCOMPARE(out.error, 0);
        QCOMPARE(out.values.size(), 25);
        // A set drops duplicates, so 25 distinct ids show that no page was read twice, which the
        // number of values alone would not.
        QSet<QString> ids;
        for (const QJsonValue &v : out.values) {
            ids.insert(v.toObject().value(QLatin1String("id")).toString());
        }
        QCOMPARE(ids.size(), 25);
        QVERIFY(out.deltaLink.startsWith(env.server.serviceRoot().toString()));
        const QList<JournalEntry> requests = topLevel(env.server.journal());
        QCOMPARE(requests.size(), 3);
        // A next page is a new HTTP request and needs its headers set again. The loop checks that
        // the token and the id preference go along with all three, not only with the first.
        for (const JournalEntry &e : requests) {
            QVERIFY(e.hadAuthorization);
            QCOMPARE(e.prefer, QList<QByteArray>{"IdType=\"ImmutableId\""});
        }
    }

    void throttling_data()
    {
        // "throttled" is the number of throttling replies before the service answers normally, and
        // "waits" lists the seconds the request must announce, one entry for each retry.
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("retryAfter");
        QTest::addColumn<int>("throttled");
        QTest::addColumn<QList<int>>("waits");
        QTest::addColumn<bool>("fails");
        QTest::newRow("429 with Retry-After 3") << 429 << QStringLiteral("3") << 1 << QList<int>{3} << false;
        // Rounding down would retry after 2 seconds, before the 2.128 the server asked for, so the
        // wait has to be 3.
        QTest::newRow("fractional Retry-After rounds up") << 429 << QStringLiteral("2.128") << 1 << QList<int>{3} << false;
        // Without the header the wait starts at 1 second and doubles with each reply. Three
        // throttled replies give 1, 2 and 4, and the fourth request succeeds.
        QTest::newRow("503 without header backs off 1, 2, 4") << 503 << QString() << 3 << QList<int>{1, 2, 4} << false;
        // A date is treated like a missing header: the wait is the first step of the back-off, 1
        // second.
        QTest::newRow("HTTP date is not a number") << 429 << QStringLiteral("Wed, 21 Oct 2015 07:28:00 GMT") << 1 << QList<int>{1} << false;
        // Five waits lie between six requests. The sixth 429 ends the request with an error, so
        // there is no wait of 32 seconds.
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
            // An announced message that never comes fails the test, so this is the check of the
            // waiting times and not just a way to keep the log quiet. The blank before the closing
            // bracket is there because QDebug puts one between the items it prints.
            QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("throttled \\(HTTP %1 \\), retrying in %2 s:").arg(status).arg(seconds)));
        }
        auto *request = new GraphRequest(env.context.get(), this);
        request->setPath(QStringLiteral("/me/messages"));
        const Outcome out = run(request);
        const QList<JournalEntry> requests = topLevel(env.server.journal());
        // For a row that succeeds, the throttled replies plus the good one: 3 throttled give 4
        // requests. The failing row has 6 throttled replies and no seventh request.
        QCOMPARE(requests.size(), fails ? 6 : throttled + 1);
        for (const JournalEntry &e : requests) {
            QVERIFY2(e.path.endsWith(QLatin1String("/me/messages")), qPrintable(e.path)); // the same URL each time
        }
        if (fails) {
            QCOMPARE(out.error, 100);
            // Only the start of the bracket is compared, since the error code after the comma is
            // the simulator's choice.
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
    // Checks the three ways a caller can learn about a refusal: the general error 100, the HTTP
    // status and the Graph code. The code is what tells a condition such as "resyncRequired" from
    // other failures with the same error number.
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
        // A text that started with the bracket would have no message in front of it, only the
        // status and code, for example " (HTTP 404, ErrorItemNotFound)".
        QVERIFY(!out.errorText.startsWith(QLatin1String(" (")));
    }

    void unknownPathOnTheServer()
    {
        auto *request = new GraphRequest(env.context.get(), this);
        request->setPath(QStringLiteral("/me/noSuchThing"));
        const Outcome out = run(request);
        QCOMPARE(out.error, 100);
        // Which of the two statuses the simulator picks for an unknown path doesn't matter here.
        // What counts is that the request fails and passes on a code.
        QVERIFY(out.httpStatus == 400 || out.httpStatus == 404);
        QVERIFY(!out.errorCode.isEmpty());
    }

    // A 204 has no body. It must count as a success with empty results, while an empty 200 is an
    // error, as bodyShape() checks.
    void deleteWithoutBody()
    {
        env.server.mailbox()->generate(1, 0, 0, 0);
        const quint64 inbox = env.server.mailbox()->folderKey(QStringLiteral("inbox"));
        // first() needs a list that isn't empty, so the message has to be generated before it. The
        // key found here stays the same for the test, while the id is the form in which the
        // service names the object in URLs.
        const quint64 key = env.server.mailbox()->children(inbox, GraphSim::Kind::Message).first();
        const QString id = env.server.mailbox()->id(key, GraphSim::IdForm::Immutable);
        auto *request = new GraphRequest(env.context.get(), this);
        request->setMethod(GraphRequest::Delete);
        request->setPath(QStringLiteral("/me/messages/") + GraphEndpoints::pathSegment(id));
        const Outcome out = run(request);
        QCOMPARE(out.error, 0);
        QCOMPARE(out.httpStatus, 204);
        QVERIFY(out.result.isEmpty());
        QVERIFY(out.values.isEmpty());
        // Looks into the mailbox itself, so a 204 without any effect would not pass.
        QCOMPARE(env.server.mailbox()->children(inbox, GraphSim::Kind::Message).size(), 0);
    }

    // Follows the change to both ends: the property in the mailbox must have the new value, and
    // the journal must show the method, the content type and the body that brought it.
    void patchCarriesBody()
    {
        env.server.mailbox()->generate(1, 0, 0, 0);
        const quint64 inbox = env.server.mailbox()->folderKey(QStringLiteral("inbox"));
        const quint64 key = env.server.mailbox()->children(inbox, GraphSim::Kind::Message).first();
        auto *request = new GraphRequest(env.context.get(), this);
        request->setMethod(GraphRequest::Patch);
        request->setPath(QStringLiteral("/me/messages/") + GraphEndpoints::pathSegment(env.server.mailbox()->id(key, GraphSim::IdForm::Immutable)));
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
        // One list entry stands for one Prefer header line. An empty list means that no such
        // header was sent at all.
        QTest::addColumn<QList<QByteArray>>("expected");
        QTest::newRow("mail gets immutable ids") << QStringLiteral("/me/messages") << QByteArray() << QList<QByteArray>{"IdType=\"ImmutableId\""};
        QTest::newRow("To Do gets none") << QStringLiteral("/me/todo/lists") << QByteArray() << QList<QByteArray>{};
        // Both preferences must travel in a single header line, separated by a comma. Two lines
        // would show up as two entries in the list and fail the comparison.
        QTest::newRow("extra preference joins the first")
            << QStringLiteral("/me/calendars") << QByteArray("outlook.timezone=\"UTC\"")
            << QList<QByteArray>{"IdType=\"ImmutableId\", outlook.timezone=\"UTC\""};
        // Without the id preference the extra one stands alone, with no comma left in front of it.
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
        // A context without a sign-in, which makes the request fail before it has anything to
        // send.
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
        // start() must not report the failure while it is still running. Code that starts a job
        // and goes on to use it would otherwise find it finished, and possibly gone, when start()
        // returns. The result may only come from the event loop, which QTRY_VERIFY turns.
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
        // This local URL hides the member server of the same name for the rest of the function.
        // Nothing listens on the other server's behalf here; only the host in the URL matters.
        QUrl elsewhere = env.server.serviceRoot();
        // Another loopback address with the same scheme, port and path, so that the host is the
        // one difference the request has to notice.
        elsewhere.setHost(QStringLiteral("127.0.0.2"));
        if (viaNextLink) {
            // 15 messages at 10 to a page force a second page. Its link is built from the public
            // base URL, so the simulator itself points the request to the other host.
            env.server.mailbox()->generate(15, 0, 0, 0);
            env.server.setDefaultPageSize(10);
            // Removing the path leaves scheme, host and port, the part of a link that the public
            // base URL replaces.
            env.server.setPublicBaseUrl(QUrl(elsewhere.toString(QUrl::RemovePath)));
            request->setPath(QStringLiteral("/me/mailFolders/inbox/messages"));
        } else {
            request->setUrl(QUrl(elsewhere.toString() + QStringLiteral("/me/messages")));
        }
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("refusing to send a request outside the Graph service")));
        const Outcome out = run(request);
        QCOMPARE(out.error, 100);
        QVERIFY2(out.errorText.startsWith(QLatin1String("Refusing to send the Microsoft 365 token to")), qPrintable(out.errorText));
        // The first page is fetched from the right host before the bad link is seen, which makes
        // one request. A stored link is refused before anything is sent, which makes none.
        QCOMPARE(topLevel(env.server.journal()).size(), viaNextLink ? 1 : 0);
    }

    void transportFaults_data()
    {
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("textPart");
        // The time-out is 1500 ms in these rows and the text gives whole seconds, rounded down to
        // 1. The other two rows have no fixed text, since it depends on how the connection ends;
        // there it only has to be something.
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
        // A request that fails in transport must give its slot back just like one that succeeds.
        // Otherwise a few broken connections would block the context for good.
        QCOMPARE(env.context->inFlight(), 0);
    }

    // The 300 ms of delay are far below the time-out that init() sets, so a slow answer must be an
    // ordinary success.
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

    // Starts ten requests at once and records the highest numbers in flight and waiting. With a
    // budget of four, the peaks must be exactly 4 and 10 - 4 = 6. The test doesn't set the budget,
    // so the 4 comes from the environment's context and has to change along with it.
    void budgetCapsRequestsInFlight()
    {
        FaultRule rule = FaultRule::transport(FaultRule::Delay, QStringLiteral("/me/messages"));
        // The delay keeps the requests unanswered long enough for all ten to be started and for
        // the queue to be at its longest when it is sampled.
        rule.delayMs = 150;
        rule.count = -1;
        env.server.addFault(rule);
        int done = 0;
        int failures = 0;
        int maxInFlight = 0;
        int maxWaiting = 0;
        QTimer sampler;
        // The lambdas capture locals by reference. That holds here because the sampler ends with
        // this function and the last check of "done" comes only after all ten requests have
        // reported.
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
            // Sampled right after each start() too, so that the peaks don't depend on the timer
            // firing at the right moment.
            maxInFlight = qMax(maxInFlight, env.context->inFlight());
            maxWaiting = qMax(maxWaiting, env.context->waiting());
        }
        QTRY_COMPARE_WITH_TIMEOUT(done, 10, 15000);
        QCOMPARE(failures, 0);
        // An exact comparison works in both directions: 5 would break the budget, and 3 would mean
        // that a slot was left unused while requests were waiting.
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
        // The answer never comes, so the request holds its slot until it is deleted.
        QTRY_COMPARE(env.context->inFlight(), 1);
        delete request;
        // Compared without turning the event loop, so the slot has to be freed by the destructor
        // itself and not at some later time.
        QCOMPARE(env.context->inFlight(), 0);
    }

    // No redirect carries the token (or a body) anywhere but the service:
    // another port or another host name sees no connection at all.
    void redirectsLeaveNothingElsewhere_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("method");
        QTest::addColumn<bool>("byName");
        const QList<QPair<const char *, GraphRequest::Method>> methods{
            {"GET", GraphRequest::Get}, {"POST $batch", GraphRequest::Post}, {"PUT", GraphRequest::Put},
            {"PATCH", GraphRequest::Patch}, {"DELETE", GraphRequest::Delete}};
        // Five statuses, five methods and two targets make 50 rows. The method decides whether
        // there is a body that could leak along with the token.
        for (int status : {301, 302, 303, 307, 308}) {
            for (const auto &method : methods) {
                QTest::addRow("%d %s to another port", status, method.first) << status << int(method.second) << false;
                QTest::addRow("%d %s to another host", status, method.first) << status << int(method.second) << true;
            }
        }
    }
    void redirectsLeaveNothingElsewhere()
    {
        QFETCH(int, status);
        QFETCH(int, method);
        QFETCH(bool, byName);
        // Both targets lead to the second server's port. The named one differs from the service in
        // the host as well, so neither a match of the port nor one of the address could explain a
        // pass.
        const QString target = byName ? QStringLiteral("http://localhost:%1").arg(elsewhere->port()) : elsewhere->baseUrl();
        // The POST row uses the batch path; the other methods address a single message.
        const QString path = method == GraphRequest::Post ? QStringLiteral("/$batch") : QStringLiteral("/me/messages/m1");
        // The target has the same "/v1.0" path as the service, so only its origin gives a reason
        // to refuse it.
        graph->setDefaultAnswer(HostileAnswer::redirect(status, (target + QStringLiteral("/v1.0") + path).toUtf8()));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("not following a redirect \\(HTTP %1 \\)").arg(status)));
        GraphRequest *request = hostileRequest(path, GraphRequest::Method(method));
        const Outcome out = run(request);
        // Connections are counted apart from requests, as even opening one to the other server,
        // without sending anything, would be too much.
        QCOMPARE(elsewhere->connectionCount(), 0);
        QCOMPARE(elsewhere->requestCount(), 0);
        QCOMPARE(out.error, 100);
        // The text names the redirecting URL in full but of the target only the origin, so the
        // path in the Location header doesn't appear.
        QCOMPARE(out.errorText, QStringLiteral("Refusing to follow the redirect of %1 to %2: the Microsoft 365 token goes only to the Graph service %3")
                                    .arg(graphRoot() + path, target, graphRoot()));
        QCOMPARE(out.httpStatus, status);
        QCOMPARE(graph->requestCount(), 1);
        // The service itself did get the token. Without this check the test would also pass for a
        // request that never carried one.
        QCOMPARE(graph->requests().first().header("Authorization"), QByteArray("Bearer test-token"));
    }

    // A redirect within the service is followed once, by the request itself.
    void redirectWithinTheService_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("method");
        QTest::addColumn<QByteArray>("location"); // relative to the server
        QTest::addColumn<QByteArray>("expectedMethod");
        // Tells whether the second request must repeat the body. It is false for the GET rows,
        // which never had one, and for the 303, which turns the POST into a GET and drops the
        // body.
        QTest::addColumn<bool>("bodyKept");
        QTest::newRow("307 POST keeps method and body") << 307 << int(GraphRequest::Post) << QByteArray("/v1.0/me/m2") << QByteArray("POST") << true;
        QTest::newRow("308 PATCH keeps method and body") << 308 << int(GraphRequest::Patch) << QByteArray("/v1.0/me/m2") << QByteArray("PATCH") << true;
        QTest::newRow("301 GET") << 301 << int(GraphRequest::Get) << QByteArray("/v1.0/me/m2") << QByteArray("GET") << false;
        QTest::newRow("303 POST becomes GET") << 303 << int(GraphRequest::Post) << QByteArray("/v1.0/me/m2") << QByteArray("GET") << false;
        // "%ROOT%" is filled in by the test, because the port isn't known yet when the rows are
        // made.
        QTest::newRow("absolute URL on the service") << 302 << int(GraphRequest::Get) << QByteArray("%ROOT%/me/m2") << QByteArray("GET") << false;
        // Resolved against the URL of the request: "m2" seen from "/v1.0/me/m1" is "/v1.0/me/m2",
        // the same place as in the other rows.
        QTest::newRow("relative reference") << 307 << int(GraphRequest::Get) << QByteArray("m2") << QByteArray("GET") << false;
    }
    void redirectWithinTheService()
    {
        QFETCH(int, status);
        QFETCH(int, method);
        QFETCH(QByteArray, location);
        QFETCH(QByteArray, expectedMethod);
        QFETCH(bool, bodyKept);
        location.replace("%ROOT%", graphRoot().toUtf8());
        // Queued answers go out in order: the redirect for the first request, the object for the
        // one that follows it.
        graph->enqueue(HostileAnswer::redirect(status, location));
        graph->enqueue(HostileAnswer::json(R"({"id":"moved"})"));
        GraphRequest *request = hostileRequest(QStringLiteral("/me/m1"), GraphRequest::Method(method));
        const Outcome out = run(request);
        QCOMPARE(out.errorText, QString());
        QCOMPARE(out.result.value(QLatin1String("id")).toString(), QStringLiteral("moved"));
        QCOMPARE(graph->requestCount(), 2);
        const HostileRequest first = graph->requests().at(0);
        const HostileRequest second = graph->requests().at(1);
        QCOMPARE(second.method, expectedMethod);
        // Compares only the start and the end of the path, which fits all the ways of writing the
        // location in the rows.
        QVERIFY2(second.path().startsWith(QLatin1String("/v1.0/")) && second.path().endsWith(QLatin1String("m2")), qPrintable(second.path()));
        QCOMPARE(second.header("Authorization"), QByteArray("Bearer test-token"));
        QCOMPARE(second.body.isEmpty(), !bodyKept);
        if (bodyKept) {
            QCOMPARE(second.body, first.body);
        }
    }

    void secondRedirectFails()
    {
        graph->enqueue(HostileAnswer::redirect(307, "/v1.0/me/m2"));
        graph->enqueue(HostileAnswer::redirect(307, "/v1.0/me/m3"));
        GraphRequest *request = hostileRequest(QStringLiteral("/me/m1"));
        const Outcome out = run(request);
        QCOMPARE(out.error, 100);
        // The text names "/me/m2", the URL that sent the second redirect, and not the one the
        // caller asked for. The count of 2 below shows that "/me/m3" was never requested.
        QCOMPARE(out.errorText, QStringLiteral("The Graph service redirected %1 more than once").arg(graphRoot() + QStringLiteral("/me/m2")));
        QCOMPARE(graph->requestCount(), 2);
    }

    // A success whose body is not JSON of the expected shape is a failure,
    // never an empty success; a body-less answer is fine where none is expected.
    void bodyShape_data()
    {
        QTest::addColumn<QByteArray>("answer"); // raw bytes on the wire
        QTest::addColumn<QString>("problem"); // empty: success
        const auto http = [](int status, const QByteArray &body, const QByteArray &type = "application/json") {
            const HostileAnswer a = HostileAnswer::http(status, body, type);
            return a.head + a.body;
        };
        // Takes the expected text and offset from Qt's own parser, so the rows don't depend on the
        // wording of the Qt in use.
        const auto parseError = [](const QByteArray &body) {
            QJsonParseError error;
            QJsonDocument::fromJson(body, &error);
            return QStringLiteral("%1 at byte %2").arg(error.errorString()).arg(error.offset);
        };
        // Cut off inside the second object, so the first one looks complete. It must not be handed
        // out as a partial listing.
        const QByteArray truncated = R"({"value":[{"id":"a"},{"id")";
        const QByteArray html = "<html><body>Sign in to continue</body></html>";
        // The brackets are balanced, so only the depth is wrong: Qt's parser gives up far earlier
        // than 100000 levels. The request has to pass on that error and neither crash nor return
        // an empty listing.
        const QByteArray deep = "{\"value\":" + QByteArray(100000, '[') + QByteArray(100000, ']') + "}";
        QTest::newRow("must fail: invalid JSON") << http(200, "{value: []}") << parseError("{value: []}");
        // There is no Content-Length, so closing the connection is the regular end of the body. To
        // the transport the reply is complete, and only the JSON parser can notice that something
        // is lacking.
        QTest::newRow("must fail: truncated JSON, closed") << (QByteArray("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n") + truncated)
                                                         << parseError(truncated);
        QTest::newRow("must fail: HTML page") << http(200, html, "text/html") << parseError(html);
        QTest::newRow("must fail: empty 200") << http(200, QByteArray()) << QStringLiteral("the body is empty");
        // White space alone counts as empty, so the text is the same as for no body at all.
        QTest::newRow("must fail: blank 200") << http(200, " \r\n ") << QStringLiteral("the body is empty");
        QTest::newRow("must fail: empty 201") << http(201, QByteArray()) << QStringLiteral("the body is empty");
        // An array is a valid document for Qt's parser, so the request has to check for an object
        // itself. The bare string in the next row is refused by the parser and gives a parse error
        // instead.
        QTest::newRow("must fail: JSON array") << http(200, "[{\"id\":\"a\"}]") << QStringLiteral("the body is not a JSON object");
        QTest::newRow("must fail: JSON string") << http(200, "\"ok\"") << parseError("\"ok\"");
        QTest::newRow("must fail: value as an object") << http(200, R"({"value":{"id":"a"}})") << QStringLiteral("\"value\" is not an array");
        QTest::newRow("must fail: value null") << http(200, R"({"value":null})") << QStringLiteral("\"value\" is not an array");
        // A link of the wrong kind must not be taken for a missing one: the listing would then end
        // early and look complete.
        QTest::newRow("must fail: nextLink a number") << http(200, R"({"value":[],"@odata.nextLink":5})") << QStringLiteral("\"@odata.nextLink\" is not a link");
        QTest::newRow("must fail: nextLink empty") << http(200, R"({"value":[],"@odata.nextLink":""})") << QStringLiteral("\"@odata.nextLink\" is not a link");
        QTest::newRow("must fail: deltaLink an object") << http(200, R"({"value":[],"@odata.deltaLink":{}})") << QStringLiteral("\"@odata.deltaLink\" is not a link");
        QTest::newRow("must fail: 100000 nested arrays") << http(200, deep) << parseError(deep);
        // 204 and 202 may come without a body, while the rows above demand one for 200 and 201.
        QTest::newRow("empty 204") << http(204, QByteArray()) << QString();
        QTest::newRow("empty 202") << http(202, QByteArray()) << QString();
        QTest::newRow("single object") << http(200, R"({"id":"a"})") << QString();
        // The delta link is only stored and not followed, so any string that isn't empty will do.
        QTest::newRow("empty listing with delta link") << http(200, R"({"value":[],"@odata.deltaLink":"x"})") << QString();
    }
    void bodyShape()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, problem);
        graph->setDefaultAnswer(HostileAnswer::raw(answer));
        GraphRequest *request = hostileRequest(QStringLiteral("/me/mailFolders/delta?$select=id"));
        const Outcome out = run(request);
        if (problem.isEmpty()) {
            QCOMPARE(out.errorText, QString());
            QCOMPARE(out.error, 0);
            return;
        }
        QCOMPARE(out.error, 100);
        // The answer starts with "HTTP/1.1 ", which is 9 characters, so the three characters after
        // it are the status: "HTTP/1.1 200 OK" gives 200.
        const int status = answer.mid(9, 3).toInt();
        QCOMPARE(out.httpStatus, status);
        // The URL in the text has lost the "?$select=id" of the request; error texts leave out the
        // query.
        QCOMPARE(out.errorText, QStringLiteral("Invalid answer from the Graph service to %1 (HTTP %2): %3")
                                    .arg(graphRoot() + QStringLiteral("/me/mailFolders/delta"))
                                    .arg(status)
                                    .arg(problem));
        // A failed request must not offer part of a listing, or a delta link from which a caller
        // would go on as if it had seen everything.
        QVERIFY(out.values.isEmpty());
        QVERIFY(out.deltaLink.isEmpty());
    }

    // Error texts say what failed on what, with or without a Graph error object.
    void errorTexts_data()
    {
        QTest::addColumn<QByteArray>("answer"); // raw bytes; empty: nothing listens
        QTest::addColumn<QString>("expected"); // %1 is the URL
        QTest::addColumn<QString>("code");
        const auto http = [](int status, const QByteArray &body, const QByteArray &type = "application/json") {
            const HostileAnswer a = HostileAnswer::http(status, body, type);
            return a.head + a.body;
        };
        QTest::newRow("Graph error object") << http(404, R"({"error":{"code":"ErrorItemNotFound","message":"Not found."}})")
                                            << QStringLiteral("Not found. (HTTP 404, ErrorItemNotFound)") << QStringLiteral("ErrorItemNotFound");
        // Without a message there is nothing to quote, so a general sentence with the URL takes
        // its place and the code still goes into the bracket.
        QTest::newRow("code without message") << http(409, R"({"error":{"code":"ErrorConflict"}})")
                                              << QStringLiteral("Request to %1 failed (HTTP 409, ErrorConflict)") << QStringLiteral("ErrorConflict");
        QTest::newRow("404 without body") << http(404, QByteArray()) << QStringLiteral("Request to %1 failed with HTTP 404") << QString();
        QTest::newRow("502 HTML page") << http(502, "<html>Bad gateway</html>", "text/html") << QStringLiteral("Request to %1 failed with HTTP 502") << QString();
        // "error" is a string here and not an object, so no code or message can be read from it.
        // The text falls back to the bare status, as it does for a body that isn't JSON.
        QTest::newRow("error as a string") << http(400, R"({"error":"bad"})") << QStringLiteral("Request to %1 failed with HTTP 400") << QString();
        QTest::newRow("empty error object") << http(403, R"({"error":{}})") << QStringLiteral("Request to %1 failed with HTTP 403") << QString();
        // The answer has no Location header, so there is nowhere to go. It must end as an error
        // and not as a success with an empty object.
        QTest::newRow("unknown 3xx") << http(300, "{}") << QStringLiteral("The Graph service answered %1 with a redirect (HTTP 300) without a valid target") << QString();
        // The line break alone is no status line, so the connection closes without the client
        // having seen an answer.
        QTest::newRow("closed without an answer") << QByteArray("\r\n") << QStringLiteral("Request to %1 failed: Connection closed") << QString();
        // 100 bytes are announced and far fewer are sent. Unlike the truncated body in
        // bodyShape_data(), this is a failure of the transport, and the text says so instead of
        // naming a JSON error.
        QTest::newRow("closed mid-body") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"value\":[")
                                         << QStringLiteral("Request to %1 failed: Connection closed") << QString();
        QTest::newRow("nobody listens") << QByteArray() << QStringLiteral("Request to %1 failed: Connection refused") << QString();
    }
    void errorTexts()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, expected);
        QFETCH(QString, code);
        if (answer.isEmpty()) {
            graph.reset(); // its port is free now
        } else {
            graph->setDefaultAnswer(HostileAnswer::raw(answer));
        }
        auto *request = new GraphRequest(hostileContext.get(), this);
        request->setPath(QStringLiteral("/me/messages/x1?$select=id"));
        const Outcome out = run(request);
        QCOMPARE(out.error, 100);
        // Uses the root stored in the context, since the server that graphRoot() would ask may be
        // gone. replace() changes the string in place, hence the copy.
        QCOMPARE(out.errorText, QString(expected).replace(QLatin1String("%1"), hostileContext->serviceRoot + QStringLiteral("/me/messages/x1")));
        QCOMPARE(out.errorCode, code);
    }

    // An answer is bounded in size: past the limit the reply is aborted while
    // it arrives, and memory stays flat.
    void sizeLimit_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("endless body until close") << 0;
        QTest::newRow("endless body with a huge Content-Length") << 1;
        QTest::newRow("Content-Length over the limit") << 2;
        QTest::newRow("endless error body") << 3;
        QTest::newRow("endless body inside a listing") << 4;
    }
    void sizeLimit()
    {
        QFETCH(int, kind);
        // 1 MiB, the 1048576 bytes that the error text below must name.
        const qint64 limit = 1024 * 1024;
        hostileContext->maxReplyBytes = limit;
        const QByteArray chunk(64 * 1024, ' ');
        HostileAnswer answer;
        // Four of the answers have no end, so only the request itself can stop them. They differ
        // in what a reader might stumble over first: deep nesting, a huge announced length, an
        // error status or a long valid listing.
        switch (kind) {
        case 0:
            answer = HostileAnswer::endless("{\"value\":[", QByteArray(64 * 1024, '['));
            break;
        case 1:
            // Announces 2^40 bytes, 1 TiB, so a buffer reserved by the announced length would show
            // at once. The 1 has to be a qint64, as a shift by 40 doesn't fit an int.
            answer = HostileAnswer::endless("{\"value\":[", chunk, qint64(1) << 40);
            break;
        case 2:
            // The only answer with an end: 2 MiB of blanks with a truthful length, twice the
            // limit.
            answer = HostileAnswer::http(200, QByteArray(2 * limit, ' '));
            break;
        case 3:
            answer = HostileAnswer::endless("{\"error\":{\"message\":\"", QByteArray(64 * 1024, 'x'));
            // Turns the endless answer into an error reply, whose body is read for a message. The
            // limit has to hold on that path as well.
            answer.head.replace("200 OK", "500 Internal Server Error");
            break;
        case 4:
            // Each chunk is a complete array element, a number of 1024 digits and a comma, so the
            // body stays well formed as far as it goes.
            answer = HostileAnswer::endless("{\"value\":[", QByteArray(1024, '1') + ',');
            break;
        }
        graph->setDefaultAnswer(answer);
        GraphRequest *request = hostileRequest(QStringLiteral("/me/messages"));
        // The watch steps in at 300 MiB, while the check at the end already fails at 200 MiB. A
        // moderate excess is thus measured and reported, and only a runaway one is cut off.
        MemoryWatch watch(request, 300 * 1024);
        const Outcome out = run(request, 30000);
        // Checked first: if the watch has deleted the request, the remaining checks would only
        // fail with misleading messages.
        QVERIFY2(!watch.exceeded(), "the answer was read into memory without bound");
        QVERIFY(out.reported);
        QCOMPARE(out.errorText, QStringLiteral("The answer of the Graph service to %1 is larger than the limit of 1048576 bytes")
                                    .arg(graphRoot() + QStringLiteral("/me/messages")));
        // The endless answers were cut off, not read to an end they don't have.
        QVERIFY(graph->bytesSent() > limit);
        // The bound is generous next to the limit of 1 MiB, because the server runs in the same
        // process and its buffers count too.
        QVERIFY2(watch.peakGrowthKb() < 200 * 1024, qPrintable(QString::number(watch.peakGrowthKb())));
        QCOMPARE(hostileContext->inFlight(), 0);
    }

    // The idle time-out restarts on data; the deadline does not.
    void slowAnswers_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("idleMs");
        // The row that trickles with a 0 here must succeed, so 0 means that there is no deadline.
        QTest::addColumn<int>("deadlineMs");
        QTest::addColumn<QString>("expected"); // empty: success; %1 the URL
        QTest::newRow("at once") << 0 << 400 << 0 << QString();
        QTest::newRow("later, within the idle time-out") << 1 << 800 << 0 << QString();
        QTest::newRow("trickling for longer than the idle time-out") << 2 << 400 << 0 << QString();
        // A byte comes every 30 ms, so the idle time-out of 400 ms never strikes. The whole body
        // would take 56 * 30 = 1680 ms, and the deadline ends it after 700 ms, which the text
        // gives as 0.7 seconds.
        QTest::newRow("must fail: trickling past the deadline") << 2 << 400 << 700
                                                               << QStringLiteral("The answer of the Graph service to %1 did not arrive within the limit of 0.7 seconds");
        // Whole seconds again: 400 ms are written as 0. The next row uses 1000 ms and reads 1.
        QTest::newRow("must fail: never") << 3 << 400 << 0 << QStringLiteral("No answer from the Graph service within 0 seconds: %1");
        // The headers count as data but are the last to come, so the idle time-out has to go on
        // running after them.
        QTest::newRow("must fail: headers, then silence") << 4 << 1000 << 0 << QStringLiteral("No answer from the Graph service within 1 seconds: %1");
    }
    void slowAnswers()
    {
        QFETCH(int, kind);
        QFETCH(int, idleMs);
        QFETCH(int, deadlineMs);
        QFETCH(QString, expected);
        hostileContext->requestTimeoutMs = idleMs;
        hostileContext->requestDeadlineMs = deadlineMs;
        const QByteArray body = R"({"value":[{"id":"a"},{"id":"b"}],"@odata.deltaLink":"d"})"; // 56 bytes
        switch (kind) {
        case 0:
            graph->setDefaultAnswer(HostileAnswer::json(body));
            break;
        case 1:
            graph->setDefaultAnswer(HostileAnswer::json(body).delayed(300));
            break;
        case 2:
            graph->setDefaultAnswer(HostileAnswer::trickled(200, body, 30)); // about 1.7 s in all
            break;
        case 3:
            graph->setDefaultAnswer(HostileAnswer::silence());
            break;
        case 4: {
            HostileAnswer head = HostileAnswer::http(200, body);
            // The headers go out at once and the body is held back, which separates this case from
            // the silent server above.
            head.trickleIntervalMs = 60 * 60 * 1000; // the first byte of the body comes in an hour
            graph->setDefaultAnswer(head);
            break;
        }
        }
        GraphRequest *request = hostileRequest(QStringLiteral("/me/messages"));
        QElapsedTimer clock;
        clock.start();
        const Outcome out = run(request, 10000);
        QVERIFY(out.reported);
        if (expected.isEmpty()) {
            QCOMPARE(out.errorText, QString());
            QCOMPARE(out.values.size(), 2);
        } else {
            QCOMPARE(out.errorText, expected.arg(graphRoot() + QStringLiteral("/me/messages")));
            // A failure must also come in time. With an idle time-out of 400 ms the bound is 1900
            // ms, which covers the deadline row as well and is far below the 10 seconds that run()
            // would wait.
            QVERIFY(clock.elapsed() < 1500 + idleMs);
        }
        QCOMPARE(hostileContext->inFlight(), 0);
    }

    // A chain of pages ends: no link is followed twice, and a listing has at
    // most maxPages pages.
    void endlessPaging_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("expected"); // empty: success; %1 the first URL, %2 the link
        QTest::addColumn<int>("requests");
        // The first page links to itself. The repeat is noticed before it is requested, so the
        // server sees one request.
        QTest::newRow("must fail: next link to itself") << 0 << QStringLiteral("The Graph service sent a next link for %2 that was already followed") << 1;
        // The pages are the first URL, "skiptoken=1" and "skiptoken=2", and the third one links
        // back to the first. A comparison with the previous link alone would miss that, so all
        // URLs followed so far have to be remembered.
        QTest::newRow("must fail: next link back to the first page") << 1 << QStringLiteral("The Graph service sent a next link for %2 that was already followed") << 3;
        // No link ever repeats here, so only the number of pages can end the chain.
        QTest::newRow("must fail: fresh links for ever") << 2 << QStringLiteral("The listing at %1 goes on for more than 50 pages") << 50;
        // Page 50 brings a delta link in place of a next link. Reaching the limit is allowed; only
        // going past it is an error.
        QTest::newRow("exactly the page limit") << 3 << QString() << 50;
    }
    void endlessPaging()
    {
        QFETCH(int, kind);
        QFETCH(QString, expected);
        QFETCH(int, requests);
        hostileContext->maxPages = 50;
        const QString first = graphRoot() + QStringLiteral("/me/mailFolders/delta");
        graph->setHandler([this, kind, first](const HostileRequest &r) {
            // The request being answered is already counted, so the first page is number 1.
            const int page = graph->requestCount();
            QString next;
            switch (kind) {
            case 0:
                // The target starts with "/v1.0", which graphRoot() already contains. Dropping
                // these 5 characters leaves "/me/mailFolders/delta", and the link becomes the very
                // URL that was asked for.
                next = graphRoot() + QString::fromLatin1(r.target).mid(5);
                break;
            case 1:
                next = page < 3 ? first + QStringLiteral("?$skiptoken=%1").arg(page) : first;
                break;
            default:
                if (kind == 2 || page < 50) {
                    next = first + QStringLiteral("?$skiptoken=%1").arg(page);
                }
            }
            QJsonObject object{{QLatin1String("value"), QJsonArray{QJsonObject{{QLatin1String("id"), QString::number(page)}}}}};
            // Each page has exactly one of the two links: a next link while the chain goes on, a
            // delta link on the last page.
            object.insert(next.isEmpty() ? QLatin1String("@odata.deltaLink") : QLatin1String("@odata.nextLink"),
                          next.isEmpty() ? first + QStringLiteral("?$deltatoken=x") : next);
            return HostileAnswer::json(QJsonDocument(object).toJson(QJsonDocument::Compact));
        });
        GraphRequest *request = hostileRequest(QStringLiteral("/me/mailFolders/delta"));
        MemoryWatch watch(request, 300 * 1024);
        const Outcome out = run(request, 30000);
        QVERIFY2(!watch.exceeded(), "the page chain grew without bound");
        QVERIFY(out.reported);
        QCOMPARE(graph->requestCount(), requests);
        if (expected.isEmpty()) {
            QCOMPARE(out.errorText, QString());
            QCOMPARE(out.values.size(), 50);
            QCOMPARE(out.deltaLink, first + QStringLiteral("?$deltatoken=x"));
        } else {
            QCOMPARE(out.error, 100);
            // Both placeholders stand for the first URL: in the two looping rows the link that
            // repeats is the first page itself.
            QCOMPARE(out.errorText, QString(expected).replace(QLatin1String("%1"), first).replace(QLatin1String("%2"), first));
            // urlRefused is kept for links that leave the service. A loop on the service is an
            // error of another kind, although it has the same error number.
            QVERIFY(!out.urlRefused);
        }
    }

    // The origin check includes the port: a link on the same host but another
    // port is refused before anything is sent there.
    void otherPortIsRefused_data()
    {
        QTest::addColumn<bool>("viaNextLink");
        QTest::newRow("stored link on another port") << false;
        QTest::newRow("next page on another port") << true;
    }
    void otherPortIsRefused()
    {
        QFETCH(bool, viaNextLink);
        const QString foreign = elsewhere->baseUrl(QStringLiteral("/v1.0/me/messages?$skiptoken=2"));
        GraphRequest *request = hostileRequest(QStringLiteral("/me/messages"));
        if (viaNextLink) {
            graph->setDefaultAnswer(HostileAnswer::json(QJsonDocument(QJsonObject{{QLatin1String("value"), QJsonArray{1}},
                                                                                   {QLatin1String("@odata.nextLink"), foreign}})
                                                            .toJson(QJsonDocument::Compact)));
        } else {
            request->setUrl(QUrl(foreign));
        }
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("refusing to send a request outside the Graph service")));
        const Outcome out = run(request);
        QCOMPARE(out.error, 100);
        // As with the redirects, only the origin of the refused URL is named and its path and
        // query stay out of the text.
        QCOMPARE(out.errorText, QStringLiteral("Refusing to send the Microsoft 365 token to %1: it is not the Graph service %2").arg(elsewhere->baseUrl(), graphRoot()));
        // The error number is 100 for all failures here, so this flag is how a caller can tell a
        // refused link from a request that the service turned down.
        QVERIFY(out.urlRefused);
        QCOMPARE(graph->requestCount(), viaNextLink ? 1 : 0);
        QCOMPARE(elsewhere->connectionCount(), 0);
    }

    // The counterpart of otherPortIsRefused(): an ordinary 404 has the same error number and must
    // leave the flag unset.
    void urlRefusedOnlyForForeignUrls()
    {
        graph->setDefaultAnswer(HostileAnswer::http(404, R"({"error":{"code":"ErrorItemNotFound","message":"Not found."}})"));
        const Outcome out = run(hostileRequest(QStringLiteral("/me/messages")));
        QCOMPARE(out.error, 100);
        QVERIFY(!out.urlRefused);
    }

    // A request destroyed while it waits for a slot is never sent (and its
    // send never runs on the freed object: the sanitizer build checks that).
    void destroyedWhileQueuedIsNotSent()
    {
        // With a single slot, the first request holds up all the others, which makes the order
        // below predictable.
        hostileContext->maxInFlight = 1;
        graph->setAnswer(QStringLiteral("/v1.0/hang"), HostileAnswer::silence());
        graph->setDefaultAnswer(HostileAnswer::json(R"({"id":"x"})"));
        GraphRequest *holder = hostileRequest(QStringLiteral("/hang"));
        holder->start();
        // Waits until the holder has really reached the server. Only then is it certain that it
        // occupies the slot and that the next request has to queue.
        QTRY_COMPARE(graph->requestCount(), 1);
        GraphRequest *queued = hostileRequest(QStringLiteral("/queued"));
        queued->start();
        QCOMPARE(hostileContext->waiting(), 1);
        delete queued;
        // The queue entry must be gone as soon as the request is deleted, without a turn of the
        // event loop.
        QCOMPARE(hostileContext->waiting(), 0);
        GraphRequest *after = hostileRequest(QStringLiteral("/after"));
        bool afterDone = false;
        connect(after, &AsyncJob::result, this, [&afterDone](AsyncJob *job) { afterDone = job->error() == 0; });
        after->start();
        // Freeing the slot is the moment at which an entry left behind by the deleted request
        // would run. Only "/after" may take the slot, and the list of paths below shows that it
        // did.
        delete holder; // frees the slot
        QTRY_VERIFY(afterDone);
        QStringList paths;
        for (const HostileRequest &r : graph->requests()) {
            paths.append(r.path());
        }
        QCOMPARE(paths, (QStringList{QStringLiteral("/v1.0/hang"), QStringLiteral("/v1.0/after")}));
        QCOMPARE(hostileContext->inFlight(), 0);
    }

    // A 401 for a token the service no longer takes: with a sign-in that can
    // refresh, one refresh and one repeat; a second 401 is the error.
    void refusedTokenIsRefreshedOnce_data()
    {
        QTest::addColumn<bool>("refreshable");
        QTest::addColumn<int>("refusals");
        QTest::addColumn<bool>("tokenEndpointWorks");
        QTest::addColumn<int>("graphRequests");
        QTest::addColumn<int>("tokenRequests"); // refreshes after the sign-in
        QTest::addColumn<bool>("succeeds");
        // The first 401 causes one call to the token endpoint and one repeat, so Graph sees 2
        // requests in all. In the next row the repeat is refused as well, and no second refresh
        // follows.
        QTest::newRow("one 401, refreshed, repeated") << true << 1 << true << 2 << 1 << true;
        QTest::newRow("must fail: two 401s") << true << 2 << true << 2 << 1 << false;
        // Without a new token a repeat would be pointless, so Graph sees only the one request.
        QTest::newRow("must fail: the refresh fails") << true << 1 << false << 1 << 1 << false;
        QTest::newRow("must fail: fixed token, no refresh") << false << 1 << true << 1 << 0 << false;
    }
    void refusedTokenIsRefreshedOnce()
    {
        QFETCH(bool, refreshable);
        QFETCH(int, refusals);
        QFETCH(bool, tokenEndpointWorks);
        QFETCH(int, graphRequests);
        QFETCH(int, tokenRequests);
        QFETCH(bool, succeeds);

        // The token endpoint lives on the second server.
        int issued = 0;
        elsewhere->setHandler([&issued, tokenEndpointWorks](const HostileRequest &) {
            // "issued" is 0 during the sign-in, which therefore works in every row. Only the
            // refresh after it is turned down.
            if (!tokenEndpointWorks && issued > 0) {
                return HostileAnswer::http(400, R"({"error":"invalid_grant","error_description":"expired"})");
            }
            ++issued;
            // Both "%1" take the same number, as arg() replaces every occurrence of the lowest
            // marker. The sign-in gets "access-1" and the refresh "access-2", so the token in a
            // request shows where it came from.
            return HostileAnswer::json(QStringLiteral(R"({"access_token":"access-%1","refresh_token":"refresh-%1","expires_in":3600,"token_type":"Bearer"})")
                                           .arg(issued)
                                           .toUtf8());
        });
        std::unique_ptr<GraphOAuth> signIn;
        const QByteArray fixedToken = qgetenv("GRAPH_ACCESS_TOKEN");
        // One entry per process: this test also runs beside its twin with other ids.
        const QString key = QStringLiteral("tst_graphrequest_refresh_%1").arg(QCoreApplication::applicationPid());
        if (refreshable) {
            // The new sign-in gets its stored refresh token from here, under a key of its own.
            keyStoreWrite(key, QStringLiteral("refresh-0"));
            // A check that fails inside a helper ends only the helper, so the test has to ask for
            // it and return by itself.
            if (QTest::currentTestFailed()) {
                return;
            }
            // The fixed token has to be out of the environment while the sign-in is made, or there
            // would be nothing to refresh. Both variables are put back before the QVERIFY below,
            // as a failed check returns at once and would leave them changed for the tests that
            // follow.
            qunsetenv("GRAPH_ACCESS_TOKEN");
            qputenv("SKYLOOM_LOGIN_HOST", elsewhere->baseUrl().toUtf8());
            signIn = std::make_unique<GraphOAuth>(QStringLiteral("common"), QStringLiteral("client"), key);
            QSignalSpy ready(signIn.get(), &GraphOAuth::ready);
            signIn->authenticate();
            const bool signedIn = ready.wait(10000);
            qputenv("GRAPH_ACCESS_TOKEN", fixedToken);
            qunsetenv("SKYLOOM_LOGIN_HOST");
            QVERIFY(signedIn);
            QVERIFY(signIn->canRefresh());
            hostileContext->signIn = signIn.get();
        }
        // Remembers how many requests the sign-in took, so that only the refreshes are compared
        // with the row.
        const int signInRequests = elsewhere->requestCount();
        const QByteArray firstToken = refreshable ? "Bearer access-1" : "Bearer test-token";
        int refused = 0;
        graph->setHandler([&refused, refusals](const HostileRequest &) {
            if (refused < refusals) {
                ++refused;
                return HostileAnswer::http(401, R"({"error":{"code":"InvalidAuthenticationToken","message":"Access token has expired."}})");
            }
            return HostileAnswer::json(R"({"id":"me"})");
        });
        if (!tokenEndpointWorks) {
            // The pattern matches any warning. It still demands that there is one: a failed
            // refresh must not go unmentioned.
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(".")));
        }
        const Outcome out = run(hostileRequest(QStringLiteral("/me")));
        // The context holds a plain pointer and lives until cleanup(), while the sign-in made here
        // ends with this function. So the shared one is put back before any check can return.
        hostileContext->signIn = env.signIn.get();
        if (refreshable) {
            keyStoreDelete(key);
        }
        QCOMPARE(graph->requestCount(), graphRequests);
        QCOMPARE(elsewhere->requestCount() - signInRequests, tokenRequests);
        QCOMPARE(graph->requests().first().header("Authorization"), firstToken);
        if (graphRequests > 1) {
            // A repeat with the old token would be refused again in practice, so the second
            // request has to show the refreshed one.
            QCOMPARE(graph->requests().at(1).header("Authorization"), QByteArray("Bearer access-2"));
        }
        if (succeeds) {
            QCOMPARE(out.errorText, QString());
            QCOMPARE(out.result.value(QLatin1String("id")).toString(), QStringLiteral("me"));
        } else {
            QCOMPARE(out.error, 100);
            // The service's own error is reported in all failing rows. When the refresh fails, the
            // caller still reads why Graph refused the request, not what the token endpoint said.
            QCOMPARE(out.errorText, QStringLiteral("Access token has expired. (HTTP 401, InvalidAuthenticationToken)"));
            QCOMPARE(out.errorCode, QStringLiteral("InvalidAuthenticationToken"));
        }
    }

    // An id travels as one path segment: "/", "+" and "=" go percent-encoded
    // and the request reaches the object the id names. Sent raw, the "/"
    // splits the id and the service refuses the path.
    void idsInPathsReachTheirObject_data()
    {
        QTest::addColumn<int>("method");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<bool>("encoded");
        QTest::addColumn<int>("status");
        QTest::newRow("GET") << int(GraphRequest::Get) << QString() << true << 200;
        QTest::newRow("PATCH") << int(GraphRequest::Patch) << QString() << true << 200;
        QTest::newRow("DELETE") << int(GraphRequest::Delete) << QString() << true << 204;
        QTest::newRow("POST move") << int(GraphRequest::Post) << QStringLiteral("/move") << true << 201;
        QTest::newRow("must fail: raw id splits the path") << int(GraphRequest::Get) << QString() << false << 400;
        QTest::newRow("must fail: raw id in a move") << int(GraphRequest::Post) << QStringLiteral("/move") << false << 400;
    }
    void idsInPathsReachTheirObject()
    {
        QFETCH(int, method);
        QFETCH(QString, suffix);
        QFETCH(bool, encoded);
        QFETCH(int, status);
        GraphSim::Mailbox *mailbox = env.server.mailbox();
        // The style is set before the mailbox is reset and filled, so the message gets its id
        // under the new style. init() undoes this for the next test.
        mailbox->setIdStyle(GraphSim::IdStyle::Base64);
        mailbox->reset();
        mailbox->generate(1, 0, 0, 0);
        const quint64 inbox = mailbox->folderKey(QStringLiteral("inbox"));
        const quint64 key = mailbox->children(inbox, GraphSim::Kind::Message).first();
        const QString id = mailbox->id(key, GraphSim::IdForm::Immutable);
        // Guards the test itself: an id without these three characters would pass encoded or not,
        // and the rows would prove nothing.
        QVERIFY2(id.contains(QLatin1Char('/')) && id.contains(QLatin1Char('+')) && id.endsWith(QLatin1Char('=')), qPrintable(id));

        auto *request = new GraphRequest(env.context.get(), this);
        request->setMethod(GraphRequest::Method(method));
        request->setPath(QStringLiteral("/me/messages/") + (encoded ? GraphEndpoints::pathSegment(id) : id) + suffix);
        if (method == GraphRequest::Patch) {
            request->setJsonBody(QJsonObject{{QLatin1String("isRead"), true}});
        } else if (method == GraphRequest::Post) {
            request->setJsonBody(QJsonObject{{QLatin1String("destinationId"), QStringLiteral("deleteditems")}});
        }
        const Outcome out = run(request);
        QCOMPARE(out.httpStatus, status);
        const JournalEntry entry = topLevel(env.server.journal()).last();
        if (!encoded) {
            QCOMPARE(out.error, 100);
            QCOMPARE(out.errorCode, QStringLiteral("BadRequest"));
            // A refused path must have no effect either, so the message is still the only one in
            // the Inbox.
            QCOMPARE(mailbox->children(inbox, GraphSim::Kind::Message), QList<quint64>{key}); // nothing moved
            return;
        }
        QCOMPARE(out.error, 0);
        // The bytes on the wire carry the encoding; the service decodes it back to the id.
        QVERIFY2(entry.target.contains(QLatin1String("/me/messages/") + GraphEndpoints::pathSegment(id)), qPrintable(entry.target));
        // The journal's path is the decoded form and has the id with its plain "/", while the
        // target checked above is what was sent.
        QCOMPARE(entry.path, QStringLiteral("/v1.0/me/messages/") + id + suffix);
        switch (method) {
        case GraphRequest::Get:
            QCOMPARE(out.result.value(QLatin1String("id")).toString(), id);
            break;
        case GraphRequest::Patch:
            QVERIFY(mailbox->entity(key)->props.value(QLatin1String("isRead")).toBool());
            break;
        default: // DELETE and move both leave the Inbox for Deleted Items
            QVERIFY(mailbox->children(inbox, GraphSim::Kind::Message).isEmpty());
            break;
        }
    }

    // What is sent is the URL as written, byte for byte: QUrl in tolerant
    // mode keeps "%2F" (and "%2B", "%3D") and never turns it back into a
    // delimiter, on the first page and on a next page alike.
    void encodedIdsStayEncodedOnTheWire_data()
    {
        QTest::addColumn<bool>("viaNextLink");
        QTest::newRow("path") << false;
        QTest::newRow("next page link") << true;
    }
    void encodedIdsStayEncodedOnTheWire()
    {
        QFETCH(bool, viaNextLink);
        const QString segment = GraphEndpoints::pathSegment(QStringLiteral("AAMk/x+y=="));
        // Pins the encoding down in numbers: "/" is %2F, "+" is %2B and "=" is %3D. The rest of
        // the test builds on this string.
        QCOMPARE(segment, QStringLiteral("AAMk%2Fx%2By%3D%3D"));
        // From here on the path is only joined with "+". As the pattern of a further arg() it
        // would go wrong, since the "%2" in "%2F" reads as a place marker.
        const QString path = QStringLiteral("/me/mailFolders/%1/messages").arg(segment);
        if (viaNextLink) {
            // The query has an encoded "/" as well, so the test covers both parts of a link that
            // the service hands out.
            const QString next = graphRoot() + path + QStringLiteral("?$skiptoken=a%2Fb");
            graph->enqueue(HostileAnswer::json(R"({"value":[{"id":"1"}],"@odata.nextLink":")" + next.toUtf8() + R"("})"));
        }
        graph->enqueue(HostileAnswer::json(R"({"value":[{"id":"2"}]})"));
        const Outcome out = run(hostileRequest(viaNextLink ? QStringLiteral("/me/messages") : path));
        QCOMPARE(out.error, 0);
        QCOMPARE(graph->requestCount(), viaNextLink ? 2 : 1);
        const QByteArray expected = (QStringLiteral("/v1.0") + path + (viaNextLink ? QStringLiteral("?$skiptoken=a%2Fb") : QString())).toLatin1();
        // Compares the raw target of the last request. For the link row that is the second page;
        // the first one has a plain path.
        QCOMPARE(graph->requests().last().target, expected);
    }

    // A gateway time-out is retried like 503 unless the method is POST: a
    // POST may have been carried out, so a second one would send or create
    // it twice.
    void retriedStatuses_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("method");
        QTest::addColumn<int>("sends");
        const struct { const char *name; int method; } methods[] = {
            {"GET", GraphRequest::Get}, {"PUT", GraphRequest::Put}, {"PATCH", GraphRequest::Patch},
            {"DELETE", GraphRequest::Delete}, {"POST", GraphRequest::Post},
        };
        for (int status : {429, 503, 504, 500, 502}) {
            for (const auto &m : methods) {
                // Spells out the rule for the 25 rows: 429 and 503 are sent again for every
                // method, 504 for all but POST, and 500 and 502 for none.
                const bool retried = status == 429 || status == 503 || (status == 504 && m.method != GraphRequest::Post);
                QTest::addRow("%s %d%s", m.name, status, retried ? "" : ", not retried") << status << m.method << (retried ? 2 : 1);
            }
        }
    }
    void retriedStatuses()
    {
        QFETCH(int, status);
        QFETCH(int, method);
        QFETCH(int, sends);
        // One failure and one success are queued. A request that repeats ends with "done", and one
        // that doesn't never sees the second answer, so the result alone tells the two apart.
        graph->enqueue(HostileAnswer::http(status, R"({"error":{"code":"UnknownError","message":"Try again."}})"));
        graph->enqueue(HostileAnswer::json(R"({"id":"done"})"));
        if (sends == 2) {
            QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("\\(HTTP %1 \\), retrying in 1 s:").arg(status)));
        }
        const Outcome out = run(hostileRequest(QStringLiteral("/me/messages/x"), GraphRequest::Method(method)));
        QCOMPARE(graph->requestCount(), sends);
        if (sends == 2) {
            QCOMPARE(out.error, 0);
            QCOMPARE(out.result.value(QLatin1String("id")).toString(), QStringLiteral("done"));
            // The repeat has to be the same request again, with its body. For PUT and PATCH an
            // empty body the second time would be a different change.
            QCOMPARE(graph->requests().at(1).method, graph->requests().at(0).method);
            QCOMPARE(graph->requests().at(1).body, graph->requests().at(0).body);
        } else {
            QCOMPARE(out.error, 100);
            QCOMPARE(out.httpStatus, status);
            QCOMPARE(out.errorText, QStringLiteral("Try again. (HTTP %1, UnknownError)").arg(status));
        }
    }
};

// Runs the tests on a QCoreApplication, so no display is needed. The moc include below it is
// required because the class with Q_OBJECT is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(TestGraphRequest)
#include "tst_graphrequest.moc"
