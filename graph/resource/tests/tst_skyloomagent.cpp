/*
 * Runs the agent end to end, with the simulated Graph server inside this process and strovactl
 * started as a child process for each command. The environment prepared in initTestCase() points
 * the children at the temporary folder, the simulator and the test authorisation server. The tests
 * depend on their order: the first creates and starts the agent, the second restarts it from the
 * token left by the first, and the third syncs the agent that is then running. Results are judged
 * from command output, D-Bus status messages and the request journals of both servers.
 */
#include "oauthtestpeer.h"

#include <graphsim/simserver.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using GraphSim::JournalEntry;

// The agent program as users run it: started by strovactl on the session bus,
// signing in through the browser against a local authorisation server, then
// mirroring a simulated mailbox into a store in a temporary folder.
class TestSkyloomAgent : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    GraphSim::SimServer m_server;
    OAuthTestPeer m_peer;
    // Empty until the first test has created the agent. The later tests stop at once when it is
    // empty, and the cleanup then has nothing to remove.
    QString m_agent;
    // Status messages in order of arrival, gathered across tests until cleared.
    QStringList m_statuses;

    struct Run {
        // Stays -1 if the program cannot start, times out or crashes, so a comparison with 0 fails
        // in each of these cases.
        int exitCode = -1;
        QString out;
        QString err;
    };

    // Runs strovactl while this process keeps serving the simulator.
    Run ctl(const QStringList &arguments, const QByteArray &browser = {}, int timeoutMs = 90000)
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("BROWSER"), QString::fromUtf8(browser.isEmpty() ? m_peer.browserCommand() : browser));
        process.setProcessEnvironment(env);
        process.start(QCoreApplication::applicationDirPath() + QLatin1String("/strovactl"), arguments);
        Run run;
        if (!process.waitForStarted(5000)) {
            run.err = process.errorString();
            return run;
        }
        // Waits by running the event loop, which the simulator needs to answer requests. A
        // blocking waitForFinished() here would leave the agent without replies. The default of 90
        // seconds exceeds the 60 passed as --timeout, which gives strovactl time to report its own
        // timeout first.
        if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, timeoutMs)) {
            process.kill();
            // Lets the killed process end before the QProcess object is destroyed.
            process.waitForFinished(3000);
            run.err = QStringLiteral("strovactl did not finish");
            return run;
        }
        // After a crash exitCode() has no meaning, so the result is set to -1.
        run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.out = QString::fromUtf8(process.readAllStandardOutput());
        run.err = QString::fromUtf8(process.readAllStandardError());
        return run;
    }

    // Picks the token requests whose body names the given grant type, which tells a browser
    // sign-in ("authorization_code") from a renewal ("refresh_token").
    QList<QJsonObject> grants(const QString &grantType)
    {
        QList<QJsonObject> out;
        for (const QJsonObject &e : OAuthTestPeer::entries(m_peer.journal(), QStringLiteral("token"))) {
            if (e.value(QLatin1String("body")).toObject().value(QLatin1String("grant_type")).toString() == grantType) {
                out.append(e);
            }
        }
        return out;
    }

    // Counts over the whole run, since the peer's journal is not cleared between tests.
    int authorizeRequests()
    {
        return OAuthTestPeer::entries(m_peer.journal(), QStringLiteral("authorize")).size();
    }

    // The bus name contains the agent's identifier, so this can run only after creation. It must
    // come before the start, or the first status message could be missed.
    void watchStatus()
    {
        QVERIFY(QDBusConnection::sessionBus().connect(QStringLiteral("org.freedesktop.Strova.Resource.") + m_agent,
                                                      QStringLiteral("/control"), QStringLiteral("org.freedesktop.Strova.Agent"),
                                                      QStringLiteral("statusChanged"), this, SLOT(onStatus(int, QString))));
    }

private Q_SLOTS:
    // Takes parameters, so Qt Test does not run it as a test although it is among the private
    // slots.
    void onStatus(int, const QString &message)
    {
        m_statuses.append(message);
    }

    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(QDBusConnection::sessionBus().isConnected());
        QVERIFY2(QFile::exists(QCoreApplication::applicationDirPath() + QLatin1String("/skyloom")), "the agent program is built beside the test");
        // These variables must be set before the first ctl() call, because child processes get a
        // copy of this process's environment.
        qputenv("XDG_CONFIG_HOME", m_dir.filePath(QStringLiteral("config")).toUtf8());
        qputenv("XDG_DATA_HOME", m_dir.filePath(QStringLiteral("data")).toUtf8());
        qputenv("STROVA_STORE", m_dir.filePath(QStringLiteral("store.sqlite")).toUtf8());
        qputenv("STROVA_AGENT_PATH", QCoreApplication::applicationDirPath().toUtf8());
        QDir().mkpath(m_dir.filePath(QStringLiteral("config")));
        // A token left in the calling shell would be inherited too, while these tests expect the
        // token to come from the sign-in.
        qunsetenv("GRAPH_ACCESS_TOKEN");

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The same string is registered with the simulator below, so a token issued by one server
        // is accepted by the other.
        env.insert(QStringLiteral("OAUTH_ACCESS_TOKEN"), QStringLiteral("issued-by-the-test-server"));
        QVERIFY2(m_peer.start(env), "the test authorisation server did not start");
        qputenv("SKYLOOM_LOGIN_HOST", m_peer.loginHost().toUtf8());

        // Port 0 lets the system choose a free port, so serviceRoot() is read only after listening
        // has begun.
        QVERIFY(m_server.listen(0));
        m_server.addAccessToken(QStringLiteral("issued-by-the-test-server"));
        m_server.mailbox()->reset();
        qputenv("SKYLOOM_GRAPH_ROOT", m_server.serviceRoot().toString().toUtf8());
    }
    void cleanupTestCase()
    {
        if (!m_agent.isEmpty()) {
            ctl({QStringLiteral("agent"), QStringLiteral("remove"), m_agent});
            // The key store outlives the store in the temporary folder; the
            // next run's instance may get the same identifier.
            keyStoreDelete(m_agent);
        }
        m_peer.stop();
    }

    void firstStartSignsInThroughTheBrowser()
    {
        // Creating and starting are separate steps, which leaves room to delete an old token and
        // subscribe to the status signal in between.
        const Run create = ctl({QStringLiteral("agent"), QStringLiteral("create"), QStringLiteral("skyloom"), QStringLiteral("--name"),
                                QStringLiteral("Work"), QStringLiteral("--set"), QStringLiteral("ImmutableIdsMigrated=true"),
                                QStringLiteral("--set"), QStringLiteral("ClientId=test-client")});
        QCOMPARE(create.exitCode, 0);
        m_agent = create.out.trimmed();
        QVERIFY(!m_agent.isEmpty());
        // A token an earlier run left under this identifier would spare the browser.
        keyStoreDelete(m_agent);
        watchStatus();

        const Run start = ctl({QStringLiteral("agent"), QStringLiteral("start"), m_agent, QStringLiteral("--wait"),
                               QStringLiteral("--timeout"), QStringLiteral("60")});
        QVERIFY2(start.exitCode == 0, qPrintable(start.err));
        // Signals are delivered through this process's event loop and may arrive after strovactl
        // has exited, hence the wait.
        QTRY_VERIFY_WITH_TIMEOUT(m_statuses.contains(QStringLiteral("Ready")), 5000);
        QCOMPARE(m_statuses.first(), QStringLiteral("Authenticating with Microsoft 365"));
        // Takes two entries from the sign-in message on, so "Ready" must follow it directly. Any
        // message in between would fail the comparison.
        QCOMPARE(m_statuses.mid(m_statuses.indexOf(QStringLiteral("Authenticating with Microsoft 365")), 2),
                 (QStringList{QStringLiteral("Authenticating with Microsoft 365"), QStringLiteral("Ready")}));
        QCOMPARE(authorizeRequests(), 1);
        QCOMPARE(grants(QStringLiteral("authorization_code")).size(), 1);

        const Run list = ctl({QStringLiteral("list"), QStringLiteral("--resource"), m_agent});
        QCOMPARE(list.exitCode, 0);
        QVERIFY2(list.out.contains(QLatin1String("Inbox  rid=")) && list.out.contains(QLatin1String("special=inbox")), qPrintable(list.out));
        QVERIFY(list.out.contains(QLatin1String("Calendar  rid=")));

        // Every Graph request carried the issued token.
        const QList<JournalEntry> journal = m_server.journal();
        // With an empty journal the loop below would pass without checking anything.
        QVERIFY(!journal.isEmpty());
        for (const JournalEntry &e : journal) {
            QVERIFY2(e.hadAuthorization && e.status == 200, qPrintable(e.target));
        }
        // The token may reach the key store only after "Ready" is reported. Waiting for it here
        // also secures what the restart test relies on.
        QTRY_VERIFY_WITH_TIMEOUT(!keyStoreRead(m_agent).isEmpty(), 5000);
    }

    void restartSignsInFromTheStoredToken()
    {
        QVERIFY(!m_agent.isEmpty());
        QCOMPARE(ctl({QStringLiteral("agent"), QStringLiteral("stop"), m_agent}).exitCode, 0);
        // Removes the "Ready" of the first start, which would otherwise satisfy the wait below at
        // once.
        m_statuses.clear();
        // A browser that cannot open: the restart must not need one.
        const Run start = ctl({QStringLiteral("agent"), QStringLiteral("start"), m_agent, QStringLiteral("--wait"),
                               QStringLiteral("--timeout"), QStringLiteral("60")},
                              QByteArray("false"));
        QVERIFY2(start.exitCode == 0, qPrintable(start.err));
        QTRY_VERIFY_WITH_TIMEOUT(m_statuses.contains(QStringLiteral("Ready")), 5000);
        // Still 1, the visit from the first start: the restart added none and made one refresh
        // request instead.
        QCOMPARE(authorizeRequests(), 1);
        QCOMPARE(grants(QStringLiteral("refresh_token")).size(), 1);
        const Run status = ctl({QStringLiteral("agent"), QStringLiteral("status"), m_agent});
        QVERIFY2(status.out.contains(QLatin1String("\"Ready\"")), qPrintable(status.out));
    }

    void folderAddedOnTheServerArrivesThroughTheDeltaLink()
    {
        QVERIFY(!m_agent.isEmpty());
        m_server.mailbox()->create(GraphSim::Kind::MailFolder, m_server.mailbox()->rootFolderKey(),
                                   QJsonObject{{QStringLiteral("displayName"), QStringLiteral("Added later")}});
        // Cleared after the folder is created and before the sync, so that requests from the
        // earlier starts cannot count as following the link.
        m_server.clearJournal();
        const Run sync = ctl({QStringLiteral("sync"), m_agent, QStringLiteral("--tree"), QStringLiteral("--wait"),
                              QStringLiteral("--timeout"), QStringLiteral("60")});
        QVERIFY2(sync.exitCode == 0, qPrintable(sync.err));
        bool followedLink = false;
        for (const JournalEntry &e : m_server.journal()) {
            // One matching request is enough. The path alone would not do, as a listing from
            // scratch can use it as well; the token in the query shows that the stored link was
            // used.
            followedLink |= e.path.endsWith(QLatin1String("/me/mailFolders/delta")) && e.query.contains(QLatin1String("deltatoken"));
        }
        QVERIFY(followedLink);
        const Run list = ctl({QStringLiteral("list"), QStringLiteral("--resource"), m_agent});
        // Following the link is only half of the check; the new folder must also have arrived in
        // the local store.
        QVERIFY2(list.out.contains(QLatin1String("Added later  rid=")), qPrintable(list.out));
    }
};

// An application object without a display is enough for the event loop, D-Bus and
// applicationDirPath().
QTEST_GUILESS_MAIN(TestSkyloomAgent)
#include "tst_skyloomagent.moc"
