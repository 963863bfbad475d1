/*
 * Sends a list of requests as a series of "$batch" POSTs, one chunk in flight at a time, and
 * gathers the answers by request index. sendNextChunk takes indices off the front of
 * m_pendingIndices, and onChunkDone sorts the answers into results, failures and retries, then
 * sends again, waits on a timer or finishes. The index into m_requests is the key throughout: it
 * is the wire id, the slot in m_results and the key of m_retryAttempts. A failed entry does not
 * stop the others, and the job emits its result once nothing is pending.
 */
#include "graphbatchjob.h"

#include "graphcontext.h"
#include "graphlogging.h"

#include <algorithm>
#include <i18n.h>

#include <QJsonArray>
#include <QSet>
#include <QTimer>

#include <cmath>

namespace {

QString methodName(GraphRequest::Method method)
{
    switch (method) {
    case GraphRequest::Get:
        return QStringLiteral("GET");
    case GraphRequest::Post:
        return QStringLiteral("POST");
    case GraphRequest::Put:
        return QStringLiteral("PUT");
    case GraphRequest::Patch:
        return QStringLiteral("PATCH");
    case GraphRequest::Delete:
        return QStringLiteral("DELETE");
    }
    return QStringLiteral("GET");
}

// A per-request "Retry-After": decimal seconds rounded up, 0 when absent.
int retryAfterSeconds(const QJsonValue &value)
{
    bool ok = false;
    // ok is set only when a string is parsed; a JSON number leaves it false, hence the second
    // isDouble() test below. An absent header converts to an empty string, fails to parse and
    // yields 0.
    const double seconds = value.isDouble() ? value.toDouble() : value.toString().trimmed().toDouble(&ok);
    if ((!ok && !value.isDouble()) || !std::isfinite(seconds) || seconds <= 0) {
        return 0;
    }
    // The cap is applied before the cast, so a huge value cannot overflow int: 1.2 gives 2, and
    // 7200 gives 3600.
    return static_cast<int>(std::min(std::ceil(seconds), 3600.0));
}

// A header of a "$batch" answer; header names are not case-sensitive.
QJsonValue header(const QJsonObject &headers, QLatin1String name)
{
    for (auto it = headers.constBegin(); it != headers.constEnd(); ++it) {
        if (it.key().compare(name, Qt::CaseInsensitive) == 0) {
            return it.value();
        }
    }
    return QJsonValue();
}

} // namespace

GraphBatchJob::GraphBatchJob(GraphContext *context, const QList<Request> &requests, QObject *parent)
    : AsyncJob(parent)
    , m_context(context)
    , m_requests(requests)
{
}

void GraphBatchJob::setTreatNotFoundAsSuccess(bool treat)
{
    m_treatNotFoundAsSuccess = treat;
}

QList<QJsonObject> GraphBatchJob::results() const
{
    return m_results;
}

void GraphBatchJob::start()
{
    // One empty object per request keeps results aligned with requests; a slot stays empty when
    // its request fails.
    m_results = QList<QJsonObject>(m_requests.size());
    if (m_requests.isEmpty()) {
        emitResultLater();
        return;
    }
    m_pendingIndices.reserve(m_requests.size());
    for (int i = 0; i < m_requests.size(); ++i) {
        m_pendingIndices.append(i);
    }
    sendNextChunk();
}

void GraphBatchJob::sendNextChunk()
{
    const int count = qMin<int>(ChunkSize, m_pendingIndices.size());
    const QList<int> chunk = m_pendingIndices.mid(0, count);
    // Indices leave the pending list before sending, so it never holds those in flight.
    // onChunkDone relies on this when it adds the two sizes and when it puts retries back.
    m_pendingIndices.remove(0, count);

    QJsonArray wire;
    for (int index : chunk) {
        const Request &request = m_requests.at(index);
        QJsonObject headers;
        if (!request.url.contains(QLatin1String("/me/todo"))) {
            headers.insert(QLatin1String("Prefer"), QStringLiteral("IdType=\"ImmutableId\""));
        }
        const bool withBody = request.method == GraphRequest::Post || request.method == GraphRequest::Patch;
        if (withBody) {
            headers.insert(QLatin1String("Content-Type"), QStringLiteral("application/json"));
        }
        // The id is the position in the whole request list, not in this chunk, so it stays the
        // same when a retry travels in a later chunk.
        QJsonObject entry{
            {QLatin1String("id"), QString::number(index)},
            {QLatin1String("method"), methodName(request.method)},
            {QLatin1String("url"), request.url},
            {QLatin1String("headers"), headers},
        };
        if (withBody) {
            entry.insert(QLatin1String("body"), request.body);
        }
        wire.append(entry);
    }

    auto *request = new GraphRequest(m_context, this);
    request->setMethod(GraphRequest::Post);
    request->setPath(QStringLiteral("/$batch"));
    request->setJsonBody(QJsonObject{{QLatin1String("requests"), wire}});
    request->setConcurrency(qMin(ServiceConcurrency, int(chunk.size())));
    connect(request, &AsyncJob::result, this, [this, request, chunk] { onChunkDone(request, chunk); });
    request->start();
}

void GraphBatchJob::onChunkDone(GraphRequest *request, const QList<int> &chunk)
{
    if (request->error()) {
        // When the POST itself fails, this chunk and everything still pending count as failed: 3
        // in the chunk and 5 pending add 8. Results of earlier chunks stay in place.
        for (qsizetype i = 0; i < chunk.size() + m_pendingIndices.size(); ++i) {
            recordFailure(request->error(), request->errorText());
        }
        m_pendingIndices.clear();
        finish();
        return;
    }

    const QSet<int> inChunk(chunk.cbegin(), chunk.cend());
    QSet<int> answered;
    QList<int> retry;
    int largestRetryAfter = 0;
    const QJsonArray responses = request->result().value(QLatin1String("responses")).toArray();
    for (const QJsonValue &value : responses) {
        const QJsonObject response = value.toObject();
        // An answer counts only for the request whose id it carries: one
        // with no usable id answers none of them.
        bool ok = false;
        const int index = response.value(QLatin1String("id")).toString().toInt(&ok);
        // A second answer for the same id is dropped, so no request is stored or counted twice. An
        // id sent as a JSON number reads as an empty string and is dropped too.
        if (!ok || !inChunk.contains(index) || answered.contains(index)) {
            continue;
        }
        answered.insert(index);
        const int status = response.value(QLatin1String("status")).toInt();
        // The count is 0 on the first answer, so a request is retried at most five times; a sixth
        // throttled answer goes to handleResponse as a failure.
        if (GraphRequest::isRetriedStatus(status, m_requests.at(index).method) && m_retryAttempts.value(index) <= 4) {
            ++m_retryAttempts[index];
            retry.append(index);
            const QJsonObject headers = response.value(QLatin1String("headers")).toObject();
            largestRetryAfter = qMax(largestRetryAfter, retryAfterSeconds(header(headers, QLatin1String("Retry-After"))));
            continue;
        }
        handleResponse(index, status, response.value(QLatin1String("body")).toObject());
    }
    // Requests left without an answer are recorded as failures and not sent again.
    for (int index : chunk) {
        if (!answered.contains(index)) {
            recordFailure(UserDefinedError, i18nd("skyloom", "The server did not answer this request"));
        }
    }

    if (!retry.isEmpty()) {
        // Retried indices go first, in request order (responses come in any
        // order), before the ones never sent.
        std::sort(retry.begin(), retry.end());
        m_pendingIndices = retry + m_pendingIndices;
        int seconds = largestRetryAfter;
        if (seconds < 1) {
            // With no Retry-After, the wait doubles with the attempts of the lowest retried index,
            // already incremented above: 2 s after its first throttled answer, 4 s after the
            // second, 32 s after the fifth.
            seconds = 1 << qMin(m_retryAttempts.value(retry.first()), 16);
        }
        qCInfo(GRAPH_CLIENT_LOG).noquote() << "batch: throttled," << retry.size() << "requests retried in" << seconds << "s";
        // Requests never sent wait as well, since the next chunk starts with the retried ones.
        // With this job as context, the timer does not fire once the job is destroyed.
        QTimer::singleShot(qint64(seconds) * m_context->millisecondsPerSecond, this, &GraphBatchJob::sendNextChunk);
    } else if (!m_pendingIndices.isEmpty()) {
        sendNextChunk();
    } else {
        finish();
    }
}

void GraphBatchJob::handleResponse(int index, int status, const QJsonObject &body)
{
    if (status >= 200 && status <= 299) {
        m_results[index] = body;
        return;
    }
    // The slot in m_results stays an empty object, so a caller cannot tell this case from a
    // success with an empty body.
    if (status == 404 && m_treatNotFoundAsSuccess) {
        qCInfo(GRAPH_LOG).noquote() << "batch: treating 404 as done for" << m_requests.at(index).url;
        return;
    }
    const QJsonObject error = body.value(QLatin1String("error")).toObject();
    if (error.isEmpty()) {
        recordFailure(UserDefinedError, i18nd("skyloom", "HTTP %1", status));
    } else {
        recordFailure(UserDefinedError,
                      GraphRequest::serverErrorText(error.value(QLatin1String("message")).toString(), status,
                                                    error.value(QLatin1String("code")).toString()));
    }
}

void GraphBatchJob::recordFailure(int code, const QString &text)
{
    // Every failure is counted, but only the first keeps its code and text, which finish()
    // reports.
    if (m_failedCount++ == 0) {
        m_firstErrorCode = code;
        m_firstErrorText = text;
    }
}

void GraphBatchJob::finish()
{
    if (m_failedCount > 0) {
        setError(m_firstErrorCode);
        // A single request reports its own error unchanged; with more, the text gives the
        // proportion, such as 2 of 40. Results of the requests that succeeded remain readable
        // through results() despite the error.
        if (m_requests.size() == 1) {
            setErrorText(m_firstErrorText);
        } else {
            // i18n: %1 and %2 are counts, %3 the server error message
            setErrorText(i18nd("skyloom", "%1 of %2 requests failed, first error: %3", m_failedCount, m_requests.size(), m_firstErrorText));
        }
    }
    emitResult();
}
