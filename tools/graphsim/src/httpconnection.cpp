/*
 * Runs the server side of HTTP/1.x on one socket as a state machine. Arriving bytes collect in
 * m_buffer; process() goes from Head to Body or Chunked and then to Busy, where the finished
 * request is handed to SimServer::handle() and parsing rests until send() sets the state back to
 * Head. One request is thus in progress at a time, and later ones wait in the buffer. send() can
 * also cut or drop an answer to act out a transport fault; such an action, like an error reported
 * through fail(), ends the connection.
 */
#include "httpconnection.h"

#include "graphsim/simserver.h"

#include <QDateTime>
#include <QLocale>
#include <QTcpSocket>

namespace GraphSim {

namespace {
constexpr int maxHeadBytes = 64 * 1024;
// Stays below the range of int, which the int casts in readBody() depend on.
constexpr qint64 maxBodyBytes = 256 * 1024 * 1024;
}

const char *reasonPhrase(int status)
{
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 424: return "Failed Dependency";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    // send() appends the result to the status line, so a status without an entry still needs a
    // string.
    default: return "Unknown";
    }
}

// The server owns the connection and the connection owns the socket, so deleting this object takes
// the socket along. The disconnect handler uses deleteLater() because the signal comes from that
// very socket, which must outlive the call.
HttpConnection::HttpConnection(QTcpSocket *socket, int number, SimServer *server)
    : QObject(server)
    , m_socket(socket)
    , m_server(server)
    , m_number(number)
{
    socket->setParent(this);
    connect(socket, &QTcpSocket::readyRead, this, &HttpConnection::onReadyRead);
    connect(socket, &QTcpSocket::disconnected, this, [this] {
        // Set at once, so that an answer arriving before the deferred deletion is dropped by
        // send().
        m_state = State::Closed;
        deleteLater();
    });
}

void HttpConnection::onReadyRead()
{
    // Bytes are taken even while a request is being answered: process() returns at once in Busy,
    // and send() comes back to the buffer later.
    m_buffer.append(m_socket->readAll());
    process();
}

void HttpConnection::process()
{
    // Loops because one read can bring head and body together. A false result from a parser means
    // either that more bytes are needed or that fail() has already answered.
    for (;;) {
        switch (m_state) {
        case State::Head:
            if (!parseHead())
                return;
            break;
        case State::Body:
        case State::Chunked:
            if (!readBody())
                return;
            // Busy must be set before handle(). If the answer is sent inside that call, send() has
            // already moved the state on, and setting Busy afterwards would stall the connection.
            m_state = State::Busy;
            m_server->handle(this, m_request);
            return;
        case State::Busy:
        case State::Closed:
            return;
        }
    }
}

bool HttpConnection::parseHead()
{
    // Tolerate blank lines between requests.
    while (m_buffer.startsWith("\r\n"))
        m_buffer.remove(0, 2);
    const int end = m_buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        // Without the closing blank line the head is incomplete: up to 65536 bytes it waits for
        // more, beyond that it is refused.
        if (m_buffer.size() > maxHeadBytes)
            fail(431, "Request header too large");
        return false;
    }
    const QByteArray head = m_buffer.left(end);
    m_buffer.remove(0, end + 4);
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    // The parts must be separated by single spaces: "GET  /x HTTP/1.1" with two spaces splits into
    // four and is refused.
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.")) {
        fail(400, "Malformed request line");
        return false;
    }
    // Replaced whole, so no header or body carries over from the previous request on this
    // connection.
    m_request = HttpRequest();
    m_request.method = requestLine[0];
    m_request.target = requestLine[1];
    m_request.version = requestLine[2];
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
        if (line.isEmpty())
            continue;
        // A line starting with a blank continues the header before it: "X: a" followed by " b"
        // gives the value "a b".
        if ((line.startsWith(' ') || line.startsWith('\t')) && !m_request.headers.isEmpty()) {
            m_request.headers.last().second += ' ' + line.trimmed();
            continue;
        }
        const int colon = line.indexOf(':');
        if (colon <= 0) {
            fail(400, "Malformed header line");
            return false;
        }
        m_request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    const QByteArray connection = m_request.header("Connection").toLower();
    // HTTP/1.1 keeps the connection unless told to close; other versions close it unless asked to
    // keep it.
    m_keepAlive = m_request.version == "HTTP/1.1" ? !connection.contains("close") : connection.contains("keep-alive");
    m_sentContinue = false;
    // Chunked takes precedence, and Content-Length is then not read.
    if (m_request.header("Transfer-Encoding").toLower().contains("chunked")) {
        m_state = State::Chunked;
    } else {
        bool ok = true;
        const QByteArray length = m_request.header("Content-Length");
        // No Content-Length means 0, so a plain GET also passes through Body, where readBody()
        // finishes at once with an empty body.
        m_contentLength = length.isEmpty() ? 0 : length.toLongLong(&ok);
        if (!ok || m_contentLength < 0) {
            fail(400, "Malformed Content-Length");
            return false;
        }
        if (m_contentLength > maxBodyBytes) {
            fail(413, "Request body too large");
            return false;
        }
        m_state = State::Body;
    }
    // The interim answer is for a client that holds its body back. Bytes already in the buffer
    // show that it did not wait.
    if (m_request.header("Expect").toLower() == "100-continue" && (m_state == State::Chunked || m_contentLength > 0)
        && m_buffer.isEmpty()) {
        m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
        m_sentContinue = true;
    }
    return true;
}

bool HttpConnection::readBody()
{
    if (m_state == State::Body) {
        if (m_buffer.size() < m_contentLength)
            return false;
        m_request.body = m_buffer.left(int(m_contentLength));
        m_buffer.remove(0, int(m_contentLength));
        return true;
    }
    // Chunked: decode as far as the buffer allows; keep the raw bytes until complete.
    QByteArray body;
    // pos walks over the raw bytes without removing them, so a call that runs out of data starts
    // again from the beginning next time. With "4\r\nWiki\r\n", the data starts at 3 and the next
    // size line at 3 + 4 + 2 = 9.
    int pos = 0;
    for (;;) {
        const int lineEnd = m_buffer.indexOf("\r\n", pos);
        if (lineEnd < 0)
            return false;
        bool ok = false;
        // Chunk extensions are ignored and the size is hexadecimal: "1a;x=y" means 26 bytes.
        const QByteArray sizeField = m_buffer.mid(pos, lineEnd - pos).split(';').first().trimmed();
        const qint64 size = sizeField.toLongLong(&ok, 16);
        if (!ok || size < 0 || body.size() + size > maxBodyBytes) {
            fail(400, "Malformed chunked body");
            return false;
        }
        pos = lineEnd + 2;
        if (size == 0) {
            // Trailers end with an empty line.
            const int trailerEnd = m_buffer.indexOf("\r\n", pos);
            if (trailerEnd < 0)
                return false;
            pos = trailerEnd + 2;
            break;
        }
        if (m_buffer.size() < pos + size + 2)
            return false;
        body.append(m_buffer.mid(pos, int(size)));
        pos += int(size) + 2;
    }
    m_request.body = body;
    m_buffer.remove(0, pos);
    return true;
}

// After a framing error the start of the next request cannot be found, so m_keepAlive is cleared
// before send(), which then closes the connection.
void HttpConnection::fail(int status, const QByteArray &message)
{
    HttpResponse r = HttpResponse::json(status, QJsonObject{{QStringLiteral("error"),
                                                             QJsonObject{{QStringLiteral("code"), QStringLiteral("BadRequest")},
                                                                         {QStringLiteral("message"), QString::fromLatin1(message)}}}});
    m_keepAlive = false;
    m_state = State::Busy;
    send(r);
}

void HttpConnection::send(const HttpResponse &response, FaultRule::Action action)
{
    if (m_state == State::Closed || m_socket->state() != QAbstractSocket::ConnectedState)
        return;
    if (action == FaultRule::DropConnection) {
        m_state = State::Closed;
        // abort() closes without sending, so the client sees the connection end with no answer at
        // all.
        m_socket->abort();
        deleteLater();
        return;
    }
    QByteArray body = response.body;
    if (action == FaultRule::TruncateBody)
        body.truncate(body.size() / 2);
    QByteArray out;
    out.reserve(body.size() + 512);
    out += "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    for (const auto &h : response.headers)
        out += h.first + ": " + h.second + "\r\n";
    // A truncated body is announced with its shortened length, so the message is complete as HTTP
    // and only its content is cut: 11 bytes become 5, announced as 5.
    if (response.status != 204 && response.status >= 200)
        out += "Content-Length: " + QByteArray::number(action == FaultRule::TruncateBody ? body.size() : response.body.size()) + "\r\n";
    // The C locale keeps day and month names in English, as HTTP dates require, whatever the
    // system's language.
    out += "Date: " + QLocale::c().toString(QDateTime::currentDateTimeUtc(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'")).toLatin1() + "\r\n";
    const bool keepAlive = m_keepAlive && action == FaultRule::Status;
    out += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    out += "\r\n";
    // The two drop actions announce the full length but send less: of a 100-byte body, none or 50
    // bytes follow, and the client is left waiting for the rest when the connection closes.
    if (action == FaultRule::DropAfterHeaders) {
        m_socket->write(out);
    } else if (action == FaultRule::DropMidBody) {
        m_socket->write(out);
        m_socket->write(body.left(body.size() / 2));
    } else {
        out += body;
        m_socket->write(out);
    }
    if (!keepAlive) {
        m_state = State::Closed;
        // Data already written still goes out before the socket closes; the disconnected signal
        // then deletes this object.
        m_socket->disconnectFromHost();
        return;
    }
    // From here the next request may be parsed. The call below is queued because send() can run
    // inside handle(), and a direct call would nest process() once per pipelined request.
    m_state = State::Head;
    // A pipelined request may already be waiting.
    if (!m_buffer.isEmpty())
        QMetaObject::invokeMethod(this, &HttpConnection::process, Qt::QueuedConnection);
}

} // namespace GraphSim
