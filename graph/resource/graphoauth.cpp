#include "graphoauth.h"
#include "graphendpoints.h"
#include "graphlogging.h"

#include <i18n.h>
#include <qt6keychain/keychain.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDesktopServices>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QOAuth2AuthorizationCodeFlow>
#include <QOAuthHttpServerReplyHandler>
#include <QOAuthOobReplyHandler>
#include <QProcess>
#include <QRandomGenerator>
#include <QTimer>

#include <limits>
#include <utility>

namespace {

const QString KeyStoreService = QStringLiteral("skyloom");

QByteArray randomUrlSafe(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(raw.data()),
                                         reinterpret_cast<quint32 *>(raw.data()) + bytes / 4);
    return raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// Decides whether the flow may read tokens from a token-endpoint answer.
using TokenReplyScreen = std::function<bool(QNetworkReply *)>;

// Reads the token endpoint's answers of a refresh that runs before (or
// without) the loopback listener; the screen sees each answer first.
class ScreenedOobReplyHandler : public QOAuthOobReplyHandler
{
public:
    ScreenedOobReplyHandler(TokenReplyScreen screen, QObject *parent)
        : QOAuthOobReplyHandler(parent)
        , m_screen(std::move(screen))
    {
    }
    void networkReplyFinished(QNetworkReply *reply) override
    {
        if (m_screen(reply)) {
            QOAuthOobReplyHandler::networkReplyFinished(reply);
        }
    }

private:
    TokenReplyScreen m_screen;
};

// The loopback listener, binding 127.0.0.1 only, with the redirect URI
// "http://localhost:<port>/callback" that app registrations accept.
class LoopbackReplyHandler : public QOAuthHttpServerReplyHandler
{
public:
    // The plain (parent) constructor would listen on every interface at once.
    LoopbackReplyHandler(quint16 port, TokenReplyScreen screen, QObject *parent)
        : QOAuthHttpServerReplyHandler(QHostAddress(QHostAddress::LocalHost), port, parent)
        , m_screen(std::move(screen))
    {
        setCallbackPath(QStringLiteral("/callback"));
    }
    QString callback() const override
    {
        return QStringLiteral("http://localhost:%1/callback").arg(port());
    }
    void networkReplyFinished(QNetworkReply *reply) override
    {
        if (m_screen(reply)) {
            QOAuthHttpServerReplyHandler::networkReplyFinished(reply);
        }
    }

private:
    TokenReplyScreen m_screen;
};

// "host" or "host:port", for texts that name a server.
QString hostAndPort(const QUrl &url)
{
    return url.port() < 0 ? url.host() : QStringLiteral("%1:%2").arg(url.host()).arg(url.port());
}

} // namespace

// Lets the agent put the flow back into a state from which a new refresh or
// grant can run after the token endpoint refused one: the flow itself never
// reports such a failure.
class GraphOAuthFlow : public QOAuth2AuthorizationCodeFlow
{
public:
    using QOAuth2AuthorizationCodeFlow::QOAuth2AuthorizationCodeFlow;
    using QAbstractOAuth::setStatus;
};

GraphOAuth::GraphOAuth(const QString &tenant, const QString &clientId, const QString &refreshTokenKey, QObject *parent)
    : QObject(parent)
    , m_tenant(tenant.isEmpty() ? QStringLiteral("common") : tenant)
    , m_clientId(clientId)
    , m_refreshTokenKey(refreshTokenKey.isEmpty() ? QStringLiteral("refresh_token") : refreshTokenKey)
{
}

GraphOAuth::~GraphOAuth() = default;

QString GraphOAuth::tenant() const
{
    return m_tenant;
}

QString GraphOAuth::clientId() const
{
    return m_clientId;
}

QString GraphOAuth::refreshTokenKey() const
{
    return m_refreshTokenKey;
}

QUrl GraphOAuth::authorizationUrl() const
{
    return QUrl(GraphEndpoints::loginHost() + QStringLiteral("/%1/oauth2/v2.0/authorize").arg(m_tenant));
}

QUrl GraphOAuth::tokenUrl() const
{
    return QUrl(GraphEndpoints::loginHost() + QStringLiteral("/%1/oauth2/v2.0/token").arg(m_tenant));
}

QString GraphOAuth::scope() const
{
    const QString resource = GraphEndpoints::graphResource();
    QStringList scopes{QStringLiteral("offline_access")};
    for (const char *name : {"User.Read", "Mail.ReadWrite", "Mail.Send", "Calendars.ReadWrite", "Contacts.ReadWrite", "Tasks.ReadWrite"}) {
        scopes.append(resource + QLatin1Char('/') + QLatin1String(name));
    }
    return scopes.join(QLatin1Char(' '));
}

QString GraphOAuth::callbackUrl() const
{
    return m_replyHandler && m_replyHandler->isListening() ? m_replyHandler->callback() : QString();
}

void GraphOAuth::setTokenRequestTimeout(int milliseconds)
{
    m_tokenRequestTimeout = milliseconds;
}

void GraphOAuth::setPreferredCallbackPort(quint16 port)
{
    m_preferredPort = port;
}

QString GraphOAuth::accessToken() const
{
    if (!m_fixedToken.isEmpty()) {
        return m_fixedToken;
    }
    return m_flow ? m_flow->token() : QString();
}

bool GraphOAuth::canRefresh() const
{
    return !m_usesFixedToken && m_signedIn && m_flow && !m_flow->refreshToken().isEmpty();
}

void GraphOAuth::refreshNow(QObject *context, std::function<void(bool ok)> done)
{
    QPointer<QObject> target = context ? context : this;
    if (!canRefresh()) {
        QMetaObject::invokeMethod(target, [done = std::move(done)] { done(false); }, Qt::QueuedConnection);
        return;
    }
    m_refreshWaiters.append({target, std::move(done)});
    if (m_tokenRequestRunning) {
        return; // the refresh that runs answers this call too
    }
    qCInfo(GRAPH_CLIENT_LOG) << "refreshing the access token now";
    m_failureReported = false;
    startTokenRequest();
    m_flow->refreshAccessToken();
}

void GraphOAuth::settleRefreshWaiters(bool ok)
{
    // Each answer is queued to its context, so that no caller's code runs
    // inside this object's handlers, and none runs for a context that is gone.
    const QList<RefreshWaiter> waiters = std::exchange(m_refreshWaiters, {});
    for (const RefreshWaiter &waiter : waiters) {
        if (waiter.context) {
            QMetaObject::invokeMethod(waiter.context, [done = waiter.done, ok] { done(ok); }, Qt::QueuedConnection);
        }
    }
}

void GraphOAuth::authenticate()
{
    if (qEnvironmentVariableIsSet("GRAPH_ACCESS_TOKEN")) {
        m_usesFixedToken = true;
        m_fixedToken = qEnvironmentVariable("GRAPH_ACCESS_TOKEN");
        qCInfo(GRAPH_CLIENT_LOG) << "using the fixed access token from GRAPH_ACCESS_TOKEN";
        QTimer::singleShot(0, this, &GraphOAuth::ready);
        return;
    }
    setUpFlow();
    auto *job = new QKeychain::ReadPasswordJob(KeyStoreService, this);
    job->setAutoDelete(false);
    job->setKey(m_refreshTokenKey);
    connect(job, &QKeychain::Job::finished, this, [this, job] {
        job->deleteLater();
        if (job->error() != QKeychain::NoError) {
            qCInfo(GRAPH_CLIENT_LOG).noquote() << "no refresh token from the key store:" << job->errorString();
            signInInteractively();
            return;
        }
        const QString stored = job->textData();
        if (stored.isEmpty()) {
            signInInteractively();
            return;
        }
        m_interactive = false;
        m_flow->setRefreshToken(stored);
        qCInfo(GRAPH_CLIENT_LOG) << "signing in with the stored refresh token";
        startTokenRequest();
        m_flow->refreshAccessToken();
    });
    job->start();
}

void GraphOAuth::setUpFlow()
{
    if (m_flow) {
        return;
    }
    m_networkManager = new QNetworkAccessManager(this);
    // The code, the refresh token and the PKCE verifier go to the token URL
    // and nowhere else: a redirect is not followed, it fails the sign-in.
    m_networkManager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    m_flow = new GraphOAuthFlow(m_networkManager, this);
    m_flow->setAuthorizationUrl(authorizationUrl());
    m_flow->setAccessTokenUrl(tokenUrl());
    m_flow->setClientIdentifier(m_clientId);
    m_flow->setScope(scope());
    m_flow->setReplyHandler(new ScreenedOobReplyHandler([this](QNetworkReply *reply) { return screenTokenReply(reply); }, this));
    m_flow->setModifyParametersFunction([this](QAbstractOAuth::Stage stage, QMultiMap<QString, QVariant> *parameters) {
        switch (stage) {
        case QAbstractOAuth::Stage::RequestingAuthorization: {
            parameters->replace(QStringLiteral("prompt"), QStringLiteral("select_account"));
            // PKCE (RFC 7636): a fresh verifier per authorisation request.
            m_codeVerifier = randomUrlSafe(32);
            const QByteArray challenge = QCryptographicHash::hash(m_codeVerifier, QCryptographicHash::Sha256)
                                             .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
            parameters->replace(QStringLiteral("code_challenge"), QString::fromLatin1(challenge));
            parameters->replace(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
            break;
        }
        case QAbstractOAuth::Stage::RequestingAccessToken:
            parameters->replace(QStringLiteral("code_verifier"), QString::fromLatin1(m_codeVerifier));
            break;
        case QAbstractOAuth::Stage::RefreshingAccessToken:
            // A public client has no secret; the flow would send an empty one.
            parameters->remove(QStringLiteral("client_secret"));
            break;
        default:
            break;
        }
    });
    connect(m_flow, &QAbstractOAuth::authorizeWithBrowser, this, [this](const QUrl &url) {
        // The query carries the state that guards the callback: only debug output shows it.
        qCInfo(GRAPH_CLIENT_LOG).noquote() << "opening browser for login:" << url.toString(QUrl::RemoveQuery);
        qCDebug(GRAPH_CLIENT_LOG).noquote() << "sign-in URL:" << url.toString();
        openBrowser(url);
    });
    connect(m_flow, &QAbstractOAuth::granted, this, &GraphOAuth::onGranted);
    connect(m_flow, &QAbstractOAuth::requestFailed, this, [this] { onRequestFailed(); });
}

void GraphOAuth::openBrowser(const QUrl &url)
{
    const QString browser = qEnvironmentVariable("BROWSER");
    if (!browser.isEmpty()) {
        QStringList arguments = QProcess::splitCommand(browser);
        if (!arguments.isEmpty()) {
            const QString program = arguments.takeFirst();
            arguments.append(url.toString(QUrl::FullyEncoded));
            if (QProcess::startDetached(program, arguments)) {
                return;
            }
            qCWarning(GRAPH_CLIENT_LOG).noquote() << "could not start the browser" << program;
        }
    }
    if (!QDesktopServices::openUrl(url)) {
        qCWarning(GRAPH_CLIENT_LOG) << "no browser could be opened for the sign-in";
    }
}

void GraphOAuth::signInInteractively()
{
    m_interactive = true;
    m_signedIn = false;
    m_failureReported = false;
    if (!m_replyHandler) {
        m_replyHandler = new LoopbackReplyHandler(m_preferredPort, [this](QNetworkReply *reply) { return screenTokenReply(reply); }, this);
        // Connected before the flow, so this runs first for each callback.
        connect(m_replyHandler, &QAbstractOAuthReplyHandler::callbackReceived, this, &GraphOAuth::onCallback);
    }
    if (!m_replyHandler->isListening()) {
        // The listener binds the loopback address only, never every interface.
        if (!m_replyHandler->listen(QHostAddress(QHostAddress::LocalHost), m_preferredPort)) {
            const quint16 anyPort = 0;
            if (!m_replyHandler->listen(QHostAddress(QHostAddress::LocalHost), anyPort)) {
                Q_EMIT failed(i18nd("skyloom", "OAuth2: cannot listen on localhost (no free port?)"));
                return;
            }
        }
    }
    m_flow->setReplyHandler(m_replyHandler);
    m_flow->setState(QString::fromLatin1(randomUrlSafe(24)));
    m_flow->setStatus(QAbstractOAuth::Status::NotAuthenticated);
    m_flow->grant();
}

void GraphOAuth::onCallback(const QVariantMap &values)
{
    // Any local process or web page can call the listener. Only the callback
    // that carries this sign-in's state leads to a code exchange (the flow
    // drops the others), so only that one starts the clock: the user may take
    // as long as they like in the browser.
    const QString state = values.value(QStringLiteral("state")).toString();
    if (state.isEmpty() || state != m_flow->state() || m_flow->status() != QAbstractOAuth::Status::NotAuthenticated) {
        qCInfo(GRAPH_CLIENT_LOG) << "ignoring a sign-in callback that does not carry this sign-in's state";
        return;
    }
    startTokenRequest();
}

void GraphOAuth::startTokenRequest()
{
    m_tokenRequestRunning = true;
    if (!m_tokenRequestTimer) {
        m_tokenRequestTimer = new QTimer(this);
        m_tokenRequestTimer->setObjectName(QStringLiteral("tokenRequestTimer"));
        m_tokenRequestTimer->setSingleShot(true);
        connect(m_tokenRequestTimer, &QTimer::timeout, this, &GraphOAuth::onTokenRequestTimedOut);
    }
    m_tokenRequestTimer->start(m_tokenRequestTimeout);
}

void GraphOAuth::endTokenRequest()
{
    m_tokenRequestRunning = false;
    if (m_tokenRequestTimer) {
        m_tokenRequestTimer->stop();
    }
    // An answer still on its way must not bring tokens in later.
    if (m_networkManager) {
        for (QNetworkReply *reply : m_networkManager->findChildren<QNetworkReply *>()) {
            if (reply->isRunning()) {
                reply->abort();
            }
        }
    }
}

void GraphOAuth::onTokenRequestTimedOut()
{
    qCWarning(GRAPH_CLIENT_LOG) << "the token endpoint did not answer in time";
    onRequestFailed();
}

bool GraphOAuth::screenTokenReply(QNetworkReply *reply)
{
    if (!m_tokenRequestRunning) {
        return false; // timed out, aborted or forgotten meanwhile
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 300 && status < 400) {
        const QUrl location = reply->header(QNetworkRequest::LocationHeader).toUrl();
        const QUrl target = reply->url().resolved(location);
        qCWarning(GRAPH_CLIENT_LOG).noquote() << "the token endpoint answered HTTP" << status << "redirecting to"
                                              << (location.isValid() ? hostAndPort(target) : QStringLiteral("(no location)"))
                                              << "(not followed)";
        if (location.isValid() && !target.host().isEmpty()) {
            failSignIn(i18nd("skyloom", "OAuth2: the token request to %1 was redirected to %2; sign-in stopped without following it",
                             hostAndPort(reply->url()), hostAndPort(target)));
        } else {
            failSignIn(i18nd("skyloom", "OAuth2: the token request to %1 was answered with a redirect (HTTP %2); sign-in stopped without following it",
                             hostAndPort(reply->url()), QString::number(status)));
        }
        return false;
    }
    if (reply->error() != QNetworkReply::NoError || status >= 400 || status < 200) {
        // The flow drops a refused token request without a signal; report it here.
        const QJsonObject body = QJsonDocument::fromJson(reply->peek(reply->bytesAvailable())).object();
        qCWarning(GRAPH_CLIENT_LOG).noquote() << "token request refused: HTTP" << status << body.value(QLatin1String("error")).toString();
        onRequestFailed();
        return false;
    }
    return true; // the flow reads the tokens and reports granted()
}

void GraphOAuth::onGranted()
{
    endTokenRequest();
    m_signedIn = true;
    if (m_replyHandler) {
        m_replyHandler->close();
    }
    storeRefreshToken();
    scheduleRefresh();
    settleRefreshWaiters(true);
    if (!m_readyEmitted) {
        m_readyEmitted = true;
        Q_EMIT ready();
    }
}

void GraphOAuth::onRequestFailed()
{
    endTokenRequest();
    if (m_flow) {
        m_flow->setStatus(QAbstractOAuth::Status::NotAuthenticated);
    }
    settleRefreshWaiters(false);
    if (!m_interactive) {
        qCInfo(GRAPH_CLIENT_LOG) << "the stored refresh token was refused; signing in through the browser";
        signInInteractively();
        return;
    }
    failSignIn(i18nd("skyloom", "OAuth2 request failed"));
}

void GraphOAuth::failSignIn(const QString &error)
{
    endTokenRequest();
    if (m_flow) {
        m_flow->setStatus(QAbstractOAuth::Status::NotAuthenticated);
    }
    if (m_replyHandler) {
        m_replyHandler->close();
    }
    settleRefreshWaiters(false);
    if (m_failureReported) {
        return;
    }
    m_failureReported = true;
    Q_EMIT failed(error);
}

void GraphOAuth::storeRefreshToken()
{
    const QString token = m_flow ? m_flow->refreshToken() : QString();
    if (token.isEmpty()) {
        return;
    }
    // Not a child of this object: the agent may replace it before the key
    // store has run the job, and the token must not be lost with it.
    auto *job = new QKeychain::WritePasswordJob(KeyStoreService, QCoreApplication::instance());
    job->setAutoDelete(true);
    job->setKey(m_refreshTokenKey);
    job->setTextData(token);
    job->start();
}

qint64 GraphOAuth::refreshDelay(qint64 msecsToExpiry)
{
    qint64 delay = 1800000;
    if (msecsToExpiry >= 0) {
        delay = msecsToExpiry < 360001 ? 60000 : msecsToExpiry - 300000;
    }
    return qMin<qint64>(delay, std::numeric_limits<qint32>::max());
}

void GraphOAuth::scheduleRefresh()
{
    if (!m_refreshTimer) {
        m_refreshTimer = new QTimer(this);
        m_refreshTimer->setSingleShot(true);
        connect(m_refreshTimer, &QTimer::timeout, this, [this] {
            if (m_flow && !m_flow->refreshToken().isEmpty() && !m_tokenRequestRunning) {
                m_failureReported = false;
                startTokenRequest();
                m_flow->refreshAccessToken();
            }
        });
    }
    const QDateTime expiry = m_flow->expirationAt();
    const qint64 msecs = expiry.isValid() ? qMax<qint64>(0, QDateTime::currentDateTimeUtc().msecsTo(expiry)) : -1;
    m_refreshTimer->start(int(refreshDelay(msecs)));
}

void GraphOAuth::forgetTokens()
{
    m_readyEmitted = false;
    m_signedIn = false;
    endTokenRequest();
    settleRefreshWaiters(false);
    if (m_flow) {
        m_flow->setToken(QString());
        m_flow->setRefreshToken(QString());
    }
    // Runs after this object is gone, before the next sign-in's read.
    auto *job = new QKeychain::DeletePasswordJob(KeyStoreService, QCoreApplication::instance());
    job->setAutoDelete(true);
    job->setKey(m_refreshTokenKey);
    job->start();
}
