#include "graphendpoints.h"

#include <QRegularExpression>
#include <QTest>

namespace {

const QString DefaultRoot = QStringLiteral("https://graph.microsoft.com/v1.0");

} // namespace

class TestGraphEndpoints : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup()
    {
        qunsetenv("SKYLOOM_GRAPH_ROOT");
        qunsetenv("SKYLOOM_LOGIN_HOST");
        qunsetenv("SKYLOOM_GRAPH_RESOURCE");
    }

    // A configured root is taken without its trailing slashes, or ignored
    // (with a warning) when it could hand the token to an insecure or
    // unexpected place.
    void configuredRoot_data()
    {
        QTest::addColumn<QString>("configured");
        QTest::addColumn<QString>("expected"); // empty: the default, with a warning
        QTest::newRow("nothing set") << QString() << DefaultRoot;
        QTest::newRow("national cloud") << QStringLiteral("https://graph.microsoft.us/v1.0") << QStringLiteral("https://graph.microsoft.us/v1.0");
        QTest::newRow("trailing slash dropped") << QStringLiteral("https://graph.microsoft.us/v1.0/") << QStringLiteral("https://graph.microsoft.us/v1.0");
        QTest::newRow("several trailing slashes dropped") << QStringLiteral("https://graph.example.com/v1.0///")
                                                         << QStringLiteral("https://graph.example.com/v1.0");
        QTest::newRow("host only with slash") << QStringLiteral("https://graph.example.com/") << QStringLiteral("https://graph.example.com");
        QTest::newRow("https with a port") << QStringLiteral("https://graph.example.com:8443/v1.0") << QStringLiteral("https://graph.example.com:8443/v1.0");
        QTest::newRow("http on 127.0.0.1 with a port") << QStringLiteral("http://127.0.0.1:8080/v1.0") << QStringLiteral("http://127.0.0.1:8080/v1.0");
        QTest::newRow("http on another 127/8 address") << QStringLiteral("http://127.4.5.6/v1.0/") << QStringLiteral("http://127.4.5.6/v1.0");
        QTest::newRow("http on localhost") << QStringLiteral("http://localhost:9000/v1.0") << QStringLiteral("http://localhost:9000/v1.0");
        QTest::newRow("http on ::1") << QStringLiteral("http://[::1]:9000/v1.0") << QStringLiteral("http://[::1]:9000/v1.0");
        QTest::newRow("must fail: http on a public host") << QStringLiteral("http://graph.microsoft.com/v1.0") << QString();
        QTest::newRow("must fail: http on a private address") << QStringLiteral("http://192.168.1.10:8080/v1.0") << QString();
        QTest::newRow("must fail: http on 128.0.0.1") << QStringLiteral("http://128.0.0.1/v1.0") << QString();
        QTest::newRow("must fail: loopback-looking host name") << QStringLiteral("http://127.0.0.1.example.com/v1.0") << QString();
        QTest::newRow("must fail: localhost subdomain") << QStringLiteral("http://localhost.example.com/v1.0") << QString();
        QTest::newRow("must fail: ftp") << QStringLiteral("ftp://graph.example.com/v1.0") << QString();
        QTest::newRow("must fail: no scheme") << QStringLiteral("graph.example.com/v1.0") << QString();
        QTest::newRow("must fail: no host") << QStringLiteral("https:///v1.0") << QString();
        QTest::newRow("must fail: with a query") << QStringLiteral("https://graph.example.com/v1.0?x=1") << QString();
        QTest::newRow("must fail: with user info") << QStringLiteral("https://user:secret@graph.example.com/v1.0") << QString();
        QTest::newRow("must fail: not a URL") << QStringLiteral("https://exa mple.com/v1.0") << QString();
    }
    void configuredRoot()
    {
        QFETCH(QString, configured);
        QFETCH(QString, expected);
        if (!configured.isEmpty()) {
            qputenv("SKYLOOM_GRAPH_ROOT", configured.toUtf8());
        }
        if (expected.isEmpty()) {
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^ignoring SKYLOOM_GRAPH_ROOT = .* - it must be")));
            expected = DefaultRoot;
        }
        QCOMPARE(GraphEndpoints::serviceRoot(), expected);
    }

    // The sign-in host and the resource follow the same rules, each from its own variable.
    void otherEndpoints()
    {
        qputenv("SKYLOOM_LOGIN_HOST", "http://127.0.0.1:4000/");
        qputenv("SKYLOOM_GRAPH_RESOURCE", "http://resource.example.com");
        QCOMPARE(GraphEndpoints::loginHost(), QStringLiteral("http://127.0.0.1:4000"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^ignoring SKYLOOM_GRAPH_RESOURCE")));
        QCOMPARE(GraphEndpoints::graphResource(), QStringLiteral("https://graph.microsoft.com"));
        QCOMPARE(GraphEndpoints::serviceRoot(), DefaultRoot);
    }

    void isSecureOrLoopback_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("expected");
        QTest::newRow("https") << QStringLiteral("https://graph.microsoft.com/v1.0/me") << true;
        QTest::newRow("https on a private address") << QStringLiteral("https://10.0.0.1/") << true;
        QTest::newRow("http on 127.0.0.1") << QStringLiteral("http://127.0.0.1:1234/x") << true;
        QTest::newRow("http on localhost") << QStringLiteral("http://localhost/x") << true;
        QTest::newRow("http on ::1") << QStringLiteral("http://[::1]/x") << true;
        QTest::newRow("http on a public host") << QStringLiteral("http://graph.microsoft.com/v1.0") << false;
        QTest::newRow("http on a private address") << QStringLiteral("http://10.0.0.1/") << false;
        QTest::newRow("http on 0.0.0.0") << QStringLiteral("http://0.0.0.0/") << false;
        QTest::newRow("ws") << QStringLiteral("ws://127.0.0.1/") << false;
        QTest::newRow("file") << QStringLiteral("file:///etc/passwd") << false;
    }
    void isSecureOrLoopback()
    {
        QFETCH(QString, url);
        QFETCH(bool, expected);
        QCOMPARE(GraphEndpoints::isSecureOrLoopback(QUrl(url)), expected);
    }

    void sameOrigin_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("root");
        QTest::addColumn<bool>("expected");
        const QString root = QStringLiteral("https://graph.microsoft.com/v1.0");
        QTest::newRow("below the root") << QStringLiteral("https://graph.microsoft.com/v1.0/me/messages?$top=5") << root << true;
        QTest::newRow("host in other case") << QStringLiteral("https://Graph.Microsoft.COM/v1.0/me") << root << true;
        QTest::newRow("default port written out") << QStringLiteral("https://graph.microsoft.com:443/v1.0/me") << root << true;
        QTest::newRow("another port") << QStringLiteral("https://graph.microsoft.com:8443/v1.0/me") << root << false;
        QTest::newRow("port 80 on https") << QStringLiteral("https://graph.microsoft.com:80/v1.0/me") << root << false;
        QTest::newRow("plain http") << QStringLiteral("http://graph.microsoft.com/v1.0/me") << root << false;
        QTest::newRow("another host") << QStringLiteral("https://graph.example.com/v1.0/me") << root << false;
        QTest::newRow("suffix host") << QStringLiteral("https://graph.microsoft.com.example.com/v1.0/me") << root << false;
        QTest::newRow("user info trick") << QStringLiteral("https://graph.microsoft.com@example.com/v1.0/me") << root << false;
        const QString loop = QStringLiteral("http://127.0.0.1:5000/v1.0");
        QTest::newRow("loopback, same port") << QStringLiteral("http://127.0.0.1:5000/v1.0/me") << loop << true;
        QTest::newRow("loopback, another port") << QStringLiteral("http://127.0.0.1:5001/v1.0/me") << loop << false;
        QTest::newRow("loopback, default port") << QStringLiteral("http://127.0.0.1/v1.0/me") << loop << false;
        QTest::newRow("loopback, another address") << QStringLiteral("http://127.0.0.2:5000/v1.0/me") << loop << false;
        QTest::newRow("loopback, https") << QStringLiteral("https://127.0.0.1:5000/v1.0/me") << loop << false;
    }
    void sameOrigin()
    {
        QFETCH(QString, url);
        QFETCH(QString, root);
        QFETCH(bool, expected);
        QCOMPARE(GraphEndpoints::sameOrigin(QUrl(url), QUrl(root)), expected);
    }

    // An id goes into a path as exactly one segment: only the unreserved
    // characters stay as they are, and the URL a request is built from keeps
    // the encoding as it was written.
    void pathSegment_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("expected");
        QTest::newRow("url-safe base64 is left alone") << QStringLiteral("AAMkAGI2-_.~xyz") << QStringLiteral("AAMkAGI2-_.~xyz");
        QTest::newRow("slash, plus and padding") << QStringLiteral("AAMk/AGI+2==") << QStringLiteral("AAMk%2FAGI%2B2%3D%3D");
        QTest::newRow("percent is encoded itself") << QStringLiteral("a%2Fb") << QStringLiteral("a%252Fb");
        QTest::newRow("query and fragment delimiters") << QStringLiteral("a?b#c&d") << QStringLiteral("a%3Fb%23c%26d");
        QTest::newRow("dot segments stay one segment") << QStringLiteral("../x") << QStringLiteral("..%2Fx");
        QTest::newRow("space and sub-delimiters") << QStringLiteral("a b;c,d$e") << QStringLiteral("a%20b%3Bc%2Cd%24e");
        QTest::newRow("non-ASCII as UTF-8") << QStringLiteral("Ordner\u00e4") << QStringLiteral("Ordner%C3%A4");
        QTest::newRow("empty") << QString() << QString();
    }
    void pathSegment()
    {
        QFETCH(QString, id);
        QFETCH(QString, expected);
        const QString segment = GraphEndpoints::pathSegment(id);
        QCOMPARE(segment, expected);
        QCOMPARE(QString::fromUtf8(QByteArray::fromPercentEncoding(segment.toLatin1())), id);
        // The request URL is root + path parsed in tolerant mode.
        const QString path = QStringLiteral("/me/messages/%1/send").arg(segment);
        const QUrl url(DefaultRoot + path, QUrl::TolerantMode);
        QVERIFY(url.isValid());
        QCOMPARE(QString::fromLatin1(url.toEncoded()), DefaultRoot + path);
        QVERIFY(!url.hasQuery());
        QVERIFY(!url.hasFragment());
    }
};

QTEST_GUILESS_MAIN(TestGraphEndpoints)
#include "tst_graphendpoints.moc"
