#pragma once

#include "graphrequest.h"

#include <asyncjob.h>

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

class GraphContext;

/**
 * Sends any number of independent Graph requests through "/$batch", at most
 * 20 per HTTP request and one HTTP request at a time, and reports once for
 * all of them. results() holds each request's response body at its input
 * index (empty when it failed or was never answered); a throttled request
 * (429, 503, or 504 for any method but POST) is retried with back-off
 * without re-sending the ones that succeeded. Any failure makes the job fail
 * with one summary text, while the entries that succeeded stay filled.
 */
class GraphBatchJob : public AsyncJob
{
    Q_OBJECT
public:
    struct Request {
        GraphRequest::Method method = GraphRequest::Get;
        QString url; ///< relative to the service root, query included; ids encoded by GraphEndpoints::pathSegment()
        QJsonObject body; ///< sent with Post and Patch only
    };

    GraphBatchJob(GraphContext *context, const QList<Request> &requests, QObject *parent);

    /** A per-request 404 counts as done (its result stays empty) instead of as a failure. */
    void setTreatNotFoundAsSuccess(bool treat);

    void start() override;

    QList<QJsonObject> results() const;

    /** Requests per "/$batch" POST. */
    static constexpr int ChunkSize = 20;
    /**
     * Requests of one batch the service runs at once against the mailbox: a
     * batch in flight takes up to this many of the context's request budget.
     */
    static constexpr int ServiceConcurrency = 4;

private:
    void sendNextChunk();
    void onChunkDone(GraphRequest *request, const QList<int> &chunk);
    void handleResponse(int index, int status, const QJsonObject &body);
    void recordFailure(int code, const QString &text);
    void finish();

    GraphContext *m_context;
    const QList<Request> m_requests;
    QList<QJsonObject> m_results;
    QList<int> m_pendingIndices;
    QString m_firstErrorText;
    int m_failedCount = 0;
    int m_firstErrorCode = 0;
    QHash<int, int> m_retryAttempts;
    bool m_treatNotFoundAsSuccess = false;
};
