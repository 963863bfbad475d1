/*
 * Drives one GraphResource agent at a time through its start-up, reconfiguration and folder tree
 * synchronisation, and checks what ends up in the store, in the settings file, on the bus and in
 * the requests that were sent. Most tests run against the simulator in m_server, whose faults and
 * journal they set and read; those that need malformed or endless answers call startOnFake(),
 * which points the agent at a FakeGraph instead. A test starts the agent, waits with
 * waitSettled(), changes the mailbox or adds a fault, runs the tree again and compares tree, link,
 * errors and statuses with what it noted before. The stored folder delta link is the state that
 * ties runs together: with a link a run is incremental, without one it is full. init() and
 * cleanup() put the simulator and the environment back around each test and each data row.
 */
#include "graphdeltaexpiry.h"
#include "graphfetchfoldersjob.h"
#include "graphoauth.h"
#include "graphrequest.h"
#include "graphresource.h"
#include "graphsettings.h"
#include "hostileserver.h"

#include <graphsim/simserver.h>

#include <collectionfetchjob.h>
#include <collectionfetchscope.h>
#include <collectionmodifyjob.h>
#include <configsection.h>
#include <entitydisplayattribute.h>
#include <specialcollectionattribute.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <tuple>

using GraphSim::FaultRule;
using GraphSim::JournalEntry;
using GraphSim::Kind;

namespace {

using Status = QPair<int, QString>;

// Turns the recorded signals into code and text pairs, so that a test can compare a whole sequence
// with one QCOMPARE, which also catches a status too many or in the wrong order.
QList<Status> statuses(const QSignalSpy &spy)
{
    QList<Status> out;
    for (const QList<QVariant> &args : spy) {
        out.append({args.at(0).toInt(), args.at(1).toString()});
    }
    return out;
}

// The status texts the agent is expected to report word for word. treeFailed is just the beginning
// of one: the error text follows it, so tests use it with startsWith().
const QString authenticating = QStringLiteral("Authenticating with Microsoft 365");
const QString ready = QStringLiteral("Ready");
const QString treeFailed = QStringLiteral("Synchronising the folder tree failed: ");

QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Builds one entry of a folder delta. An empty id leaves the key out altogether rather than
// sending an empty string, which is how refusedAnswerSavesNothing() makes an entry without an id.
QJsonObject mailFolder(const QString &id, const QString &name, const QString &parent)
{
    QJsonObject folder{{QStringLiteral("displayName"), name}, {QStringLiteral("parentFolderId"), parent}};
    if (!id.isEmpty()) {
        folder.insert(QStringLiteral("id"), id);
    }
    return folder;
}

// A Graph service on a raw loopback server, for answers the simulator does not
// give: a mailbox root, Inbox with one subfolder, one calendar, one task list;
// the folder delta answers what the test sets.
struct FakeGraph {
    // Must be listening before root() is put in the environment, as the base URL names the address
    // the agent is to call.
    HostileServer server;
    // The folder delta's answer; the default is the whole tree with a delta link.
    std::function<HostileAnswer(const HostileRequest &)> delta;

    QString root() const
    {
        return server.baseUrl(QStringLiteral("/v1.0"));
    }

    // Keeps the link under the service's own root. A link to another host would be refused before
    // any request is sent, as refusedDeltaLinkIsDropped() shows.
    QString deltaLink(const QString &token) const
    {
        return root() + QStringLiteral("/me/mailFolders/delta?$deltatoken=") + token;
    }

    // The smallest useful tree: Inbox below the root and Projects below Inbox. The token goes into
    // the delta link, so a later request tells which answer it continues: tree("1") leads to a
    // request with deltatoken=1.
    QByteArray tree(const QString &token) const
    {
        return json({{QStringLiteral("value"),
                      QJsonArray{mailFolder(QStringLiteral("inbox-id"), QStringLiteral("Inbox"), QStringLiteral("root-id")),
                                 mailFolder(QStringLiteral("projects-id"), QStringLiteral("Projects"), QStringLiteral("inbox-id"))}},
                     {QStringLiteral("@odata.deltaLink"), deltaLink(token)}});
    }

    // Counts full and incremental requests alike, since the path is compared without its query.
    // Tests take the number before a run and expect exactly one more after it.
    int deltaRequests() const
    {
        int n = 0;
        for (const HostileRequest &r : server.requests()) {
            // The comparison gives a bool, which adds 1 for a match and 0 otherwise.
            n += r.path().endsWith(QLatin1String("/me/mailFolders/delta"));
        }
        return n;
    }

    // The handler captures this, so the object has to stay where it is while the server runs; the
    // test class holds it through a unique_ptr for that. The handler is set before listening so
    // that the first request already finds it.
    bool listen()
    {
        server.setHandler([this](const HostileRequest &r) { return answer(r); });
        return server.listen();
    }

    // Picks the answer by the end of the path, so the version prefix of the root doesn't matter.
    // Each call reads delta afresh, which lets a test swap the folder answer between two runs
    // without restarting the server or the agent.
    HostileAnswer answer(const HostileRequest &r)
    {
        const QString path = r.path();
        if (path.endsWith(QLatin1String("batch"))) {
            // Inbox is the only special folder this mailbox has.
            QJsonArray responses;
            // A body that is not a JSON object with a requests array gives an empty array here,
            // and so an empty list of responses rather than a crash.
            const QJsonArray requests = QJsonDocument::fromJson(r.body).object().value(QLatin1String("requests")).toArray();
            for (const QJsonValue &request : requests) {
                const QJsonObject in = request.toObject();
                // A request whose URL contains "/inbox" gets status 200 and the id that tree()
                // uses for Inbox; the others get 404. The two ids have to agree, or the special
                // folder would not match a folder of the tree.
                const bool inbox = in.value(QLatin1String("url")).toString().contains(QLatin1String("/inbox"));
                // Each response repeats the id of its request, because the answers of a batch are
                // matched to the requests by id and not by position.
                responses.append(QJsonObject{
                    {QStringLiteral("id"), in.value(QLatin1String("id"))},
                    {QStringLiteral("status"), inbox ? 200 : 404},
                    {QStringLiteral("body"), inbox ? QJsonObject{{QStringLiteral("id"), QStringLiteral("inbox-id")}}
                                                   : QJsonObject{{QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), QStringLiteral("ErrorItemNotFound")}, {QStringLiteral("message"), QStringLiteral("Not found.")}}}}}});
            }
            return HostileAnswer::json(json({{QStringLiteral("responses"), responses}}));
        }
        // This id is the parent that tree() gives to Inbox, so Inbox hangs directly below the top
        // of the mailbox.
        if (path.endsWith(QLatin1String("/me/mailFolders/msgfolderroot"))) {
            return HostileAnswer::json(json({{QStringLiteral("id"), QStringLiteral("root-id")}}));
        }
        if (path.endsWith(QLatin1String("/me/calendars"))) {
            return HostileAnswer::json(json({{QStringLiteral("value"), QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("calendar-id")}, {QStringLiteral("name"), QStringLiteral("Calendar")}, {QStringLiteral("canEdit"), true}}}}}));
        }
        if (path.endsWith(QLatin1String("/me/todo/lists"))) {
            return HostileAnswer::json(json({{QStringLiteral("value"), QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("list-id")}, {QStringLiteral("displayName"), QStringLiteral("Tasks")}}}}}));
        }
        if (path.endsWith(QLatin1String("/me/mailFolders/delta"))) {
            // Without a function set by the test the answer is the same complete tree with token
            // 1, so the first run of startOnFake() leaves a link that ends in deltatoken=1.
            return delta ? delta(r) : HostileAnswer::json(tree(QStringLiteral("1")));
        }
        // Whatever the fake does not know gets a 404 with the path as its message, so an
        // unexpected request can be recognised in the agent's error text.
        return HostileAnswer::http(404, json({{QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), QStringLiteral("ResourceNotFound")}, {QStringLiteral("message"), path}}}}));
    }
};

} // namespace

// Each test runs one agent instance in this process, on the session bus,
// against a simulator on 127.0.0.1 and a store in a temporary folder.
class TestGraphResource : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    // One simulator serves the whole test class: initTestCase() makes it listen, and init()
    // empties its faults, mailbox and journal before each test.
    GraphSim::SimServer m_server;
    // The agent under test, null between tests. The two spies below listen to it, so they are made
    // after it and dropped before it.
    std::unique_ptr<GraphResource> m_resource;
    std::unique_ptr<QSignalSpy> m_status;
    std::unique_ptr<QSignalSpy> m_errors;
    // Set by startOnFake() and null in the tests that use the simulator. cleanup() ends the agent
    // before it drops this server.
    std::unique_ptr<FakeGraph> m_fake;
    // Raised by startAgent() and left alone by restartAgent(). A fresh number gives a test its own
    // settings file, bus name and set of collections, so what an earlier test stored can't leak
    // into it.
    int m_instance = 0;

    // The same string names the settings file, the bus service, the owner of the collections in
    // the store and, until a rename, the top collection. The first agent is "skyloom_test_1", as
    // the number is raised before its first use.
    QString instanceId() const
    {
        return QStringLiteral("skyloom_test_%1").arg(m_instance);
    }

    // Writes settings into the instance's file before the agent starts.
    void writeSettings(const QMap<QString, QString> &entries)
    {
        // With the XDG_CONFIG_HOME that initTestCase() sets this lands in the temporary folder,
        // for instance config/skyloom_test_1rc. storedFolderDeltaLink() opens the file by the same
        // name, instance id plus "rc".
        const QString path = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/')
            + instanceId() + QLatin1String("rc");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[General]\n");
        for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
            file.write(it.key().toUtf8() + '=' + it.value().toUtf8() + '\n');
        }
    }

    // The default settings mark the identifier migration as done, so the agent goes straight from
    // signing in to "Ready". Passing an empty map leaves the mark out and sends it into the
    // migration, as notMigratedGatesRetrieval() does.
    void startAgent(const QMap<QString, QString> &entries = {{QStringLiteral("ImmutableIdsMigrated"), QStringLiteral("true")}})
    {
        // Has to come first, since writeSettings() and the constructor call below both build their
        // names from it through instanceId().
        ++m_instance;
        writeSettings(entries);
        m_resource = std::make_unique<GraphResource>(instanceId());
        // The spies are attached before the event loop runs again, so a status the agent reports
        // from the loop is recorded from the first one on. Tests rely on that when they expect
        // "Authenticating" as entry 0.
        m_status = std::make_unique<QSignalSpy>(m_resource.get(), &Strova::AgentBase::status);
        m_errors = std::make_unique<QSignalSpy>(m_resource.get(), &Strova::AgentBase::error);
    }

    // Ends the agent; what its jobs left for deletion goes with it.
    void stopAgent()
    {
        m_status.reset();
        m_errors.reset();
        m_resource.reset();
        // Objects given to deleteLater() are normally freed when control returns to an event loop.
        // Sending the pending deletions here frees them at once, so nothing of the old agent lives
        // on into a restart or the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Stops the agent and starts it again with the same instance and store.
    void restartAgent()
    {
        stopAgent();
        // Neither the instance number nor the settings file is touched, so the new agent finds the
        // delta link and the collections its predecessor stored. The spies are new as well, so
        // counts start from zero again.
        m_resource = std::make_unique<GraphResource>(instanceId());
        m_status = std::make_unique<QSignalSpy>(m_resource.get(), &Strova::AgentBase::status);
        m_errors = std::make_unique<QSignalSpy>(m_resource.get(), &Strova::AgentBase::error);
    }

    // Changes settings the way the account page does: on disk, then a reload.
    void reconfigure(const QMap<QString, QString> &entries)
    {
        ConfigSection general(m_resource->config().data(), QStringLiteral("General"));
        for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
            general.writeEntry(it.key(), it.value());
        }
        // The values must be on disk before the signal goes out, because a reload that reads the
        // file would otherwise still see the old ones.
        m_resource->config()->sync();
        Q_EMIT m_resource->reloadConfiguration();
    }

    // The status as the store's tools read it: over the bus from the agent's control object.
    Status busStatus()
    {
        // Code and text are two separate calls, so a status that changes in between could give a
        // mixed pair. Tests therefore ask once the agent has settled.
        auto call = [&](const char *method) {
            return QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.Strova.Resource.") + instanceId(), QStringLiteral("/control"),
                QStringLiteral("org.freedesktop.Strova.Agent"), QLatin1String(method)));
        };
        const QDBusReply<int> code = call("status");
        const QDBusReply<QString> message = call("statusMessage");
        if (!code.isValid() || !message.isValid()) {
            // -1 is a code no test expects, so a failed call can't pass for a real status, and the
            // error texts of both replies show up in the comparison that fails.
            return {-1, code.error().message() + message.error().message()};
        }
        return {code.value(), message.value()};
    }

    // A call that fails counts as busy. waitSettled() then goes on waiting and runs into its time
    // limit instead of taking a missing answer for an idle agent.
    bool isIdle()
    {
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Strova.Resource.") + instanceId(),
                                                           QStringLiteral("/control"),
                                                           QStringLiteral("org.freedesktop.Strova.Agent"), QStringLiteral("isIdle"));
        const QDBusReply<bool> reply = QDBusConnection::sessionBus().call(call);
        return reply.isValid() && reply.value();
    }

    // Waits until the status list has `count` entries and no task runs or waits.
    bool waitSettled(int count, int timeoutMs = 20000)
    {
        // The count is a lower limit and both conditions must hold at the same moment. After a
        // start it is 2, for "Authenticating" and "Ready"; with 0 just the idle state counts, as
        // in syncTree(), where a successful run may add no status at all. Tests that care about
        // the exact number compare it afterwards.
        return QTest::qWaitFor([&] { return m_status->size() >= count && isIdle(); }, timeoutMs);
    }

    // The agent's collections in the store; a fetch that fails or does not
    // answer fails the test rather than passing for an empty store.
    Strova::Collection::List localCollections()
    {
        // Starts at the root of the store and goes through the levels below it; the scope then
        // limits the result to this instance, so collections that earlier tests left in the shared
        // store stay out.
        auto *fetch = new Strova::CollectionFetchJob(Strova::Collection::root(), Strova::CollectionFetchJob::Recursive);
        fetch->fetchScope().setResource(instanceId());
        // localTree() and several tests read parentCollection().id(), so the direct parent is
        // asked for along with each collection.
        fetch->fetchScope().setAncestorRetrieval(Strova::CollectionFetchScope::Parent);
        Strova::Collection::List out;
        QString error;
        bool done = false;
        // Connected before start(), so the result is seen however soon it comes.
        connect(fetch, &AsyncJob::result, this, [&] {
            out = fetch->collections();
            error = fetch->error() ? fetch->errorText() : QString();
            done = true;
        });
        fetch->start();
        if (!QTest::qWaitFor([&] { return done; }, 10000)) {
            // QVERIFY can't be used here: it expands to a plain return, which does not compile in
            // a function that returns a list. qFail() records the failure and the empty list lets
            // the caller carry on.
            QTest::qFail("the local collection fetch did not answer", __FILE__, __LINE__);
            return {};
        }
        if (!error.isEmpty()) {
            QTest::qFail(qPrintable(QStringLiteral("the local collection fetch failed: ") + error), __FILE__, __LINE__);
            return {};
        }
        return out;
    }

    // The stored tree as "remote id < parent's remote id : name", sorted.
    QStringList localTree()
    {
        const Strova::Collection::List local = localCollections();
        // Two passes, because a child may be listed before its parent: first the remote id of each
        // collection by its local id, then the lines that look the parent up.
        QHash<qint64, QString> rids;
        for (const Strova::Collection &c : local) {
            rids.insert(c.id(), c.remoteId());
        }
        QStringList out;
        for (const Strova::Collection &c : local) {
            // A parent that is not among the agent's own collections, such as the root of the
            // store above the top collection, gives an empty text between "<" and ":". A normal
            // line reads "projects-id < inbox-id : Projects".
            out.append(c.remoteId() + QLatin1String(" < ") + rids.value(c.parentCollection().id()) + QLatin1String(" : ") + c.name());
        }
        // The store promises no order here, and sorting makes two snapshots comparable with one
        // QCOMPARE.
        out.sort();
        return out;
    }

    // The folder delta link as stored in the instance's file.
    QString storedFolderDeltaLink()
    {
        // Uses a settings object of its own instead of the agent's, so tests can check separately
        // what was saved and what the agent holds in memory through graphSettings().
        GraphSettings onDisk(ConfigStore::open(instanceId() + QLatin1String("rc")));
        return onDisk.folderDeltaLink();
    }

    // The warnings of a tree task that failed with an error matching `pattern`.
    void expectTreeTaskError(const QString &pattern)
    {
        // One failed run logs three warnings, and each ignoreMessage() call covers one message. Qt
        // Test also fails a test when an announced message does not come, so call this once per
        // expected failure, before the run starts, and not at all for a run that should succeed.
        // The pattern is put into a regular expression unescaped.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("folder tree synchronisation failed: .*") + pattern));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("error: .*") + pattern));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^AgentBase error: .*") + pattern));
    }

    // Starts the agent on the fake service of `m_fake` and waits for its first tree.
    void startOnFake()
    {
        m_fake = std::make_unique<FakeGraph>();
        QVERIFY(m_fake->listen());
        // Replaces the simulator's address before the agent starts; cleanup() puts it back for the
        // next test.
        qputenv("SKYLOOM_GRAPH_ROOT", m_fake->root().toUtf8());
        startAgent();
        // The two statuses are "Authenticating" and "Ready". Projects must then be in the store,
        // so a test built on this knows that the first tree has really arrived and is not
        // comparing empty trees.
        QVERIFY(waitSettled(2));
        QVERIFY(m_errors->isEmpty());
        QVERIFY(localByName(QStringLiteral("Projects")).isValid());
    }

    // startOnFake(), then readies the next run: from the stored link, or a full one.
    void startOnFakeForRun(bool fromLink)
    {
        startOnFake();
        if (fromLink) {
            // The default answer carried token 1, so the next run has to ask with deltatoken=1.
            QCOMPARE(storedFolderDeltaLink(), m_fake->deltaLink(QStringLiteral("1")));
        } else {
            m_resource->clearFolderSyncState();
            // Waits for the cleared link to show in the file as well, as the tests built on this
            // compare the file before and after the next run.
            QTRY_VERIFY(storedFolderDeltaLink().isEmpty());
        }
    }

    // The jobs of the Graph agent still alive.
    int graphJobs() const
    {
        // findChildren() searches the whole object tree below the agent, so jobs nested inside
        // other jobs count too. A result of 0 after an abandoned task means that none was left
        // running.
        return int(m_resource->findChildren<GraphRequest *>().size() + m_resource->findChildren<GraphFetchFoldersJob *>().size());
    }

    // Fetches the collections anew on each call, so the result is the store's present state. It
    // returns the first match, or an invalid collection if there is none, which is why tests ask
    // isValid() to prove that something is absent.
    Strova::Collection localByName(const QString &name)
    {
        for (const Strova::Collection &c : localCollections()) {
            if (c.name() == name) {
                return c;
            }
        }
        return {};
    }

    // Collects one entry per tagged collection and removes no duplicates. A tag given to two
    // folders would therefore show as a seventh entry where a test expects six.
    QStringList specialTags()
    {
        QStringList tags;
        for (const Strova::Collection &c : localCollections()) {
            if (const auto *special = c.attribute<Strova::SpecialCollectionAttribute>()) {
                tags.append(QString::fromLatin1(special->collectionType()));
            }
        }
        tags.sort();
        return tags;
    }

    // Lists the folder delta requests in the order of the journal, refused and failed ones
    // included, so tests can check both how many were sent and how each was answered. The list
    // covers the time since the last clearJournal().
    QList<JournalEntry> folderDeltaRequests()
    {
        QList<JournalEntry> out;
        for (const JournalEntry &e : m_server.journal()) {
            if (e.path.endsWith(QLatin1String("/me/mailFolders/delta"))) {
                out.append(e);
            }
        }
        return out;
    }

    void syncTree()
    {
        // Waits for the run to end but does not judge it: a failed run passes here too, so callers
        // look at m_errors or the tree themselves.
        m_resource->synchronizeCollectionTree();
        QVERIFY(waitSettled(0));
    }

private Q_SLOTS:
    // Sets the environment before any agent exists, so that settings, data and the store land in
    // the temporary folder. If a check fails here, Qt Test skips the test functions altogether.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(QDBusConnection::sessionBus().isConnected());
        qputenv("XDG_CONFIG_HOME", m_dir.filePath(QStringLiteral("config")).toUtf8());
        qputenv("XDG_DATA_HOME", m_dir.filePath(QStringLiteral("data")).toUtf8());
        qputenv("STROVA_STORE", m_dir.filePath(QStringLiteral("store.sqlite")).toUtf8());
        QDir().mkpath(m_dir.filePath(QStringLiteral("config")));
        // Port 0 lets the system choose a free port, so parallel runs don't collide; the real
        // address is then read back from serviceRoot().
        QVERIFY(m_server.listen(0));
        // The simulator accepts the same token that GRAPH_ACCESS_TOKEN holds for the agent below,
        // so the two have to be changed together.
        m_server.addAccessToken(QStringLiteral("test-token"));
        qputenv("SKYLOOM_GRAPH_ROOT", m_server.serviceRoot().toString().toUtf8());
        qputenv("GRAPH_ACCESS_TOKEN", "test-token");
    }

    // Runs before each test and each data row. The journal is cleared last, so that it starts
    // empty whatever the steps before it did.
    void init()
    {
        m_server.clearFaults();
        m_server.mailbox()->reset();
        m_server.clearJournal();
    }

    // Runs after failed tests as well, where the test returned early. That is why the task
    // time-out is taken back here although the tests that set it also unset it themselves.
    void cleanup()
    {
        // The agent goes first, as it may still have requests open to the fake server that is
        // destroyed next.
        stopAgent();
        m_fake.reset();
        qunsetenv("STROVA_TASK_TIMEOUT");
        qputenv("SKYLOOM_GRAPH_ROOT", m_server.serviceRoot().toString().toUtf8());
    }

    // --- start-up ---------------------------------------------------------

    void startupReportsReadyAndMirrorsTheTree()
    {
        // Created before the agent starts, so the first listing already has a calendar that can't
        // be edited and a second task list to mirror.
        const quint64 shared = m_server.mailbox()->create(
            Kind::Calendar, 0, QJsonObject{{QStringLiteral("name"), QStringLiteral("Team (read only)")}, {QStringLiteral("canEdit"), false}});
        QVERIFY(shared);
        m_server.mailbox()->create(Kind::TodoList, 0, QJsonObject{{QStringLiteral("displayName"), QStringLiteral("Errands")}});
        startAgent();
        QVERIFY(waitSettled(2));
        // Compares the complete list, so a further status between or after these two fails the
        // test.
        QCOMPARE(statuses(*m_status), (QList<Status>{{1, authenticating}, {0, ready}}));
        QVERIFY(m_resource->currentSignIn());
        QVERIFY(m_resource->pollTimer()->isActive());
        // Five minutes, the interval used when the settings file names none: 5 * 60000 = 300000
        // ms.
        QCOMPARE(m_resource->pollTimer()->interval(), 5 * 60000);

        const Strova::Collection::List local = localCollections();
        QStringList names;
        for (const Strova::Collection &c : local) {
            names.append(c.name());
        }
        for (const char *name : {"Inbox", "Sent Items", "Drafts", "Deleted Items", "Junk Email", "Outbox", "Calendar",
                                 "Team (read only)", "Contacts", "Tasks", "Errands"}) {
            QVERIFY2(names.contains(QLatin1String(name)), name);
        }
        // Each of the six tags must occur exactly once; the list is sorted, so the order of the
        // folders plays no part.
        QCOMPARE(specialTags(), (QStringList{"drafts", "inbox", "outbox", "sent-mail", "spam", "trash"}));

        // The top collection is named after the agent and carries the resolved root id.
        const Strova::Collection top = localByName(instanceId());
        QVERIFY(top.isValid());
        QCOMPARE(top.remoteId(), m_server.mailbox()->id(m_server.mailbox()->rootFolderKey(), GraphSim::IdForm::Immutable));
        // The top collection is a container for folders, calendars and lists, and must not offer
        // itself as a place for mail.
        QVERIFY(!top.contentMimeTypes().contains(QStringLiteral("message/rfc822")));

        const Strova::Collection readOnly = localByName(QStringLiteral("Team (read only)"));
        // Default-constructed rights mean none at all, which is what canEdit false has to become.
        // The ordinary calendar in the next line is the counter-check that rights are not simply
        // missing everywhere.
        QCOMPARE(readOnly.rights(), Strova::Collection::Rights());
        QVERIFY(localByName(QStringLiteral("Calendar")).rights() & Strova::Collection::CanCreateItem);
        // Contacts has a fixed remote id instead of one from the mailbox, so it must stay the same
        // from run to run.
        QCOMPARE(localByName(QStringLiteral("Contacts")).remoteId(), QStringLiteral("contacts-default"));
        QCOMPARE(m_resource->sentItemsFolderId(),
                 m_server.mailbox()->id(m_server.mailbox()->folderKey(QStringLiteral("sentitems")), GraphSim::IdForm::Immutable));

        // The folder delta link is kept for the next run.
        QVERIFY(!m_resource->graphSettings()->folderDeltaLink().isEmpty());
        // Start-up must cause one tree run, not one from signing in and another from the poll
        // timer.
        QCOMPARE(folderDeltaRequests().size(), 1);
    }

    // Without the mark of a finished migration the agent has to hold back: signing in leads to a
    // migration attempt, its failure becomes a status with code 2, and a tree run asked for
    // meanwhile ends in an error before any folder request is sent.
    void notMigratedGatesRetrieval()
    {
        startAgent({});
        QVERIFY(QTest::qWaitFor([&] { return m_status->size() >= 3; }, 10000));
        const QList<Status> seen = statuses(*m_status);
        QCOMPARE(seen.at(0), Status(1, authenticating));
        QCOMPARE(seen.at(1), Status(1, QStringLiteral("Migrating item identifiers")));
        QCOMPARE(seen.at(2).first, 2);
        QVERIFY2(seen.at(2).second.startsWith(QLatin1String("Failed to migrate item identifiers: ")), qPrintable(seen.at(2).second));
        // The timer does not exist at this point, unlike in the offline case, where it exists but
        // is stopped.
        QVERIFY(!m_resource->pollTimer());

        m_resource->synchronizeCollectionTree();
        QVERIFY(m_errors->wait(5000));
        QCOMPARE(m_errors->last().at(0).toString(), QStringLiteral("Waiting for the item identifier migration to finish"));
        // An empty journal list and an empty store show together that the refusal came before the
        // request and not after it.
        QVERIFY(folderDeltaRequests().isEmpty());
        QVERIFY(localCollections().isEmpty());
    }

    // --- configuration, online state, rename ------------------------------

    void reload_data()
    {
        // Each row changes one setting. Tenant and client decide who signs in and must lead to a
        // new sign-in; the poll interval and the e-mail address must leave the running one alone.
        // Where the interval isn't the setting that changes, it stays at 5 minutes.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("signsInAgain");
        QTest::addColumn<int>("pollMinutes"); // 0: timer stopped

        QTest::newRow("tenant changed") << "TenantId" << "contoso.example" << true << 5;
        QTest::newRow("client changed") << "ClientId" << "11111111-2222-3333-4444-555555555555" << true << 5;
        QTest::newRow("poll interval only") << "PollInterval" << "7" << false << 7;
        QTest::newRow("poll interval 0 stops polling") << "PollInterval" << "0" << false << 0;
        QTest::newRow("e-mail only") << "Email" << "someone@example.com" << false << 5;
    }
    void reload()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(bool, signsInAgain);
        QFETCH(int, pollMinutes);

        startAgent();
        QVERIFY(waitSettled(2));
        // A QPointer becomes null when its object is destroyed. That tells a sign-in that was
        // replaced and deleted from one that is still alive beside the new one.
        const QPointer<GraphOAuth> first = m_resource->currentSignIn();
        const int deltas = folderDeltaRequests().size();
        // Emptied so that waitSettled(2) below counts the statuses of the reload and not those of
        // the start.
        m_status->clear();

        reconfigure({{key, value}});
        if (signsInAgain) {
            QVERIFY(waitSettled(2));
            QCOMPARE(statuses(*m_status), (QList<Status>{{1, authenticating}, {0, ready}}));
            QVERIFY(first.isNull());
            QVERIFY(m_resource->currentSignIn());
            // "Ready" is followed by another tree synchronisation.
            QCOMPARE(folderDeltaRequests().size(), deltas + 1);
        } else {
            // Here the wait has to run out: qWaitFor() returns false if neither a status nor a
            // request turns up within 200 ms, and that is the expected result.
            QVERIFY(!QTest::qWaitFor([&] { return !m_status->isEmpty() || folderDeltaRequests().size() != deltas; }, 200));
            QVERIFY(m_status->isEmpty());
            QCOMPARE(m_resource->currentSignIn(), first.data());
            QCOMPARE(folderDeltaRequests().size(), deltas);
        }
        QCOMPARE(m_resource->pollTimer()->isActive(), pollMinutes > 0);
        if (pollMinutes > 0) {
            QCOMPARE(m_resource->pollTimer()->interval(), pollMinutes * 60000);
        }
    }

    // Going offline stops the timer but keeps the sign-in object; going online again replaces it
    // and synchronises as at a start. The QPointer tells the two apart: unchanged after the first
    // step, null after the second.
    void offlineStopsPollingOnlineSignsInAgain()
    {
        startAgent();
        QVERIFY(waitSettled(2));
        const QPointer<GraphOAuth> first = m_resource->currentSignIn();
        m_status->clear();

        m_resource->setOnline(false);
        QVERIFY(!m_resource->pollTimer()->isActive());
        QCOMPARE(m_resource->currentSignIn(), first.data());

        m_resource->setOnline(true);
        QVERIFY(waitSettled(2));
        QCOMPARE(statuses(*m_status), (QList<Status>{{1, authenticating}, {0, ready}}));
        QVERIFY(first.isNull());
        QVERIFY(m_resource->pollTimer()->isActive());
    }

    // The top collection first carries the instance id as its name. After the rename the old name
    // must be gone, which shows that the collection was renamed and no second one added.
    void renameRenamesTheTopCollection()
    {
        startAgent();
        QVERIFY(waitSettled(2));
        QVERIFY(localByName(instanceId()).isValid());
        m_resource->setAgentName(QStringLiteral("Work account"));
        // The new name reaches the store asynchronously, so the test polls for it instead of
        // looking once.
        QVERIFY(QTest::qWaitFor([&] { return localByName(QStringLiteral("Work account")).isValid(); }, 10000));
        QVERIFY(!localByName(instanceId()).isValid());
        // A later full run keeps the new name.
        m_resource->clearFolderSyncState();
        // A full run reports the top collection anew, which is the moment when the old name could
        // come back.
        syncTree();
        QVERIFY(localByName(QStringLiteral("Work account")).isValid());
    }

    // --- the collection tree ------------------------------------------------

    void incrementalRunSeesNewAndRemovedCollections()
    {
        // The key is kept so that the calendar can be removed again between the two runs.
        const quint64 extra = m_server.mailbox()->create(Kind::Calendar, 0, QJsonObject{{QStringLiteral("name"), QStringLiteral("Holidays")}});
        startAgent();
        QVERIFY(waitSettled(2));
        QVERIFY(localByName(QStringLiteral("Holidays")).isValid());
        const QString link = m_resource->graphSettings()->folderDeltaLink();

        m_server.mailbox()->create(Kind::MailFolder, m_server.mailbox()->folderKey(QStringLiteral("inbox")),
                                   QJsonObject{{QStringLiteral("displayName"), QStringLiteral("Receipts")}});
        QVERIFY(m_server.mailbox()->remove(extra));
        syncTree();

        const QList<JournalEntry> deltas = folderDeltaRequests();
        QCOMPARE(deltas.size(), 2);
        // The second run follows the stored link.
        QVERIFY2(link.endsWith(deltas.last().target), qPrintable(deltas.last().target));
        const Strova::Collection receipts = localByName(QStringLiteral("Receipts"));
        QVERIFY(receipts.isValid());
        // Compared by local id: the new folder must hang below the very Inbox collection that the
        // first run stored.
        QCOMPARE(receipts.parentCollection().id(), localByName(QStringLiteral("Inbox")).id());
        QVERIFY(!localByName(QStringLiteral("Holidays")).isValid());
        // The incremental answer doesn't list the unchanged special folders, and their tags have
        // to survive that.
        QCOMPARE(specialTags().size(), 6);
    }

    // A mailbox without an Outbox is not an error: the lookup of that one folder fails, the other
    // five still get their tags, and the agent becomes ready without reporting anything.
    void missingOutboxTagsTheOthers()
    {
        m_server.mailbox()->reset(false);
        startAgent();
        QVERIFY(waitSettled(2));
        QCOMPARE(statuses(*m_status).last(), Status(0, ready));
        QCOMPARE(specialTags(), (QStringList{"drafts", "inbox", "sent-mail", "spam", "trash"}));
        QCOMPARE(m_resource->specialFolderIds().size(), 5);
        QVERIFY(m_errors->isEmpty());
    }

    void locallyChangedIconIsKept()
    {
        startAgent();
        QVERIFY(waitSettled(2));
        Strova::Collection inbox = localByName(QStringLiteral("Inbox"));
        // The icon the agent gave to Inbox itself. The check makes sure that the change below
        // replaces something and that the test doesn't start from an empty attribute.
        QCOMPARE(inbox.attribute<Strova::EntityDisplayAttribute>()->iconName(), QStringLiteral("mail-folder-inbox"));
        inbox.attribute<Strova::EntityDisplayAttribute>(Strova::Collection::AddIfMissing)->setIconName(QStringLiteral("folder-red"));
        auto *modify = new Strova::CollectionModifyJob(inbox);
        // The spy exists before start(), so the result can't slip by unseen.
        QSignalSpy modified(modify, &AsyncJob::result);
        modify->start();
        QVERIFY(modified.wait(5000));

        // A full run reports the folder again without an icon of its own.
        m_resource->clearFolderSyncState();
        syncTree();
        QCOMPARE(folderDeltaRequests().size(), 2);
        // "$select" appears in the query of a full run, so finding it proves that the folder was
        // really reported again and the icon not merely left untouched by an incremental run.
        QVERIFY(folderDeltaRequests().last().query.contains(QLatin1String("$select")));
        inbox = localByName(QStringLiteral("Inbox"));
        QCOMPARE(inbox.attribute<Strova::EntityDisplayAttribute>()->iconName(), QStringLiteral("folder-red"));
        // Keeping the user's icon must not cost the folder its tag, which is stored in another
        // attribute of the same collection.
        QCOMPARE(inbox.attribute<Strova::SpecialCollectionAttribute>()->collectionType(), QByteArray("inbox"));
    }

    void expiredDeltaLinkFallsBackToFullRun()
    {
        startAgent();
        QVERIFY(waitSettled(2));
        // Added after the first run, so it can arrive only if the run that meets the 410 goes on
        // to a successful full one.
        m_server.mailbox()->create(Kind::MailFolder, m_server.mailbox()->rootFolderKey(),
                                   QJsonObject{{QStringLiteral("displayName"), QStringLiteral("Projects")}});
        // The fault applies to one request. The journal therefore shows three deltas: 200 at the
        // start, 410 for the stored link and 200 for the full run that follows it.
        FaultRule gone = FaultRule::httpError(410, QStringLiteral("/me/mailFolders/delta"), 1, QStringLiteral("SyncStateNotFound"));
        gone.method = "GET";
        m_server.addFault(gone);
        syncTree();

        const QList<JournalEntry> deltas = folderDeltaRequests();
        QCOMPARE(deltas.size(), 3);
        QCOMPARE(deltas.at(1).status, 410);
        QCOMPARE(deltas.at(2).status, 200);
        QVERIFY(deltas.at(2).query.contains(QLatin1String("$select=id,displayName,parentFolderId,totalItemCount")));
        QVERIFY(m_errors->isEmpty());
        QVERIFY(localByName(QStringLiteral("Projects")).isValid());
        QCOMPARE(specialTags().size(), 6);
        // The tree was replaced, not duplicated.
        int inboxes = 0;
        for (const Strova::Collection &c : localCollections()) {
            // Adds 1 for each collection named Inbox. The count would be 2 if the full run had
            // added a second tree beside the first.
            inboxes += c.name() == QLatin1String("Inbox");
        }
        QCOMPARE(inboxes, 1);
    }

    // An answer of 500 says nothing about the link, so the run fails and the link stays, both in
    // memory and in the file. The next run can then continue from it.
    void failedFolderDeltaKeepsTheLink()
    {
        startAgent();
        QVERIFY(waitSettled(2));
        const QString link = m_resource->graphSettings()->folderDeltaLink();
        m_server.addFault(FaultRule::httpError(500, QStringLiteral("/me/mailFolders/delta"), 1, QStringLiteral("generalException")));
        m_resource->synchronizeCollectionTree();
        QVERIFY(m_errors->wait(10000));
        QVERIFY2(m_errors->last().at(0).toString().contains(QLatin1String("HTTP 500")), qPrintable(m_errors->last().at(0).toString()));
        QVERIFY(waitSettled(0));
        QCOMPARE(m_resource->graphSettings()->folderDeltaLink(), link);
        GraphSettings onDisk(ConfigStore::open(instanceId() + QLatin1String("rc")));
        QCOMPARE(onDisk.folderDeltaLink(), link);
    }

    void failedListingAfterARestartKeepsTheCalendars_data()
    {
        QTest::addColumn<bool>("fullRun");
        QTest::addColumn<QString>("failing");
        QTest::newRow("incremental, calendars fail") << false << "/me/calendars";
        QTest::newRow("incremental, task lists fail") << false << "/me/todo/lists";
        QTest::newRow("full, calendars fail") << true << "/me/calendars";
        QTest::newRow("full, task lists fail") << true << "/me/todo/lists";
    }
    void failedListingAfterARestartKeepsTheCalendars()
    {
        QFETCH(bool, fullRun);
        QFETCH(QString, failing);
        startAgent();
        QVERIFY(waitSettled(2));
        // Noted for their local ids. Equal ids after the restart prove that the collections were
        // kept, since ones deleted and created again would have new ids.
        const Strova::Collection calendar = localByName(QStringLiteral("Calendar"));
        const Strova::Collection tasks = localByName(QStringLiteral("Tasks"));
        QVERIFY(calendar.isValid() && tasks.isValid());
        if (fullRun) {
            // Without a stored link the restarted agent has to do a full run. There a missing
            // listing is the most dangerous, as whatever a full run doesn't report would count as
            // removed.
            m_resource->clearFolderSyncState();
        }

        // A count of -1 keeps the fault in force for repeated requests, until clearFaults()
        // removes it.
        m_server.addFault(FaultRule::httpError(500, failing, -1, QStringLiteral("generalException")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("list failed, keeping cached collections|list fetch failed, keeping cached collections")));
        // The new agent object has listed nothing yet, so it can't fall back on calendars or task
        // lists remembered from the run before; they have to come through by way of the store.
        restartAgent();
        QVERIFY(waitSettled(2, 60000));
        QCOMPARE(localByName(QStringLiteral("Calendar")).id(), calendar.id());
        QCOMPARE(localByName(QStringLiteral("Tasks")).id(), tasks.id());
        QVERIFY(localByName(QStringLiteral("Contacts")).isValid());
    }

    // A request that gets no answer has to end by its own time limit: the task fails with an error
    // that names the limit and the path, the link stays, and the queue is free for the next run.
    void hangingFolderDeltaEndsTheTask()
    {
        startAgent();
        QVERIFY(waitSettled(2));
        const QString link = m_resource->graphSettings()->folderDeltaLink();
        // 1000 ms, which is the "1 seconds" in the error text checked below.
        m_resource->graphContext()->requestTimeoutMs = 1000;
        m_server.addFault(FaultRule::transport(FaultRule::Hang, QStringLiteral("/me/mailFolders/delta")));
        m_resource->synchronizeCollectionTree();
        QVERIFY(m_errors->wait(10000));
        const QString error = m_errors->last().at(0).toString();
        QVERIFY2(error.startsWith(QLatin1String("No answer from the Graph service within 1 seconds: ")) && error.contains(QLatin1String("/me/mailFolders/delta")),
                 qPrintable(error));
        QVERIFY(waitSettled(0));
        QCOMPARE(m_resource->graphSettings()->folderDeltaLink(), link);
        // The agent is not stuck: the next run goes through.
        m_resource->synchronizeCollectionTree();
        QVERIFY(waitSettled(0));
        // Still the one error of the hanging request, so the second run added none.
        QCOMPARE(m_errors->size(), 1);
        QVERIFY(localByName(QStringLiteral("Inbox")).isValid());
    }

    // --- expired delta tokens, and failing runs in the status -----------------

    // The test every delta job asks: which failed answers mean "this token is
    // no longer known, start over".
    void deltaExpiry_data()
    {
        // The rows fix the rule: 410 counts as expired whatever the code; 400 counts only with one
        // of four known codes, compared as a whole and without regard to case; any other status
        // does not count, even with such a code.
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("expired");

        QTest::newRow("410 without a code") << 410 << QString() << true;
        QTest::newRow("410 resyncRequired") << 410 << "resyncRequired" << true;
        QTest::newRow("410 syncStateNotFound") << 410 << "syncStateNotFound" << true;
        QTest::newRow("410 with any other code") << 410 << "Gone" << true;
        QTest::newRow("400 syncStateNotFound") << 400 << "syncStateNotFound" << true;
        QTest::newRow("400 SyncStateNotFound") << 400 << "SyncStateNotFound" << true;
        QTest::newRow("400 SYNCSTATENOTFOUND") << 400 << "SYNCSTATENOTFOUND" << true;
        QTest::newRow("400 SyncStateInvalid") << 400 << "SyncStateInvalid" << true;
        QTest::newRow("400 syncstateinvalid") << 400 << "syncstateinvalid" << true;
        QTest::newRow("400 resyncRequired") << 400 << "resyncRequired" << true;
        QTest::newRow("400 ResyncRequired") << 400 << "ResyncRequired" << true;
        QTest::newRow("400 ErrorInvalidSyncStateData") << 400 << "ErrorInvalidSyncStateData" << true;
        QTest::newRow("400 errorinvalidsyncstatedata") << 400 << "errorinvalidsyncstatedata" << true;

        QTest::newRow("must not: 400 without a code") << 400 << QString() << false;
        QTest::newRow("must not: 400 BadRequest") << 400 << "BadRequest" << false;
        QTest::newRow("must not: 400 ErrorInvalidIdMalformed") << 400 << "ErrorInvalidIdMalformed" << false;
        // The comparison must not be a search within the text: a suffix or a leading blank makes
        // it a different code.
        QTest::newRow("must not: 400 code with a suffix") << 400 << "syncStateNotFoundX" << false;
        QTest::newRow("must not: 400 code with a space") << 400 << " syncStateNotFound" << false;
        QTest::newRow("must not: 404 syncStateNotFound") << 404 << "syncStateNotFound" << false;
        QTest::newRow("must not: 404 ErrorItemNotFound") << 404 << "ErrorItemNotFound" << false;
        QTest::newRow("must not: 401 InvalidAuthenticationToken") << 401 << "InvalidAuthenticationToken" << false;
        QTest::newRow("must not: 403 ErrorAccessDenied") << 403 << "ErrorAccessDenied" << false;
        QTest::newRow("must not: 429 resyncRequired") << 429 << "resyncRequired" << false;
        QTest::newRow("must not: 500 syncStateNotFound") << 500 << "syncStateNotFound" << false;
        QTest::newRow("must not: 503 resyncRequired") << 503 << "resyncRequired" << false;
        QTest::newRow("must not: no answer") << 0 << QString() << false;
        QTest::newRow("must not: 200") << 200 << "syncStateNotFound" << false;
    }
    void deltaExpiry()
    {
        QFETCH(int, status);
        QFETCH(QString, code);
        QFETCH(bool, expired);
        // Asks the function directly and starts no agent, so the rule is tested apart from what
        // the folder job does with it.
        QCOMPARE(GraphDeltaExpiry::isExpired(status, code), expired);
    }

    // A refused folder delta, seen in the simulator's journal: after a stored
    // link that expired, exactly one full delta follows in the same run and
    // nothing is shown; a full run that is refused, or any other refusal,
    // sends nothing more, fails the run and shows in the status.
    void refusedFolderDelta_data()
    {
        QTest::addColumn<bool>("fromLink");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("expired");

        const QList<std::tuple<const char *, int, QString, bool>> forms{
            {"410 resyncRequired", 410, QStringLiteral("resyncRequired"), true},
            {"400 syncStateNotFound", 400, QStringLiteral("syncStateNotFound"), true},
            {"400 SYNCSTATENOTFOUND", 400, QStringLiteral("SYNCSTATENOTFOUND"), true},
            {"400 SyncStateInvalid", 400, QStringLiteral("SyncStateInvalid"), true},
            {"400 resyncrequired", 400, QStringLiteral("resyncrequired"), true},
            {"400 ErrorInvalidSyncStateData", 400, QStringLiteral("ErrorInvalidSyncStateData"), true},
            {"must fail: 400 BadRequest", 400, QStringLiteral("BadRequest"), false},
            {"must fail: 404 syncStateNotFound", 404, QStringLiteral("syncStateNotFound"), false},
            {"must fail: 500 syncStateNotFound", 500, QStringLiteral("syncStateNotFound"), false},
        };
        // Each form becomes two rows, one from the stored link and one as a full run, so the nine
        // forms give 18 rows. What the code means is the same in both; what the agent may do about
        // it is not.
        for (const auto &[name, status, code, expired] : forms) {
            QTest::newRow(qPrintable(QStringLiteral("stored link, ") + QLatin1String(name))) << true << status << code << expired;
            QTest::newRow(qPrintable(QStringLiteral("full run, ") + QLatin1String(name))) << false << status << code << expired;
        }
    }
    void refusedFolderDelta()
    {
        QFETCH(bool, fromLink);
        QFETCH(int, status);
        QFETCH(QString, code);
        QFETCH(bool, expired);

        startAgent();
        QVERIFY(waitSettled(2));
        if (!fromLink) {
            m_resource->clearFolderSyncState();
            QTRY_VERIFY(storedFolderDeltaLink().isEmpty());
        }
        // Empty for a full run. The comparison at the end then also checks that a failed full run
        // has stored no link.
        const QString link = storedFolderDeltaLink();
        // Serves as a marker: the folder shows in the store only if a run after this point has
        // succeeded.
        m_server.mailbox()->create(Kind::MailFolder, m_server.mailbox()->folderKey(QStringLiteral("inbox")),
                                   QJsonObject{{QStringLiteral("displayName"), QStringLiteral("Receipts")}});
        // Refuses the first matching request only, so a second delta in the same run would be
        // answered properly and show up in the journal.
        FaultRule refusal = FaultRule::httpError(status, QStringLiteral("/me/mailFolders/delta"), 1, code);
        refusal.method = "GET";
        m_server.addFault(refusal);
        m_server.clearJournal();
        m_status->clear();

        // Starting over helps only if there was a token to drop. Expired from a stored link gives
        // true; the same answer to a full run gives false, as another full request would be no
        // different from the one just refused; 400 BadRequest gives false from either.
        const bool recovers = fromLink && expired;
        const QString httpStatus = QStringLiteral("HTTP %1").arg(status);
        if (!recovers) {
            // Announced only when the run is to fail, because an announced warning that never
            // comes would itself fail the test.
            expectTreeTaskError(httpStatus);
        }
        m_resource->synchronizeCollectionTree();
        if (!recovers) {
            QVERIFY(m_errors->wait(10000));
        }
        QVERIFY(waitSettled(0));

        const QList<JournalEntry> deltas = folderDeltaRequests();
        QVERIFY(!deltas.isEmpty());
        QCOMPARE(deltas.first().status, status);
        if (fromLink) {
            QVERIFY2(link.endsWith(deltas.first().target), qPrintable(deltas.first().target));
        } else {
            QVERIFY(deltas.first().query.contains(QLatin1String("$select=")));
        }
        if (recovers) {
            QCOMPARE(deltas.size(), 2);
            QCOMPARE(deltas.at(1).status, 200);
            QVERIFY(deltas.at(1).query.contains(QLatin1String("$select=id,displayName,parentFolderId,totalItemCount")));
            QVERIFY(!deltas.at(1).query.contains(QLatin1String("deltatoken")));
            QVERIFY(m_errors->isEmpty());
            // Nothing is reported on the way: the agent was ready before the run and still is, so
            // there is no change to show.
            QVERIFY(m_status->isEmpty());
            QCOMPARE(busStatus(), Status(0, ready));
            QVERIFY(localByName(QStringLiteral("Receipts")).isValid());
            QCOMPARE(specialTags().size(), 6);
            QVERIFY(!storedFolderDeltaLink().isEmpty());
            QVERIFY(storedFolderDeltaLink() != link);
        } else {
            // Exactly one request: a refusal without recovery must not be followed by another
            // attempt in the same run.
            QCOMPARE(deltas.size(), 1);
            QCOMPARE(m_errors->size(), 1);
            QVERIFY2(m_errors->last().at(0).toString().contains(httpStatus), qPrintable(m_errors->last().at(0).toString()));
            const Status shown = busStatus();
            // Code 0, the same as for "Ready": the agent is idle and able to try again, and only
            // the text tells of the failure.
            QCOMPARE(shown.first, 0);
            QVERIFY2(shown.second.startsWith(treeFailed) && shown.second.contains(httpStatus), qPrintable(shown.second));
            QVERIFY(!localByName(QStringLiteral("Receipts")).isValid());
            QCOMPARE(storedFolderDeltaLink(), link);
        }
    }

    // The simulator's own expiry of every token handed out, in its three
    // forms: the next run is one refused delta and one full one, the folder
    // added meanwhile arrives, and the run after that is incremental again.
    void expiredTokensRecover_data()
    {
        // The mode goes through the table as an int and is turned back into the enum in the test,
        // with the status it is expected to produce beside it.
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("status");
        QTest::newRow("410 resyncRequired") << int(GraphSim::ExpiryMode::Gone) << 410;
        QTest::newRow("400 syncStateNotFound") << int(GraphSim::ExpiryMode::SyncStateNotFound) << 400;
        QTest::newRow("400 ErrorInvalidSyncStateData") << int(GraphSim::ExpiryMode::InvalidSyncStateData) << 400;
    }
    void expiredTokensRecover()
    {
        QFETCH(int, mode);
        QFETCH(int, status);
        startAgent();
        QVERIFY(waitSettled(2));
        m_server.mailbox()->create(Kind::MailFolder, m_server.mailbox()->folderKey(QStringLiteral("inbox")),
                                   QJsonObject{{QStringLiteral("displayName"), QStringLiteral("Receipts")}});
        // Affects the tokens handed out up to now. The full run that follows receives a new one,
        // which the second half of the test uses.
        m_server.expireDeltaTokens(GraphSim::ExpiryMode(mode));
        m_server.clearJournal();
        syncTree();

        QList<JournalEntry> deltas = folderDeltaRequests();
        QCOMPARE(deltas.size(), 2);
        QCOMPARE(deltas.at(0).status, status);
        QCOMPARE(deltas.at(1).status, 200);
        QVERIFY(!deltas.at(1).query.contains(QLatin1String("deltatoken")));
        QVERIFY(m_errors->isEmpty());
        QCOMPARE(busStatus(), Status(0, ready));
        QVERIFY(localByName(QStringLiteral("Receipts")).isValid());

        const QString link = storedFolderDeltaLink();
        m_server.clearJournal();
        syncTree();
        deltas = folderDeltaRequests();
        QCOMPARE(deltas.size(), 1);
        QCOMPARE(deltas.at(0).status, 200);
        // The third request must follow the link that the recovery stored, not the expired one and
        // not a full query.
        QVERIFY2(link.endsWith(deltas.at(0).target), qPrintable(deltas.at(0).target));
        QVERIFY(m_errors->isEmpty());
    }

    // An expired stored link whose full run then fails is of no further use:
    // it is dropped, and the next run is one full delta rather than the dead
    // link again.
    void expiredLinkIsDroppedWhenTheFullRunFails()
    {
        startAgent();
        QVERIFY(waitSettled(2));
        m_server.expireDeltaTokens(GraphSim::ExpiryMode::SyncStateNotFound);
        FaultRule broken = FaultRule::httpError(500, QStringLiteral("/me/mailFolders/delta"), 1, QStringLiteral("generalException"));
        broken.skip = 1; // the refused link goes through to the expiry, the full run after it fails
        // With skip 1 and a count of 1 the fault hits exactly the second delta: the first passes
        // and gets 400 from the expiry, the second gets 500, and the next run is undisturbed.
        m_server.addFault(broken);
        m_server.clearJournal();

        // The dropping of the link has a warning of its own, which comes in addition to the three
        // of the failed task.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^the stored folder delta link was refused, dropping it")));
        expectTreeTaskError(QStringLiteral("HTTP 500"));
        m_resource->synchronizeCollectionTree();
        QVERIFY(m_errors->wait(10000));
        QVERIFY(waitSettled(0));
        QList<JournalEntry> deltas = folderDeltaRequests();
        QCOMPARE(deltas.size(), 2);
        QCOMPARE(deltas.at(0).status, 400);
        QCOMPARE(deltas.at(1).status, 500);
        // The link must be gone from the file as well as from the agent's own settings, or a
        // restart would bring the dead one back.
        QCOMPARE(storedFolderDeltaLink(), QString());
        QVERIFY(m_resource->graphSettings()->folderDeltaLink().isEmpty());

        m_server.clearJournal();
        syncTree();
        deltas = folderDeltaRequests();
        QCOMPARE(deltas.size(), 1);
        QCOMPARE(deltas.at(0).status, 200);
        QVERIFY(deltas.at(0).query.contains(QLatin1String("$select=")));
        // Still the one error from the failed run, so the full run went through without another.
        QCOMPARE(m_errors->size(), 1);
        QVERIFY(!storedFolderDeltaLink().isEmpty());
    }

    // A tree synchronisation that keeps failing does not hide behind "Ready":
    // each failure shows with its error, repeated ones with their count; the
    // agent stays idle (the next poll tries again), and the next success
    // shows "Ready" again.
    void failingTreeSyncShowsInTheStatus()
    {
        startAgent();
        QVERIFY(waitSettled(2));
        QCOMPARE(busStatus(), Status(0, ready));
        // Stays in force over the three failing runs of the loop, until clearFaults() below.
        m_server.addFault(FaultRule::httpError(500, QStringLiteral("/me/mailFolders/delta"), -1, QStringLiteral("generalException")));
        m_status->clear();

        for (int failures = 1; failures <= 3; ++failures) {
            expectTreeTaskError(QStringLiteral("HTTP 500"));
            m_resource->synchronizeCollectionTree();
            QVERIFY(m_errors->wait(10000));
            // Each failure adds exactly one status, so after the second one the list must hold two
            // entries.
            QVERIFY(waitSettled(failures));
            const Status shown = busStatus();
            QCOMPARE(statuses(*m_status).last(), shown);
            QCOMPARE(m_status->size(), failures);
            QCOMPARE(shown.first, 0);
            QVERIFY2(shown.second.contains(QLatin1String("HTTP 500")), qPrintable(shown.second));
            // The first failure uses the plain text and later ones carry the count; the second
            // reads "The folder tree failed to synchronise 2 times in a row: " and then the error.
            const QString prefix = failures == 1
                ? treeFailed
                : QStringLiteral("The folder tree failed to synchronise %1 times in a row: ").arg(failures);
            QVERIFY2(shown.second.startsWith(prefix), qPrintable(shown.second));
        }

        m_server.clearFaults();
        syncTree();
        QCOMPARE(m_errors->size(), 3);
        // Three failures and the one "Ready" of the recovery.
        QCOMPARE(m_status->size(), 4);
        QCOMPARE(busStatus(), Status(0, ready));
        QCOMPARE(statuses(*m_status).last(), Status(0, ready));

        // Once back, a single failure counts from one again; a success after
        // a success reports nothing.
        syncTree();
        QCOMPARE(m_status->size(), 4);
        m_server.addFault(FaultRule::httpError(500, QStringLiteral("/me/mailFolders/delta"), 1, QStringLiteral("generalException")));
        expectTreeTaskError(QStringLiteral("HTTP 500"));
        m_resource->synchronizeCollectionTree();
        QVERIFY(m_errors->wait(10000));
        // The fifth entry. Its text must start like a first failure and not speak of four in a
        // row, which shows that the success has reset the count.
        QVERIFY(waitSettled(5));
        QCOMPARE(busStatus().first, 0);
        QVERIFY2(busStatus().second.startsWith(treeFailed), qPrintable(busStatus().second));
    }

    void itemRetrievalSaysItIsNotThereYet()
    {
        startAgent();
        QVERIFY(waitSettled(2));
        m_resource->synchronizeCollection(localByName(QStringLiteral("Inbox")));
        QVERIFY(m_errors->wait(5000));
        QCOMPARE(m_errors->last().at(0).toString(), QStringLiteral("Item retrieval is not available in this version."));
    }

    // --- answers that must change nothing ------------------------------------

    // A body that is not a folder list fails the run: the stored tree and the
    // stored link stay exactly as they were, on a full run and on a run from
    // the stored link alike.
    void brokenBodyChangesNothing_data()
    {
        QTest::addColumn<bool>("fromLink");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");

        // This FakeGraph never listens; it only lends its tree as a well-formed body, which the
        // second row cuts in half. The content type still says JSON there, so the fault has to be
        // found in the body itself.
        const QByteArray good = FakeGraph().tree(QStringLiteral("2"));
        const QList<std::tuple<const char *, QByteArray, QByteArray>> bodies{
            {"invalid JSON", "application/json", QByteArrayLiteral("{\"value\": [{\"id\": \"inbox-id\",]")},
            {"truncated JSON", "application/json", good.left(good.size() / 2)},
            {"HTML page", "text/html", QByteArrayLiteral("<html><body><h1>Service unavailable</h1></body></html>")},
            {"empty body", "application/json", QByteArray()},
            {"value is an object", "application/json", QByteArrayLiteral("{\"value\": {\"id\": \"inbox-id\"}}")},
            {"100,000 nested arrays", "application/json", QByteArray(100000, '[') + QByteArray(100000, ']')},
        };
        // Six bodies in two ways of running make 12 rows. The last body is well-formed JSON, but
        // its top is an array where an object is expected, and its depth tests the reader as well.
        for (const auto &[name, type, body] : bodies) {
            QTest::newRow(qPrintable(QStringLiteral("full run, ") + QLatin1String(name))) << false << type << body;
            QTest::newRow(qPrintable(QStringLiteral("from link, ") + QLatin1String(name))) << true << type << body;
        }
    }
    void brokenBodyChangesNothing()
    {
        QFETCH(bool, fromLink);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);

        startOnFakeForRun(fromLink);
        // A failed QVERIFY in a helper leaves just that helper, so the test has to ask whether the
        // start went wrong and stop by itself.
        if (QTest::currentTestFailed()) {
            return;
        }
        const QStringList tree = localTree();
        // Makes sure that the snapshot has content, so that the comparison at the end can't
        // succeed on two empty trees.
        QVERIFY(tree.contains(QStringLiteral("projects-id < inbox-id : Projects")));
        const QString link = storedFolderDeltaLink();
        const int deltas = m_fake->deltaRequests();

        // The status is 200, so nothing but the body can make the run fail.
        m_fake->delta = [&](const HostileRequest &) { return HostileAnswer::http(200, body, contentType); };
        const QString refusal = QStringLiteral("Invalid answer from the Graph service to ");
        expectTreeTaskError(refusal);
        m_resource->synchronizeCollectionTree();
        QVERIFY(m_errors->wait(10000));
        QVERIFY2(m_errors->last().at(0).toString().contains(refusal), qPrintable(m_errors->last().at(0).toString()));
        QVERIFY(waitSettled(0));
        // One request and no more: an unreadable answer doesn't mean that the token has expired,
        // so no full run may follow even when the run came from the link.
        QCOMPARE(m_fake->deltaRequests(), deltas + 1);
        // Confirms that the row tested what its name says: the request carried a token exactly
        // when the run started from the link.
        QCOMPARE(m_fake->server.requests().last().target.contains("deltatoken"), fromLink);
        QCOMPARE(m_errors->size(), 1);
        QCOMPARE(localTree(), tree);
        QCOMPARE(storedFolderDeltaLink(), link);
        QCOMPARE(m_resource->graphSettings()->folderDeltaLink(), link);
    }

    // An answer the folder job or the store refuses stores nothing, not even
    // the link that came with it; once the service answers properly the next
    // run picks up from where the last good one ended.
    void refusedAnswerSavesNothing_data()
    {
        QTest::addColumn<bool>("fromLink");
        QTest::addColumn<QJsonArray>("folders");
        QTest::addColumn<QString>("error");

        const QJsonObject inbox = mailFolder(QStringLiteral("inbox-id"), QStringLiteral("Inbox"), QStringLiteral("root-id"));
        const QJsonObject projects = mailFolder(QStringLiteral("projects-id"), QStringLiteral("Projects"), QStringLiteral("inbox-id"));
        // Correct entries come first and the bad one after them, so a folder job that stored
        // entries as it read them would be caught. The wrong entry is the third of three, hence
        // "entry 3 of 3"; the other errors are about how folders relate to each other.
        const QList<std::tuple<const char *, QJsonArray, QString>> answers{
            {"folder without id", QJsonArray{inbox, projects, mailFolder(QString(), QStringLiteral("Nameless"), QStringLiteral("inbox-id"))},
             QStringLiteral("entry 3 of 3 has no folder id")},
            {"removed entry without id", QJsonArray{inbox, projects, QJsonObject{{QStringLiteral("@removed"), QJsonObject{{QStringLiteral("reason"), QStringLiteral("deleted")}}}}},
             QStringLiteral("entry 3 of 3 has no folder id")},
            {"unknown parent", QJsonArray{inbox, projects, mailFolder(QStringLiteral("stray-id"), QStringLiteral("Stray"), QStringLiteral("ghost-id"))},
             QStringLiteral("does not exist")},
            {"cycle in one answer", QJsonArray{inbox, projects, mailFolder(QStringLiteral("a-id"), QStringLiteral("A"), QStringLiteral("b-id")), mailFolder(QStringLiteral("b-id"), QStringLiteral("B"), QStringLiteral("a-id"))},
             QStringLiteral("form a cycle")},
        };
        for (const auto &[name, folders, error] : answers) {
            QTest::newRow(qPrintable(QStringLiteral("full run, ") + QLatin1String(name))) << false << folders << error;
            QTest::newRow(qPrintable(QStringLiteral("from link, ") + QLatin1String(name))) << true << folders << error;
        }
    }
    void refusedAnswerSavesNothing()
    {
        QFETCH(bool, fromLink);
        QFETCH(QJsonArray, folders);
        QFETCH(QString, error);

        startOnFakeForRun(fromLink);
        if (QTest::currentTestFailed()) {
            return;
        }
        const QStringList tree = localTree();
        const QString link = storedFolderDeltaLink();

        m_fake->delta = [&](const HostileRequest &) {
            // The answer brings a link with a token of its own. If that were saved although the
            // folders were refused, the comparison of the link below would show it.
            return HostileAnswer::json(json({{QStringLiteral("value"), folders}, {QStringLiteral("@odata.deltaLink"), m_fake->deltaLink(QStringLiteral("refused"))}}));
        };
        expectTreeTaskError(error);
        m_resource->synchronizeCollectionTree();
        QVERIFY(m_errors->wait(10000));
        QVERIFY2(m_errors->last().at(0).toString().contains(error), qPrintable(m_errors->last().at(0).toString()));
        QVERIFY(waitSettled(0));
        QCOMPARE(localTree(), tree);
        QCOMPARE(storedFolderDeltaLink(), link);
        QCOMPARE(m_resource->graphSettings()->folderDeltaLink(), link);

        // The service mends its answer: the next run asks from the same place and goes through.
        const int deltas = m_fake->deltaRequests();
        m_fake->delta = [&](const HostileRequest &) {
            QJsonArray good{mailFolder(QStringLiteral("inbox-id"), QStringLiteral("Inbox"), QStringLiteral("root-id")),
                            mailFolder(QStringLiteral("later-id"), QStringLiteral("Later"), QStringLiteral("inbox-id"))};
            // An incremental answer lists only what has changed, so Projects may be missing and
            // must still stay. In a full run a missing folder counts as removed, so it has to be
            // listed again.
            if (!fromLink) {
                good.append(mailFolder(QStringLiteral("projects-id"), QStringLiteral("Projects"), QStringLiteral("inbox-id")));
            }
            return HostileAnswer::json(json({{QStringLiteral("value"), good}, {QStringLiteral("@odata.deltaLink"), m_fake->deltaLink(QStringLiteral("3"))}}));
        };
        m_resource->synchronizeCollectionTree();
        QVERIFY(waitSettled(0));
        QCOMPARE(m_fake->deltaRequests(), deltas + 1);
        // From the link the request must carry token 1, the one of the last good run, and not the
        // token that came with the refused answer. A full run carries none.
        QCOMPARE(m_fake->server.requests().last().target.contains("deltatoken=1"), fromLink);
        QCOMPARE(m_errors->size(), 1);
        QVERIFY(localTree().contains(QStringLiteral("later-id < inbox-id : Later")));
        QVERIFY(localTree().contains(QStringLiteral("projects-id < inbox-id : Projects")));
        QCOMPARE(storedFolderDeltaLink(), m_fake->deltaLink(QStringLiteral("3")));
    }

    // --- abandoned tasks -------------------------------------------------------

    // A tree task abandoned on its time-out ends its jobs: an answer that
    // comes later stores nothing, moves no link and reports nothing.
    void abandonedTreeTaskChangesNothing_data()
    {
        QTest::addColumn<int>("action");
        QTest::newRow("never answers") << int(FaultRule::Hang);
        QTest::newRow("answers after the abandonment") << int(FaultRule::Delay);
    }
    void abandonedTreeTaskChangesNothing()
    {
        QFETCH(int, action);
        startAgent();
        QVERIFY(waitSettled(2));
        const QString link = m_resource->graphSettings()->folderDeltaLink();
        const QStringList tree = localTree();
        m_server.mailbox()->create(Kind::MailFolder, m_server.mailbox()->folderKey(QStringLiteral("inbox")),
                                   QJsonObject{{QStringLiteral("displayName"), QStringLiteral("Late")}});
        FaultRule fault = FaultRule::transport(FaultRule::Action(action), QStringLiteral("/me/mailFolders/delta"));
        // The task is given up after 1 second, so the delayed answer is due about 1.5 seconds
        // later, well within the 4 seconds the test watches for it.
        fault.delayMs = 2500;
        m_server.addFault(fault);

        // Shortens the limit for this one task. It is taken back right after the error, so the run
        // at the end has the usual time.
        qputenv("STROVA_TASK_TIMEOUT", "1");
        // The digit must not be 0: giving up the task has to stop at least one job that was still
        // running.
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("^task abandoned, stopped [1-9]")));
        expectTreeTaskError(QStringLiteral("got no answer for 1 seconds and was abandoned"));
        m_resource->synchronizeCollectionTree();
        QVERIFY(m_errors->wait(10000));
        qunsetenv("STROVA_TASK_TIMEOUT");
        // Polls, because stopped jobs may still need a turn of the event loop until they are
        // deleted.
        QTRY_COMPARE(graphJobs(), 0);
        QVERIFY(isIdle());

        // Past the time the late answer comes: nothing moves.
        QVERIFY(!QTest::qWaitFor([&] { return m_errors->size() > 1 || storedFolderDeltaLink() != link; }, 4000));
        QCOMPARE(m_resource->graphSettings()->folderDeltaLink(), link);
        QCOMPARE(localTree(), tree);

        // The agent is not stuck: the next run brings the folder and moves the link.
        m_resource->synchronizeCollectionTree();
        QVERIFY(waitSettled(0));
        QCOMPARE(m_errors->size(), 1);
        // The folder added before the abandoned run arrives now. It was not lost, because the link
        // had stayed at the place before it.
        QVERIFY(localByName(QStringLiteral("Late")).isValid());
        QVERIFY(storedFolderDeltaLink() != link);
    }

    // Next links that never end: once the task is abandoned no further page is asked for.
    void endlessPagesStopWithTheAbandonedTask()
    {
        startOnFake();
        if (QTest::currentTestFailed()) {
            return;
        }
        const QStringList tree = localTree();
        const QString link = storedFolderDeltaLink();
        // Counts the pages handed out and numbers the next link with it: the first answer points
        // to skiptoken=1, the one after to skiptoken=2, and so on without an end or a delta link.
        int page = 0;
        m_fake->delta = [&](const HostileRequest &) {
            return HostileAnswer::json(json({{QStringLiteral("value"), QJsonArray{}},
                                             {QStringLiteral("@odata.nextLink"), m_fake->root() + QStringLiteral("/me/mailFolders/delta?$skiptoken=%1").arg(++page)}}));
        };
        qputenv("STROVA_TASK_TIMEOUT", "1");
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("^task abandoned, stopped [1-9]")));
        expectTreeTaskError(QStringLiteral("was abandoned"));
        m_resource->synchronizeCollectionTree();
        QVERIFY(m_errors->wait(10000));
        qunsetenv("STROVA_TASK_TIMEOUT");
        // Without this check the test would also pass if the agent had never followed a next link
        // at all.
        QVERIFY2(page > 1, "the pages did not keep coming before the abandonment");
        QTRY_COMPARE(graphJobs(), 0);
        // A page asked for just before the end may still reach the server; no more.
        const int pages = page;
        // The wait is meant to run out. If 40 pages had been served, a 41st is still accepted,
        // while a 42nd would show that the job goes on asking.
        QVERIFY(!QTest::qWaitFor([&] { return page > pages + 1; }, 1000));
        QCOMPARE(m_errors->size(), 1);
        QCOMPARE(localTree(), tree);
        QCOMPARE(storedFolderDeltaLink(), link);
    }

    // --- a stored link that cannot be followed ---------------------------------

    void refusedDeltaLinkIsDropped()
    {
        // A link on another host is never followed; after one failed run the
        // link is gone and the next run is a full one.
        const QString foreign = QStringLiteral("http://127.0.0.2:9/v1.0/me/mailFolders/delta?$deltatoken=elsewhere");
        // The link is in the settings file before the agent starts, so the very first tree run
        // begins from it.
        startAgent({{QStringLiteral("ImmutableIdsMigrated"), QStringLiteral("true")}, {QStringLiteral("FolderDeltaLink"), foreign}});
        // The warnings are announced after the constructor but before the event loop runs, which
        // happens first in the wait below.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^the stored folder delta link was refused, dropping it")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^refusing to send a request outside the Graph service: http://127.0.0.2:9/")));
        expectTreeTaskError(QStringLiteral("Refusing to send the Microsoft 365 token to"));
        QVERIFY(m_errors->wait(10000));
        QVERIFY(waitSettled(2));
        // Nothing reached the simulator, so the refused link was not replaced by a full request in
        // the same run either; that is left to the next one.
        QVERIFY(folderDeltaRequests().isEmpty());
        QCOMPARE(storedFolderDeltaLink(), QString());
        QVERIFY(m_resource->graphSettings()->folderDeltaLink().isEmpty());

        m_resource->synchronizeCollectionTree();
        QVERIFY(waitSettled(0));
        QCOMPARE(m_errors->size(), 1);
        QCOMPARE(folderDeltaRequests().size(), 1);
        QVERIFY(folderDeltaRequests().first().query.contains(QLatin1String("$select")));
        QVERIFY(localByName(QStringLiteral("Inbox")).isValid());
        // The new link lies under the service's own root, so later runs can follow it.
        QVERIFY(storedFolderDeltaLink().startsWith(m_server.serviceRoot().toString()));
    }

    // --- a folder cycle across two rounds ---------------------------------------

    // The second round makes a folder the child of its own child, or the
    // mailbox root a child of Inbox: the store refuses the change as a whole
    // and the link stays where it was.
    void folderCycleAcrossTwoRoundsIsRefused_data()
    {
        QTest::addColumn<bool>("rootUnderInbox");
        QTest::newRow("folder under its own child") << false;
        QTest::newRow("root under Inbox") << true;
    }
    void folderCycleAcrossTwoRoundsIsRefused()
    {
        QFETCH(bool, rootUnderInbox);
        GraphSim::Mailbox *mailbox = m_server.mailbox();
        // Inbox holds A and A holds B before the agent starts, so the first round stores a correct
        // chain that the second one tries to close into a ring.
        const quint64 inbox = mailbox->folderKey(QStringLiteral("inbox"));
        const quint64 a = mailbox->create(Kind::MailFolder, inbox, QJsonObject{{QStringLiteral("displayName"), QStringLiteral("A")}});
        const quint64 b = mailbox->create(Kind::MailFolder, a, QJsonObject{{QStringLiteral("displayName"), QStringLiteral("B")}});
        startAgent();
        QVERIFY(waitSettled(2));
        QCOMPARE(localByName(QStringLiteral("B")).parentCollection().id(), localByName(QStringLiteral("A")).id());
        const QStringList tree = localTree();
        const QString link = storedFolderDeltaLink();

        if (rootUnderInbox) {
            QVERIFY(mailbox->move(mailbox->rootFolderKey(), inbox));
        } else {
            // A becomes a child of B while B is still a child of A, so following the parents leads
            // from A to B and back to A.
            QVERIFY(mailbox->move(a, b));
        }
        // A harmless change in the same round. It must not get into the store on its own, and the
        // comparison of the whole tree would show it if it did.
        m_server.mailbox()->create(Kind::MailFolder, inbox, QJsonObject{{QStringLiteral("displayName"), QStringLiteral("Beside")}});
        // Several wordings are accepted, since the contradiction can be noticed at different
        // stages and the test cares only that it is refused.
        const QRegularExpression cycle(QStringLiteral("form a cycle|would be each other's parents|into itself"));
        expectTreeTaskError(cycle.pattern());
        m_resource->synchronizeCollectionTree();
        QVERIFY(m_errors->wait(10000));
        QVERIFY2(m_errors->last().at(0).toString().contains(cycle), qPrintable(m_errors->last().at(0).toString()));
        QVERIFY(waitSettled(0));
        // One request from the start and one from the refused round; a cycle is no reason to start
        // over with a full run.
        QCOMPARE(folderDeltaRequests().size(), 2);
        QCOMPARE(localTree(), tree);
        QCOMPARE(storedFolderDeltaLink(), link);
        QVERIFY(m_resource->isOnline());
        // A report the store refuses is a failed run like any other.
        QVERIFY2(busStatus().second.startsWith(treeFailed) && busStatus().second.contains(cycle), qPrintable(busStatus().second));
    }
};

// Creates the application object and runs the private slots above as tests. The class is defined
// in a .cpp file and uses Q_OBJECT, so its generated moc code has to be included after it.
QTEST_MAIN(TestGraphResource)
#include "tst_graphresource.moc"
