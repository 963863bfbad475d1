#pragma once

#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class GraphOAuth;
class QNetworkAccessManager;

/**
 * The connection record handed by pointer to every Graph job: the service
 * root, the current sign-in object and the network access manager (created
 * with the context and destroyed with it).
 *
 * It also keeps the request budget of the mailbox: the service allows four
 * concurrent requests per app and mailbox and throttles a client that opens
 * more, so at most maxInFlight requests run at once and the others wait in
 * the order they were sent. A "$batch" counts as the requests it runs at once.
 */
class GraphContext
{
public:
    GraphContext();
    ~GraphContext();
    GraphContext(const GraphContext &) = delete;
    GraphContext &operator=(const GraphContext &) = delete;

    QString serviceRoot;
    GraphOAuth *signIn = nullptr;
    QNetworkAccessManager *networkManager = nullptr;

    /** HTTP requests allowed in flight at once. */
    int maxInFlight = 4;
    /** A reply that brings nothing for this long is aborted with a clear error. */
    int requestTimeoutMs = 120000;
    /**
     * Largest answer body accepted, in bytes. No real Graph page comes near
     * it; the largest real answer is a "$batch" carrying a 150 MB message
     * source as base64 inside JSON.
     */
    qint64 maxReplyBytes = qint64(256) * 1024 * 1024;
    /** Longest time one HTTP exchange may take in all, however steadily data arrives. */
    int requestDeadlineMs = 30 * 60 * 1000;
    /** Most pages one listing may have; no real listing reaches it. */
    int maxPages = 10000;
    /** Length of one "second" of a throttling wait; tests shorten it. */
    int millisecondsPerSecond = 1000;

    /**
     * Runs @p send now when the budget allows @p weight more requests, else
     * once enough slots are free; waiting sends run in the order they came.
     * The weight is the number of requests the send runs at the service at
     * once: 1 for a request on its own, up to four for a "$batch" (the
     * service runs up to four of a batch's requests at once against the
     * mailbox); it is clamped to 1 … maxInFlight. A waiting send whose
     * @p owner is gone by then is dropped. Every send that ran must be paired
     * with one release() of the same weight.
     */
    void acquire(QObject *owner, std::function<void()> send, int weight = 1);
    void release(int weight = 1);
    /** Slots in use: requests in flight, a batch counted by its weight. */
    int inFlight() const;
    int waiting() const;
    /** @p weight as acquire() counts it. */
    int slotsFor(int weight) const;

private:
    struct Waiting {
        QPointer<QObject> owner;
        std::function<void()> send;
        int weight = 1;
    };
    void runWaiting();

    std::unique_ptr<QNetworkAccessManager> m_networkManager;
    QList<Waiting> m_waiting;
    int m_inFlight = 0;
};
