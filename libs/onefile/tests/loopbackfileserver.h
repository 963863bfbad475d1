/*
 * Bytes from each connection are gathered until one whole request is there; the request is then
 * logged, announced by a signal and answered as the current answer mode says, after which the
 * connection closes. Tests steer it through the public containers, which are looked up when the
 * reply is built, so a change made before then still counts. A PUT writes into the same table that
 * GET reads. All of it runs on the event loop of the owning thread, so a test that blocks that
 * loop gets no answer.
 */
#pragma once

// An HTTP/1.1 file server on 127.0.0.1 for the tests: GET, HEAD and PUT on
// files kept in memory. It can answer at once, after a delay, or never, to
// show how a client copes with a slow or silent peer.

#include <QHash>
#include <QHostAddress>
#include <QPointer>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

class LoopbackFileServer : public QObject
{
    Q_OBJECT
public:
    enum Answer { AtOnce, Later, Never };

    QHash<QByteArray, QByteArray> files; // path -> content
    QSet<QByteArray> folders; // paths ending in "/" that exist
    QHash<QByteArray, int> forcedStatus; // path -> status to answer with
    QList<QByteArray> log; // "METHOD path", in order of arrival
    Answer answer = AtOnce;
    int delayMs = 300;

    explicit LoopbackFileServer(QObject *parent = nullptr)
        : QObject(parent)
    {
        // Port 0 lets the system pick a free port, so servers can run side by side; url() reads
        // the chosen port back.
        m_listening = m_tcp.listen(QHostAddress::LocalHost, 0);
        connect(&m_tcp, &QTcpServer::newConnection, this, &LoopbackFileServer::accept);
    }

    bool isListening() const
    {
        return m_listening;
    }

    QUrl url(const QByteArray &path) const
    {
        QUrl result;
        result.setScheme(QStringLiteral("http"));
        result.setHost(QStringLiteral("127.0.0.1"));
        result.setPort(m_tcp.serverPort());
        result.setPath(QString::fromUtf8(path));
        return result;
    }

    int count(const QByteArray &method) const
    {
        int n = 0;
        for (const QByteArray &line : log) {
            // The added space makes the whole method name match, since a log line reads "PUT
            // /up.ics".
            n += line.startsWith(method + ' ') ? 1 : 0;
        }
        return n;
    }

Q_SIGNALS:
    void requestArrived(const QByteArray &method, const QByteArray &path);

private:
    struct Request {
        QByteArray method;
        QByteArray path;
        QByteArray body;
    };

    void accept()
    {
        // One newConnection signal can stand for several waiting sockets, hence the loop until
        // null.
        while (QTcpSocket *socket = m_tcp.nextPendingConnection()) {
            // The socket now belongs to this object and lives until it disconnects or the server
            // object is destroyed.
            socket->setParent(this);
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                readFrom(socket);
            });
        }
    }

    // Collects bytes until a whole request (head and Content-Length body) is there.
    void readFrom(QTcpSocket *socket)
    {
        QByteArray &pending = m_pending[socket];
        pending += socket->readAll();
        const qsizetype headEnd = pending.indexOf("\r\n\r\n");
        if (headEnd < 0) {
            return;
        }
        const QList<QByteArray> headLines = pending.left(headEnd).split('\n');
        qsizetype bodyLength = 0;
        for (const QByteArray &line : headLines) {
            if (line.toLower().startsWith("content-length:")) {
                // 15 is the length of "content-length:". Trimming also drops the "\r" left by
                // splitting at "\n". Without this header the length stays 0 and the request ends
                // at the blank line.
                bodyLength = line.mid(15).trimmed().toLongLong();
            }
        }
        // The 4 counts the blank-line marker: a head of 60 bytes with a body of 10 is complete at
        // 74.
        if (pending.size() < headEnd + 4 + bodyLength) {
            return;
        }
        const QList<QByteArray> first = headLines.constFirst().trimmed().split(' ');
        // The body is copied out here because the next line removes the buffer that pending refers
        // to.
        Request request{first.value(0), first.value(1), pending.mid(headEnd + 4, bodyLength)};
        m_pending.remove(socket);
        // Logged before the answer is chosen, so requests that stay unanswered are counted too.
        log.append(request.method + ' ' + request.path);
        Q_EMIT requestArrived(request.method, request.path);

        // The client may hang up during the delay, and the socket then deletes itself; the guard
        // turns null in that case.
        QPointer<QTcpSocket> guard(socket);
        switch (answer) {
        case AtOnce:
            reply(socket, request);
            break;
        case Later:
            QTimer::singleShot(delayMs, this, [this, guard, request] {
                if (guard) {
                    reply(guard, request);
                }
            });
            break;
        case Never:
            break;
        }
    }

    void reply(QTcpSocket *socket, const Request &request)
    {
        int status = 404;
        QByteArray content;
        // A forced status comes first, so a PUT to such a path stores nothing.
        if (forcedStatus.contains(request.path)) {
            status = forcedStatus.value(request.path);
            content = "failure page";
        } else if (request.method == "PUT") {
            // Must be decided before the insert, which would make every path look like an existing
            // one.
            status = files.contains(request.path) ? 204 : 201;
            files.insert(request.path, request.body);
        } else if (files.contains(request.path)) {
            status = 200;
            content = files.value(request.path);
        } else if (folders.contains(request.path)) {
            status = 200;
            content = "<html>folder</html>";
        }
        QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + (status < 300 ? " OK" : " Failed") + "\r\n";
        head += "Allow: GET, HEAD, PUT\r\nConnection: close\r\n";
        head += "Content-Length: " + QByteArray::number(content.size()) + "\r\n\r\n";
        // A HEAD reply still announces the length of the content it leaves out.
        socket->write(request.method == "HEAD" ? head : head + content);
        // Closes only after the queued bytes have been written.
        socket->disconnectFromHost();
    }

    QTcpServer m_tcp;
    bool m_listening = false;
    QHash<QTcpSocket *, QByteArray> m_pending;
};
