#pragma once

#include "httpmessage.h"

#include "graphsim/faultrule.h"

#include <QObject>
#include <QPointer>

class QTcpSocket;

namespace GraphSim {

class SimServer;

/// One client connection: reads HTTP/1.1 requests (Content-Length or chunked
/// bodies, Expect: 100-continue), hands them to the server one at a time and
/// writes the answers, keeping the connection open between them.
class HttpConnection : public QObject
{
    Q_OBJECT
public:
    HttpConnection(QTcpSocket *socket, int number, SimServer *server);

    int number() const { return m_number; }
    /// Writes the answer to the request being handled, shaped by `action`
    /// (the transport faults), then reads the next request.
    void send(const HttpResponse &response, FaultRule::Action action = FaultRule::Status);

private:
    void onReadyRead();
    void process();
    bool parseHead();
    bool readBody();
    void fail(int status, const QByteArray &message);

    QTcpSocket *m_socket;
    SimServer *m_server;
    int m_number;
    QByteArray m_buffer;
    HttpRequest m_request;
    enum class State { Head, Body, Chunked, Busy, Closed } m_state = State::Head;
    qint64 m_contentLength = 0;
    bool m_keepAlive = true;
    bool m_sentContinue = false;
};

} // namespace GraphSim
