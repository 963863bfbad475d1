/*
 * Answers a JSON batch in three steps: the envelope is parsed and checked, the mailbox slots are
 * shared out, then the requests run one after another. No request runs before the envelope has
 * passed its checks, so a malformed one refuses the batch while the mailbox is still untouched; a
 * dependency cycle shows up later, during the run. A request meets the journal, the concurrency
 * limit, its dependencies and the scripted faults before it reaches dispatch(), and its status
 * decides whether its dependents run. batchFreeSlots is read and batchSlotsTaken written on the
 * way, so both belong to one batch at a time.
 */
#include "graphapi.h"

#include "graphsim/simserver.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>

namespace GraphSim {

namespace {

// The shared prefix marks a refusal of the whole batch: the caller gets this 400 in place of a
// "responses" array.
HttpResponse invalidBatch(const QString &why)
{
    return GraphApi::error(400, QStringLiteral("BadRequest"), QStringLiteral("Invalid batch payload: %1").arg(why));
}

} // namespace

// Requests inside a batch go through the same handlers as top-level ones, with
// their own journal entries and scripted faults; only their own headers apply.
HttpResponse GraphApi::batch(const Request &r)
{
    QJsonObject envelope;
    if (auto failure = jsonBody(r, &envelope))
        return *failure;
    const QJsonValue requestsValue = envelope.value(QStringLiteral("requests"));
    if (!requestsValue.isArray())
        return invalidBatch(QStringLiteral("the member 'requests' must be an array."));
    const QJsonArray requests = requestsValue.toArray();
    if (requests.isEmpty())
        return invalidBatch(QStringLiteral("the batch holds no requests."));
    // Exactly 20 requests still pass; 21 are refused before any of them is parsed.
    if (requests.size() > 20)
        return error(400, QStringLiteral("BadRequest"), QStringLiteral("Maximum number of requests per batch (20) exceeded: %1 given.").arg(requests.size()));

    // One request of the batch. Parsing fills all but the last two members; the run loop sets done
    // and status, which the dependents of this request read.
    struct Item {
        QString id;
        QByteArray method;
        QString url;
        QList<QPair<QString, QString>> headers;
        QByteArray contentType;
        QByteArray clientRequestId;
        QList<QByteArray> prefer;
        QByteArray body;
        QStringList dependsOn;
        bool done = false;
        int status = 0;
    };
    QList<Item> items;
    // Ids are held in lower case, so "A" and "a" count as the same id, here and when dependsOn is
    // resolved.
    QSet<QString> ids;
    static const QSet<QByteArray> methods{"GET", "POST", "PUT", "PATCH", "DELETE"};
    static const QRegularExpression absolute(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
    // Urls are relative to the version root; one that names a version refuses the whole batch.
    static const QRegularExpression versioned(QStringLiteral("^/?(v1\\.0|beta)(/|\\?|$)"), QRegularExpression::CaseInsensitiveOption);
    // The first offending request ends the parse, so the error describes one problem even when
    // there are several.
    for (int i = 0; i < requests.size(); ++i) {
        if (!requests[i].isObject())
            return invalidBatch(QStringLiteral("request %1 is not an object.").arg(i));
        const QJsonObject o = requests[i].toObject();
        Item item;
        const QJsonValue idValue = o.value(QStringLiteral("id"));
        // An id that is a JSON number becomes an empty string here and is refused like a missing
        // one.
        item.id = idValue.isString() ? idValue.toString() : QString();
        if (item.id.isEmpty())
            return invalidBatch(QStringLiteral("request %1 has no 'id'.").arg(i));
        if (ids.contains(item.id.toLower()))
            return invalidBatch(QStringLiteral("the id '%1' is used twice.").arg(item.id));
        ids.insert(item.id.toLower());
        // Upper-casing comes before the check, so "get" is accepted and handled as GET.
        item.method = o.value(QStringLiteral("method")).toString().toUpper().toLatin1();
        if (!methods.contains(item.method))
            return invalidBatch(QStringLiteral("request '%1' has no valid 'method'.").arg(item.id));
        item.url = o.value(QStringLiteral("url")).toString();
        if (item.url.isEmpty())
            return invalidBatch(QStringLiteral("request '%1' has no 'url'.").arg(item.id));
        // The version name has to be followed by "/", "?" or the end: "/v1.0/me" and "BETA" match,
        // "/betatest" does not.
        if (versioned.match(item.url).hasMatch())
            return error(400, QStringLiteral("BadRequest"), QStringLiteral("Invalid batch payload format."));
        if (absolute.match(item.url).hasMatch())
            return invalidBatch(QStringLiteral("request '%1' has an absolute url; urls are relative to the service root.").arg(item.id));
        // The headers have to be read before the body, because the body is decoded according to
        // the Content-Type found here.
        if (o.contains(QStringLiteral("headers"))) {
            if (!o.value(QStringLiteral("headers")).isObject())
                return invalidBatch(QStringLiteral("the 'headers' of request '%1' are not an object.").arg(item.id));
            const QJsonObject headers = o.value(QStringLiteral("headers")).toObject();
            for (auto h = headers.begin(); h != headers.end(); ++h) {
                if (!h.value().isString())
                    return invalidBatch(QStringLiteral("header '%1' of request '%2' is not a string.").arg(h.key(), item.id));
                item.headers.append({h.key(), h.value().toString()});
                if (h.key().compare(QLatin1String("Content-Type"), Qt::CaseInsensitive) == 0)
                    item.contentType = h.value().toString().toLatin1();
                else if (h.key().compare(QLatin1String("Prefer"), Qt::CaseInsensitive) == 0)
                    item.prefer.append(h.value().toString().toLatin1());
                else if (h.key().compare(QLatin1String("client-request-id"), Qt::CaseInsensitive) == 0)
                    item.clientRequestId = h.value().toString().toLatin1();
            }
        }
        // A body that is present but null still counts as one: it needs a Content-Type, and is
        // then refused for being neither an object, an array nor a string.
        if (o.contains(QStringLiteral("body"))) {
            if (item.contentType.isEmpty())
                return invalidBatch(QStringLiteral("request '%1' has a body but no Content-Type header.").arg(item.id));
            const QJsonValue body = o.value(QStringLiteral("body"));
            // Parameters are cut off for the comparison, so "application/json; charset=utf-8" is
            // JSON too; item.contentType keeps the full value for the handler.
            const QByteArray type = item.contentType.split(';').first().trimmed().toLower();
            if (type == "application/json") {
                if (body.isObject())
                    item.body = QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact);
                else if (body.isArray())
                    item.body = QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact);
                else
                    return invalidBatch(QStringLiteral("the JSON body of request '%1' is not an object.").arg(item.id));
            } else {
                if (!body.isString())
                    return invalidBatch(QStringLiteral("the body of request '%1' must be a base64 string for '%2'.")
                                            .arg(item.id, QString::fromLatin1(item.contentType)));
                // Strict decoding tells Base64 from plain text: "aGk=" becomes "hi", while a
                // string with characters outside the alphabet is passed on as its own UTF-8 bytes.
                const auto decoded = QByteArray::fromBase64Encoding(body.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
                item.body = decoded ? decoded.decoded : body.toString().toUtf8();
            }
        }
        if (o.contains(QStringLiteral("dependsOn"))) {
            if (!o.value(QStringLiteral("dependsOn")).isArray())
                return invalidBatch(QStringLiteral("the 'dependsOn' of request '%1' is not an array.").arg(item.id));
            for (const QJsonValue &d : o.value(QStringLiteral("dependsOn")).toArray())
                item.dependsOn.append(d.toString());
        }
        items.append(item);
    }
    // This waits until all ids are known, so a request may depend on one listed after it. A
    // dependsOn entry that is not a string has become empty and fails here, as no id is empty.
    // Depending on oneself is refused too.
    for (const Item &item : items) {
        for (const QString &d : item.dependsOn) {
            if (!ids.contains(d.toLower()) || d.compare(item.id, Qt::CaseInsensitive) == 0)
                return invalidBatch(QStringLiteral("request '%1' depends on the unknown request '%2'.").arg(item.id, d));
        }
    }

    // Looks an id up without regard to case. The pointer stays valid because items no longer
    // grows, and the run loop can use it without a null check since each dependsOn entry was
    // matched against ids above.
    auto findItem = [&](const QString &id) -> Item * {
        for (Item &item : items) {
            if (item.id.compare(id, Qt::CaseInsensitive) == 0)
                return &item;
        }
        return nullptr;
    };

    // The mailbox's concurrency limit: the batch runs up to 4 of its mailbox
    // requests at once. Of that first wave, those beyond the slots that were
    // free when the batch arrived are throttled; later waves run on the slots
    // the batch got (none: every mailbox request is throttled).
    constexpr int batchParallelism = 4;
    int mailboxRequests = 0;
    for (const Item &item : items) {
        if (countsAgainstMailbox(item.url.section(QLatin1Char('?'), 0, 0).prepend(QLatin1Char('/'))))
            ++mailboxRequests;
    }
    // With 6 mailbox requests and 2 free slots, wave is 4 and granted 2: positions 0 and 1 run, 2
    // and 3 are throttled, 4 and 5 run. With no free slot all 6 are throttled; with no limit
    // granted equals wave and none is.
    const int wave = qMin(batchParallelism, mailboxRequests);
    const int granted = qMin(wave, batchFreeSlots);
    batchSlotsTaken = granted;
    // Counts mailbox requests in the order they run, which differs from the order in the envelope
    // when a dependency holds one back.
    int mailboxSeen = 0;

    QJsonArray responses;
    int remaining = items.size();
    // Each pass runs what has become ready. If the first request depends on the second, pass one
    // skips the first and runs the second, and pass two runs the first.
    while (remaining > 0) {
        bool progressed = false;
        for (Item &item : items) {
            if (item.done)
                continue;
            bool ready = true;
            bool failedDependency = false;
            for (const QString &d : item.dependsOn) {
                const Item *dep = findItem(d);
                // A failed dependency counts as finished: the dependent is ready and gets a 424
                // below. It has to wait until all its dependencies are done, even if one has
                // already failed.
                if (!dep->done)
                    ready = false;
                else if (dep->status < 200 || dep->status > 299)
                    failedDependency = true;
            }
            if (!ready)
                continue;
            progressed = true;
            item.done = true;
            --remaining;

            QString target = item.url;
            if (!target.startsWith(QLatin1Char('/')))
                target.prepend(QLatin1Char('/'));
            // The entry is written before the outcome is known, so throttled requests and those
            // with a failed dependency are in the journal as well; finishJournal() adds the
            // status.
            JournalEntry entry;
            entry.method = item.method;
            entry.target = target;
            // The journal holds full paths, as for top-level requests; fault
            // patterns match the path below the service root.
            const QString relativePath = QUrl::fromPercentEncoding(target.section(QLatin1Char('?'), 0, 0).toUtf8());
            entry.path = QStringLiteral("/v1.0") + relativePath;
            entry.query = QUrl::fromPercentEncoding(target.section(QLatin1Char('?'), 1).toUtf8());
            entry.prefer = item.prefer;
            entry.contentType = item.contentType;
            entry.body = item.body;
            entry.hadAuthorization = true;
            // Ties the entry to the journal entry of the batch itself.
            entry.batchParent = r.journalSeq;
            entry.batchId = item.id;
            const int journalIndex = m_server->journalRequest(entry);

            HttpResponse answer;
            bool throttled = false;
            if (countsAgainstMailbox(relativePath)) {
                // The position is taken even when the request is then throttled or fails on a
                // dependency, so such a request still uses up its place in the first wave.
                const int position = mailboxSeen++;
                throttled = granted == 0 || (position < wave && position >= granted);
            }
            // Throttling wins over a failed dependency. The resulting 429 is outside 200 to 299,
            // so dependents of a throttled request fail in turn.
            if (throttled) {
                answer = mailboxThrottled();
            } else if (failedDependency) {
                answer = error(424, QStringLiteral("FailedDependency"), QStringLiteral("Request failed because a request it depends on failed."));
            } else {
                // Asked last, so a request that was throttled or lost its dependency does not
                // reach the scripted faults.
                const FaultRule *fault = m_server->takeFault(item.method, relativePath, true);
                if (fault && fault->action == FaultRule::Status) {
                    answer = error(fault->status, fault->errorCode.isEmpty() ? defaultCode(fault->status) : fault->errorCode,
                                   QStringLiteral("Scripted failure of the simulator."));
                    if (!fault->retryAfter.isEmpty())
                        answer.setHeader("Retry-After", fault->retryAfter.toLatin1());
                } else {
                    Call call;
                    call.method = item.method;
                    call.target = target;
                    call.prefer = item.prefer;
                    call.contentType = item.contentType;
                    call.body = item.body;
                    // Links in the answer use the service root of the batch request.
                    call.linkBase = r.linkBase;
                    call.inBatch = true;
                    call.journalSeq = m_server->m_journal.value(journalIndex).seq;
                    answer = dispatch(call);
                }
            }
            // A request that sent no client-request-id skips this step.
            if (!item.clientRequestId.isEmpty())
                applyRequestIds(answer, item.clientRequestId);
            item.status = answer.status;
            m_server->finishJournal(journalIndex, answer.status);

            QJsonObject response{{QStringLiteral("id"), item.id}, {QStringLiteral("status"), answer.status}};
            QJsonObject headers;
            for (const auto &h : answer.headers)
                headers.insert(QString::fromLatin1(h.first), QString::fromLatin1(h.second));
            response.insert(QStringLiteral("headers"), headers);
            // A 204 carries an explicit null body; another answer with an empty body has no "body"
            // member at all.
            if (answer.status == 204) {
                response.insert(QStringLiteral("body"), QJsonValue::Null);
            } else if (!answer.body.isEmpty()) {
                const QByteArray type = answer.header("Content-Type").split(';').first().trimmed().toLower();
                if (type == "application/json") {
                    response.insert(QStringLiteral("body"), QJsonDocument::fromJson(answer.body).object());
                } else {
                    // Media answers ($value) travel Base64-encoded.
                    response.insert(QStringLiteral("body"), QString::fromLatin1(answer.body.toBase64()));
                }
            }
            responses.append(response);
        }
        // Without this check a cycle would loop forever: if "1" waits for "2" and "2" for "1",
        // neither becomes ready. Requests outside the cycle have run by then.
        if (!progressed)
            return invalidBatch(QStringLiteral("the 'dependsOn' members form a cycle."));
    }

    // The service answers in an order of its own; clients match by id.
    QList<QJsonValue> ordered(responses.begin(), responses.end());
    // A Fisher-Yates shuffle: bounded(i + 1) yields 0 to i, so an element may keep its place.
    // Without shuffling the order is reversed, which is repeatable yet still differs from the
    // running order once there are two answers.
    if (shuffleBatch) {
        for (int i = int(ordered.size()) - 1; i > 0; --i)
            std::swap(ordered[i], ordered[QRandomGenerator::global()->bounded(i + 1)]);
    } else {
        std::reverse(ordered.begin(), ordered.end());
    }
    QJsonArray out;
    for (const QJsonValue &v : ordered)
        out.append(v);
    // The batch itself answers 200 even when requests in it failed; their statuses are in the
    // array.
    return HttpResponse::json(200, QJsonObject{{QStringLiteral("responses"), out}});
}

} // namespace GraphSim
