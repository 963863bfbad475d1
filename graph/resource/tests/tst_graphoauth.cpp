/*
 * Drives GraphOAuth through complete sign-ins against a local test authorisation server, with a
 * scripted browser and the real key store. A typical test notes the length of the peer's journal,
 * connects signal spies, calls authenticate() or refreshNow(), and then checks the signals, the
 * requests journalled since that point and the refresh token left in the key store. The peer, its
 * journal and the process environment are shared by the whole run, while the stored token belongs
 * to one test or data row. The peer has to be started and the environment set before a GraphOAuth
 * signs in, which initTestCase() does.
 */
#include "graphoauth.h"

#include "oauthtestpeer.h"

#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QLoggingCategory>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>
#include <QUuid>

#include <optional>

namespace {

// The key-store key of the running test (and data row). The same on every
// run, so that a run removes what an earlier one may have left behind.
QString testKey()
{
    // The key is built from the slot name plus the row tag, with each run of other characters
    // turned into one underscore. The row "code exchange, HTTP 301" of tokenRedirectIsNotFollowed
    // gives skyloom_test_tokenRedirectIsNotFollowed_code_exchange_HTTP_301. Two tags of one slot
    // that differ only in punctuation would share a key.
    QString key = QStringLiteral("skyloom_test_") + QLatin1String(QTest::currentTestFunction());
    if (QTest::currentDataTag()) {
        key += QLatin1Char('_') + QString::fromLatin1(QTest::currentDataTag());
    }
    key.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_]+")), QStringLiteral("_"));
    return key;
}

// Another server that a redirect may point to: records every connection and
// answers each with tokens, as a server collecting them would.
class RecordingServer : public QTcpServer
{
public:
    // Counted on connect, before any byte arrives, so even a client that connects and sends
    // nothing is noticed.
    int connections = 0;
    QByteArray received;

    RecordingServer()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal may stand for several waiting sockets, so the queue is
            // drained each time.
            while (QTcpSocket *socket = nextPendingConnection()) {
                ++connections;
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                // The answer goes out on the first bytes received, without parsing the request.
                // The socket is the context object, so the lambda cannot run once the socket has
                // been deleted.
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    received += socket->readAll();
                    // The tokens are well formed and easy to recognise: a client that did follow a
                    // redirect would accept them, and the test would then see a changed access
                    // token or an extra ready().
                    const QByteArray body = R"({"access_token":"from-the-other-host","token_type":"Bearer",)"
                                            R"("expires_in":3600,"refresh_token":"from-the-other-host"})";
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: "
                                  + QByteArray::number(body.size()) + "\r\n\r\n" + body);
                    // disconnectFromHost() closes only after the pending bytes are written, so the
                    // answer is not cut short.
                    socket->disconnectFromHost();
                });
            }
        });
    }
};

struct LogLine {
    QtMsgType type;
    QByteArray category;
    QString text;
};
// A Qt message handler is a plain function without user data, so the capture reaches it through
// these two globals. Only one LogCapture can therefore be alive at a time. A null capturedLog
// means that nothing is recorded.
QList<LogLine> *capturedLog = nullptr;
QtMessageHandler previousHandler = nullptr;

void captureMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (capturedLog) {
        // The category is a borrowed C string in the context, so it is copied into a QByteArray
        // that outlives the call.
        capturedLog->append({type, QByteArray(context.category), text});
    }
    // Passing the message on keeps the test framework's own handler working, including its
    // ignoreMessage() bookkeeping.
    previousHandler(type, context, text);
}

// Records every log line while it lives, with the sign-in's debug output on.
struct LogCapture {
    QList<LogLine> lines;
    LogCapture()
    {
        capturedLog = &lines;
        QLoggingCategory::setFilterRules(QStringLiteral("org.vesk.pim.graph.client.debug=true"));
        previousHandler = qInstallMessageHandler(captureMessage);
    }
    ~LogCapture()
    {
        // The handler is taken out before the pointer is cleared and the list destroyed, so no
        // later message is appended to a dead list.
        qInstallMessageHandler(previousHandler);
        // Empty rules withdraw the debug rule set in the constructor, so the following tests log
        // as before.
        QLoggingCategory::setFilterRules(QString());
        capturedLog = nullptr;
    }
};

} // namespace

// The test framework runs the private slots by name: a slot ending in _data supplies the rows for
// its namesake, and init() and cleanup() surround every row. The helpers above the slots section
// are not slots and so are not run as tests.
class TestGraphOAuth : public QObject
{
    Q_OBJECT

    OAuthTestPeer m_peer;

    QJsonArray journal()
    {
        return m_peer.journal();
    }
    void control(const QString &pathAndQuery)
    {
        // QVERIFY returns from the function it stands in. A failed control request marks the test
        // as failed, but leaves only this helper and not the calling test.
        QVERIFY(m_peer.control(pathAndQuery));
    }
    static QList<QJsonObject> entries(const QJsonArray &all, const QString &endpoint, qsizetype from = 0)
    {
        return OAuthTestPeer::entries(all, endpoint, from);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Checked before start() so that a machine without node gets a message that names the
        // cause.
        QVERIFY2(!m_peer.node().isEmpty(), "node is needed for the test authorisation server");
        QVERIFY2(m_peer.start(), "the test authorisation server did not start");
        qputenv("SKYLOOM_LOGIN_HOST", m_peer.loginHost().toUtf8());
        qputenv("BROWSER", m_peer.browserCommand());
        // A token inherited from the developer's shell would make authenticate() skip the server
        // and the browser, and the sign-in tests would then check nothing.
        qunsetenv("GRAPH_ACCESS_TOKEN");
    }
    void cleanupTestCase()
    {
        m_peer.stop();
    }

    // Each test starts without a stored token and leaves none behind, so a
    // second run in the same key-store session sees what the first one saw.
    void init()
    {
        keyStoreDelete(testKey());
    }
    void cleanup()
    {
        keyStoreDelete(testKey());
        // Some tests replace BROWSER or set GRAPH_ACCESS_TOKEN. They are restored here and not
        // only at the end of those tests, because a failed QVERIFY returns early while cleanup()
        // still runs.
        qputenv("BROWSER", m_peer.browserCommand());
        qunsetenv("GRAPH_ACCESS_TOKEN");
    }

    void browserSignInWithPkce()
    {
        // The journal keeps growing across tests, so its present length marks where this test's
        // entries begin.
        const qsizetype before = journal().size();
        const QString key = testKey();
        GraphOAuth oauth(QStringLiteral("organizations"), QStringLiteral("client-123"), key);
        // The spies are connected before authenticate(), so that no signal can be emitted unseen.
        QSignalSpy ready(&oauth, &GraphOAuth::ready);
        QSignalSpy failed(&oauth, &GraphOAuth::failed);
        oauth.authenticate();
        QVERIFY(ready.wait(20000));
        QCOMPARE(failed.count(), 0);
        QVERIFY(!oauth.accessToken().isEmpty());

        const QJsonArray all = journal();
        const QList<QJsonObject> authorize = entries(all, QStringLiteral("authorize"), before);
        const QList<QJsonObject> token = entries(all, QStringLiteral("token"), before);
        QCOMPARE(authorize.size(), 1);
        QCOMPARE(token.size(), 1);
        const QJsonObject query = authorize.first().value(QLatin1String("query")).toObject();
        QCOMPARE(authorize.first().value(QLatin1String("tenant")).toString(), QStringLiteral("organizations"));
        QCOMPARE(query.value(QLatin1String("prompt")).toString(), QStringLiteral("select_account"));
        QCOMPARE(query.value(QLatin1String("client_id")).toString(), QStringLiteral("client-123"));
        QCOMPARE(query.value(QLatin1String("code_challenge_method")).toString(), QStringLiteral("S256"));
        // The state ties the callback to this sign-in; a short one could be guessed, hence the
        // lower bound on its length.
        QVERIFY(query.value(QLatin1String("state")).toString().size() >= 32);
        QVERIFY(query.value(QLatin1String("scope")).toString().contains(QLatin1String("offline_access")));
        QVERIFY(query.value(QLatin1String("scope")).toString().contains(QLatin1String("/Mail.ReadWrite")));
        // The port is left unchecked because it depends on what was free when the listener
        // started.
        const QUrl redirect(query.value(QLatin1String("redirect_uri")).toString());
        QCOMPARE(redirect.host(), QStringLiteral("localhost"));
        QCOMPARE(redirect.path(), QStringLiteral("/callback"));

        const QJsonObject body = token.first().value(QLatin1String("body")).toObject();
        QCOMPARE(body.value(QLatin1String("grant_type")).toString(), QStringLiteral("authorization_code"));
        const QByteArray verifier = body.value(QLatin1String("code_verifier")).toString().toLatin1();
        // 43 characters is the shortest verifier PKCE permits, and also the length of 32 bytes in
        // unpadded base64url.
        QVERIFY(verifier.size() >= 43);
        // The challenge is recomputed from the verifier sent to the token endpoint. Equality with
        // the one in the authorize request proves that both requests belong to the same PKCE pair,
        // with the base64url alphabet and no padding.
        const QByteArray challenge = QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)
                                         .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
        QCOMPARE(query.value(QLatin1String("code_challenge")).toString().toLatin1(), challenge);

        // The refresh token went to the key store under the instance's key.
        QTRY_VERIFY_WITH_TIMEOUT(!keyStoreRead(key).isEmpty(), 5000);
    }

    void storedTokenSignsInWithoutBrowser()
    {
        const QString key = testKey();
        {
            // The inner scope destroys the first instance, so the second can get the refresh token
            // only from the key store.
            GraphOAuth first(QString(), QStringLiteral("client-abc"), key);
            QSignalSpy ready(&first, &GraphOAuth::ready);
            first.authenticate();
            QVERIFY(ready.wait(20000));
        }
        QTRY_VERIFY_WITH_TIMEOUT(!keyStoreRead(key).isEmpty(), 5000);
        const QString stored = keyStoreRead(key);
        const qsizetype before = journal().size();

        GraphOAuth second(QString(), QStringLiteral("client-abc"), key);
        QSignalSpy ready(&second, &GraphOAuth::ready);
        second.authenticate();
        QVERIFY(ready.wait(20000));
        const QJsonArray all = journal();
        QCOMPARE(entries(all, QStringLiteral("authorize"), before).size(), 0); // no browser
        const QList<QJsonObject> token = entries(all, QStringLiteral("token"), before);
        QCOMPARE(token.size(), 1);
        const QJsonObject body = token.first().value(QLatin1String("body")).toObject();
        QCOMPARE(body.value(QLatin1String("grant_type")).toString(), QStringLiteral("refresh_token"));
        // The request must carry the very token read from the store, which also shows that the
        // first sign-in saved it unaltered.
        QCOMPARE(body.value(QLatin1String("refresh_token")).toString(), stored);
        // This is a public client, identified by its id alone, so no secret may be sent.
        QVERIFY(!body.contains(QLatin1String("client_secret")));
        // An empty tenant passed to the constructor appears in the request path as "common".
        QCOMPARE(token.first().value(QLatin1String("tenant")).toString(), QStringLiteral("common"));
        // The new refresh token replaces the old one under the same key.
        QTRY_VERIFY_WITH_TIMEOUT(keyStoreRead(key) != stored && !keyStoreRead(key).isEmpty(), 5000);
        QCOMPARE(ready.count(), 1);
    }

    void refusedStoredTokenFallsBackToBrowser()
    {
        const QString key = testKey();
        // The random part gives each run its own token, so the revocation hits no other token the
        // peer knows.
        const QString revoked = QStringLiteral("revoked-") + QUuid::createUuid().toString(QUuid::Id128);
        keyStoreWrite(key, revoked);
        control(QStringLiteral("/control/revoke?token=") + revoked);
        const qsizetype before = journal().size();
        GraphOAuth oauth(QString(), QStringLiteral("client-x"), key);
        QSignalSpy ready(&oauth, &GraphOAuth::ready);
        QSignalSpy failed(&oauth, &GraphOAuth::failed);
        // Besides keeping the warning out of the output, ignoreMessage() makes the test fail if
        // the warning never comes. It has to be registered before the action that logs it.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("token request refused: HTTP 400 invalid_grant")));
        oauth.authenticate();
        QVERIFY(ready.wait(20000));
        // The refusal is handled inside the sign-in: the caller sees a single ready() and no
        // failed(), and the journal shows one browser round.
        QCOMPARE(failed.count(), 0);
        QCOMPARE(entries(journal(), QStringLiteral("authorize"), before).size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(keyStoreRead(key) != revoked, 5000);
    }

    void hangingCodeExchangeFails()
    {
        control(QStringLiteral("/control/hang-token?n=1"));
        GraphOAuth oauth(QString(), QStringLiteral("client-h"), testKey());
        // 1.5 seconds is far below the 20 seconds waited for failed(), so the signal comes from
        // the request's own time limit and not from the end of the wait.
        oauth.setTokenRequestTimeout(1500);
        QSignalSpy ready(&oauth, &GraphOAuth::ready);
        QSignalSpy failed(&oauth, &GraphOAuth::failed);
        QTest::ignoreMessage(QtWarningMsg, "the token endpoint did not answer in time");
        oauth.authenticate();
        QVERIFY(failed.wait(20000));
        // The first argument of failed() is the error text.
        QCOMPARE(failed.first().first().toString(), QStringLiteral("OAuth2 request failed"));
        QCOMPARE(ready.count(), 0);
    }

    void fixedTokenSkipsEverything()
    {
        const qsizetype before = journal().size();
        // Set before the instance is built, so the variable is in place whether it is read on
        // construction or in authenticate().
        qputenv("GRAPH_ACCESS_TOKEN", "fixed-token-value");
        const QString key = testKey();
        GraphOAuth oauth(QString(), QString(), key);
        QSignalSpy ready(&oauth, &GraphOAuth::ready);
        oauth.authenticate();
        QCOMPARE(ready.count(), 0); // next event-loop turn, not at once
        QVERIFY(ready.wait(2000));
        QCOMPARE(oauth.accessToken(), QStringLiteral("fixed-token-value"));
        QVERIFY(!oauth.canRefresh());
        qunsetenv("GRAPH_ACCESS_TOKEN");
        // The pause gives an unwanted request time to reach the peer, since a journal read at once
        // could miss it.
        QTest::qWait(200);
        QCOMPARE(journal().size(), before);
        int error = 0;
        keyStoreRead(key, &error);
        // An explicit EntryNotFound is required because an empty result alone could also come from
        // a key store error.
        QCOMPARE(error, int(QKeychain::EntryNotFound));
        // An empty callback URL shows that no listener was opened.
        QCOMPARE(oauth.callbackUrl(), QString());
    }

    void listenerFallsBackAndBindsLoopbackOnly()
    {
        QTcpServer blocker;
        // Port 0 lets the system choose a free port. The blocker holds it for the whole test, so
        // the preferred port is certain to be taken.
        QVERIFY(blocker.listen(QHostAddress::LocalHost, 0));
        GraphOAuth oauth(QString(), QStringLiteral("client-p"), testKey());
        oauth.setPreferredCallbackPort(blocker.serverPort());
        qputenv("BROWSER", "true"); // a browser that never follows the URL
        oauth.authenticate();
        QTRY_VERIFY_WITH_TIMEOUT(!oauth.callbackUrl().isEmpty(), 10000);
        const QUrl callback(oauth.callbackUrl());
        QVERIFY(callback.port() > 0);
        QVERIFY(callback.port() != blocker.serverPort());
        // Bound to 127.0.0.1 only: another loopback address can take the same port.
        QTcpServer other;
        const bool loopbackOnly = other.listen(QHostAddress(QStringLiteral("127.0.0.2")), quint16(callback.port()));
        QVERIFY2(loopbackOnly, "the sign-in listener is bound to more than 127.0.0.1");
    }

    void forgetTokensDeletesStoredToken()
    {
        const QString key = testKey();
        GraphOAuth oauth(QString(), QStringLiteral("client-f"), key);
        QSignalSpy ready(&oauth, &GraphOAuth::ready);
        oauth.authenticate();
        QVERIFY(ready.wait(20000));
        QTRY_VERIFY_WITH_TIMEOUT(!keyStoreRead(key).isEmpty(), 5000);
        oauth.forgetTokens();
        QCOMPARE(oauth.accessToken(), QString());
        int error = 0;
        // The comma expression reads the store anew at each poll and then tests the error of that
        // read. The deletion may finish after forgetTokens() has returned, hence the polling.
        QTRY_VERIFY_WITH_TIMEOUT((keyStoreRead(key, &error), error == QKeychain::EntryNotFound), 5000);
    }

    // Every 3xx of the token endpoint, for the code exchange and for both
    // kinds of refresh: the redirect is not followed (the other server sees
    // nothing, so neither the code nor the refresh token nor the verifier
    // reaches it), the tokens in the redirect's body are not taken, and the
    // sign-in fails naming the target.
    void tokenRedirectIsNotFollowed_data()
    {
        QTest::addColumn<QString>("stage");
        QTest::addColumn<int>("status");
        // Three stages times five statuses give fifteen rows. The statuses differ in whether a
        // client following them repeats the POST with its body (307 and 308) or may switch to GET,
        // so each is tried.
        for (const char *stage : {"code exchange", "stored refresh", "refreshNow"}) {
            for (int status : {301, 302, 303, 307, 308}) {
                QTest::addRow("%s, HTTP %d", stage, status) << QString::fromLatin1(stage) << status;
            }
        }
    }
    void tokenRedirectIsNotFollowed()
    {
        QFETCH(QString, stage);
        QFETCH(int, status);
        RecordingServer elsewhere;
        QVERIFY(elsewhere.listen(QHostAddress::LocalHost, 0));
        const QString target = QStringLiteral("127.0.0.1:%1").arg(elsewhere.serverPort());
        const QString key = testKey();
        const QString stored = QStringLiteral("stored-") + QUuid::createUuid().toString(QUuid::Id128);
        // With a token already in the store, authenticate() begins with a refresh; with an empty
        // store it goes to the browser and then exchanges a code. The same call thus covers two
        // stages.
        if (stage == QLatin1String("stored refresh")) {
            keyStoreWrite(key, stored);
        }
        GraphOAuth oauth(QString(), QStringLiteral("client-r"), key);
        QSignalSpy ready(&oauth, &GraphOAuth::ready);
        QSignalSpy failed(&oauth, &GraphOAuth::failed);
        // refreshNow() needs a refresh token in the instance, so this stage signs in normally
        // first. The redirect is armed only afterwards, or it would hit this sign-in's own code
        // exchange.
        if (stage == QLatin1String("refreshNow")) {
            oauth.authenticate();
            QVERIFY(ready.wait(20000));
            QTRY_VERIFY_WITH_TIMEOUT(!keyStoreRead(key).isEmpty(), 5000);
        }
        const QString tokenBefore = oauth.accessToken();
        const QString storedBefore = keyStoreRead(key);
        // The target is a URL inside a query value, so it is percent-encoded to keep its colons
        // and slashes from being read as part of the control request.
        control(QStringLiteral("/control/redirect-token?status=%1&to=").arg(status)
                + QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("http://%1/collect").arg(target))));
        const qsizetype before = journal().size();

        // The target is escaped because its dots would otherwise match any character.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("the token endpoint answered HTTP %1 redirecting to %2")
                                                                  .arg(status)
                                                                  .arg(QRegularExpression::escape(target))));
        QObject receiver;
        std::optional<bool> refreshed;
        if (stage == QLatin1String("refreshNow")) {
            oauth.refreshNow(&receiver, [&refreshed](bool ok) { refreshed = ok; });
        } else {
            oauth.authenticate();
        }
        // The wait ends on any outcome, good or bad, so that a wrong one is reported by the checks
        // below instead of by a time-out. The comparison with a bool counts as 0 or 1: in the
        // refreshNow stage the earlier sign-in has already given one ready(), so only a second one
        // ends the wait.
        QTRY_VERIFY_WITH_TIMEOUT(!failed.isEmpty() || elsewhere.connections > 0 || ready.count() > (stage == QLatin1String("refreshNow")), 20000);

        QCOMPARE(elsewhere.connections, 0);
        QCOMPARE(elsewhere.received, QByteArray());
        QCOMPARE(failed.count(), 1);
        const QString error = failed.first().first().toString();
        QVERIFY2(error.contains(target) && error.contains(QLatin1String("redirected")), qPrintable(error));
        QCOMPARE(oauth.accessToken(), tokenBefore);
        QCOMPARE(ready.count(), stage == QLatin1String("refreshNow") ? 1 : 0);
        // The token endpoint itself saw the request and answered with the redirect.
        const QList<QJsonObject> token = entries(journal(), QStringLiteral("token"), before);
        QCOMPARE(token.size(), 1);
        QCOMPARE(token.first().value(QLatin1String("redirected")).toInt(), status);
        // A redirect is no refusal of the token: no browser sign-in follows.
        QCOMPARE(entries(journal(), QStringLiteral("authorize"), before).size(), stage == QLatin1String("code exchange") ? 1 : 0);
        if (stage == QLatin1String("refreshNow")) {
            QTRY_VERIFY(refreshed.has_value());
            QCOMPARE(*refreshed, false);
        }
        // The stored refresh token survives the redirect and remains usable for a later attempt.
        QCOMPARE(keyStoreRead(key), storedBefore);
    }

    // Anyone on the machine can call the sign-in's listener. A callback that
    // does not carry this sign-in's state changes nothing: no token request,
    // no clock for one, no failure, and the real callback still signs in.
    void strayCallbacksAreIgnored_data()
    {
        QTest::addColumn<QStringList>("strays");
        QTest::addColumn<QStringList>("flowWarnings"); // what the flow itself says about them
        QTest::newRow("wrong state") << QStringList{QStringLiteral("code=stray-code&state=not-this-sign-in")}
                                     << QStringList{QStringLiteral("State mismatch")};
        QTest::newRow("no state") << QStringList{QStringLiteral("code=stray-code")} << QStringList{QStringLiteral("State not received")};
        QTest::newRow("error with a wrong state, then no state")
            << QStringList{QStringLiteral("error=access_denied&state=not-this-sign-in"), QStringLiteral("code=stray-code")}
            << QStringList{QStringLiteral("AuthenticationError: access_denied"), QStringLiteral("State not received")};
    }
    void strayCallbacksAreIgnored()
    {
        QFETCH(QStringList, strays);
        QFETCH(QStringList, flowWarnings);
        for (const QString &warning : flowWarnings) {
            // The caret ties the text to the start of the message, since an unanchored pattern
            // would match anywhere in it.
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(warning)));
        }
        QTemporaryDir dir;
        const QString urlFile = dir.filePath(QStringLiteral("sign-in-url"));
        // With --record the scripted browser writes the sign-in URL to a file instead of following
        // it, which leaves the sign-in open while the stray callbacks are sent. The replacement
        // depends on the exact text of browserCommand(): if that no longer contains the searched
        // part, the file never appears and the wait below fails.
        qputenv("BROWSER", m_peer.browserCommand().replace("fake-browser.mjs\"", "fake-browser.mjs\" --record \"" + urlFile.toUtf8() + "\""));
        const qsizetype before = journal().size();
        GraphOAuth oauth(QString(), QStringLiteral("client-s"), testKey());
        const int timeout = 1000;
        oauth.setTokenRequestTimeout(timeout);
        QSignalSpy ready(&oauth, &GraphOAuth::ready);
        QSignalSpy failed(&oauth, &GraphOAuth::failed);
        oauth.authenticate();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(urlFile), 20000);
        QUrl callback(oauth.callbackUrl());
        QVERIFY(callback.isValid());
        // The callback URL names localhost, which may resolve to ::1 first, while the listener is
        // bound to the IPv4 loopback address.
        callback.setHost(QStringLiteral("127.0.0.1"));

        QNetworkAccessManager nam;
        for (const QString &stray : strays) {
            QUrl url = callback;
            url.setQuery(stray);
            QNetworkReply *reply = nam.get(QNetworkRequest(url));
            QSignalSpy done(reply, &QNetworkReply::finished);
            QVERIFY(done.wait(5000));
            reply->deleteLater();
        }
        // The timer is looked up by object name. Null means it was never created, which is as good
        // as inactive here.
        const auto *timer = oauth.findChild<QTimer *>(QStringLiteral("tokenRequestTimer"));
        QVERIFY(!timer || !timer->isActive());
        // A stray that had started the request clock would produce failed() after 1000 ms, inside
        // these 1500 ms. The wait also keeps the event loop running, so such a timer could fire.
        QVERIFY(!failed.wait(timeout + 500)); // longer than a code exchange may take
        QCOMPARE(entries(journal(), QStringLiteral("token"), before).size(), 0);

        QFile file(urlFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QProcess browser;
        // The genuine browser round is now made by hand with the recorded URL, which carries the
        // right state. It runs as a separate process because the listener in this process has to
        // answer it.
        browser.start(m_peer.node(), {QStringLiteral(OAUTH_TEST_DIR "/fake-browser.mjs"), QString::fromUtf8(file.readAll())});
        QVERIFY(ready.wait(20000));
        // The listener answers the browser from this event loop: wait in it.
        QTRY_COMPARE_WITH_TIMEOUT(browser.state(), QProcess::NotRunning, 10000);
        QCOMPARE(browser.exitCode(), 0);
        QCOMPARE(failed.count(), 0);
        // Exactly one token request in the whole test: the one for the genuine code.
        QCOMPARE(entries(journal(), QStringLiteral("token"), before).size(), 1);
    }

    // The sign-in URL's query carries the state that guards the callback:
    // the information line names the endpoint only, the debug line has it
    // whole, and no line has a token.
    void signInUrlIsLoggedWithoutQuery()
    {
        const qsizetype before = journal().size();
        const QString key = testKey();
        GraphOAuth oauth(QString(), QStringLiteral("client-l"), key);
        QSignalSpy ready(&oauth, &GraphOAuth::ready);
        QString accessToken;
        QList<LogLine> lines;
        {
            LogCapture capture;
            oauth.authenticate();
            QVERIFY(ready.wait(20000));
            accessToken = oauth.accessToken();
            QObject receiver;
            std::optional<bool> refreshed;
            // The refresh is made under capture as well, so that its log lines are also searched
            // for tokens.
            oauth.refreshNow(&receiver, [&refreshed](bool ok) { refreshed = ok; });
            QTRY_VERIFY_WITH_TIMEOUT(refreshed.has_value(), 10000);
            QVERIFY(*refreshed);
            // Copied out because the capture and its list end with this scope.
            lines = capture.lines;
        }
        QTRY_VERIFY_WITH_TIMEOUT(!keyStoreRead(key).isEmpty(), 5000);
        const QStringList secrets{accessToken, oauth.accessToken(), keyStoreRead(key)};
        // Every string contains the empty string, so an empty entry here would make the search
        // below reject every line.
        QVERIFY(!secrets.contains(QString()));
        const QList<QJsonObject> authorize = entries(journal(), QStringLiteral("authorize"), before);
        QCOMPARE(authorize.size(), 1);
        const QString state = authorize.first().value(QLatin1String("query")).toObject().value(QLatin1String("state")).toString();
        QVERIFY(!state.isEmpty());

        QStringList info;
        QStringList debug;
        for (const LogLine &line : lines) {
            // Tokens are searched for in all captured lines, whatever their category, so this
            // check stands before the category filter.
            for (const QString &secret : secrets) {
                QVERIFY2(!line.text.contains(secret), qPrintable(line.text));
            }
            if (line.category != "org.vesk.pim.graph.client") {
                continue;
            }
            if (line.text.startsWith(QLatin1String("opening browser for login:"))) {
                QCOMPARE(line.type, QtInfoMsg);
                info.append(line.text);
            }
            if (line.text.startsWith(QLatin1String("sign-in URL:"))) {
                QCOMPARE(line.type, QtDebugMsg);
                debug.append(line.text);
            }
            // The state may appear at debug level only; any other level of this category must
            // leave it out.
            if (line.type != QtDebugMsg) {
                QVERIFY2(!line.text.contains(state), qPrintable(line.text));
            }
        }
        // Comparing whole lists demands exactly one such line, ending where the endpoint URL ends,
        // so an appended query would be noticed.
        QCOMPARE(info, QStringList{QStringLiteral("opening browser for login: ") + oauth.authorizationUrl().toString()});
        QCOMPARE(debug.size(), 1);
        QVERIFY2(debug.first().contains(QStringLiteral("state=") + state), qPrintable(debug.first()));
    }

    // Calls while a refresh runs share it: one token request, every caller
    // answered once, later, and not one whose context is gone.
    void refreshNowSharesOneRefresh_data()
    {
        QTest::addColumn<int>("delay");
        QTest::newRow("answered at once") << 0;
        QTest::newRow("answered later") << 800;
    }
    void refreshNowSharesOneRefresh()
    {
        QFETCH(int, delay);
        const QString key = testKey();
        GraphOAuth oauth(QString(), QStringLiteral("client-n"), key);
        QSignalSpy ready(&oauth, &GraphOAuth::ready);
        QSignalSpy failed(&oauth, &GraphOAuth::failed);
        // Before the sign-in the instance has no refresh token to work with.
        QVERIFY(!oauth.canRefresh());
        oauth.authenticate();
        QVERIFY(ready.wait(20000));
        QVERIFY(oauth.canRefresh());
        QTRY_VERIFY_WITH_TIMEOUT(!keyStoreRead(key).isEmpty(), 5000);
        const QString storedBefore = keyStoreRead(key);
        // The delay is armed after the sign-in, so it slows the refresh and not the code exchange.
        if (delay > 0) {
            control(QStringLiteral("/control/delay-token?ms=%1").arg(delay));
        }
        const qsizetype before = journal().size();

        QList<bool> answers;
        bool goneAnswered = false;
        QObject receiver;
        auto gone = std::make_unique<QObject>();
        oauth.refreshNow(&receiver, [&answers](bool ok) { answers.append(ok); });
        oauth.refreshNow(gone.get(), [&goneAnswered](bool) { goneAnswered = true; });
        oauth.refreshNow(&receiver, [&answers](bool ok) { answers.append(ok); });
        QVERIFY(answers.isEmpty()); // never from inside the call
        // The context is destroyed after its call was accepted but before the event loop can
        // deliver an answer. Its callback must then be dropped without holding up the other two.
        gone.reset();
        QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 2, 10000);
        QCOMPARE(answers, (QList<bool>{true, true}));
        QVERIFY(!goneAnswered);

        const QList<QJsonObject> token = entries(journal(), QStringLiteral("token"), before);
        QCOMPARE(token.size(), 1);
        const QJsonObject body = token.first().value(QLatin1String("body")).toObject();
        QCOMPARE(body.value(QLatin1String("grant_type")).toString(), QStringLiteral("refresh_token"));
        QCOMPARE(body.value(QLatin1String("refresh_token")).toString(), storedBefore);
        QTRY_VERIFY_WITH_TIMEOUT(keyStoreRead(key) != storedBefore && !keyStoreRead(key).isEmpty(), 5000);
        // Still the one ready() of the sign-in: a refresh reports through its callbacks and does
        // not emit the signal again.
        QCOMPARE(ready.count(), 1);
        QCOMPARE(failed.count(), 0);
        QVERIFY(oauth.canRefresh());
    }

    // A refused or unanswered refresh answers false and fails the sign-in;
    // after a time-out the next refresh runs again and succeeds.
    void refreshNowFails_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::newRow("refresh token refused") << true;
        QTest::newRow("no answer in time") << false;
    }
    void refreshNowFails()
    {
        QFETCH(bool, refused);
        const QString key = testKey();
        GraphOAuth oauth(QString(), QStringLiteral("client-e"), key);
        oauth.setTokenRequestTimeout(1000);
        QSignalSpy ready(&oauth, &GraphOAuth::ready);
        QSignalSpy failed(&oauth, &GraphOAuth::failed);
        oauth.authenticate();
        QVERIFY(ready.wait(20000));
        QTRY_VERIFY_WITH_TIMEOUT(!keyStoreRead(key).isEmpty(), 5000);
        const QString token = oauth.accessToken();
        // Both faults are armed after the sign-in, so that it succeeds and leaves a refresh token
        // to fail with.
        if (refused) {
            control(QStringLiteral("/control/revoke?token=") + keyStoreRead(key));
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("token request refused: HTTP 400 invalid_grant")));
        } else {
            control(QStringLiteral("/control/hang-token?n=1"));
            QTest::ignoreMessage(QtWarningMsg, "the token endpoint did not answer in time");
        }
        QObject receiver;
        std::optional<bool> first;
        oauth.refreshNow(&receiver, [&first](bool ok) { first = ok; });
        QTRY_VERIFY_WITH_TIMEOUT(first.has_value(), 10000);
        QCOMPARE(*first, false);
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.first().first().toString(), QStringLiteral("OAuth2 request failed"));
        // A failed refresh leaves the current access token in place.
        QCOMPARE(oauth.accessToken(), token);

        // Each ignoreMessage() covers one message. The second refresh sends the revoked token
        // again and is refused again, so the warning is announced a second time.
        if (refused) {
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("token request refused: HTTP 400 invalid_grant")));
        }
        std::optional<bool> second;
        oauth.refreshNow(&receiver, [&second](bool ok) { second = ok; });
        QTRY_VERIFY_WITH_TIMEOUT(second.has_value(), 10000);
        // The hang covers one request only, so the second refresh succeeds in that row, while a
        // revoked token stays refused.
        QCOMPARE(*second, !refused);
        QCOMPARE(ready.count(), 1);
    }

    // Without a refresh token there is nothing to refresh with: false, on a
    // later event-loop turn, and no token request.
    void refreshNowWithoutRefreshToken_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::newRow("fixed token") << QStringLiteral("fixed");
        QTest::newRow("before the sign-in") << QStringLiteral("before");
        QTest::newRow("after forgetTokens") << QStringLiteral("forgotten");
    }
    void refreshNowWithoutRefreshToken()
    {
        QFETCH(QString, situation);
        if (situation == QLatin1String("fixed")) {
            qputenv("GRAPH_ACCESS_TOKEN", "fixed-token-value");
        }
        GraphOAuth oauth(QString(), QStringLiteral("client-w"), testKey());
        QSignalSpy ready(&oauth, &GraphOAuth::ready);
        // The "before" row skips the sign-in. The other two complete one, the fixed token without
        // any request, and still end up without a refresh token.
        if (situation != QLatin1String("before")) {
            oauth.authenticate();
            QVERIFY(ready.wait(20000));
        }
        if (situation == QLatin1String("forgotten")) {
            oauth.forgetTokens();
        }
        // Taken after the sign-in, because the "forgotten" row has by then made a token request of
        // its own.
        const qsizetype before = journal().size();
        QVERIFY(!oauth.canRefresh());
        QObject receiver;
        std::optional<bool> refreshed;
        oauth.refreshNow(&receiver, [&refreshed](bool ok) { refreshed = ok; });
        QVERIFY(!refreshed.has_value());
        QTRY_VERIFY_WITH_TIMEOUT(refreshed.has_value(), 5000);
        QCOMPARE(*refreshed, false);
        QCOMPARE(entries(journal(), QStringLiteral("token"), before).size(), 0);
    }

    void refreshDelay_data()
    {
        // The rows fix the rule: refresh five minutes before expiry, but not sooner than one
        // minute from now and not later than a signed 32-bit millisecond count can hold. For
        // 360001 ms the delay is 360001 - 300000 = 60001; for 240000 ms the difference is
        // negative, so it is raised to 60000.
        QTest::addColumn<qint64>("msecsToExpiry");
        QTest::addColumn<qint64>("delay");
        QTest::newRow("expires in 10 min: after 5") << qint64(600000) << qint64(300000);
        QTest::newRow("expires in 4 min: after 1") << qint64(240000) << qint64(60000);
        QTest::newRow("exactly 6 min: after 1") << qint64(360000) << qint64(60000);
        QTest::newRow("just over 6 min") << qint64(360001) << qint64(60001);
        QTest::newRow("already expired") << qint64(0) << qint64(60000);
        // A negative value means that no expiry is known and gives a fixed half hour, unlike 0,
        // which counts as expired and gives the one-minute minimum.
        QTest::newRow("no expiry time: 30 min") << qint64(-1) << qint64(1800000);
        QTest::newRow("far future is clamped") << qint64(1) << qint64(60000);
        QTest::newRow("beyond 32 bits") << qint64(10000000000000) << qint64(2147483647);
    }
    void refreshDelay()
    {
        QFETCH(qint64, msecsToExpiry);
        QFETCH(qint64, delay);
        QCOMPARE(GraphOAuth::refreshDelay(msecsToExpiry), delay);
    }

    void endpointsFollowTenant()
    {
        // Braces are needed here: with parentheses and nothing but QString() arguments the line
        // would declare a function. No sign-in is started, so the checks cover what the
        // constructor alone sets up, including the defaults for an empty tenant and an empty key.
        GraphOAuth oauth{QString(), QString(), QString()};
        QCOMPARE(oauth.tenant(), QStringLiteral("common"));
        QCOMPARE(oauth.refreshTokenKey(), QStringLiteral("refresh_token"));
        QCOMPARE(oauth.authorizationUrl().path(), QStringLiteral("/common/oauth2/v2.0/authorize"));
        // A given tenant takes the place of "common" as the first segment of the path.
        GraphOAuth tenant{QStringLiteral("contoso.example"), QString(), QString()};
        QCOMPARE(tenant.tokenUrl().path(), QStringLiteral("/contoso.example/oauth2/v2.0/token"));
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the moc output has to be included at the
// end, after the class definition it refers to.
QTEST_MAIN(TestGraphOAuth)
#include "tst_graphoauth.moc"
