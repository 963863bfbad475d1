#include "graphrequest.h"
#include "graphcontext.h"
#include "graphendpoints.h"
#include "graphlogging.h"
#include "graphoauth.h"

#include <i18n.h>

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <cmath>

namespace {

QByteArray verb(GraphRequest::Method method)
{
    switch (method) {
    case GraphRequest::Get:
        return "GET";
    case GraphRequest::Post:
        return "POST";
    case GraphRequest::Put:
        return "PUT";
    case GraphRequest::Patch:
        return "PATCH";
    case GraphRequest::Delete:
        return "DELETE";
    }
    return "GET";
}

// Retry-After in seconds: a decimal number (Graph sends values like "2.128")
// rounded up; 0 when missing or not a number (an HTTP date is not used).
int retryAfterSeconds(const QByteArray &value)
{
    bool ok = false;
    const double seconds = value.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(seconds) || seconds <= 0) {
        return 0;
    }
    return static_cast<int>(std::min(std::ceil(seconds), 3600.0));
}

} // namespace

GraphRequest::GraphRequest(GraphContext *context, QObject *parent)
    : AsyncJob(parent)
    , m_context(context)
{
}

GraphRequest::~GraphRequest()
{
    if (m_reply) {
        // Still counted against the budget: give the slot back.
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
        m_reply = nullptr;
        m_context->release();
    }
}

void GraphRequest::setMethod(Method method)
{
    m_method = method;
}

void GraphRequest::setPath(const QString &path)
{
    m_path = path;
}

void GraphRequest::setUrl(const QUrl &url)
{
    m_url = url;
}

void GraphRequest::setJsonBody(const QJsonObject &body)
{
    m_body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    m_contentType = "application/json";
}

void GraphRequest::setBody(const QByteArray &body, const QByteArray &contentType)
{
    m_body = body;
    m_contentType = contentType;
}

void GraphRequest::addHeader(const QByteArray &name, const QByteArray &value)
{
    m_headers.append({name, value});
}

QJsonObject GraphRequest::result() const
{
    return m_result;
}

QJsonArray GraphRequest::values() const
{
    return m_values;
}

QString GraphRequest::deltaLink() const
{
    return m_deltaLink;
}

QString GraphRequest::errorCode() const
{
    return m_errorCode;
}

int GraphRequest::httpStatus() const
{
    return m_httpStatus;
}

QString GraphRequest::serverErrorText(const QString &message, int status, const QString &code)
{
    // i18n: %1 is the server error message, %2 the HTTP status code, %3 the server error code
    return i18nd("skyloom", "%1 (HTTP %2, %3)", message, status, code);
}

void GraphRequest::start()
{
    if (!m_context || !m_context->signIn) {
        setError(UserDefinedError);
        setErrorText(i18nd("skyloom", "Not authenticated with Microsoft 365 yet"));
        emitResultLater();
        return;
    }
    const QUrl url = m_url.isValid() ? m_url : QUrl(m_context->serviceRoot + m_path, QUrl::TolerantMode);
    sendRequest(url);
}

void GraphRequest::fail(const QString &text)
{
    setError(UserDefinedError);
    setErrorText(text);
    emitResult();
}

void GraphRequest::sendRequest(const QUrl &url)
{
    // The bearer token goes to the configured service only.
    if (!GraphEndpoints::sameOrigin(url, QUrl(m_context->serviceRoot)) || !GraphEndpoints::isSecureOrLoopback(url)) {
        qCWarning(GRAPH_CLIENT_LOG).noquote() << "refusing to send a request outside the Graph service:" << url.toDisplayString(QUrl::RemoveQuery);
        fail(i18nd("skyloom", "Refusing to send the Microsoft 365 token to %1: it is not the Graph service %2",
                   url.toDisplayString(QUrl::RemoveQuery | QUrl::RemovePath), m_context->serviceRoot));
        return;
    }
    m_context->acquire(this, [this, url] { send(url); });
}

void GraphRequest::send(const QUrl &url)
{
    QNetworkRequest request(url);
    const QString token = m_context->signIn ? m_context->signIn->accessToken() : QString();
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    if (!m_contentType.isEmpty()) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, m_contentType);
    }
    QByteArray prefer;
    if (!url.path(QUrl::FullyDecoded).contains(QLatin1String("/me/todo"))) {
        prefer = "IdType=\"ImmutableId\"";
    }
    for (const auto &header : std::as_const(m_headers)) {
        if (header.first == "Prefer") {
            if (!prefer.isEmpty()) {
                prefer += ", ";
            }
            prefer += header.second;
        } else {
            request.setRawHeader(header.first, header.second);
        }
    }
    if (!prefer.isEmpty()) {
        request.setRawHeader("Prefer", prefer);
    }

    qCDebug(GRAPH_CLIENT_LOG).noquote() << verb(m_method) << url.toDisplayString();
    QNetworkAccessManager *nam = m_context->networkManager;
    switch (m_method) {
    case Get:
        m_reply = nam->get(request);
        break;
    case Post:
        m_reply = nam->post(request, m_body);
        break;
    case Put:
        m_reply = nam->put(request, m_body);
        break;
    case Patch:
        m_reply = nam->sendCustomRequest(request, "PATCH", m_body);
        break;
    case Delete:
        m_reply = nam->deleteResource(request);
        break;
    }
    connect(m_reply, &QNetworkReply::finished, this, &GraphRequest::onReplyFinished);

    m_timedOut = false;
    if (!m_timeout) {
        m_timeout = new QTimer(this);
        m_timeout->setSingleShot(true);
        connect(m_timeout, &QTimer::timeout, this, &GraphRequest::onReplyTimeout);
    }
    if (m_context->requestTimeoutMs > 0) {
        m_timeout->start(m_context->requestTimeoutMs);
    }
    // Any data that arrives proves the peer alive.
    connect(m_reply, &QNetworkReply::downloadProgress, m_timeout, [this] {
        if (m_context->requestTimeoutMs > 0) {
            m_timeout->start(m_context->requestTimeoutMs);
        }
    });
}

void GraphRequest::onReplyTimeout()
{
    if (m_reply) {
        m_timedOut = true;
        m_reply->abort(); // finishes the reply, which reports below
    }
}

void GraphRequest::onReplyFinished()
{
    QNetworkReply *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply || reply != m_reply) {
        return;
    }
    m_reply = nullptr;
    if (m_timeout) {
        m_timeout->stop();
    }
    reply->deleteLater();
    m_context->release();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    m_httpStatus = status.isValid() ? status.toInt() : 0;

    if (m_timedOut) {
        setError(UserDefinedError);
        setErrorText(i18nd("skyloom", "No answer from the Graph service within %1 seconds: %2",
                           m_context->requestTimeoutMs / 1000, reply->request().url().toDisplayString(QUrl::RemoveQuery)));
        emitResult();
        return;
    }

    if ((m_httpStatus == 429 || m_httpStatus == 503) && m_retryCount <= 4) {
        int seconds = retryAfterSeconds(reply->rawHeader("Retry-After"));
        if (seconds <= 0) {
            seconds = 1 << m_retryCount;
        }
        const QUrl url = reply->request().url();
        qCInfo(GRAPH_CLIENT_LOG).noquote() << "throttled (HTTP" << m_httpStatus << "), retrying in" << seconds << "s:"
                                           << url.toDisplayString(QUrl::RemoveQuery);
        ++m_retryCount;
        QTimer::singleShot(qint64(seconds) * m_context->millisecondsPerSecond, this, [this, url] { sendRequest(url); });
        return;
    }

    if (reply->error() != QNetworkReply::NoError) {
        const QByteArray body = reply->readAll();
        const QJsonObject error = QJsonDocument::fromJson(body).object().value(QLatin1String("error")).toObject();
        m_errorCode = error.value(QLatin1String("code")).toString();
        setError(UserDefinedError);
        if (error.isEmpty()) {
            setErrorText(reply->errorString());
        } else {
            setErrorText(serverErrorText(error.value(QLatin1String("message")).toString(), m_httpStatus, m_errorCode));
        }
        qCDebug(GRAPH_CLIENT_LOG).noquote() << "request failed:" << errorText();
        emitResult();
        return;
    }

    const QJsonObject object = QJsonDocument::fromJson(reply->readAll()).object();
    if (object.contains(QLatin1String("value"))) {
        const QJsonArray page = object.value(QLatin1String("value")).toArray();
        for (const QJsonValue &value : page) {
            m_values.append(value);
        }
        if (object.contains(QLatin1String("@odata.nextLink"))) {
            sendRequest(QUrl(object.value(QLatin1String("@odata.nextLink")).toString()));
            return;
        }
        if (object.contains(QLatin1String("@odata.deltaLink"))) {
            m_deltaLink = object.value(QLatin1String("@odata.deltaLink")).toString();
        }
        emitResult();
        return;
    }
    m_result = object;
    emitResult();
}
