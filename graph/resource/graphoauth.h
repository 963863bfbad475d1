#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>

class GraphOAuthFlow;
class QNetworkAccessManager;
class QNetworkReply;
class QOAuthHttpServerReplyHandler;
class QTimer;

/**
 * Obtains and keeps the bearer token of the Graph requests.
 *
 * Signs in with the OAuth 2 authorisation-code flow in the user's browser and
 * a loopback redirect (with PKCE, as a public native client must), keeps the
 * refresh token in the desktop key store (service "skyloom", key = the agent
 * instance identifier), refreshes the access token shortly before it expires
 * and reports success once through ready(), failure through failed().
 *
 * GRAPH_ACCESS_TOKEN in the environment (even empty) replaces all of that
 * with a fixed token. The browser is opened with the command in $BROWSER
 * when set, else with the desktop's default URL handler.
 *
 * The token requests (code exchange and refresh) never follow a redirect: a
 * 3xx answer fails the sign-in, naming the host it pointed to. A callback on
 * the loopback listener that lacks this sign-in's state is ignored.
 *
 * No token or authorisation code is ever logged, nor (above debug level) the
 * state that guards the callback.
 */
class GraphOAuth : public QObject
{
    Q_OBJECT
public:
    GraphOAuth(const QString &tenant, const QString &clientId, const QString &refreshTokenKey, QObject *parent = nullptr);
    ~GraphOAuth() override;

    void authenticate();
    /** The fixed token, else the flow's current token, else empty. */
    QString accessToken() const;
    /** True when the access token came from a sign-in with a refresh token (not a fixed token). */
    bool canRefresh() const;
    /**
     * Refreshes the access token now; @p done runs once (with @p context alive) with true when a
     * new token is in place. Calls while a refresh runs share it.
     *
     * done(false) when the refresh fails, times out or cannot run (fixed token, no refresh token);
     * never from inside this call. A null @p context stands for this object.
     */
    void refreshNow(QObject *context, std::function<void(bool ok)> done);
    /** Drops all tokens and deletes the stored refresh token. */
    void forgetTokens();
    void setUpFlow();

    QString tenant() const;
    QString clientId() const;
    QString refreshTokenKey() const;
    QUrl authorizationUrl() const;
    QUrl tokenUrl() const;
    /** The scope tokens asked for, space-separated. */
    QString scope() const;
    /** The redirect URI while the loopback listener runs, else empty. */
    QString callbackUrl() const;

    /** How long a code exchange or refresh may take before it counts as failed. */
    void setTokenRequestTimeout(int milliseconds);
    /** The port tried first for the loopback listener (53682). */
    void setPreferredCallbackPort(quint16 port);

    /** Refresh delay for a token expiring in @p msecsToExpiry ms (-1: no expiry time). */
    static qint64 refreshDelay(qint64 msecsToExpiry);

Q_SIGNALS:
    void ready();
    void failed(const QString &error);

private:
    void signInInteractively();
    void onGranted();
    void onRequestFailed();
    void storeRefreshToken();
    void scheduleRefresh();
    void openBrowser(const QUrl &url);
    bool screenTokenReply(QNetworkReply *reply);
    void startTokenRequest();
    void endTokenRequest();
    void onTokenRequestTimedOut();
    void onCallback(const QVariantMap &values);
    void failSignIn(const QString &error);
    void settleRefreshWaiters(bool ok);

    QString m_tenant;
    QString m_clientId;
    QString m_refreshTokenKey;
    QString m_fixedToken;
    bool m_usesFixedToken = false;
    bool m_readyEmitted = false;
    bool m_interactive = false;
    bool m_failureReported = false;
    bool m_tokenRequestRunning = false;
    bool m_signedIn = false;

    struct RefreshWaiter {
        QPointer<QObject> context;
        std::function<void(bool)> done;
    };
    QList<RefreshWaiter> m_refreshWaiters;

    GraphOAuthFlow *m_flow = nullptr;
    QOAuthHttpServerReplyHandler *m_replyHandler = nullptr;
    QTimer *m_refreshTimer = nullptr;
    QTimer *m_tokenRequestTimer = nullptr;
    QNetworkAccessManager *m_networkManager = nullptr;
    QByteArray m_codeVerifier;
    int m_tokenRequestTimeout = 60000;
    quint16 m_preferredPort = 53682;
};
