// The resource base's task scheduler inside one process: custom task
// priorities, incremental folder and item reports, and cache invalidation.

#include "collectionfetchjob.h"
#include "itemfetchjob.h"
#include "resourcebase.h"
#include "session.h"

#include <QApplication>
#include <QDBusConnection>
#include <QTemporaryDir>
#include <QTest>

using namespace Strova;

namespace
{
Collection folder(const QString &rid, const QString &parentRid)
{
    Collection c;
    c.setRemoteId(rid);
    c.setName(rid);
    c.setParentCollection(parentRid.isEmpty() ? Collection::root() : Collection::fromRemoteId(parentRid));
    c.setContentMimeTypes({Collection::mimeType(), QStringLiteral("message/rfc822")});
    return c;
}

Item mail(const QString &rid, const QByteArray &body = QByteArray())
{
    Item item(QStringLiteral("message/rfc822"));
    item.setRemoteId(rid);
    if (!body.isEmpty()) {
        item.setPayloadFromData("Subject: " + rid.toUtf8() + "\r\n\r\n" + body);
    }
    return item;
}
} // namespace

/** Answers each task the way the test case says. */
class TestResource : public ResourceBase
{
    Q_OBJECT
public:
    explicit TestResource(const QString &identifier)
        : ResourceBase(identifier)
    {
    }

    QStringList log;
    // What the next tree and item tasks report.
    Collection::List changedFolders;
    Collection::List removedFolders;
    bool incrementalFolders = false;
    Item::List changedItems;
    Item::List removedItems;
    bool incrementalItems = false;
    bool holdCustomTasks = false;

    using ResourceBase::scheduleCustomTask;
    using ResourceBase::taskDone;

public Q_SLOTS:
    void customTask(const QVariant &argument)
    {
        log.append(QStringLiteral("custom ") + argument.toString());
        if (!holdCustomTasks) {
            taskDone();
        }
    }

protected:
    void retrieveCollections() override
    {
        log.append(QStringLiteral("retrieveCollections"));
        if (incrementalFolders) {
            collectionsRetrievedIncremental(changedFolders, removedFolders);
        } else {
            collectionsRetrieved(changedFolders);
        }
    }

    void retrieveItems(const Collection &collection) override
    {
        log.append(QStringLiteral("retrieveItems ") + collection.remoteId());
        if (incrementalItems) {
            itemsRetrievedIncremental(changedItems, removedItems);
            itemsRetrievalDone();
        } else {
            itemsRetrieved(changedItems);
        }
    }
};

class TestResourceBase : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    TestResource *m_resource = nullptr;

    Collection::List folders()
    {
        auto *fetch = new CollectionFetchJob(Collection::root(), CollectionFetchJob::Recursive);
        fetch->fetchScope().setResource(QStringLiteral("res_t"));
        return fetch->exec() ? fetch->collections() : Collection::List();
    }

    Collection folderByRid(const QString &rid)
    {
        for (const Collection &c : folders()) {
            if (c.remoteId() == rid) {
                return c;
            }
        }
        return Collection();
    }

    QStringList folderRids()
    {
        QStringList rids;
        for (const Collection &c : folders()) {
            rids.append(c.remoteId());
        }
        rids.sort();
        return rids;
    }

    Item::List items(const QString &folderRid, bool payload)
    {
        auto *fetch = new ItemFetchJob(folderByRid(folderRid));
        if (payload) {
            fetch->fetchScope().fetchFullPayload();
        }
        return fetch->exec() ? fetch->items() : Item::List();
    }

    QStringList itemRids(const QString &folderRid)
    {
        QStringList rids;
        for (const Item &item : items(folderRid, false)) {
            rids.append(item.remoteId());
        }
        rids.sort();
        return rids;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "the test needs a session bus (run it under dbus-run-session)");
        QVERIFY(m_dir.isValid());
        qputenv("STROVA_STORE", QFile::encodeName(m_dir.filePath(QStringLiteral("store.sqlite"))));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("config"))));
        m_resource = new TestResource(QStringLiteral("res_t"));
        m_resource->changedFolders = {folder(QStringLiteral("top"), QString()), folder(QStringLiteral("inbox"), QStringLiteral("top")),
                                      folder(QStringLiteral("old"), QStringLiteral("top"))};
        m_resource->synchronizeCollectionTree();
        QTRY_COMPARE(folderRids(), (QStringList{QStringLiteral("inbox"), QStringLiteral("old"), QStringLiteral("top")}));
    }

    void cleanupTestCase()
    {
        delete m_resource;
    }

    void customTaskPriorities()
    {
        m_resource->log.clear();
        m_resource->holdCustomTasks = true;
        m_resource->scheduleCustomTask(m_resource, "customTask", QStringLiteral("running"));
        QTRY_COMPARE(m_resource->log, QStringList{QStringLiteral("custom running")});
        // Queued behind the running task, then ordered by priority, first come first within one.
        m_resource->scheduleCustomTask(m_resource, "customTask", QStringLiteral("append 1"), ResourceBase::Append);
        m_resource->scheduleCustomTask(m_resource, "customTask", QStringLiteral("after replay"), ResourceBase::AfterChangeReplay);
        m_resource->scheduleCustomTask(m_resource, "customTask", QStringLiteral("prepend"), ResourceBase::Prepend);
        m_resource->scheduleCustomTask(m_resource, "customTask", QStringLiteral("append 2"), ResourceBase::Append);
        QTest::qWait(100);
        QCOMPARE(m_resource->log.size(), 1); // nothing runs beside the running task
        m_resource->holdCustomTasks = false;
        m_resource->taskDone();
        const QStringList expected{QStringLiteral("custom running"), QStringLiteral("custom prepend"), QStringLiteral("custom after replay"),
                                   QStringLiteral("custom append 1"), QStringLiteral("custom append 2")};
        QTRY_COMPARE(m_resource->log, expected);
    }

    void incrementalFolderReport()
    {
        m_resource->log.clear();
        m_resource->incrementalFolders = true;
        m_resource->changedFolders = {folder(QStringLiteral("new"), QStringLiteral("top"))};
        m_resource->removedFolders = {Collection::fromRemoteId(QStringLiteral("old"))};
        m_resource->synchronizeCollectionTree();
        QTRY_COMPARE(folderRids(), (QStringList{QStringLiteral("inbox"), QStringLiteral("new"), QStringLiteral("top")}));
        QCOMPARE(m_resource->log, QStringList{QStringLiteral("retrieveCollections")});
        m_resource->incrementalFolders = false;
        m_resource->changedFolders = {folder(QStringLiteral("top"), QString()), folder(QStringLiteral("inbox"), QStringLiteral("top")),
                                      folder(QStringLiteral("new"), QStringLiteral("top"))};
    }

    void fullThenIncrementalItems()
    {
        const Collection inbox = folderByRid(QStringLiteral("inbox"));
        m_resource->incrementalItems = false;
        m_resource->changedItems = {mail(QStringLiteral("a"), "one"), mail(QStringLiteral("b"), "two"), mail(QStringLiteral("c"), "three")};
        m_resource->synchronizeCollection(inbox);
        QTRY_COMPARE(itemRids(QStringLiteral("inbox")), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));

        m_resource->incrementalItems = true;
        m_resource->changedItems = {mail(QStringLiteral("d"), "four")};
        m_resource->removedItems = {Item::fromRemoteId(QStringLiteral("b"))};
        m_resource->synchronizeCollection(inbox);
        QTRY_COMPARE(itemRids(QStringLiteral("inbox")), (QStringList{QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("d")}));

        // A full synchronisation queues every folder after the tree.
        m_resource->log.clear();
        m_resource->incrementalItems = true;
        m_resource->changedItems = {};
        m_resource->removedItems = {};
        m_resource->synchronize();
        QTRY_COMPARE(m_resource->log.size(), 4);
        QCOMPARE(m_resource->log.first(), QStringLiteral("retrieveCollections"));
        QStringList rest = m_resource->log.mid(1);
        rest.sort();
        QCOMPARE(rest, (QStringList{QStringLiteral("retrieveItems inbox"), QStringLiteral("retrieveItems new"), QStringLiteral("retrieveItems top")}));
    }

    void invalidateCacheDropsPayloads()
    {
        const Item::List before = items(QStringLiteral("inbox"), true);
        QVERIFY(!before.isEmpty());
        for (const Item &item : before) {
            QVERIFY(item.hasPayload());
        }
        m_resource->invalidateCache(folderByRid(QStringLiteral("inbox")));
        QTRY_VERIFY([&] {
            for (const Item &item : items(QStringLiteral("inbox"), true)) {
                if (item.hasPayload()) {
                    return false;
                }
            }
            return true;
        }());
        QCOMPARE(itemRids(QStringLiteral("inbox")).size(), before.size());
    }
};

QTEST_MAIN(TestResourceBase)
#include "tst_resourcebase.moc"
