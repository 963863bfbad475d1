// The resource base's task scheduler inside one process: custom task
// priorities, incremental folder and item reports, cache invalidation, the
// commit callbacks of reports, and tasks abandoned on their time-out.

#include "collectionfetchjob.h"
#include "itemfetchjob.h"
#include "resourcebase.h"
#include "session.h"

#include <QApplication>
#include <QDBusConnection>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace Strova;

namespace
{
// The remote id doubles as the name. An empty parentRid puts the folder directly under the root;
// any other value refers to the parent by remote id alone, so a report can name a parent that no
// store holds, as the "orphan" folder further down does.
Collection folder(const QString &rid, const QString &parentRid)
{
    Collection c;
    c.setRemoteId(rid);
    c.setName(rid);
    c.setParentCollection(parentRid.isEmpty() ? Collection::root() : Collection::fromRemoteId(parentRid));
    c.setContentMimeTypes({Collection::mimeType(), QStringLiteral("message/rfc822")});
    return c;
}

// The two warnings of a task that ended with an error.
void expectTaskFailure(const QString &pattern)
{
    // Both messages are registered before the task runs, and Qt Test fails a case whose ignored
    // message never arrives, so this also asserts that the warnings appear. The pattern is pasted
    // behind a prefix: alternatives need their own parentheses, as in "(does not exist|no remote
    // identifier)", or the second one would match without the prefix.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^res_t .* failed: .*") + pattern));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\"res_t\" error: .*") + pattern));
}

// Without a body the item gets its type and remote id but no payload. With one, mail("a", "one")
// carries "Subject: a", an empty line and "one", which is what the cache invalidation case relies
// on to have payloads to drop.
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
    // Chooses between two meanings of changedFolders: the whole tree when false, only the
    // differences when true. removedFolders is passed on only in the second case.
    bool incrementalFolders = false;
    Item::List changedItems;
    Item::List removedItems;
    bool incrementalItems = false;
    // While set, a custom task is logged but not answered, so it stays the running task until the
    // test case calls taskDone() itself.
    bool holdCustomTasks = false;
    // A tree task that gets no report (a peer that never answers).
    bool holdTree = false;
    // Given to the reports as their commit callback when set.
    std::function<void()> onCommitted;
    // Counts the calls of taskAbandoned(); a test case that checks it sets it to zero first.
    int abandoned = 0;

    using ResourceBase::collectionsRetrieved;
    using ResourceBase::scheduleCustomTask;
    using ResourceBase::taskDone;

public Q_SLOTS:
    // The test cases schedule this slot by the string "customTask", so the compiler does not
    // notice when only one of the two names is changed.
    void customTask(const QVariant &argument)
    {
        // Logged before the answer, so the log shows the order in which tasks started, and shows a
        // held task as well.
        log.append(QStringLiteral("custom ") + argument.toString());
        if (!holdCustomTasks) {
            taskDone();
        }
    }

protected:
    void retrieveCollections() override
    {
        log.append(QStringLiteral("retrieveCollections"));
        if (holdTree) {
            return;
        }
        if (incrementalFolders) {
            // Only the differences are named here; folders in neither list stay as they are.
            collectionsRetrievedIncremental(changedFolders, removedFolders, onCommitted);
        } else {
            // A full report stands for the whole tree: with inbox, new and top stored, reporting
            // top, inbox and added makes "new" disappear.
            collectionsRetrieved(changedFolders, onCommitted);
        }
    }

    void retrieveItems(const Collection &collection) override
    {
        log.append(QStringLiteral("retrieveItems ") + collection.remoteId());
        if (incrementalItems) {
            // The incremental item report is followed by a separate itemsRetrievalDone(), while
            // the full report below is a single call.
            itemsRetrievedIncremental(changedItems, removedItems, onCommitted);
            itemsRetrievalDone();
        } else {
            itemsRetrieved(changedItems, onCommitted);
        }
    }

    void taskAbandoned() override
    {
        ++abandoned;
    }
};

// The cases share one resource and one store and run in the order of their declaration, each
// starting from what the earlier ones left. The tree begins as top, inbox and old;
// incrementalFolderReport() swaps old for new, and the later cases expect inbox, new and top.
// Moving or dropping a case can therefore break those after it.
class TestResourceBase : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    TestResource *m_resource = nullptr;

    // Asks the store anew on each call, at any depth but only for folders of "res_t". A failed
    // fetch gives an empty list, just like an empty store, so a polling comparison simply tries
    // again.
    Collection::List folders()
    {
        auto *fetch = new CollectionFetchJob(Collection::root(), CollectionFetchJob::Recursive);
        fetch->fetchScope().setResource(QStringLiteral("res_t"));
        return fetch->exec() ? fetch->collections() : Collection::List();
    }

    // Gives a default-constructed Collection when no folder has this remote id.
    Collection folderByRid(const QString &rid)
    {
        for (const Collection &c : folders()) {
            if (c.remoteId() == rid) {
                return c;
            }
        }
        return Collection();
    }

    // Sorted, so that comparisons do not depend on the order of the fetch; expected lists must be
    // written in alphabetical order.
    QStringList folderRids()
    {
        QStringList rids;
        for (const Collection &c : folders()) {
            rids.append(c.remoteId());
        }
        rids.sort();
        return rids;
    }

    // The folder is looked up by remote id on each call, so a caller that polls sees the current
    // state. Payloads come along only on request.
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
        // Both variables are set before the resource is constructed, so that the store and the
        // configuration are looked for in the temporary directory from the start.
        qputenv("STROVA_STORE", QFile::encodeName(m_dir.filePath(QStringLiteral("store.sqlite"))));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("config"))));
        m_resource = new TestResource(QStringLiteral("res_t"));
        m_resource->changedFolders = {folder(QStringLiteral("top"), QString()), folder(QStringLiteral("inbox"), QStringLiteral("top")),
                                      folder(QStringLiteral("old"), QStringLiteral("top"))};
        m_resource->synchronizeCollectionTree();
        // The extra parentheses keep the commas inside the braces from being taken as separators
        // of macro arguments.
        QTRY_COMPARE(folderRids(), (QStringList{QStringLiteral("inbox"), QStringLiteral("old"), QStringLiteral("top")}));
    }

    void cleanupTestCase()
    {
        // Still null if initTestCase() stopped before creating the resource; deleting a null
        // pointer does nothing.
        delete m_resource;
    }

    void customTaskPriorities()
    {
        m_resource->log.clear();
        m_resource->holdCustomTasks = true;
        m_resource->scheduleCustomTask(m_resource, "customTask", QStringLiteral("running"));
        // The first task has to be running before the others are scheduled. Otherwise they would
        // compete with it for the first place and the expected order would not hold.
        QTRY_COMPARE(m_resource->log, QStringList{QStringLiteral("custom running")});
        // Queued behind the running task, then ordered by priority, first come first within one.
        m_resource->scheduleCustomTask(m_resource, "customTask", QStringLiteral("append 1"), ResourceBase::Append);
        m_resource->scheduleCustomTask(m_resource, "customTask", QStringLiteral("after replay"), ResourceBase::AfterChangeReplay);
        m_resource->scheduleCustomTask(m_resource, "customTask", QStringLiteral("prepend"), ResourceBase::Prepend);
        m_resource->scheduleCustomTask(m_resource, "customTask", QStringLiteral("append 2"), ResourceBase::Append);
        // Nothing runs beside the running task.
        QVERIFY(!QTest::qWaitFor([&] { return m_resource->log.size() > 1; }, 200));
        // Cleared before taskDone(), since the tasks started from then on must answer by
        // themselves for the queue to drain.
        m_resource->holdCustomTasks = false;
        m_resource->taskDone();
        // Scheduled as append 1, after replay, prepend, append 2; run as prepend, after replay,
        // append 1, append 2. The two Append tasks keep their order among themselves.
        const QStringList expected{QStringLiteral("custom running"), QStringLiteral("custom prepend"), QStringLiteral("custom after replay"),
                                   QStringLiteral("custom append 1"), QStringLiteral("custom append 2")};
        QTRY_COMPARE(m_resource->log, expected);
    }

    void incrementalFolderReport()
    {
        m_resource->log.clear();
        m_resource->incrementalFolders = true;
        // Neither top nor inbox is mentioned, and both must survive: inbox, old and top become
        // inbox, new and top.
        m_resource->changedFolders = {folder(QStringLiteral("new"), QStringLiteral("top"))};
        m_resource->removedFolders = {Collection::fromRemoteId(QStringLiteral("old"))};
        m_resource->synchronizeCollectionTree();
        QTRY_COMPARE(folderRids(), (QStringList{QStringLiteral("inbox"), QStringLiteral("new"), QStringLiteral("top")}));
        QCOMPARE(m_resource->log, QStringList{QStringLiteral("retrieveCollections")});
        // Back to full reports that list the new tree, because synchronize() in the next case
        // fetches the tree again and must not change it.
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

        // From a, b and c, adding d and removing b leaves a, c and d; a and c are not mentioned in
        // the report.
        m_resource->incrementalItems = true;
        m_resource->changedItems = {mail(QStringLiteral("d"), "four")};
        m_resource->removedItems = {Item::fromRemoteId(QStringLiteral("b"))};
        m_resource->synchronizeCollection(inbox);
        QTRY_COMPARE(itemRids(QStringLiteral("inbox")), (QStringList{QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("d")}));

        // A full synchronisation queues every folder after the tree.
        m_resource->log.clear();
        // Empty incremental reports name no change, so inbox keeps its three mails and their
        // payloads for the next case.
        m_resource->incrementalItems = true;
        m_resource->changedItems = {};
        m_resource->removedItems = {};
        m_resource->synchronize();
        // One tree task plus one item task for each of the three folders inbox, new and top.
        QTRY_COMPARE(m_resource->log.size(), 4);
        QCOMPARE(m_resource->log.first(), QStringLiteral("retrieveCollections"));
        // Only the tree task has a fixed place; the order among the folders is left open by
        // sorting the rest.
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
        // The lambda is called in place, and the macro evaluates the whole expression again on
        // each try, so each poll fetches the items afresh.
        QTRY_VERIFY([&] {
            for (const Item &item : items(QStringLiteral("inbox"), true)) {
                if (item.hasPayload()) {
                    return false;
                }
            }
            return true;
        }());
        // An empty list would also pass the loop above, so the count shows that the items
        // themselves are still there and lost only their payloads.
        QCOMPARE(itemRids(QStringLiteral("inbox")).size(), before.size());
    }

    // The callback of a report runs once the store holds what it reported,
    // and never for a report the store refused.
    void folderReportCommitCallback_data()
    {
        QTest::addColumn<bool>("incremental");
        QTest::addColumn<Collection::List>("changed");
        QTest::addColumn<Collection::List>("removed");
        QTest::addColumn<QStringList>("expected"); // empty: refused, nothing changes

        const Collection top = folder(QStringLiteral("top"), QString());
        const Collection inbox = folder(QStringLiteral("inbox"), QStringLiteral("top"));
        const Collection added = folder(QStringLiteral("added"), QStringLiteral("inbox"));
        // Its parent "nowhere" is neither in the store nor in any report.
        const Collection orphan = folder(QStringLiteral("orphan"), QStringLiteral("nowhere"));
        const Collection noId = folder(QString(), QStringLiteral("top"));
        const Collection::List none;
        QTest::newRow("full") << false << Collection::List{top, inbox, added} << none
                              << QStringList{QStringLiteral("added"), QStringLiteral("inbox"), QStringLiteral("top")};
        QTest::newRow("incremental") << true << Collection::List{added} << Collection::List{Collection::fromRemoteId(QStringLiteral("new"))}
                                     << QStringList{QStringLiteral("added"), QStringLiteral("inbox"), QStringLiteral("top")};
        QTest::newRow("full, unknown parent") << false << Collection::List{top, inbox, orphan} << none << QStringList();
        // "added" would be acceptable alone, but the orphan beside it makes the store refuse the
        // report as a whole, so "added" must not show up either.
        QTest::newRow("incremental, unknown parent") << true << Collection::List{added, orphan} << none << QStringList();
        QTest::newRow("incremental, no remote id") << true << Collection::List{noId} << none << QStringList();
    }
    void folderReportCommitCallback()
    {
        QFETCH(bool, incremental);
        QFETCH(Collection::List, changed);
        QFETCH(Collection::List, removed);
        QFETCH(QStringList, expected);

        const QStringList before = folderRids();
        // The rows run one after another on the same store, so this checks that the previous row
        // put the tree back.
        QCOMPARE(before, (QStringList{QStringLiteral("inbox"), QStringLiteral("new"), QStringLiteral("top")}));
        QStringList atCommit;
        int commits = 0;
        m_resource->onCommitted = [&] {
            ++commits;
            // Reads the store from inside the callback, which shows what is committed at that very
            // moment rather than some time later.
            atCommit = folderRids();
        };
        m_resource->incrementalFolders = incremental;
        m_resource->changedFolders = changed;
        m_resource->removedFolders = removed;
        QSignalSpy errors(m_resource, &AgentBase::error);
        if (expected.isEmpty()) {
            // One pattern covers the rows with an unknown parent and the row without a remote id.
            expectTaskFailure(QStringLiteral("(does not exist|no remote identifier)"));
        }
        m_resource->synchronizeCollectionTree();
        if (expected.isEmpty()) {
            // The error marks the end of the task; only after it does a count of zero commits mean
            // that the callback was not run.
            QVERIFY(errors.wait(5000));
            QCOMPARE(commits, 0);
            QCOMPARE(folderRids(), before);
        } else {
            QTRY_COMPARE(commits, 1);
            QCOMPARE(atCommit, expected);
            QCOMPARE(folderRids(), expected);
            QVERIFY(errors.isEmpty());
        }

        // Back to the tree the other cases start from.
        m_resource->onCommitted = nullptr;
        m_resource->incrementalFolders = false;
        m_resource->changedFolders = {folder(QStringLiteral("top"), QString()), folder(QStringLiteral("inbox"), QStringLiteral("top")),
                                      folder(QStringLiteral("new"), QStringLiteral("top"))};
        m_resource->synchronizeCollectionTree();
        // Waits for the restored tree, since the next row checks it at once. After the "full" row,
        // for example, "added" has to go and "new" has to return.
        QTRY_COMPARE(folderRids(), before);
    }

    void itemReportCommitCallback_data()
    {
        QTest::addColumn<bool>("incremental");
        QTest::addColumn<Item::List>("changed");
        QTest::addColumn<bool>("commits");

        // Default-constructed, so it has no MIME type, unlike the items made by mail().
        Item noType;
        noType.setRemoteId(QStringLiteral("untyped"));
        QTest::newRow("full") << false << Item::List{mail(QStringLiteral("e"), "five")} << true;
        QTest::newRow("incremental") << true << Item::List{mail(QStringLiteral("f"), "six")} << true;
        // The valid mail "g" shares the report with the untyped item and must not be stored,
        // because the list of remote ids is later compared with the one from before.
        QTest::newRow("full, item without type") << false << Item::List{mail(QStringLiteral("g"), "seven"), noType} << false;
        QTest::newRow("incremental, item without type") << true << Item::List{noType} << false;
    }
    void itemReportCommitCallback()
    {
        QFETCH(bool, incremental);
        QFETCH(Item::List, changed);
        QFETCH(bool, commits);

        // Taken anew for each row, because this test does not restore the folder: mails stored by
        // one row are still there for the next.
        const QStringList before = itemRids(QStringLiteral("inbox"));
        QStringList atCommit;
        int committed = 0;
        m_resource->onCommitted = [&] {
            ++committed;
            atCommit = itemRids(QStringLiteral("inbox"));
        };
        m_resource->incrementalItems = incremental;
        m_resource->changedItems = changed;
        m_resource->removedItems = {};
        QSignalSpy errors(m_resource, &AgentBase::error);
        if (!commits) {
            expectTaskFailure(QStringLiteral("has no MIME type"));
        }
        m_resource->synchronizeCollection(folderByRid(QStringLiteral("inbox")));
        if (commits) {
            QTRY_COMPARE(committed, 1);
            // Checks for the reported mail only, not for an exact list, as the folder's content
            // depends on the rows before.
            QVERIFY(atCommit.contains(changed.first().remoteId()));
            QCOMPARE(itemRids(QStringLiteral("inbox")), atCommit);
            QVERIFY(errors.isEmpty());
        } else {
            QVERIFY(errors.wait(5000));
            // The first argument of the recorded signal is the error text.
            QVERIFY2(errors.first().at(0).toString().contains(QLatin1String("MIME type")), qPrintable(errors.first().at(0).toString()));
            QCOMPARE(committed, 0);
            QCOMPARE(itemRids(QStringLiteral("inbox")), before);
        }
        m_resource->onCommitted = nullptr;
    }

    // A task without an answer is abandoned once, the agent hears of it, the
    // next task runs, and a late report of the abandoned one answers nothing.
    void abandonedTask()
    {
        // The limit is in seconds, and the expected warning below quotes it as "for 1 seconds", so
        // the two have to change together.
        qputenv("STROVA_TASK_TIMEOUT", "1");
        const QStringList before = folderRids();
        m_resource->holdTree = true;
        // Keeps the "next" task running once it starts, so that the late tree report further down
        // meets a running task of another kind.
        m_resource->holdCustomTasks = true;
        m_resource->abandoned = 0;
        m_resource->log.clear();
        QSignalSpy errors(m_resource, &AgentBase::error);
        expectTaskFailure(QStringLiteral("got no answer for 1 seconds and was abandoned"));
        m_resource->synchronizeCollectionTree();
        // Waits behind the unanswered tree task; that it starts at all shows that the abandoned
        // task freed its place.
        m_resource->scheduleCustomTask(m_resource, "customTask", QStringLiteral("next"));
        QVERIFY(errors.wait(5000));
        qunsetenv("STROVA_TASK_TIMEOUT");
        QCOMPARE(errors.size(), 1);
        const QString error = errors.first().at(0).toString();
        QVERIFY2(error.contains(QLatin1String("folder tree synchronisation")) && error.contains(QLatin1String("abandoned")), qPrintable(error));
        QCOMPARE(m_resource->abandoned, 1);
        QTRY_COMPARE(m_resource->log, (QStringList{QStringLiteral("retrieveCollections"), QStringLiteral("custom next")}));

        // The abandoned tree task reports late, while the custom task runs.
        QTest::ignoreMessage(QtWarningMsg, "collectionsRetrieved() outside a folder tree synchronisation; ignored");
        // Called directly, in place of a slow peer. The running task is the custom one, so the
        // report is refused with the warning above, and the folder "late" must not reach the
        // store.
        m_resource->collectionsRetrieved({folder(QStringLiteral("top"), QString()), folder(QStringLiteral("late"), QStringLiteral("top"))});
        // Both holds are lifted before taskDone(), so that the tree task scheduled next gets its
        // report.
        m_resource->holdTree = false;
        m_resource->holdCustomTasks = false;
        m_resource->taskDone();
        m_resource->synchronizeCollectionTree(); // a normal run after it
        // The third entry is the retrieveCollections of the normal run, after the abandoned one
        // and "custom next".
        QTRY_COMPARE(m_resource->log.size(), 3);
        QTRY_COMPARE(folderRids(), before);
        // Still one error and one abandonment: the late report, the held custom task and the
        // normal run have added none.
        QCOMPARE(errors.size(), 1);
        QCOMPARE(m_resource->abandoned, 1);
    }
};

// The Q_OBJECT classes are defined in this source file rather than in a header, so the moc output
// has to be included after them.
QTEST_MAIN(TestResourceBase)
#include "tst_resourcebase.moc"
