/*
 * Runs a local HTTP server that imitates the Graph service and can be told to misbehave. A request
 * enters at handle(), which journals it, then checks the path, the token, the mailbox's
 * concurrency limit and the fault rules, in that order, before GraphApi::dispatch() works on the
 * shared mailbox. Answers leave through respond(), which closes the journal entry and applies
 * delays, hangs and dropped connections. Paths under /_graphsim go to handleControl() instead,
 * which changes the same rules, tokens, options and mailbox that the public setters and later
 * requests use.
 */
#include "graphsim/simserver.h"

#include "deltastore.h"
#include "graphapi.h"
#include "httpconnection.h"
#include "schematable.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

Q_LOGGING_CATEGORY(GRAPHSIM_LOG, "org.vesk.pim.graphsim", QtInfoMsg)

namespace GraphSim {

namespace {

bool wildcardMatch(const QString &pattern, const QString &text)
{
    QString re;
    for (const QChar c : pattern) {
        if (c == QLatin1Char('*'))
            re += QStringLiteral(".*");
        else
            re += QRegularExpression::escape(QString(c));
    }
    const QRegularExpression rx(QRegularExpression::anchoredPattern(re), QRegularExpression::CaseInsensitiveOption);
    return rx.match(text).hasMatch();
}

// Read in both directions, by fromJson() and toJson(), so a new action needs one entry here to be
// accepted and reported.
const struct { FaultRule::Action action; const char *name; } actionNames[] = {
    {FaultRule::Status, "status"},
    {FaultRule::Delay, "delay"},
    {FaultRule::Hang, "hang"},
    {FaultRule::DropConnection, "drop"},
    {FaultRule::DropAfterHeaders, "drop-after-headers"},
    {FaultRule::DropMidBody, "drop-mid-body"},
    {FaultRule::TruncateBody, "truncate"},
};

HttpResponse controlError(int status, const QString &message)
{
    return GraphApi::error(status, QStringLiteral("BadRequest"), message);
}

} // namespace

// Builds the rule in a local copy and stores it after the last check, so a failure sets *error and
// leaves *rule as it was. An empty object is valid: it answers the next request on any path with
// status 429, once.
bool FaultRule::fromJson(const QJsonObject &json, FaultRule *rule, QString *error)
{
    FaultRule r;
    r.pathPattern = json.value(QStringLiteral("path")).toString(QStringLiteral("*"));
    // Upper case because takeFault() compares exactly with an upper-cased method. Empty matches
    // every method.
    r.method = json.value(QStringLiteral("method")).toString().toUpper().toLatin1();
    r.skip = json.value(QStringLiteral("skip")).toInt(0);
    r.count = json.value(QStringLiteral("count")).toInt(1);
    const QString action = json.value(QStringLiteral("action")).toString(QStringLiteral("status"));
    bool found = false;
    for (const auto &a : actionNames) {
        if (action == QLatin1String(a.name)) {
            r.action = a.action;
            found = true;
        }
    }
    if (!found) {
        *error = QStringLiteral("unknown action '%1'").arg(action);
        return false;
    }
    // The range is checked for every action, even for those that do not send this status.
    r.status = json.value(QStringLiteral("status")).toInt(429);
    if (r.status < 100 || r.status > 599) {
        *error = QStringLiteral("status %1 is not an HTTP status").arg(r.status);
        return false;
    }
    r.errorCode = json.value(QStringLiteral("code")).toString();
    const QJsonValue retryAfter = json.value(QStringLiteral("retryAfter"));
    // Accepts a number or a string: 5 becomes "5", and a string is kept as written, which leaves
    // room for the HTTP date form.
    r.retryAfter = retryAfter.isDouble() ? QString::number(retryAfter.toDouble()) : retryAfter.toString();
    r.delayMs = json.value(QStringLiteral("delayMs")).toInt(0);
    const QString scope = json.value(QStringLiteral("scope")).toString(QStringLiteral("any"));
    if (scope == QLatin1String("any"))
        r.scope = Anywhere;
    else if (scope == QLatin1String("top"))
        r.scope = TopLevel;
    else if (scope == QLatin1String("batch"))
        r.scope = InsideBatch;
    else {
        *error = QStringLiteral("unknown scope '%1'").arg(scope);
        return false;
    }
    *rule = r;
    return true;
}

// Writes the keys that fromJson() reads, with defaults filled in, so the output can be posted
// again as a rule.
QJsonObject FaultRule::toJson() const
{
    QString actionName;
    for (const auto &a : actionNames) {
        if (a.action == action)
            actionName = QLatin1String(a.name);
    }
    return QJsonObject{{QStringLiteral("path"), pathPattern},
                       {QStringLiteral("method"), QString::fromLatin1(method)},
                       {QStringLiteral("skip"), skip},
                       {QStringLiteral("count"), count},
                       {QStringLiteral("action"), actionName},
                       {QStringLiteral("status"), status},
                       {QStringLiteral("code"), errorCode},
                       {QStringLiteral("retryAfter"), retryAfter},
                       {QStringLiteral("delayMs"), delayMs},
                       {QStringLiteral("scope"), scope == Anywhere ? QStringLiteral("any") : scope == TopLevel ? QStringLiteral("top") : QStringLiteral("batch")}};
}

QJsonObject JournalEntry::toJson() const
{
    QJsonArray preferValues;
    for (const QByteArray &p : prefer)
        preferValues.append(QString::fromLatin1(p));
    QJsonObject o{{QStringLiteral("seq"), seq},
                  {QStringLiteral("connection"), connection},
                  {QStringLiteral("method"), QString::fromLatin1(method)},
                  {QStringLiteral("target"), target},
                  {QStringLiteral("path"), path},
                  {QStringLiteral("query"), query},
                  {QStringLiteral("prefer"), preferValues},
                  {QStringLiteral("contentType"), QString::fromLatin1(contentType)},
                  {QStringLiteral("hadAuthorization"), hadAuthorization},
                  {QStringLiteral("status"), status},
                  {QStringLiteral("received"), received.toString(Qt::ISODateWithMs)}};
    // Bytes that are not valid UTF-8 turn into replacement characters and no longer match after
    // the way back. Such bodies are given as base64 so that the journal loses nothing.
    const QString text = QString::fromUtf8(body);
    if (text.toUtf8() == body)
        o.insert(QStringLiteral("body"), text);
    else
        o.insert(QStringLiteral("bodyBase64"), QString::fromLatin1(body.toBase64()));
    if (inBatch()) {
        o.insert(QStringLiteral("batchParent"), batchParent);
        o.insert(QStringLiteral("batchId"), batchId);
    }
    return o;
}

// GraphApi is handed the pointer held by m_delta, and members are initialised in the order of
// their declaration, so m_delta has to stay declared before m_api.
SimServer::SimServer(QObject *parent)
    : QObject(parent)
    , m_tcp(new QTcpServer(this))
    , m_delta(std::make_unique<DeltaStore>(&m_mailbox))
    , m_api(std::make_unique<GraphApi>(this, &m_mailbox, m_delta.get()))
{
    // Registered so that requestHandled can carry an entry through queued connections.
    qRegisterMetaType<GraphSim::JournalEntry>();
    connect(m_tcp, &QTcpServer::newConnection, this, &SimServer::onNewConnection);
}

// Defined here, where DeltaStore and GraphApi are complete types, as the unique_ptr members need
// that to delete them.
SimServer::~SimServer() = default;

// Binds to the loopback address, so other machines cannot connect. With port 0 the system picks a
// free port, which port() and serviceRoot() report once this has returned true.
bool SimServer::listen(quint16 port)
{
    if (!m_tcp->listen(QHostAddress(QHostAddress::LocalHost), port)) {
        qCWarning(GRAPHSIM_LOG) << "cannot listen on 127.0.0.1 port" << port << ":" << m_tcp->errorString();
        return false;
    }
    return true;
}

quint16 SimServer::port() const
{
    return m_tcp->serverPort();
}

QUrl SimServer::serviceRoot() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/v1.0").arg(port()));
}

void SimServer::setPublicBaseUrl(const QUrl &base)
{
    m_publicBase = base;
}

// Also lifts an earlier revocation. This and revokeAccessToken() keep a token in one of the two
// sets at most.
void SimServer::addAccessToken(const QString &token)
{
    m_tokens.insert(token);
    m_revoked.remove(token);
}

// The token is remembered, not just dropped: authorised() then reports it as expired, and the
// validator cannot let it in again.
void SimServer::revokeAccessToken(const QString &token)
{
    m_tokens.remove(token);
    m_revoked.insert(token);
}

// Asked about tokens that are neither revoked nor in the set of accepted ones.
void SimServer::setTokenValidator(std::function<bool(const QString &)> validator)
{
    m_validator = std::move(validator);
}

// Both counters start at zero. Rules are tried in the order they were added.
void SimServer::addFault(const FaultRule &rule)
{
    m_faults.append(ActiveRule{rule, 0, 0});
}

void SimServer::clearFaults()
{
    m_faults.clear();
}

// Used-up rules stay in the list, so they are filtered out here. A negative count never runs out;
// a rule with count 2 that was applied twice is not counted.
int SimServer::activeFaults() const
{
    int n = 0;
    for (const ActiveRule &a : m_faults) {
        if (a.rule.count < 0 || a.applied < a.rule.count)
            ++n;
    }
    return n;
}

void SimServer::expireDeltaTokens(ExpiryMode mode)
{
    m_delta->expireAll(mode);
}

void SimServer::markIdBad(const QString &id)
{
    m_api->badIds.insert(id);
}

void SimServer::setChangeNoticesForUpdates(bool on)
{
    m_api->changeNotices = on;
}

void SimServer::setRepeatChangesInRound(bool on)
{
    m_api->repeatChanges = on;
}

void SimServer::setShuffleBatchResponses(bool on)
{
    m_api->shuffleBatch = on;
}

void SimServer::setDefaultPageSize(int size)
{
    // At least one item per page, so 0 or a negative size becomes 1.
    m_api->defaultPageSize = qMax(1, size);
}

void SimServer::setMailboxConcurrencyLimit(int limit)
{
    // 0 switches the limit off, and negative values are treated the same.
    m_concurrencyLimit = qMax(0, limit);
}

void SimServer::setControlEnabled(bool on)
{
    m_control = on;
}

void SimServer::onNewConnection()
{
    // One signal can stand for several waiting connections, so the queue is emptied each time. The
    // running number identifies the connection in the journal.
    while (QTcpSocket *socket = m_tcp->nextPendingConnection())
        new HttpConnection(socket, m_nextConnection++, this);
}

// Finds the first rule that applies to the request and uses up one of its turns. With skip 2 and
// count 1, two matching requests pass, the third gets the fault and later ones pass again. The
// pointer leads into m_faults, so it must not be kept across addFault() or clearFaults().
const FaultRule *SimServer::takeFault(const QByteArray &method, const QString &path, bool inBatch)
{
    for (ActiveRule &a : m_faults) {
        const FaultRule &rule = a.rule;
        if ((rule.scope == FaultRule::TopLevel && inBatch) || (rule.scope == FaultRule::InsideBatch && !inBatch))
            continue;
        if (!rule.method.isEmpty() && rule.method != method)
            continue;
        if (!wildcardMatch(rule.pathPattern, path))
            continue;
        // Tested before the counter below, so a used-up rule no longer counts requests and later
        // rules get their turn.
        if (rule.count >= 0 && a.applied >= rule.count)
            continue;
        // Counts just the requests that passed the tests above. One caught by an earlier rule does
        // not reach this point and is not counted for later rules.
        if (a.seen++ < rule.skip)
            continue;
        ++a.applied;
        return &a.rule;
    }
    return nullptr;
}

// Returns the position of the new entry, which finishJournal() needs for the status. Numbers
// continue from the last entry, so they start at 1 again after the journal was cleared.
int SimServer::journalRequest(JournalEntry entry)
{
    entry.seq = m_journal.isEmpty() ? 1 : m_journal.last().seq + 1;
    entry.received = QDateTime::currentDateTimeUtc();
    m_journal.append(entry);
    return int(m_journal.size()) - 1;
}

void SimServer::finishJournal(int index, int status)
{
    // Clearing the journal through its control endpoint removes the entry of that very request.
    // Its index is then out of range, and the call ends without a signal.
    if (index < 0 || index >= m_journal.size())
        return;
    m_journal[index].status = status;
    Q_EMIT requestHandled(m_journal[index]);
}

// Fills *refusal when it returns false and leaves it alone otherwise.
bool SimServer::authorised(const QByteArray &authorization, HttpResponse *refusal) const
{
    auto refuse = [&](const QString &message) {
        *refusal = GraphApi::error(401, QStringLiteral("InvalidAuthenticationToken"), message);
        refusal->setHeader("WWW-Authenticate",
                           "Bearer realm=\"\", authorization_uri=\"https://login.microsoftonline.com/common/oauth2/authorize\", "
                           "client_id=\"00000003-0000-0000-c000-000000000000\"");
        return false;
    };
    if (authorization.trimmed().isEmpty())
        return refuse(QStringLiteral("Access token is empty."));
    const QByteArray value = authorization.trimmed();
    // The scheme is compared in lower case, but the token is cut from the original value, as its
    // case matters. "bearer " is the 7 characters skipped below.
    if (!value.toLower().startsWith("bearer "))
        return refuse(QStringLiteral("Access token validation failure: the Authorization header is not a Bearer token."));
    const QString token = QString::fromUtf8(value.mid(7).trimmed());
    if (token.isEmpty())
        return refuse(QStringLiteral("Access token is empty."));
    // Comes before the accepting test, so a revocation beats the validator.
    if (m_revoked.contains(token))
        return refuse(QStringLiteral("Lifetime validation failed, the token is expired."));
    if (m_tokens.contains(token) || (m_validator && m_validator(token)))
        return true;
    return refuse(QStringLiteral("Access token validation failure. Invalid audience."));
}

// Takes one request from the raw target to its answer. Each early return goes through respond(),
// so refused requests are completed in the journal too.
void SimServer::handle(HttpConnection *connection, const HttpRequest &request)
{
    QString target = QString::fromUtf8(request.target);
    // Absolute-form targets (sent through proxies) carry scheme and host.
    if (target.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) || target.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
        // The search starts 3 characters after the start of "://", behind the scheme's own
        // slashes, and so finds the slash that begins the path. A target without a path becomes
        // "/".
        const int slash = target.indexOf(QLatin1Char('/'), target.indexOf(QLatin1String("://")) + 3);
        target = slash < 0 ? QStringLiteral("/") : target.mid(slash);
    }
    JournalEntry entry;
    entry.connection = connection->number();
    entry.method = request.method;
    entry.target = target;
    // Split before decoding, so an encoded question mark stays part of the path. Further plain
    // question marks stay in the query.
    entry.path = QUrl::fromPercentEncoding(target.section(QLatin1Char('?'), 0, 0).toUtf8());
    entry.query = QUrl::fromPercentEncoding(target.section(QLatin1Char('?'), 1).toUtf8());
    entry.prefer = request.headerValues("Prefer");
    entry.contentType = request.header("Content-Type");
    entry.body = request.body;
    entry.hadAuthorization = request.hasHeader("Authorization");
    // Recorded ahead of all checks, so requests refused for a bad path or token show up as well.
    const int index = journalRequest(entry);
    qCDebug(GRAPHSIM_LOG).noquote() << request.method << target;

    HttpResponse refusal;
    // Control paths lie outside /v1.0, so they must be handled before the version check. They need
    // a valid token like the rest, and neither fault rules nor the concurrency limit touch them.
    if (entry.path.startsWith(QLatin1String("/_graphsim"))) {
        if (!m_control) {
            respond(connection, index, controlError(404, QStringLiteral("The control endpoints are disabled.")), 0, FaultRule::Status);
            return;
        }
        if (!authorised(request.header("Authorization"), &refusal)) {
            respond(connection, index, refusal, 0, FaultRule::Status);
            return;
        }
        respond(connection, index, handleControl(request), 0, FaultRule::Status);
        return;
    }
    const QString lowerPath = entry.path.toLower();
    // The slash is part of the test, so "/v1.0x" is refused while "/v1.0" alone passes.
    if (lowerPath != QLatin1String("/v1.0") && !lowerPath.startsWith(QLatin1String("/v1.0/"))) {
        respond(connection, index, GraphApi::error(400, QStringLiteral("BadRequest"), QStringLiteral("Invalid version: the service root is /v1.0.")), 0,
                FaultRule::Status);
        return;
    }
    if (!authorised(request.header("Authorization"), &refusal)) {
        respond(connection, index, refusal, 0, FaultRule::Status);
        return;
    }
    // Two views of the same request: for "/v1.0/me?x=1" this one is "/me?x=1", still encoded, for
    // dispatch(). The next is the decoded "/me", used for fault patterns and the limit.
    const QString relative = target.mid(5); // after "/v1.0"
    const QString relativePath = entry.path.mid(5);
    const QByteArray clientRequestId = request.header("client-request-id");
    // The mailbox's concurrency limit: a request past it never reaches the
    // mailbox, so it uses no fault rule either.
    const bool isBatch = relativePath.compare(QLatin1String("/$batch"), Qt::CaseInsensitive) == 0;
    // The batch request itself takes no slot; the slots its inner requests take are added up in
    // batchSlotsTaken.
    const bool counted = m_concurrencyLimit > 0 && !isBatch && GraphApi::countsAgainstMailbox(relativePath);
    // With a limit of 4, a request is refused while 4 slots are held and goes through at 3.
    if (counted && m_pending >= m_concurrencyLimit) {
        respond(connection, index, GraphApi::mailboxThrottled(), 0, FaultRule::Status, clientRequestId);
        return;
    }
    const FaultRule *fault = takeFault(request.method.toUpper(), relativePath.isEmpty() ? QStringLiteral("/") : relativePath, false);
    // Delay and action are copied out here, so nothing reads through the rule pointer once
    // dispatch() has run.
    const int delayMs = fault ? fault->delayMs : 0;
    const FaultRule::Action action = fault ? fault->action : FaultRule::Status;
    // A scripted status replaces the API call, so the mailbox stays unchanged. The answer can
    // still be delayed, and then holds a slot like a real one.
    if (fault && fault->action == FaultRule::Status) {
        HttpResponse r = GraphApi::error(fault->status, fault->errorCode.isEmpty() ? GraphApi::defaultCode(fault->status) : fault->errorCode,
                                         QStringLiteral("Scripted failure of the simulator."));
        if (!fault->retryAfter.isEmpty())
            r.setHeader("Retry-After", fault->retryAfter.toLatin1());
        respond(connection, index, r, delayMs, FaultRule::Status, clientRequestId, counted ? 1 : 0);
        return;
    }
    GraphApi::Call call;
    call.method = request.method;
    call.target = relative.isEmpty() ? QStringLiteral("/") : relative;
    call.prefer = entry.prefer;
    call.contentType = entry.contentType;
    call.body = request.body;
    if (m_publicBase.isValid()) {
        // A base without a path is a host: the service root is below it. A base
        // with a path ("/" too) is the service root itself, e.g. a proxy that
        // serves the description's paths at its root.
        call.linkBase = m_publicBase.toString(QUrl::StripTrailingSlash);
        while (call.linkBase.endsWith(QLatin1Char('/')))
            call.linkBase.chop(1); // a path of "/" alone is kept by StripTrailingSlash
        // A base of host and port gets "/v1.0" appended; the same base with a final slash has the
        // path "/" and is used without it.
        if (m_publicBase.path().isEmpty())
            call.linkBase += QStringLiteral("/v1.0");
    } else {
        // Links repeat the host the client used, so it can follow them when it reaches the server
        // under another name. Without a Host header they point to the loopback address.
        const QByteArray host = request.header("Host");
        call.linkBase = QStringLiteral("http://%1/v1.0").arg(host.isEmpty() ? QStringLiteral("127.0.0.1:%1").arg(port()) : QString::fromLatin1(host));
    }
    call.journalSeq = m_journal[index].seq;
    // With a limit of 4 and 1 slot held, a batch may use 3. Without a limit the number is as good
    // as endless.
    m_api->batchFreeSlots = m_concurrencyLimit > 0 ? qMax(0, m_concurrencyLimit - m_pending) : INT_MAX;
    // Reset for each request, since the count is read again after dispatch().
    m_api->batchSlotsTaken = 0;
    // Runs for the drop, truncate and hang faults too: the change is made in the mailbox although
    // the client gets no complete answer.
    HttpResponse response = m_api->dispatch(call);
    const int slots = counted ? 1 : (isBatch && m_concurrencyLimit > 0 ? m_api->batchSlotsTaken : 0);
    // A delay is carried by delayMs alone, so the action becomes Status, which here means sending
    // the answer normally.
    respond(connection, index, response, delayMs, action == FaultRule::Delay ? FaultRule::Status : action, clientRequestId, slots);
}

// Last step for every answer. The slots matter when an answer is held back or hangs; one sent at
// once is finished before the next request could see them taken.
void SimServer::respond(HttpConnection *connection, int journalIndex, HttpResponse response, int delayMs, FaultRule::Action action,
                        const QByteArray &clientRequestId, int slots)
{
    GraphApi::applyRequestIds(response, clientRequestId);
    if (action == FaultRule::Hang) {
        // The request is recorded as taken; its answer never comes. Its slots
        // are taken until the client gives up and closes the connection.
        if (slots > 0) {
            m_pending += slots;
            // The server is the context object, so the callback is dropped if the server goes
            // first and cannot touch a dead counter.
            connect(connection, &QObject::destroyed, this, [this, slots] { m_pending -= slots; });
        }
        // Reported without finishJournal(), so the entry keeps the status it had when it was
        // recorded.
        if (journalIndex >= 0 && journalIndex < m_journal.size())
            Q_EMIT requestHandled(m_journal[journalIndex]);
        return;
    }
    // Done before any delay, so listeners hear of the request while the client is still waiting. A
    // dropped connection is journaled as 0, since no status reaches the client.
    finishJournal(journalIndex, action == FaultRule::DropConnection ? 0 : response.status);
    if (delayMs <= 0) {
        connection->send(response, action);
        return;
    }
    // A held answer keeps its slots until it is sent, whether or not the client still waits for it.
    m_pending += slots;
    // The connection can be deleted during the wait, which clears the guard. The slots are given
    // back in both cases; without that the limit would stay used up.
    QPointer<HttpConnection> guard(connection);
    QTimer::singleShot(delayMs, this, [this, guard, response, action, slots] {
        m_pending -= slots;
        if (guard)
            guard->send(response, action);
    });
}

// Serves the endpoints under /_graphsim after handle() has checked the token. The body is parsed
// first, so malformed JSON gives 400 whatever the path.
HttpResponse SimServer::handleControl(const HttpRequest &request)
{
    const QString path = QUrl::fromPercentEncoding(request.target.split('?').first()).mid(int(qstrlen("/_graphsim")));
    const QByteArray method = request.method.toUpper();
    QJsonObject body;
    // An empty or blank body counts as an empty object, so endpoints fall back to their defaults.
    if (!request.body.trimmed().isEmpty()) {
        QJsonParseError e;
        const QJsonDocument doc = QJsonDocument::fromJson(request.body, &e);
        if (e.error != QJsonParseError::NoError || !doc.isObject())
            return controlError(400, QStringLiteral("The control request body is not a JSON object."));
        body = doc.object();
    }
    if (path == QLatin1String("/journal")) {
        if (method == "GET") {
            QJsonArray entries;
            // The list includes this very request, which was journaled before it got here and has
            // no final status yet.
            for (const JournalEntry &e : m_journal)
                entries.append(e.toJson());
            return HttpResponse::json(200, QJsonObject{{QStringLiteral("value"), entries}});
        }
        if (method == "DELETE") {
            m_journal.clear();
            return HttpResponse::empty(204);
        }
    } else if (path == QLatin1String("/faults")) {
        if (method == "GET") {
            QJsonArray rules;
            for (const ActiveRule &a : m_faults) {
                QJsonObject o = a.rule.toJson();
                o.insert(QStringLiteral("applied"), a.applied);
                rules.append(o);
            }
            return HttpResponse::json(200, QJsonObject{{QStringLiteral("value"), rules}});
        }
        if (method == "POST") {
            FaultRule rule;
            QString why;
            if (!FaultRule::fromJson(body, &rule, &why))
                return controlError(400, QStringLiteral("Invalid fault rule: %1.").arg(why));
            addFault(rule);
            // Echoes the rule as understood, so the caller sees which defaults were filled in.
            return HttpResponse::json(201, rule.toJson());
        }
        if (method == "DELETE") {
            clearFaults();
            return HttpResponse::empty(204);
        }
    } else if (path == QLatin1String("/expire-delta") && method == "POST") {
        // Without a "mode", tokens expire as "gone".
        const QString mode = body.value(QStringLiteral("mode")).toString(QStringLiteral("gone"));
        if (mode == QLatin1String("gone"))
            expireDeltaTokens(ExpiryMode::Gone);
        else if (mode == QLatin1String("syncStateNotFound"))
            expireDeltaTokens(ExpiryMode::SyncStateNotFound);
        else if (mode == QLatin1String("invalidSyncStateData"))
            expireDeltaTokens(ExpiryMode::InvalidSyncStateData);
        else
            return controlError(400, QStringLiteral("Unknown expiry mode '%1'.").arg(mode));
        return HttpResponse::empty(204);
    } else if (path == QLatin1String("/bad-ids") && method == "POST") {
        for (const QJsonValue &v : body.value(QStringLiteral("ids")).toArray())
            markIdBad(v.toString());
        return HttpResponse::empty(204);
    } else if (path == QLatin1String("/options") && method == "POST") {
        // Just the options present in the body are changed, so one can be set without knowing the
        // others. A value of the wrong type reads as false or 0.
        if (body.contains(QStringLiteral("changeNotices")))
            setChangeNoticesForUpdates(body.value(QStringLiteral("changeNotices")).toBool());
        if (body.contains(QStringLiteral("repeatChanges")))
            setRepeatChangesInRound(body.value(QStringLiteral("repeatChanges")).toBool());
        if (body.contains(QStringLiteral("shuffleBatch")))
            setShuffleBatchResponses(body.value(QStringLiteral("shuffleBatch")).toBool());
        if (body.contains(QStringLiteral("defaultPageSize")))
            setDefaultPageSize(body.value(QStringLiteral("defaultPageSize")).toInt());
        // Sending 0 removes the limit again.
        if (body.contains(QStringLiteral("mailboxConcurrency")))
            setMailboxConcurrencyLimit(body.value(QStringLiteral("mailboxConcurrency")).toInt());
        if (body.contains(QStringLiteral("immutableIdsSurviveMove")))
            m_mailbox.setImmutableIdsSurviveMove(body.value(QStringLiteral("immutableIdsSurviveMove")).toBool());
        return HttpResponse::empty(204);
    } else if (path == QLatin1String("/tokens") && method == "POST") {
        const QString token = body.value(QStringLiteral("token")).toString();
        if (token.isEmpty())
            return controlError(400, QStringLiteral("The member 'token' is required."));
        // A missing or false "revoke" adds the token.
        if (body.value(QStringLiteral("revoke")).toBool())
            revokeAccessToken(token);
        else
            addAccessToken(token);
        return HttpResponse::empty(204);
    } else if (path == QLatin1String("/mailFolders") || path.startsWith(QLatin1String("/mailFolders/"))
               || path == QLatin1String("/calendars") || path.startsWith(QLatin1String("/calendars/"))
               || path == QLatin1String("/messages") || path.startsWith(QLatin1String("/messages/"))) {
        return controlMailboxChange(method, path, body);
    } else {
        return controlError(404, QStringLiteral("Unknown control endpoint '%1'.").arg(path));
    }
    // Reached by /journal and /faults when the method matched none of their branches.
    return controlError(405, QStringLiteral("The method is not allowed on '%1'.").arg(path));
}

HttpResponse SimServer::controlMailboxChange(const QByteArray &method, const QString &path, const QJsonObject &body)
{
    // Changes made from outside while a client runs; they land in the change
    // logs like changes made through the Graph endpoints, so delta rounds see them.
    const QString collection = path.section(QLatin1Char('/'), 1, 1);
    // The leading slash makes section 0 empty. "/messages/abc" gives the collection "messages" and
    // the reference "abc"; later slashes stay in the reference.
    const QString ref = path.section(QLatin1Char('/'), 2);
    // Gives both forms of the new id, so the caller can address the item whichever form its client
    // asks for.
    auto created = [this](quint64 key) {
        return HttpResponse::json(201, QJsonObject{{QStringLiteral("id"), m_mailbox.id(key, IdForm::Rest)},
                                                   {QStringLiteral("immutableId"), m_mailbox.id(key, IdForm::Immutable)}});
    };
    // An empty reference means the root of the folder tree. The result is 0 when no such folder
    // exists.
    auto folderOf = [this](const QString &nameOrId) {
        return m_mailbox.folderKey(nameOrId.isEmpty() ? QStringLiteral("msgfolderroot") : nameOrId);
    };
    if (method == "POST" && ref.isEmpty()) {
        if (collection == QLatin1String("mailFolders")) {
            const QString name = body.value(QStringLiteral("displayName")).toString().trimmed();
            if (name.isEmpty())
                return controlError(400, QStringLiteral("The member 'displayName' is required."));
            const QString parentRef = body.value(QStringLiteral("parent")).toString();
            const quint64 parent = folderOf(parentRef);
            if (!parent)
                return controlError(404, QStringLiteral("No mail folder '%1'.").arg(parentRef));
            // Names are unique among the folders of one parent, ignoring case: "work" is refused
            // next to "Work", but may exist under another parent.
            for (quint64 sibling : m_mailbox.children(parent, Kind::MailFolder)) {
                if (m_mailbox.entity(sibling)->props.value(QStringLiteral("displayName")).toString().compare(name, Qt::CaseInsensitive) == 0)
                    return controlError(409, QStringLiteral("The folder already holds a folder named '%1'.").arg(name));
            }
            return created(m_mailbox.create(Kind::MailFolder, parent, QJsonObject{{QStringLiteral("displayName"), name}}));
        }
        if (collection == QLatin1String("calendars")) {
            const QString name = body.value(QStringLiteral("name")).toString().trimmed();
            if (name.isEmpty())
                return controlError(400, QStringLiteral("The member 'name' is required."));
            QJsonObject props{{QStringLiteral("name"), name}, {QStringLiteral("canEdit"), body.value(QStringLiteral("canEdit")).toBool(true)}};
            // Copied when present, so the new calendar holds no empty values for them. Other
            // members of the body are ignored, and validate() then checks the kinds of what was
            // copied.
            for (const char *optional : {"color", "hexColor", "canShare", "owner"}) {
                if (body.contains(QLatin1String(optional)))
                    props.insert(QLatin1String(optional), body.value(QLatin1String(optional)));
            }
            const QString problem = SchemaCheck::validate(QStringLiteral("calendar"), props);
            if (!problem.isEmpty())
                return controlError(400, problem);
            // Calendars have no parent folder here, hence the 0.
            return created(m_mailbox.create(Kind::Calendar, 0, props));
        }
        // A missing "folder" means the inbox, while an empty string goes through folderOf() to the
        // root.
        const QString folderRef = body.value(QStringLiteral("folder")).toString(QStringLiteral("inbox"));
        const quint64 folder = folderOf(folderRef);
        if (!folder)
            return controlError(404, QStringLiteral("No mail folder '%1'.").arg(folderRef));
        QString why;
        // A key of 0 means the message was refused, and why then holds the reason for the answer.
        const quint64 key = m_mailbox.addMessage(folder, body, &why);
        if (!key)
            return controlError(400, QStringLiteral("Invalid message: %1.").arg(why));
        return created(key);
    }
    if (method == "DELETE" && !ref.isEmpty()) {
        // handleControl() lets three collections through, so what is neither a folder nor a
        // calendar is a message.
        const Kind kind = collection == QLatin1String("mailFolders") ? Kind::MailFolder
                        : collection == QLatin1String("calendars")   ? Kind::Calendar
                                                                      : Kind::Message;
        // Folders can be named by well-known name or id; calendars and messages go by id.
        const quint64 key = kind == Kind::MailFolder ? folderOf(ref) : m_mailbox.keyForId(ref);
        const Entity *e = m_mailbox.entity(key);
        // The kind is compared as well, so a calendar's id sent to /messages gives 404 and does
        // not delete the calendar.
        if (!e || e->kind != kind)
            return controlError(404, QStringLiteral("No %1 '%2'.").arg(Mailbox::kindName(kind), ref));
        // Folders and calendars with a well-known name are refused, as other requests count on
        // finding them.
        if (!e->wellKnownName.isEmpty())
            return controlError(409, QStringLiteral("The %1 '%2' is one the account always has.").arg(Mailbox::kindName(kind), ref));
        m_mailbox.remove(key);
        return HttpResponse::empty(204);
    }
    // Left for a POST with a reference, a DELETE without one, and other methods.
    return controlError(405, QStringLiteral("The method is not allowed on '%1'.").arg(path));
}

} // namespace GraphSim
