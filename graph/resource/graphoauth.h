#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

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
 * No token or authorisation code is ever logged.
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
    void onTokenReply(QNetworkReply *reply);
    void startTokenRequestTimer();

    QString m_tenant;
    QString m_clientId;
    QString m_refreshTokenKey;
    QString m_fixedToken;
    bool m_readyEmitted = false;
    bool m_interactive = false;
    bool m_failureReported = false;

    GraphOAuthFlow *m_flow = nullptr;
    QOAuthHttpServerReplyHandler *m_replyHandler = nullptr;
    QTimer *m_refreshTimer = nullptr;
    QTimer *m_tokenRequestTimer = nullptr;
    QNetworkAccessManager *m_networkManager = nullptr;
    QByteArray m_codeVerifier;
    int m_tokenRequestTimeout = 60000;
    quint16 m_preferredPort = 53682;
};
