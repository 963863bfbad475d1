#include "graphoauth.h"
#include "graphresource.h"
#include "graphsettings.h"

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
#include <QPointer>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using GraphSim::FaultRule;
using GraphSim::JournalEntry;
using GraphSim::Kind;

namespace {

using Status = QPair<int, QString>;

QList<Status> statuses(const QSignalSpy &spy)
{
    QList<Status> out;
    for (const QList<QVariant> &args : spy) {
        out.append({args.at(0).toInt(), args.at(1).toString()});
    }
    return out;
}

const QString authenticating = QStringLiteral("Authenticating with Microsoft 365");
const QString ready = QStringLiteral("Ready");

} // namespace

// Each test runs one agent instance in this process, on the session bus,
// against a simulator on 127.0.0.1 and a store in a temporary folder.
class TestGraphResource : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    GraphSim::SimServer m_server;
    std::unique_ptr<GraphResource> m_resource;
    std::unique_ptr<QSignalSpy> m_status;
    std::unique_ptr<QSignalSpy> m_errors;
    int m_instance = 0;

    QString instanceId() const
    {
        return QStringLiteral("skyloom_test_%1").arg(m_instance);
    }

    // Writes settings into the instance's file before the agent starts.
    void writeSettings(const QMap<QString, QString> &entries)
    {
        const QString path = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/')
            + instanceId() + QLatin1String("rc");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[General]\n");
        for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
            file.write(it.key().toUtf8() + '=' + it.value().toUtf8() + '\n');
        }
    }

    void startAgent(const QMap<QString, QString> &entries = {{QStringLiteral("ImmutableIdsMigrated"), QStringLiteral("true")}})
    {
        ++m_instance;
        writeSettings(entries);
        m_resource = std::make_unique<GraphResource>(instanceId());
        m_status = std::make_unique<QSignalSpy>(m_resource.get(), &Strova::AgentBase::status);
        m_errors = std::make_unique<QSignalSpy>(m_resource.get(), &Strova::AgentBase::error);
    }

    // Stops the agent and starts it again with the same instance and store.
    void restartAgent()
    {
        m_resource.reset();
        QTest::qWait(20);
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
        m_resource->config()->sync();
        Q_EMIT m_resource->reloadConfiguration();
    }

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
        return QTest::qWaitFor([&] { return m_status->size() >= count && isIdle(); }, timeoutMs);
    }

    Strova::Collection::List localCollections()
    {
        auto *fetch = new Strova::CollectionFetchJob(Strova::Collection::root(), Strova::CollectionFetchJob::Recursive);
        fetch->fetchScope().setResource(instanceId());
        Strova::Collection::List out;
        bool done = false;
        connect(fetch, &AsyncJob::result, this, [&] {
            out = fetch->collections();
            done = true;
        });
        fetch->start();
        QTest::qWaitFor([&] { return done; }, 10000);
        return out;
    }

    Strova::Collection localByName(const QString &name)
    {
        for (const Strova::Collection &c : localCollections()) {
            if (c.name() == name) {
                return c;
            }
        }
        return {};
    }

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
        m_resource->synchronizeCollectionTree();
        QVERIFY(waitSettled(0));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(QDBusConnection::sessionBus().isConnected());
        qputenv("XDG_CONFIG_HOME", m_dir.filePath(QStringLiteral("config")).toUtf8());
        qputenv("XDG_DATA_HOME", m_dir.filePath(QStringLiteral("data")).toUtf8());
        qputenv("STROVA_STORE", m_dir.filePath(QStringLiteral("store.sqlite")).toUtf8());
        QDir().mkpath(m_dir.filePath(QStringLiteral("config")));
        QVERIFY(m_server.listen(0));
        m_server.addAccessToken(QStringLiteral("test-token"));
        qputenv("SKYLOOM_GRAPH_ROOT", m_server.serviceRoot().toString().toUtf8());
        qputenv("GRAPH_ACCESS_TOKEN", "test-token");
    }

    void init()
    {
        m_server.clearFaults();
        m_server.mailbox()->reset();
        m_server.clearJournal();
    }

    void cleanup()
    {
        m_status.reset();
        m_errors.reset();
        m_resource.reset();
        QTest::qWait(20);
    }

    // --- start-up ---------------------------------------------------------

    void startupReportsReadyAndMirrorsTheTree()
    {
        const quint64 shared = m_server.mailbox()->create(
            Kind::Calendar, 0, QJsonObject{{QStringLiteral("name"), QStringLiteral("Team (read only)")}, {QStringLiteral("canEdit"), false}});
        QVERIFY(shared);
        m_server.mailbox()->create(Kind::TodoList, 0, QJsonObject{{QStringLiteral("displayName"), QStringLiteral("Errands")}});
        startAgent();
        QVERIFY(waitSettled(2));
        QCOMPARE(statuses(*m_status), (QList<Status>{{1, authenticating}, {0, ready}}));
        QVERIFY(m_resource->currentSignIn());
        QVERIFY(m_resource->pollTimer()->isActive());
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
        QCOMPARE(specialTags(), (QStringList{"drafts", "inbox", "outbox", "sent-mail", "spam", "trash"}));

        // The top collection is named after the agent and carries the resolved root id.
        const Strova::Collection top = localByName(instanceId());
        QVERIFY(top.isValid());
        QCOMPARE(top.remoteId(), m_server.mailbox()->id(m_server.mailbox()->rootFolderKey(), GraphSim::IdForm::Immutable));
        QVERIFY(!top.contentMimeTypes().contains(QStringLiteral("message/rfc822")));

        const Strova::Collection readOnly = localByName(QStringLiteral("Team (read only)"));
        QCOMPARE(readOnly.rights(), Strova::Collection::Rights());
        QVERIFY(localByName(QStringLiteral("Calendar")).rights() & Strova::Collection::CanCreateItem);
        QCOMPARE(localByName(QStringLiteral("Contacts")).remoteId(), QStringLiteral("contacts-default"));
        QCOMPARE(m_resource->sentItemsFolderId(),
                 m_server.mailbox()->id(m_server.mailbox()->folderKey(QStringLiteral("sentitems")), GraphSim::IdForm::Immutable));

        // The folder delta link is kept for the next run.
        QVERIFY(!m_resource->graphSettings()->folderDeltaLink().isEmpty());
        QCOMPARE(folderDeltaRequests().size(), 1);
    }

    void notMigratedGatesRetrieval()
    {
        startAgent({});
        QVERIFY(QTest::qWaitFor([&] { return m_status->size() >= 3; }, 10000));
        const QList<Status> seen = statuses(*m_status);
        QCOMPARE(seen.at(0), Status(1, authenticating));
        QCOMPARE(seen.at(1), Status(1, QStringLiteral("Migrating item identifiers")));
        QCOMPARE(seen.at(2).first, 2);
        QVERIFY2(seen.at(2).second.startsWith(QLatin1String("Failed to migrate item identifiers: ")), qPrintable(seen.at(2).second));
        QVERIFY(!m_resource->pollTimer());

        m_resource->synchronizeCollectionTree();
        QVERIFY(m_errors->wait(5000));
        QCOMPARE(m_errors->last().at(0).toString(), QStringLiteral("Waiting for the item identifier migration to finish"));
        QVERIFY(folderDeltaRequests().isEmpty());
        QVERIFY(localCollections().isEmpty());
    }

    // --- configuration, online state, rename ------------------------------

    void reload_data()
    {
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
        const QPointer<GraphOAuth> first = m_resource->currentSignIn();
        const int deltas = folderDeltaRequests().size();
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
            QTest::qWait(100);
            QVERIFY(m_status->isEmpty());
            QCOMPARE(m_resource->currentSignIn(), first.data());
            QCOMPARE(folderDeltaRequests().size(), deltas);
        }
        QCOMPARE(m_resource->pollTimer()->isActive(), pollMinutes > 0);
        if (pollMinutes > 0) {
            QCOMPARE(m_resource->pollTimer()->interval(), pollMinutes * 60000);
        }
    }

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

    void renameRenamesTheTopCollection()
    {
        startAgent();
        QVERIFY(waitSettled(2));
        QVERIFY(localByName(instanceId()).isValid());
        m_resource->setAgentName(QStringLiteral("Work account"));
        QVERIFY(QTest::qWaitFor([&] { return localByName(QStringLiteral("Work account")).isValid(); }, 10000));
        QVERIFY(!localByName(instanceId()).isValid());
        // A later full run keeps the new name.
        m_resource->clearFolderSyncState();
        syncTree();
        QVERIFY(localByName(QStringLiteral("Work account")).isValid());
    }

    // --- the collection tree ------------------------------------------------

    void incrementalRunSeesNewAndRemovedCollections()
    {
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
        QCOMPARE(receipts.parentCollection().id(), localByName(QStringLiteral("Inbox")).id());
        QVERIFY(!localByName(QStringLiteral("Holidays")).isValid());
        QCOMPARE(specialTags().size(), 6);
    }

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
        QCOMPARE(inbox.attribute<Strova::EntityDisplayAttribute>()->iconName(), QStringLiteral("mail-folder-inbox"));
        inbox.attribute<Strova::EntityDisplayAttribute>(Strova::Collection::AddIfMissing)->setIconName(QStringLiteral("folder-red"));
        auto *modify = new Strova::CollectionModifyJob(inbox);
        QSignalSpy modified(modify, &AsyncJob::result);
        modify->start();
        QVERIFY(modified.wait(5000));

        // A full run reports the folder again without an icon of its own.
        m_resource->clearFolderSyncState();
        syncTree();
        QCOMPARE(folderDeltaRequests().size(), 2);
        QVERIFY(folderDeltaRequests().last().query.contains(QLatin1String("$select")));
        inbox = localByName(QStringLiteral("Inbox"));
        QCOMPARE(inbox.attribute<Strova::EntityDisplayAttribute>()->iconName(), QStringLiteral("folder-red"));
        QCOMPARE(inbox.attribute<Strova::SpecialCollectionAttribute>()->collectionType(), QByteArray("inbox"));
    }

    void expiredDeltaLinkFallsBackToFullRun()
    {
        startAgent();
        QVERIFY(waitSettled(2));
        m_server.mailbox()->create(Kind::MailFolder, m_server.mailbox()->rootFolderKey(),
                                   QJsonObject{{QStringLiteral("displayName"), QStringLiteral("Projects")}});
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
            inboxes += c.name() == QLatin1String("Inbox");
        }
        QCOMPARE(inboxes, 1);
    }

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
        const Strova::Collection calendar = localByName(QStringLiteral("Calendar"));
        const Strova::Collection tasks = localByName(QStringLiteral("Tasks"));
        QVERIFY(calendar.isValid() && tasks.isValid());
        if (fullRun) {
            m_resource->clearFolderSyncState();
        }

        m_server.addFault(FaultRule::httpError(500, failing, -1, QStringLiteral("generalException")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("list failed, keeping cached collections|list fetch failed, keeping cached collections")));
        restartAgent();
        QVERIFY(waitSettled(2, 60000));
        QCOMPARE(localByName(QStringLiteral("Calendar")).id(), calendar.id());
        QCOMPARE(localByName(QStringLiteral("Tasks")).id(), tasks.id());
        QVERIFY(localByName(QStringLiteral("Contacts")).isValid());
    }

    void hangingFolderDeltaEndsTheTask()
    {
        startAgent();
        QVERIFY(waitSettled(2));
        const QString link = m_resource->graphSettings()->folderDeltaLink();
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
        QCOMPARE(m_errors->size(), 1);
        QVERIFY(localByName(QStringLiteral("Inbox")).isValid());
    }

    void itemRetrievalSaysItIsNotThereYet()
    {
        startAgent();
        QVERIFY(waitSettled(2));
        m_resource->synchronizeCollection(localByName(QStringLiteral("Inbox")));
        QVERIFY(m_errors->wait(5000));
        QCOMPARE(m_errors->last().at(0).toString(), QStringLiteral("Item retrieval is not available in this version."));
    }
};

QTEST_MAIN(TestGraphResource)
#include "tst_graphresource.moc"
