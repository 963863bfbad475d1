/*
 * Plays scripted HTTP answers to a client over real TCP sockets. The static builders turn a test's
 * wishes into bytes and timing flags. Each accepted socket gets a Connection, which buffers input,
 * cuts out one request, records it, asks answerFor() for an answer and plays it; the next request
 * is parsed only when that answer is finished. Reading, delays and trickling run on signals and
 * timers, so the test has to keep the event loop turning.
 */
#include "hostileserver.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

namespace {

// pumpEndless() stops refilling at this many unsent bytes, so a slow reader doesn't make memory
// grow without end.
constexpr qint64 EndlessQueueBytes = 1024 * 1024;
// Checked only while the blank line after the headers is missing; it doesn't limit the body.
constexpr qsizetype MaxRequestHeadBytes = 1024 * 1024;

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 202:
        return "Accepted";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    // A status not listed, such as 304, still gets a phrase, so the status line stays complete.
    default:
        return "Status";
    }
}

QByteArray statusLine(int status)
{
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
}

} // namespace

QByteArray HostileRequest::header(const QByteArray &name) const
{
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) {
            return h.second;
        }
    }
    return QByteArray();
}

// Tells a header sent with an empty value from an absent one; header() returns empty bytes for
// both.
bool HostileRequest::hasHeader(const QByteArray &name) const
{
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

QString HostileRequest::path() const
{
    const qsizetype query = target.indexOf('?');
    return QString::fromLatin1(query < 0 ? target : target.left(query));
}

HostileAnswer HostileAnswer::http(int status, const QByteArray &body, const QByteArray &contentType,
                                  const QList<QPair<QByteArray, QByteArray>> &headers)
{
    HostileAnswer answer;
    answer.head = statusLine(status);
    if (!contentType.isEmpty()) {
        answer.head += "Content-Type: " + contentType + "\r\n";
    }
    for (const auto &h : headers) {
        answer.head += h.first + ": " + h.second + "\r\n";
    }
    // HTTP allows no body with these two statuses: the peer would take its bytes for the start of
    // the next answer. A body passed in is dropped.
    if (status != 204 && status != 304) {
        answer.head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        answer.body = body;
    }
    answer.head += "\r\n";
    return answer;
}

HostileAnswer HostileAnswer::json(const QByteArray &body)
{
    return http(200, body);
}

HostileAnswer HostileAnswer::raw(const QByteArray &bytes)
{
    HostileAnswer answer;
    answer.head = bytes;
    answer.close = true;
    return answer;
}

HostileAnswer HostileAnswer::redirect(int status, const QByteArray &location)
{
    return http(status, "{\"moved\":true}", "application/json", {{"Location", location}});
}

HostileAnswer HostileAnswer::trickled(int status, const QByteArray &body, int intervalMs, int bytes, const QByteArray &contentType)
{
    HostileAnswer answer = http(status, body, contentType);
    answer.trickleIntervalMs = intervalMs;
    // With a step of 0, trickle() would never empty the body.
    answer.trickleBytes = qMax(1, bytes);
    return answer;
}

HostileAnswer HostileAnswer::endless(const QByteArray &prefix, const QByteArray &chunk, qint64 contentLength, const QByteArray &contentType)
{
    HostileAnswer answer;
    answer.head = statusLine(200) + "Content-Type: " + contentType + "\r\n";
    if (contentLength >= 0) {
        answer.head += "Content-Length: " + QByteArray::number(contentLength) + "\r\n";
    } else {
        answer.head += "Connection: close\r\n";
    }
    answer.head += "\r\n";
    answer.body = prefix;
    // An empty chunk means "not endless" to bodyDone() and pumpEndless(), so a space takes its
    // place.
    answer.endlessChunk = chunk.isEmpty() ? QByteArray(" ") : chunk;
    answer.close = true;
    return answer;
}

HostileAnswer HostileAnswer::delayed(int ms) const
{
    // Changes a copy, so it can be chained to a builder, as in json(body).delayed(200).
    HostileAnswer answer = *this;
    answer.delayMs = ms;
    return answer;
}

HostileAnswer HostileAnswer::silence()
{
    HostileAnswer answer;
    answer.hang = true;
    return answer;
}

// One accepted connection: reads requests one after another and plays the
// answer chosen for each.
class HostileServer::Connection : public QObject
{
public:
    Connection(HostileServer *server, QTcpSocket *socket)
        : QObject(server)
        , m_server(server)
        , m_socket(socket)
    {
        // Takes the socket over from the QTcpServer, so that it is destroyed together with this
        // connection.
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this] { onReadyRead(); });
        // Tops up the queue whenever bytes have left the socket; does nothing while m_endless is
        // empty.
        connect(socket, &QTcpSocket::bytesWritten, this, [this] { pumpEndless(); });
        connect(socket, &QTcpSocket::disconnected, this, [this] { m_server->dropConnection(this); });
    }

    void close()
    {
        // Both sources of further bytes are stopped before the socket goes away.
        m_trickle.stop();
        m_endless.clear();
        m_socket->abort();
    }

private:
    void onReadyRead()
    {
        m_buffer += m_socket->readAll();
        if (m_answering) {
            return; // a pipelined request waits until this answer is done
        }
        parse();
    }

    void parse()
    {
        const qsizetype end = m_buffer.indexOf("\r\n\r\n");
        if (end < 0) {
            if (m_buffer.size() > MaxRequestHeadBytes) {
                m_socket->abort();
            }
            return;
        }
        const QList<QByteArray> lines = m_buffer.left(end).split('\n');
        HostileRequest request;
        request.localPort = m_socket->localPort();
        // value() gives empty bytes for a missing part, so a malformed request line is still
        // recorded and answered.
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.target = first.value(1);
        qint64 length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0) {
                continue;
            }
            const QByteArray name = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            request.headers.append({name, value});
            if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
                // Text that isn't a number gives 0, and the request then counts as having no body.
                length = value.toLongLong();
            }
        }
        // The 4 is the blank line's "\r\n\r\n": with end at 100 and a length of 20, 124 bytes must
        // have arrived. Nothing has been removed from the buffer yet, so the next readyRead parses
        // the head again.
        if (m_buffer.size() < end + 4 + length) {
            return; // the body is still coming
        }
        request.body = m_buffer.mid(end + 4, length);
        m_buffer.remove(0, end + 4 + length);
        m_server->m_requests.append(request);
        // Emitted before the answer is chosen, so a directly connected slot can still set the
        // answer to this very request.
        Q_EMIT m_server->requestReceived(request);
        play(m_server->answerFor(request));
    }

    void play(const HostileAnswer &answer)
    {
        // Set before any delay, so requests that arrive during the wait are only buffered. With
        // hang it stays set, and the connection answers nothing more.
        m_answering = true;
        if (answer.hang) {
            return;
        }
        if (answer.delayMs > 0) {
            HostileAnswer now = answer;
            // Without this the second call would wait again instead of writing.
            now.delayMs = 0;
            QTimer::singleShot(answer.delayMs, this, [this, now] { play(now); });
            return;
        }
        // Written directly rather than through send(), so bytesSent() counts body bytes alone.
        m_socket->write(answer.head);
        m_close = answer.close;
        m_endless = answer.endlessChunk;
        if (answer.trickleIntervalMs > 0 && !answer.body.isEmpty()) {
            m_pending = answer.body;
            m_step = answer.trickleBytes;
            // Removes the connection made for an earlier trickled answer; otherwise one tick would
            // call trickle() twice.
            m_trickle.disconnect();
            connect(&m_trickle, &QTimer::timeout, this, [this] { trickle(); });
            m_trickle.start(answer.trickleIntervalMs);
            return;
        }
        send(answer.body);
        bodyDone();
    }

    void send(const QByteArray &bytes)
    {
        if (!bytes.isEmpty()) {
            m_socket->write(bytes);
            m_server->m_bytesSent += bytes.size();
        }
    }

    void trickle()
    {
        // Five bytes with a step of 2 leave as 2, 2 and 1, the first piece one interval after the
        // head.
        send(m_pending.left(m_step));
        m_pending.remove(0, qMin<qsizetype>(m_step, m_pending.size()));
        if (m_pending.isEmpty()) {
            m_trickle.stop();
            bodyDone();
        }
    }

    void bodyDone()
    {
        if (!m_endless.isEmpty()) {
            pumpEndless();
            return;
        }
        if (m_close) {
            // Unlike abort() in close(), this lets bytes still queued go out first.
            m_socket->disconnectFromHost();
            return;
        }
        m_answering = false;
        // Requests already in the buffer may cause no further readyRead, so parsing has to resume
        // here.
        if (!m_buffer.isEmpty()) {
            parse();
        }
    }

    void pumpEndless()
    {
        // The state check also protects the loop below: on a closed socket the queue would never
        // fill and the loop wouldn't end.
        if (m_endless.isEmpty() || m_socket->state() != QAbstractSocket::ConnectedState) {
            return;
        }
        while (m_socket->bytesToWrite() < EndlessQueueBytes) {
            send(m_endless);
        }
    }

    HostileServer *m_server;
    QTcpSocket *m_socket;
    QByteArray m_buffer;
    QByteArray m_pending;
    QByteArray m_endless;
    QTimer m_trickle;
    int m_step = 1;
    bool m_answering = false;
    bool m_close = false;
};

HostileServer::HostileServer(QObject *parent)
    : QObject(parent)
    , m_default(HostileAnswer::http(404, "{\"error\":{\"code\":\"NotFound\",\"message\":\"No answer set for this request\"}}"))
{
    connect(&m_server, &QTcpServer::newConnection, this, &HostileServer::onNewConnection);
}

HostileServer::~HostileServer()
{
    // Done while the members still exist; connections not yet deleted go later, as children of
    // this object.
    closeConnections();
}

bool HostileServer::listen(quint16 port)
{
    return m_server.listen(QHostAddress(QHostAddress::LocalHost), port);
}

quint16 HostileServer::port() const
{
    return m_server.serverPort();
}

QString HostileServer::baseUrl(const QString &path) const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port()) + path;
}

QUrl HostileServer::url(const QString &path) const
{
    return QUrl(baseUrl(path));
}

void HostileServer::setHandler(Handler handler)
{
    m_handler = std::move(handler);
}

void HostileServer::enqueue(const HostileAnswer &answer)
{
    m_queue.append(answer);
}

void HostileServer::setAnswer(const QString &path, const HostileAnswer &answer)
{
    // An answer set again for the same path replaces the old one, so each path occurs once.
    for (auto &entry : m_byPath) {
        if (entry.first == path) {
            entry.second = answer;
            return;
        }
    }
    m_byPath.append({path, answer});
}

void HostileServer::setDefaultAnswer(const HostileAnswer &answer)
{
    m_default = answer;
}

QList<HostileRequest> HostileServer::requests() const
{
    return m_requests;
}

int HostileServer::requestCount() const
{
    return m_requests.size();
}

int HostileServer::connectionCount() const
{
    return m_connectionCount;
}

int HostileServer::openConnections() const
{
    return m_connections.size();
}

qint64 HostileServer::bytesSent() const
{
    return m_bytesSent;
}

void HostileServer::clearRequests()
{
    m_requests.clear();
}

void HostileServer::closeConnections()
{
    const QList<Connection *> connections = m_connections;
    // Emptied before the sockets are aborted: the disconnected signal leads to dropConnection(),
    // which then finds nothing to remove and doesn't delete the connection a second time.
    m_connections.clear();
    for (Connection *connection : connections) {
        connection->close();
        connection->deleteLater();
    }
}

void HostileServer::onNewConnection()
{
    // One signal may stand for several waiting connections, so all of them are taken.
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        ++m_connectionCount;
        m_connections.append(new Connection(this, socket));
    }
}

void HostileServer::dropConnection(Connection *connection)
{
    if (m_connections.removeOne(connection)) {
        // Deferred because this runs inside a signal of the socket that the connection owns.
        connection->deleteLater();
    }
}

HostileAnswer HostileServer::answerFor(const HostileRequest &request)
{
    if (m_handler) {
        return m_handler(request);
    }
    if (!m_queue.isEmpty()) {
        // A queued answer is used up by one request, while answers set by path and the default one
        // serve any number.
        return m_queue.takeFirst();
    }
    const QString path = request.path();
    for (const auto &entry : std::as_const(m_byPath)) {
        if (entry.first == path) {
            return entry.second;
        }
    }
    return m_default;
}
