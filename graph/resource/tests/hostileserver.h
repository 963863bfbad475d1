#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QTcpServer>
#include <QUrl>

#include <functional>

class QTcpSocket;

/** One request as the hostile server read it off the wire. */
struct HostileRequest {
    QByteArray method; ///< "GET", "POST", ...
    QByteArray target; ///< as on the request line: path and query
    QList<QPair<QByteArray, QByteArray>> headers; ///< in the order sent, names as sent
    QByteArray body;
    quint16 localPort = 0; ///< the port of the server that got it

    /** The first header of that name (case-insensitive); empty when absent. */
    QByteArray header(const QByteArray &name) const;
    bool hasHeader(const QByteArray &name) const;
    /** The target without its query. */
    QString path() const;
};

/**
 * What the hostile server sends back for one request. The bytes are sent as
 * they are: the test chooses the status line, the headers and the body, also
 * when they are wrong.
 *
 *  - nothing is sent for delayMs after the request arrived;
 *  - head is written at once (status line, headers and the blank line);
 *  - body follows: at once, or, with trickleIntervalMs > 0, trickleBytes at
 *    a time every trickleIntervalMs;
 *  - with endlessChunk set, endlessChunk is then repeated for ever, as fast
 *    as the peer reads (the server keeps at most about 1 MiB queued);
 *  - with hang, nothing at all is sent and the connection stays open;
 *  - with close, the connection is closed after the body (else it stays
 *    open for the next request).
 */
struct HostileAnswer {
    QByteArray head;
    QByteArray body;
    int delayMs = 0;
    int trickleIntervalMs = 0;
    int trickleBytes = 1;
    QByteArray endlessChunk;
    bool hang = false;
    bool close = false;

    /** A well-formed answer with Content-Length; @p headers are added as given. */
    static HostileAnswer http(int status, const QByteArray &body, const QByteArray &contentType = "application/json",
                              const QList<QPair<QByteArray, QByteArray>> &headers = {});
    /** A JSON body with status 200. */
    static HostileAnswer json(const QByteArray &body);
    /** Exactly these bytes, then the connection is closed. */
    static HostileAnswer raw(const QByteArray &bytes);
    /** A redirect with this status to @p location, with a small body. */
    static HostileAnswer redirect(int status, const QByteArray &location);
    /** A correct Content-Length, but the body comes @p bytes at a time every @p intervalMs. */
    static HostileAnswer trickled(int status, const QByteArray &body, int intervalMs, int bytes = 1,
                                  const QByteArray &contentType = "application/json");
    /**
     * A 200 whose body never ends: @p prefix, then @p chunk for ever. With
     * @p contentLength >= 0 that length is announced (a lie when it is
     * reached), else the body is delimited by the connection close.
     */
    static HostileAnswer endless(const QByteArray &prefix, const QByteArray &chunk, qint64 contentLength = -1,
                                 const QByteArray &contentType = "application/json");
    /** Reads the request and never answers. */
    static HostileAnswer silence();
    /** This answer, sent only @p ms after the request arrived. */
    HostileAnswer delayed(int ms) const;
};

/**
 * A test HTTP/1.1 server on 127.0.0.1 that answers with whatever bytes a
 * test sets, including broken, slow, endless or missing answers, and records
 * every request it gets (headers and body included).
 *
 * The answer to a request is, in this order: the handler's, when a handler is
 * set; else the next queued answer; else the answer set for the request's path
 * (without query); else the default answer (a 404 with a Graph error body).
 */
class HostileServer : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<HostileAnswer(const HostileRequest &)>;

    explicit HostileServer(QObject *parent = nullptr);
    ~HostileServer() override;

    /** Listens on 127.0.0.1, on @p port or any free one; false when that failed. */
    bool listen(quint16 port = 0);
    quint16 port() const;
    /** "http://127.0.0.1:<port>" followed by @p path. */
    QString baseUrl(const QString &path = QString()) const;
    QUrl url(const QString &path = QString()) const;

    void setHandler(Handler handler);
    void enqueue(const HostileAnswer &answer);
    void setAnswer(const QString &path, const HostileAnswer &answer);
    void setDefaultAnswer(const HostileAnswer &answer);

    /** Every request received so far, in order. */
    QList<HostileRequest> requests() const;
    int requestCount() const;
    /** TCP connections accepted so far (also those that never sent a request). */
    int connectionCount() const;
    /** Connections open right now. */
    int openConnections() const;
    /** Body bytes written to peers so far (to watch an endless answer run). */
    qint64 bytesSent() const;
    void clearRequests();

    /** Closes every open connection (a hung answer ends with a closed connection). */
    void closeConnections();

Q_SIGNALS:
    void requestReceived(const HostileRequest &request);

private:
    class Connection;
    void onNewConnection();
    void dropConnection(Connection *connection);
    HostileAnswer answerFor(const HostileRequest &request);

    QTcpServer m_server;
    Handler m_handler;
    QList<HostileAnswer> m_queue;
    QList<QPair<QString, HostileAnswer>> m_byPath;
    HostileAnswer m_default;
    QList<HostileRequest> m_requests;
    QList<Connection *> m_connections;
    int m_connectionCount = 0;
    qint64 m_bytesSent = 0;
};
