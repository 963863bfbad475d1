#include "graphoauth.h"

#include "oauthtestpeer.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTest>
#include <QUrlQuery>
#include <QUuid>

namespace {

QString uniqueKey()
{
    return QStringLiteral("skyloom_test_") + QUuid::createUuid().toString(QUuid::Id128);
}

} // namespace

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
        QVERIFY(m_peer.control(pathAndQuery));
    }
    static QList<QJsonObject> entries(const QJsonArray &all, const QString &endpoint, qsizetype from = 0)
    {
        return OAuthTestPeer::entries(all, endpoint, from);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(!m_peer.node().isEmpty(), "node is needed for the test authorisation server");
        QVERIFY2(m_peer.start(), "the test authorisation server did not start");
        qputenv("SKYLOOM_LOGIN_HOST", m_peer.loginHost().toUtf8());
        qputenv("BROWSER", m_peer.browserCommand());
        qunsetenv("GRAPH_ACCESS_TOKEN");
    }
    void cleanupTestCase()
    {
        m_peer.stop();
    }

    void browserSignInWithPkce()
    {
        const qsizetype before = journal().size();
        const QString key = uniqueKey();
        GraphOAuth oauth(QStringLiteral("organizations"), QStringLiteral("client-123"), key);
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
        QVERIFY(query.value(QLatin1String("state")).toString().size() >= 32);
        QVERIFY(query.value(QLatin1String("scope")).toString().contains(QLatin1String("offline_access")));
        QVERIFY(query.value(QLatin1String("scope")).toString().contains(QLatin1String("/Mail.ReadWrite")));
        const QUrl redirect(query.value(QLatin1String("redirect_uri")).toString());
        QCOMPARE(redirect.host(), QStringLiteral("localhost"));
        QCOMPARE(redirect.path(), QStringLiteral("/callback"));

        const QJsonObject body = token.first().value(QLatin1String("body")).toObject();
        QCOMPARE(body.value(QLatin1String("grant_type")).toString(), QStringLiteral("authorization_code"));
        const QByteArray verifier = body.value(QLatin1String("code_verifier")).toString().toLatin1();
        QVERIFY(verifier.size() >= 43);
        const QByteArray challenge = QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)
                                         .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
        QCOMPARE(query.value(QLatin1String("code_challenge")).toString().toLatin1(), challenge);

        // The refresh token went to the key store under the instance's key.
        QTRY_VERIFY_WITH_TIMEOUT(!keyStoreRead(key).isEmpty(), 5000);
    }

    void storedTokenSignsInWithoutBrowser()
    {
        const QString key = uniqueKey();
        {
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
        QCOMPARE(body.value(QLatin1String("refresh_token")).toString(), stored);
        QVERIFY(!body.contains(QLatin1String("client_secret")));
        QCOMPARE(token.first().value(QLatin1String("tenant")).toString(), QStringLiteral("common"));
        // The new refresh token replaces the old one under the same key.
        QTRY_VERIFY_WITH_TIMEOUT(keyStoreRead(key) != stored && !keyStoreRead(key).isEmpty(), 5000);
        QCOMPARE(ready.count(), 1);
    }

    void refusedStoredTokenFallsBackToBrowser()
    {
        const QString key = uniqueKey();
        const QString revoked = QStringLiteral("revoked-") + QUuid::createUuid().toString(QUuid::Id128);
        keyStoreWrite(key, revoked);
        control(QStringLiteral("/control/revoke?token=") + revoked);
        const qsizetype before = journal().size();
        GraphOAuth oauth(QString(), QStringLiteral("client-x"), key);
        QSignalSpy ready(&oauth, &GraphOAuth::ready);
        QSignalSpy failed(&oauth, &GraphOAuth::failed);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("token request refused: HTTP 400 invalid_grant")));
        oauth.authenticate();
        QVERIFY(ready.wait(20000));
        QCOMPARE(failed.count(), 0);
        QCOMPARE(entries(journal(), QStringLiteral("authorize"), before).size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(keyStoreRead(key) != revoked, 5000);
    }

    void hangingCodeExchangeFails()
    {
        control(QStringLiteral("/control/hang-token?n=1"));
        GraphOAuth oauth(QString(), QStringLiteral("client-h"), uniqueKey());
        oauth.setTokenRequestTimeout(1500);
        QSignalSpy ready(&oauth, &GraphOAuth::ready);
        QSignalSpy failed(&oauth, &GraphOAuth::failed);
        QTest::ignoreMessage(QtWarningMsg, "the token endpoint did not answer in time");
        oauth.authenticate();
        QVERIFY(failed.wait(20000));
        QCOMPARE(failed.first().first().toString(), QStringLiteral("OAuth2 request failed"));
        QCOMPARE(ready.count(), 0);
    }

    void fixedTokenSkipsEverything()
    {
        const qsizetype before = journal().size();
        qputenv("GRAPH_ACCESS_TOKEN", "fixed-token-value");
        const QString key = uniqueKey();
        GraphOAuth oauth(QString(), QString(), key);
        QSignalSpy ready(&oauth, &GraphOAuth::ready);
        oauth.authenticate();
        QCOMPARE(ready.count(), 0); // next event-loop turn, not at once
        QVERIFY(ready.wait(2000));
        QCOMPARE(oauth.accessToken(), QStringLiteral("fixed-token-value"));
        qunsetenv("GRAPH_ACCESS_TOKEN");
        QTest::qWait(200);
        QCOMPARE(journal().size(), before);
        int error = 0;
        keyStoreRead(key, &error);
        QCOMPARE(error, int(QKeychain::EntryNotFound));
        QCOMPARE(oauth.callbackUrl(), QString());
    }

    void listenerFallsBackAndBindsLoopbackOnly()
    {
        QTcpServer blocker;
        QVERIFY(blocker.listen(QHostAddress::LocalHost, 0));
        GraphOAuth oauth(QString(), QStringLiteral("client-p"), uniqueKey());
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
        const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
        qputenv("BROWSER", QByteArray("\"") + node.toUtf8() + "\" \"" OAUTH_TEST_DIR "/fake-browser.mjs\"");
        QVERIFY2(loopbackOnly, "the sign-in listener is bound to more than 127.0.0.1");
    }

    void forgetTokensDeletesStoredToken()
    {
        const QString key = uniqueKey();
        GraphOAuth oauth(QString(), QStringLiteral("client-f"), key);
        QSignalSpy ready(&oauth, &GraphOAuth::ready);
        oauth.authenticate();
        QVERIFY(ready.wait(20000));
        QTRY_VERIFY_WITH_TIMEOUT(!keyStoreRead(key).isEmpty(), 5000);
        oauth.forgetTokens();
        QCOMPARE(oauth.accessToken(), QString());
        int error = 0;
        QTRY_VERIFY_WITH_TIMEOUT((keyStoreRead(key, &error), error == QKeychain::EntryNotFound), 5000);
    }

    void refreshDelay_data()
    {
        QTest::addColumn<qint64>("msecsToExpiry");
        QTest::addColumn<qint64>("delay");
        QTest::newRow("expires in 10 min: after 5") << qint64(600000) << qint64(300000);
        QTest::newRow("expires in 4 min: after 1") << qint64(240000) << qint64(60000);
        QTest::newRow("exactly 6 min: after 1") << qint64(360000) << qint64(60000);
        QTest::newRow("just over 6 min") << qint64(360001) << qint64(60001);
        QTest::newRow("already expired") << qint64(0) << qint64(60000);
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
        GraphOAuth oauth{QString(), QString(), QString()};
        QCOMPARE(oauth.tenant(), QStringLiteral("common"));
        QCOMPARE(oauth.refreshTokenKey(), QStringLiteral("refresh_token"));
        QCOMPARE(oauth.authorizationUrl().path(), QStringLiteral("/common/oauth2/v2.0/authorize"));
        GraphOAuth tenant{QStringLiteral("contoso.example"), QString(), QString()};
        QCOMPARE(tenant.tokenUrl().path(), QStringLiteral("/contoso.example/oauth2/v2.0/token"));
    }
};

QTEST_MAIN(TestGraphOAuth)
#include "tst_graphoauth.moc"
