#include "graphrequest.h"
#include "graphcontext.h"
#include "graphendpoints.h"
#include "graphlogging.h"
#include "graphoauth.h"

#include <i18n.h>

#include <QJsonDocument>
#include <QJsonParseError>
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

// How a URL is named in error texts and logs: no query (it may carry
// opaque state tokens), no user info.
QString shown(const QUrl &url)
{
    return url.toDisplayString(QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment);
}

// The origin of a URL (scheme, host and port), for texts that name a host.
QString origin(const QUrl &url)
{
    return url.toDisplayString(QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment | QUrl::RemovePath);
}

// A link in the form used to recognise it when it comes again.
QString linkKey(const QUrl &url)
{
    return url.adjusted(QUrl::NormalizePathSegments | QUrl::RemoveFragment).toString(QUrl::FullyEncoded);
}

bool isRedirect(int status)
{
    return status >= 300 && status <= 399;
}

// Statuses after which no body is expected.
bool mayBeBodyless(int status)
{
    return status == 202 || status == 204 || status == 205;
}

} // namespace

GraphRequest::GraphRequest(GraphContext *context, QObject *parent)
    : AsyncJob(parent)
    , m_context(context)
{
}

GraphRequest::~GraphRequest()
{
    dropReply();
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

void GraphRequest::setConcurrency(int requests)
{
    m_concurrency = requests;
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

bool GraphRequest::urlRefused() const
{
    return m_urlRefused;
}

bool GraphRequest::isRetriedStatus(int status, Method method)
{
    // A POST answered with a gateway time-out may have been carried out
    // behind the gateway: a second send would send or create it twice.
    return status == 429 || status == 503 || (status == 504 && method != Post);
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
    m_firstUrl = m_url.isValid() ? m_url : QUrl(m_context->serviceRoot + m_path, QUrl::TolerantMode);
    m_followedLinks.insert(linkKey(m_firstUrl));
    sendRequest(m_firstUrl);
}

bool GraphRequest::doKill()
{
    dropReply();
    return true;
}

void GraphRequest::fail(const QString &text)
{
    setError(UserDefinedError);
    setErrorText(text);
    qCDebug(GRAPH_CLIENT_LOG).noquote() << "request failed:" << text;
    emitResult();
}

void GraphRequest::sendRequest(const QUrl &url)
{
    if (isFinished()) {
        return; // killed while waiting to retry
    }
    // The bearer token goes to the configured service only.
    if (!GraphEndpoints::sameOrigin(url, QUrl(m_context->serviceRoot)) || !GraphEndpoints::isSecureOrLoopback(url)) {
        qCWarning(GRAPH_CLIENT_LOG).noquote() << "refusing to send a request outside the Graph service:" << shown(url);
        m_urlRefused = true;
        fail(i18nd("skyloom", "Refusing to send the Microsoft 365 token to %1: it is not the Graph service %2", origin(url),
                   m_context->serviceRoot));
        return;
    }
    m_context->acquire(this, [this, url] { send(url); }, m_concurrency);
}

void GraphRequest::send(const QUrl &url)
{
    if (isFinished()) {
        m_context->release(m_concurrency); // killed while it waited for a slot
        return;
    }
    QNetworkRequest request(url);
    // Redirects are never left to the network layer: it would carry the
    // Authorization header (and a POST body) to wherever the answer points.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setMaximumRedirectsAllowed(0);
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
    m_abort = Abort::None;
    connect(m_reply, &QNetworkReply::finished, this, &GraphRequest::onReplyFinished);

    if (!m_timeout) {
        m_timeout = new QTimer(this);
        m_timeout->setSingleShot(true);
        connect(m_timeout, &QTimer::timeout, this, [this] { abortReply(Abort::IdleTimeout); });
        m_deadline = new QTimer(this);
        m_deadline->setSingleShot(true);
        connect(m_deadline, &QTimer::timeout, this, [this] { abortReply(Abort::Deadline); });
    }
    const auto restartIdle = [this] {
        if (m_context->requestTimeoutMs > 0) {
            m_timeout->start(m_context->requestTimeoutMs);
        }
    };
    restartIdle();
    if (m_context->requestDeadlineMs > 0) {
        m_deadline->start(m_context->requestDeadlineMs);
    }
    // Any data that moves proves the peer alive; the deadline still holds.
    connect(m_reply, &QNetworkReply::uploadProgress, m_timeout, restartIdle);
    connect(m_reply, &QNetworkReply::downloadProgress, this, [this, restartIdle](qint64 received, qint64 total) {
        restartIdle();
        checkSize(qMax(received, total));
    });
    connect(m_reply, &QNetworkReply::metaDataChanged, this, [this] {
        const QVariant length = m_reply ? m_reply->header(QNetworkRequest::ContentLengthHeader) : QVariant();
        if (length.isValid()) {
            checkSize(length.toLongLong());
        }
    });
}

void GraphRequest::checkSize(qint64 bytes)
{
    if (m_reply && m_context->maxReplyBytes > 0 && bytes > m_context->maxReplyBytes) {
        abortReply(Abort::TooLarge);
    }
}

void GraphRequest::abortReply(Abort reason)
{
    if (m_reply && m_abort == Abort::None) {
        m_abort = reason;
        m_reply->abort(); // finishes the reply, which reports in onReplyFinished
    }
}

void GraphRequest::dropReply()
{
    if (m_timeout) {
        m_timeout->stop();
        m_deadline->stop();
    }
    if (m_reply) {
        // Still counted against the budget: give the slot back.
        QNetworkReply *reply = m_reply;
        m_reply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
        m_context->release(m_concurrency);
    }
}

void GraphRequest::onReplyFinished()
{
    QNetworkReply *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply || reply != m_reply) {
        return;
    }
    m_reply = nullptr;
    m_timeout->stop();
    m_deadline->stop();
    reply->disconnect(this);
    reply->deleteLater();
    m_context->release(m_concurrency);

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    m_httpStatus = status.isValid() ? status.toInt() : 0;
    const QUrl url = reply->request().url();

    // The body has passed the size check while it arrived; one more look
    // covers what came with the last chunk.
    if (m_abort == Abort::None && m_context->maxReplyBytes > 0 && reply->bytesAvailable() > m_context->maxReplyBytes) {
        m_abort = Abort::TooLarge;
    }
    switch (m_abort) {
    case Abort::None:
        break;
    case Abort::IdleTimeout:
        fail(i18nd("skyloom", "No answer from the Graph service within %1 seconds: %2", m_context->requestTimeoutMs / 1000, shown(url)));
        return;
    case Abort::Deadline:
        // i18n: %1 is a URL, %2 a number of seconds
        fail(i18nd("skyloom", "The answer of the Graph service to %1 did not arrive within the limit of %2 seconds", shown(url),
                   QString::number(m_context->requestDeadlineMs / 1000.0)));
        return;
    case Abort::TooLarge:
        // i18n: %1 is a URL, %2 a number of bytes
        fail(i18nd("skyloom", "The answer of the Graph service to %1 is larger than the limit of %2 bytes", shown(url),
                   QString::number(m_context->maxReplyBytes)));
        return;
    }

    if (isRedirect(m_httpStatus)) {
        handleRedirect(reply);
        return;
    }

    if (isRetriedStatus(m_httpStatus, m_method) && m_retryCount <= 4) {
        int seconds = retryAfterSeconds(reply->rawHeader("Retry-After"));
        if (seconds <= 0) {
            seconds = 1 << m_retryCount;
        }
        qCInfo(GRAPH_CLIENT_LOG).noquote() << (m_httpStatus == 504 ? "gateway time-out (HTTP" : "throttled (HTTP") << m_httpStatus
                                           << "), retrying in" << seconds << "s:" << shown(url);
        ++m_retryCount;
        QTimer::singleShot(qint64(seconds) * m_context->millisecondsPerSecond, this, [this, url] { sendRequest(url); });
        return;
    }

    const QByteArray body = reply->readAll();
    if (reply->error() != QNetworkReply::NoError || m_httpStatus < 200 || m_httpStatus > 299) {
        handleError(reply, body);
        return;
    }
    handleSuccess(reply, body);
}

void GraphRequest::handleRedirect(QNetworkReply *reply)
{
    const QUrl from = reply->request().url();
    const QByteArray location = reply->rawHeader("Location");
    const QUrl target = from.resolved(QUrl::fromEncoded(location.trimmed(), QUrl::StrictMode));
    if (location.trimmed().isEmpty() || !target.isValid()) {
        // i18n: %1 is a URL, %2 the HTTP status code
        fail(i18nd("skyloom", "The Graph service answered %1 with a redirect (HTTP %2) without a valid target", shown(from), m_httpStatus));
        return;
    }
    if (!GraphEndpoints::sameOrigin(target, QUrl(m_context->serviceRoot)) || !GraphEndpoints::isSecureOrLoopback(target)) {
        qCWarning(GRAPH_CLIENT_LOG).noquote() << "not following a redirect (HTTP" << m_httpStatus << ") of" << shown(from) << "to" << origin(target);
        // i18n: %1 is a URL, %2 the host the redirect points to, %3 the Graph service root
        fail(i18nd("skyloom", "Refusing to follow the redirect of %1 to %2: the Microsoft 365 token goes only to the Graph service %3",
                   shown(from), origin(target), m_context->serviceRoot));
        return;
    }
    if (m_redirects >= 1) {
        fail(i18nd("skyloom", "The Graph service redirected %1 more than once", shown(from)));
        return;
    }
    ++m_redirects;
    if (m_httpStatus == 303 && m_method != Get) {
        m_method = Get;
        m_body.clear();
        m_contentType.clear();
    }
    qCDebug(GRAPH_CLIENT_LOG).noquote() << "following a redirect (HTTP" << m_httpStatus << ") to" << shown(target);
    sendRequest(target);
}

void GraphRequest::handleError(QNetworkReply *reply, const QByteArray &body)
{
    const QUrl url = reply->request().url();
    const QJsonObject error = QJsonDocument::fromJson(body).object().value(QLatin1String("error")).toObject();
    const QString message = error.value(QLatin1String("message")).toString();
    m_errorCode = error.value(QLatin1String("code")).toString();

    QString text;
    if (!message.isEmpty() || !m_errorCode.isEmpty()) {
        // i18n: %1 is a URL
        text = serverErrorText(message.isEmpty() ? i18nd("skyloom", "Request to %1 failed", shown(url)) : message, m_httpStatus, m_errorCode);
    } else if (m_httpStatus >= 300) {
        // i18n: %1 is a URL, %2 the HTTP status code
        text = i18nd("skyloom", "Request to %1 failed with HTTP %2", shown(url), m_httpStatus);
    } else {
        // No HTTP answer, or one broken off (a connection closed mid-body).
        // i18n: %1 is a URL, %2 the network error
        text = i18nd("skyloom", "Request to %1 failed: %2", shown(url), reply->errorString());
    }

    // A token the service no longer takes: refresh it once and repeat the
    // request once; a second refusal is the error.
    GraphOAuth *signIn = m_context->signIn;
    if (m_httpStatus == 401 && m_errorCode == QLatin1String("InvalidAuthenticationToken") && !m_refreshed && signIn && signIn->canRefresh()) {
        m_refreshed = true;
        qCInfo(GRAPH_CLIENT_LOG).noquote() << "access token refused, refreshing it once for" << shown(url);
        signIn->refreshNow(this, [this, url, text](bool ok) {
            if (isFinished()) {
                return;
            }
            if (ok) {
                m_errorCode.clear();
                sendRequest(url);
            } else {
                fail(text);
            }
        });
        return;
    }
    fail(text);
}

void GraphRequest::handleSuccess(QNetworkReply *reply, const QByteArray &body)
{
    const QUrl url = reply->request().url();
    // i18n: %1 is a URL, %2 the HTTP status code, %3 what is wrong with the answer
    const auto invalid = [this, &url](const QString &what) {
        fail(i18nd("skyloom", "Invalid answer from the Graph service to %1 (HTTP %2): %3", shown(url), m_httpStatus, what));
    };
    if (mayBeBodyless(m_httpStatus) && body.trimmed().isEmpty()) {
        emitResult();
        return;
    }
    if (body.trimmed().isEmpty()) {
        invalid(i18nd("skyloom", "the body is empty"));
        return;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        // i18n: %1 is the JSON parser's message, %2 a byte offset
        invalid(i18nd("skyloom", "%1 at byte %2", parseError.errorString(), parseError.offset));
        return;
    }
    if (!document.isObject()) {
        invalid(i18nd("skyloom", "the body is not a JSON object"));
        return;
    }
    const QJsonObject object = document.object();
    const QJsonValue nextLink = object.value(QLatin1String("@odata.nextLink"));
    const QJsonValue deltaLink = object.value(QLatin1String("@odata.deltaLink"));
    for (const auto &[name, link] : {std::pair{"@odata.nextLink", nextLink}, std::pair{"@odata.deltaLink", deltaLink}}) {
        if (!link.isUndefined() && (!link.isString() || link.toString().isEmpty())) {
            invalid(i18nd("skyloom", "\"%1\" is not a link", QLatin1String(name)));
            return;
        }
    }
    if (!object.contains(QLatin1String("value"))) {
        m_result = object;
        emitResult();
        return;
    }
    const QJsonValue page = object.value(QLatin1String("value"));
    if (!page.isArray()) {
        invalid(i18nd("skyloom", "\"value\" is not an array"));
        return;
    }
    ++m_pages;
    for (const QJsonValue &value : page.toArray()) {
        m_values.append(value);
    }
    if (nextLink.isString()) {
        const QUrl next(nextLink.toString());
        if (m_followedLinks.contains(linkKey(next))) {
            fail(i18nd("skyloom", "The Graph service sent a next link for %1 that was already followed", shown(next)));
            return;
        }
        if (m_context->maxPages > 0 && m_pages >= m_context->maxPages) {
            // i18n: %1 is a URL, %2 a number of pages
            fail(i18nd("skyloom", "The listing at %1 goes on for more than %2 pages", shown(m_firstUrl), m_context->maxPages));
            return;
        }
        m_followedLinks.insert(linkKey(next));
        m_redirects = 0;
        sendRequest(next);
        return;
    }
    if (deltaLink.isString()) {
        m_deltaLink = deltaLink.toString();
    }
    emitResult();
}
