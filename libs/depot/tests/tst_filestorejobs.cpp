// The jobs themselves: dispatch, results that start as the inputs, answers
// that accumulate, defaults, and the compaction attribute's stored form.

#include "memorystore.h"

#include <entitycompactchangeattribute.h>
#include <filestorecollectioncreatejob.h>
#include <filestorecollectiondeletejob.h>
#include <filestorecollectionfetchjob.h>
#include <filestorecollectionmodifyjob.h>
#include <filestorecollectionmovejob.h>
#include <filestoreitemcreatejob.h>
#include <filestoreitemdeletejob.h>
#include <filestoreitemfetchjob.h>
#include <filestoreitemmodifyjob.h>
#include <filestoreitemmovejob.h>
#include <filestorestorecompactjob.h>

#include <QDataStream>
#include <QMetaMethod>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace Strova::FileStore;
using Strova::Collection;
using Strova::Item;

namespace
{

// Root shared by the helpers and the tests: folder() puts it in front of each name and also uses
// it as the parent's remote id. A test's store has to be given the same path, or the entities
// would lie outside it.
const QString storePath = QStringLiteral("/srv/mail/store");

/** Tells which visit overload a job reached; answers true for every other overload. */
class RecordingVisitor : public Job::Visitor
{
public:
    // Null until an overload runs, so comparing it with a class name also proves that accept()
    // reached the visitor at all.
    QString visited;

    // Lands here only when a job's accept() passes itself on as the base type. A job class that
    // lost its own accept() would therefore record "Job" and not its own name.
    bool visit(Job *) override
    {
        return record(QStringLiteral("Job"), 0);
    }
    bool visit(CollectionCreateJob *) override
    {
        return record(QStringLiteral("CollectionCreateJob"), 1);
    }
    bool visit(CollectionDeleteJob *) override
    {
        return record(QStringLiteral("CollectionDeleteJob"), 2);
    }
    bool visit(CollectionFetchJob *) override
    {
        return record(QStringLiteral("CollectionFetchJob"), 3);
    }
    bool visit(CollectionModifyJob *) override
    {
        return record(QStringLiteral("CollectionModifyJob"), 4);
    }
    bool visit(CollectionMoveJob *) override
    {
        return record(QStringLiteral("CollectionMoveJob"), 5);
    }
    bool visit(ItemCreateJob *) override
    {
        return record(QStringLiteral("ItemCreateJob"), 6);
    }
    bool visit(ItemDeleteJob *) override
    {
        return record(QStringLiteral("ItemDeleteJob"), 7);
    }
    bool visit(ItemFetchJob *) override
    {
        return record(QStringLiteral("ItemFetchJob"), 8);
    }
    bool visit(ItemModifyJob *) override
    {
        return record(QStringLiteral("ItemModifyJob"), 9);
    }
    bool visit(ItemMoveJob *) override
    {
        return record(QStringLiteral("ItemMoveJob"), 10);
    }
    bool visit(StoreCompactJob *) override
    {
        return record(QStringLiteral("StoreCompactJob"), 11);
    }

private:
    // Odd indexes answer true and even ones false, so CollectionCreateJob (1) gives true and
    // ItemCreateJob (6) gives false. An accept() that returned a constant in place of the
    // visitor's answer would fail about half the rows. Renumbering an overload means changing
    // visitAnswer in unansweredJobsFinishOnce_data() too.
    bool record(const QString &name, int index)
    {
        visited = name;
        return index % 2 == 1;
    }
};

// Builds a collection that exists only in the test; nothing is added to a store. folder("inbox")
// has the remote id "/srv/mail/store/inbox", the name "inbox" and a parent whose remote id is the
// store path.
Collection folder(const QString &name)
{
    Collection c;
    c.setRemoteId(storePath + QLatin1Char('/') + name);
    c.setName(name);
    Collection parent;
    parent.setRemoteId(storePath);
    c.setParentCollection(parent);
    return c;
}

// Unlike folder(), this uses the identifier as given, without a path in front. The full parent
// collection is attached, so item().parentCollection().remoteId() can be compared later.
Item entry(const QString &rid, const Collection &parent)
{
    Item i(QStringLiteral("message/rfc822"));
    i.setRemoteId(rid);
    i.setParentCollection(parent);
    return i;
}

// Produces the reference bytes for the compaction attribute with plain QDataStream output: two
// strings one after the other, with no header, count or version in front. The order of the
// arguments is the stored order, so the remote id must come first and the revision second.
QByteArray streamed(const QString &first, const QString &second)
{
    QByteArray data;
    QDataStream stream(&data, QIODevice::WriteOnly);
    stream << first << second;
    return data;
}

} // namespace

// Every slot works on its own local objects, so no state passes from one test to the next. Jobs
// are queued when a store method builds them and run only once the event loop turns. That is why a
// test can still inspect a job, change its settings or connect to it after building it, up to the
// first QTRY macro.
class FileStoreJobsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // One row per store operation. The visitAnswer column repeats the odd and even rule of
    // RecordingVisitor::record(): "delete collection" is index 2 and expects false, "compact
    // store" is index 11 and expects true.
    void unansweredJobsFinishOnce_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("jobClass");
        QTest::addColumn<bool>("visitAnswer");

        QTest::newRow("create collection") << "createCollection" << "CollectionCreateJob" << true;
        QTest::newRow("delete collection") << "deleteCollection" << "CollectionDeleteJob" << false;
        QTest::newRow("fetch collections") << "fetchCollections" << "CollectionFetchJob" << true;
        QTest::newRow("modify collection") << "modifyCollection" << "CollectionModifyJob" << false;
        QTest::newRow("move collection") << "moveCollection" << "CollectionMoveJob" << true;
        QTest::newRow("create item") << "createItem" << "ItemCreateJob" << false;
        QTest::newRow("delete item") << "deleteItem" << "ItemDeleteJob" << true;
        QTest::newRow("fetch items") << "fetchItems" << "ItemFetchJob" << false;
        QTest::newRow("modify item") << "modifyItem" << "ItemModifyJob" << true;
        QTest::newRow("move item") << "moveItem" << "ItemMoveJob" << false;
        QTest::newRow("compact store") << "compactStore" << "StoreCompactJob" << true;
    }

    // Follows one job from the store call to its deletion while the store's hook gives no answer.
    // The job must still end with exactly one result, which shows that finishing doesn't depend on
    // an answer having been delivered.
    void unansweredJobsFinishOnce()
    {
        QFETCH(QString, operation);
        QFETCH(QString, jobClass);
        QFETCH(bool, visitAnswer);

        MemoryStore store;
        store.setPath(storePath);
        const Collection inbox = folder(QStringLiteral("inbox"));
        const Collection archive = folder(QStringLiteral("archive"));
        const Item mail = entry(QStringLiteral("mail-1"), inbox);

        RecordingVisitor visitor;
        // Starts as the opposite of the expected answer, so the later comparison fails if the hook
        // never ran, for the rows that expect false as well.
        bool accepted = !visitAnswer;
        // Installed before the job is built and called when the job is executed. The lambda holds
        // references to locals of this slot, so it may only run while the slot is still waiting.
        store.onExecute = [&](Job *job) {
            accepted = job->accept(&visitor); // no answer from the store
        };

        Job *job = nullptr;
        // Operation names map to store calls by hand. A name that matches no branch ends up in
        // compactStore(), and the class name check below then reports the mix-up.
        if (operation == QLatin1String("createCollection")) {
            job = store.createCollection(inbox, archive);
        } else if (operation == QLatin1String("deleteCollection")) {
            job = store.deleteCollection(inbox);
        } else if (operation == QLatin1String("fetchCollections")) {
            job = store.fetchCollections(inbox, CollectionFetchJob::FirstLevel);
        } else if (operation == QLatin1String("modifyCollection")) {
            job = store.modifyCollection(inbox);
        } else if (operation == QLatin1String("moveCollection")) {
            job = store.moveCollection(inbox, archive);
        } else if (operation == QLatin1String("createItem")) {
            job = store.createItem(mail, inbox);
        } else if (operation == QLatin1String("deleteItem")) {
            job = store.deleteItem(mail);
        } else if (operation == QLatin1String("fetchItems")) {
            job = store.fetchItems(inbox);
        } else if (operation == QLatin1String("modifyItem")) {
            job = store.modifyItem(mail);
        } else if (operation == QLatin1String("moveItem")) {
            job = store.moveItem(mail, archive);
        } else {
            job = store.compactStore();
        }
        // className() gives the nearest class that has its own meta-object, with its namespace. A
        // job class without Q_OBJECT would show its base class's name here, and qobject_cast could
        // not tell it apart.
        QCOMPARE(QString::fromLatin1(job->metaObject()->className()), QStringLiteral("Strova::FileStore::") + jobClass);
        // The test never deletes the job and later waits for it to vanish, so deletion after the
        // result has to be the default.
        QVERIFY(job->isAutoDelete());

        QSignalSpy result(job, &AsyncJob::result);
        // The job deletes itself, so the raw pointer can't tell whether it still exists. The
        // guarded pointer turns null at that moment.
        QPointer<Job> alive(job);
        job->start(); // does nothing: the session runs the job
        QCOMPARE(result.count(), 0);
        QVERIFY(store.executed.isEmpty());

        // The first turn of the event loop, and so the first chance for the job to run. From here
        // on the job may be gone; the remaining checks use only the spy, the visitor, the store
        // and the guarded pointer.
        QTRY_COMPARE(result.count(), 1);
        QCOMPARE(store.executedClasses(), QStringList{jobClass});
        QCOMPARE(visitor.visited, jobClass);
        QCOMPARE(accepted, visitAnswer);
        QTRY_VERIFY(alive.isNull()); // deleted after its result
        // Counted again after the deletion, because the first check stops waiting as soon as one
        // result arrives and would miss a second one emitted on the way out.
        QCOMPARE(result.count(), 1);
    }

    // Calls accept() directly, since without a session no store will do so. The expected warning
    // is announced before the constructor runs, and Qt Test fails the test if that message never
    // appears.
    void baseJobReachesTheBaseVisit()
    {
        // A job of the base class; without a session it can only fail.
        QTest::ignoreMessage(QtWarningMsg, "A file store job was built without a job session; it cannot run");
        auto *job = new Job(nullptr);
        RecordingVisitor visitor;
        // The base overload has index 0, which is even, so the visitor's answer is false. The
        // visited name is checked as well, because false alone could also mean that no overload
        // was called.
        QCOMPARE(job->accept(&visitor), false);
        QCOMPARE(visitor.visited, QStringLiteral("Job"));
        // Set to a value that can't be mistaken for success, which is 0. The code is copied inside
        // the handler because the job may be deleted once its result has been delivered.
        int error = -1;
        connect(job, &AsyncJob::result, this, [&error](AsyncJob *j) {
            error = j->error();
        });
        QTRY_COMPARE(error, int(Job::JobRejectedError));
    }

    // The parameter types carry their full namespace because moc stores them as they are written
    // in the signal's declaration. Writing Item::List there without the namespace would still
    // compile, but would change this text and break connections made by string.
    void listSignalsAsDeclared_data()
    {
        QTest::addColumn<QString>("jobClass");
        QTest::addColumn<QStringList>("signatures"); // in declaration order

        QTest::newRow("collection fetch") << "CollectionFetchJob" << QStringList{QStringLiteral("collectionsReceived(Strova::Collection::List)")};
        QTest::newRow("item fetch") << "ItemFetchJob" << QStringList{QStringLiteral("itemsReceived(Strova::Item::List)")};
        QTest::newRow("compaction") << "StoreCompactJob"
                                    << QStringList{QStringLiteral("collectionsChanged(Strova::Collection::List)"),
                                                   QStringLiteral("itemsChanged(Strova::Item::List)")};
    }

    void listSignalsAsDeclared()
    {
        // Outside agents connect by these names, some through the string
        // form; the compaction's two signals keep their order.
        QFETCH(QString, jobClass);
        QFETCH(QStringList, signatures);

        // The static meta-objects are enough here, so no job or session is needed. A new row in
        // the data needs an entry in this table too: value() returns a null pointer for an unknown
        // name, and the loop below dereferences it.
        const QHash<QString, const QMetaObject *> metaObjects{
            {QStringLiteral("CollectionFetchJob"), &CollectionFetchJob::staticMetaObject},
            {QStringLiteral("ItemFetchJob"), &ItemFetchJob::staticMetaObject},
            {QStringLiteral("StoreCompactJob"), &StoreCompactJob::staticMetaObject},
        };
        const QMetaObject *meta = metaObjects.value(jobClass);
        QStringList own;
        // Starting at methodOffset() skips what is inherited, such as the result signal of
        // AsyncJob. The list then holds just the signals that the class declares itself, in
        // declaration order.
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            if (meta->method(i).methodType() == QMetaMethod::Signal) {
                own << QString::fromLatin1(meta->method(i).methodSignature());
            }
        }
        // Comparing whole lists catches a renamed, missing, added or reordered signal in one
        // check.
        QCOMPARE(own, signatures);
    }

    // Reads each job straight after it is built. The event loop doesn't turn in this slot, so the
    // values come from the constructors and not from a store's answer.
    void resultsStartAsTheInputs()
    {
        MemoryStore store;
        store.setPath(storePath);
        const Collection inbox = folder(QStringLiteral("inbox"));
        const Collection archive = folder(QStringLiteral("archive"));
        const Item mail = entry(QStringLiteral("mail-1"), inbox);

        auto *createCollection = store.createCollection(inbox, archive);
        QCOMPARE(createCollection->collection().remoteId(), inbox.remoteId());
        QCOMPARE(createCollection->targetParent().remoteId(), archive.remoteId());
        auto *moveCollection = store.moveCollection(inbox, archive);
        QCOMPARE(moveCollection->collection().remoteId(), inbox.remoteId());
        QCOMPARE(moveCollection->targetParent().remoteId(), archive.remoteId());
        QCOMPARE(store.deleteCollection(inbox)->collection().remoteId(), inbox.remoteId());
        QCOMPARE(store.modifyCollection(inbox)->collection().name(), inbox.name());
        auto *fetchCollections = store.fetchCollections(inbox, CollectionFetchJob::Recursive);
        QCOMPARE(fetchCollections->type(), CollectionFetchJob::Recursive);
        QCOMPARE(fetchCollections->collection().remoteId(), inbox.remoteId());
        // List results differ from single ones: a fetch starts with nothing, whereas a create or
        // move job already holds its input entity as its result.
        QVERIFY(fetchCollections->collections().isEmpty());

        auto *createItem = store.createItem(mail, inbox);
        QCOMPARE(createItem->item().remoteId(), mail.remoteId());
        QCOMPARE(createItem->collection().remoteId(), inbox.remoteId());
        QCOMPARE(store.deleteItem(mail)->item().remoteId(), mail.remoteId());
        auto *moveItem = store.moveItem(mail, archive);
        QCOMPARE(moveItem->item().remoteId(), mail.remoteId());
        QCOMPARE(moveItem->targetParent().remoteId(), archive.remoteId());
        auto *compact = store.compactStore();
        QVERIFY(compact->changedCollections().isEmpty());
        QVERIFY(compact->changedItems().isEmpty());
    }

    // The locals are left non-const on purpose, so that they can be changed after the jobs were
    // built. A job that kept a reference to its argument would show "changed" here.
    void inputsAreCopies()
    {
        MemoryStore store;
        store.setPath(storePath);
        Collection inbox = folder(QStringLiteral("inbox"));
        Item mail = entry(QStringLiteral("mail-1"), inbox);
        auto *modifyItem = store.modifyItem(mail);
        auto *modifyCollection = store.modifyCollection(inbox);
        mail.setRemoteId(QStringLiteral("changed"));
        inbox.setName(QStringLiteral("Changed"));
        QCOMPARE(modifyItem->item().remoteId(), QStringLiteral("mail-1"));
        QCOMPARE(modifyCollection->collection().name(), QStringLiteral("inbox"));
    }

    // Leaves the store without an onExecute hook, so the store itself has to answer. The entities
    // are added to it first, since a move needs something to act on.
    void answersReplaceTheResult()
    {
        MemoryStore store;
        store.setPath(storePath);
        const Collection inbox = store.addCollection(QStringLiteral("inbox"));
        const Collection archive = store.addCollection(QStringLiteral("archive"));
        const Item mail = store.addItem(QStringLiteral("mail-1"), inbox);

        // folder("New") starts with the remote id "/srv/mail/store/New", directly below the root.
        // The expected id lies below the archive, so it can only come from the store's answer and
        // not from the input.
        auto *create = store.createCollection(folder(QStringLiteral("New")), archive);
        auto *move = store.moveCollection(inbox, archive);
        auto *moveItem = store.moveItem(mail, archive);
        QString created;
        QString moved;
        QString itemParent;
        // The job's entity is read while its result signal is being delivered, the last moment at
        // which the job is certain to exist.
        connect(create, &AsyncJob::result, this, [&] {
            created = create->collection().remoteId();
        });
        connect(move, &AsyncJob::result, this, [&] {
            moved = move->collection().remoteId();
        });
        connect(moveItem, &AsyncJob::result, this, [&] {
            itemParent = moveItem->item().parentCollection().remoteId();
        });
        // Waits for the job that was built last. The other two values are compared without
        // waiting, which relies on jobs finishing in the order in which they were built.
        QTRY_VERIFY(!itemParent.isEmpty());
        QCOMPARE(created, archive.remoteId() + QStringLiteral("/New"));
        QCOMPARE(moved, archive.remoteId() + QStringLiteral("/inbox"));
        QCOMPARE(itemParent, archive.remoteId());
    }

    // Two of the four kinds go to the same job class: a compaction keeps one list for items and
    // one for collections, and each has its own signal.
    void listAnswersAccumulate_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("item fetch") << "itemFetch";
        QTest::newRow("collection fetch") << "collectionFetch";
        QTest::newRow("changed items of a compaction") << "compactItems";
        QTest::newRow("changed collections of a compaction") << "compactCollections";
    }

    // The hook reports two batches for a single job. The test then compares the list that the job
    // has gathered by its result with what each signal carried.
    void listAnswersAccumulate()
    {
        QFETCH(QString, kind);

        MemoryStore store;
        store.setPath(storePath);
        const Collection inbox = store.addCollection(QStringLiteral("inbox"));
        // Chooses the kind of entity for the hook, the compaction branch and the final check.
        // "compactItems" and "itemFetch" give true, the two collection kinds give false.
        const bool items = kind == QLatin1String("itemFetch") || kind == QLatin1String("compactItems");
        store.onExecute = [&](Job *) {
            // Batch 0 reports e0a and e0b, batch 1 reports e1a and e1b. Both the batch number and
            // the position within the batch can be read from the name, so a lost, repeated or
            // reordered entry shows up.
            for (int batch = 0; batch < 2; ++batch) {
                if (items) {
                    store.notifyItemsProcessed(
                        {entry(QStringLiteral("e%1a").arg(batch), inbox), entry(QStringLiteral("e%1b").arg(batch), inbox)});
                } else {
                    store.notifyCollectionsProcessed({folder(QStringLiteral("e%1a").arg(batch)), folder(QStringLiteral("e%1b").arg(batch))});
                }
            }
        };

        Job *job = nullptr;
        // The spy has to be attached to a signal of the concrete job class, which is known only
        // inside the branches below. The pointer lets it be built there and still outlive them.
        std::unique_ptr<QSignalSpy> spy;
        // Hides the concrete job type from the result handler. Each lambda stored here keeps a raw
        // job pointer, so it may be called only while the job exists.
        std::function<QStringList()> delivered;
        const auto itemIds = [](const Item::List &list) {
            QStringList ids;
            for (const auto &i : list) {
                ids << i.remoteId();
            }
            return ids;
        };
        // Compares names and not remote ids, because folder() puts the store path in front of the
        // id: the name is "e0a" but the id is "/srv/mail/store/e0a".
        const auto collectionNames = [](const Collection::List &list) {
            QStringList names;
            for (const auto &c : list) {
                names << c.name();
            }
            return names;
        };
        if (kind == QLatin1String("itemFetch")) {
            auto *j = store.fetchItems(inbox);
            spy = std::make_unique<QSignalSpy>(j, &ItemFetchJob::itemsReceived);
            delivered = [j, itemIds] { return itemIds(j->items()); };
            job = j;
        } else if (kind == QLatin1String("collectionFetch")) {
            auto *j = store.fetchCollections(inbox, CollectionFetchJob::FirstLevel);
            spy = std::make_unique<QSignalSpy>(j, &CollectionFetchJob::collectionsReceived);
            delivered = [j, collectionNames] { return collectionNames(j->collections()); };
            job = j;
        } else {
            auto *j = store.compactStore();
            if (items) {
                spy = std::make_unique<QSignalSpy>(j, &StoreCompactJob::itemsChanged);
                delivered = [j, itemIds] { return itemIds(j->changedItems()); };
            } else {
                spy = std::make_unique<QSignalSpy>(j, &StoreCompactJob::collectionsChanged);
                delivered = [j, collectionNames] { return collectionNames(j->changedCollections()); };
            }
            job = j;
        }
        // Filled once, in the result handler. An empty list during the wait below just means that
        // the job hasn't finished yet.
        QStringList all;
        connect(job, &AsyncJob::result, this, [&] {
            all = delivered();
        });
        // Two batches of two entities make four. If a second batch replaced the first, the size
        // would stop at 2 and the wait would time out.
        QTRY_COMPARE(all.size(), 4);
        QCOMPARE(all, (QStringList{QStringLiteral("e0a"), QStringLiteral("e0b"), QStringLiteral("e1a"), QStringLiteral("e1b")}));
        // Each signal carried only its own batch.
        QCOMPARE(spy->count(), 2);
        for (int batch = 0; batch < 2; ++batch) {
            // The outer index is the emission, the inner one the signal's only argument. If the
            // variant held some other list type, value() would return an empty list and the
            // comparison would fail.
            const QVariant arg = spy->at(batch).at(0);
            const QStringList got = items ? itemIds(arg.value<Item::List>()) : collectionNames(arg.value<Collection::List>());
            QCOMPARE(got, (QStringList{QStringLiteral("e%1a").arg(batch), QStringLiteral("e%1b").arg(batch)}));
        }
    }

    // A fetch job can be asked by collection or by a list of items. The form that wasn't chosen
    // must stay at its default, since that is how a store can tell which one was meant.
    void itemFetchFillsOnlyTheChosenForm()
    {
        MemoryStore store;
        store.setPath(storePath);
        const Collection inbox = folder(QStringLiteral("inbox"));
        const Item mail = entry(QStringLiteral("mail-1"), inbox);
        const Item other = entry(QStringLiteral("mail-2"), inbox);

        auto *byCollection = store.fetchItems(inbox);
        QCOMPARE(byCollection->collection().remoteId(), inbox.remoteId());
        QVERIFY(byCollection->item().remoteId().isEmpty());
        QVERIFY(byCollection->requestedItems().isEmpty());

        // Naming Item::List selects the list overload. Checking index 1 as well as the size shows
        // that the requested order is kept.
        auto *byList = store.fetchItems(Item::List{mail, other});
        QVERIFY(byList->collection().remoteId().isEmpty());
        QVERIFY(byList->item().remoteId().isEmpty());
        QCOMPARE(byList->requestedItems().size(), 2);
        QCOMPARE(byList->requestedItems().at(1).remoteId(), other.remoteId());

        // fetchItem is the list form with one item.
        auto *single = store.fetchItem(mail);
        QVERIFY(single->collection().remoteId().isEmpty());
        QCOMPARE(single->requestedItems().size(), 1);
        QCOMPARE(single->requestedItems().at(0).remoteId(), mail.remoteId());
        QVERIFY(single->items().isEmpty());
    }

    // Checks the defaults first, then sets both options on the queued job and reads them again
    // from the hook. The store must see the values as they are at execution, not as they were at
    // construction.
    void itemModifyDefaults()
    {
        MemoryStore store;
        store.setPath(storePath);
        auto *job = store.modifyItem(entry(QStringLiteral("mail-1"), folder(QStringLiteral("inbox"))));
        QCOMPARE(job->ignorePayload(), false);
        QVERIFY(job->parts().isEmpty());

        bool ignoreSeen = false;
        QSet<QByteArray> partsSeen;
        store.onExecute = [&](Job *j) {
            // The cast result is used unchecked, which holds because the modify job is the only
            // job built in this slot.
            auto *modify = qobject_cast<ItemModifyJob *>(j);
            ignoreSeen = modify->ignorePayload();
            partsSeen = modify->parts();
        };
        job->setIgnorePayload(true);
        job->setParts({QByteArrayLiteral("HEAD"), QByteArrayLiteral("RFC822")});
        QSignalSpy result(job, &AsyncJob::result);
        QTRY_COMPARE(result.count(), 1);
        QVERIFY(ignoreSeen);
        QCOMPARE(partsSeen, (QSet<QByteArray>{QByteArrayLiteral("HEAD"), QByteArrayLiteral("RFC822")}));
    }

    // fetchScope() has to hand out the job's own scope and not a copy. With a copy, the two
    // changes below would be lost without any error, and the hook would see the defaults.
    void fetchScopesChangeInPlace()
    {
        MemoryStore store;
        store.setPath(storePath);
        const Collection inbox = folder(QStringLiteral("inbox"));
        auto *items = store.fetchItems(inbox);
        auto *collections = store.fetchCollections(inbox, CollectionFetchJob::FirstLevel);
        QVERIFY(!items->fetchScope().fullPayload());
        items->fetchScope().fetchFullPayload();
        collections->fetchScope().setResource(QStringLiteral("agent_7"));

        bool fullPayload = false;
        QString resource;
        store.onExecute = [&](Job *job) {
            if (auto *j = qobject_cast<ItemFetchJob *>(job)) {
                fullPayload = j->fetchScope().fullPayload();
            } else if (auto *j = qobject_cast<CollectionFetchJob *>(job)) {
                resource = j->fetchScope().resource();
            }
        };
        // Watches the job that was built second. Once it has its result the item fetch has run
        // too, so both captured values can be checked.
        QSignalSpy result(collections, &AsyncJob::result);
        QTRY_COMPARE(result.count(), 1);
        QVERIFY(fullPayload);
        QCOMPARE(resource, QStringLiteral("agent_7"));

        // The other way to set a scope: setFetchScope() swaps in a whole one. It is read back
        // directly, so this job doesn't need to run.
        auto *replaced = store.fetchItems(inbox);
        Strova::ItemFetchScope scope;
        scope.fetchPayloadPart(QByteArrayLiteral("HEAD"));
        replaced->setFetchScope(scope);
        QCOMPARE(replaced->fetchScope().payloadParts(), QSet<QByteArray>{QByteArrayLiteral("HEAD")});
    }

    // Null and empty strings get separate rows because QDataStream encodes them differently: a
    // null string is written as the length ffffffff, an empty one as the length 0. The last row's
    // emoji needs a surrogate pair, so it counts as 2 in size() and takes 4 bytes.
    void compactChangeAttributeBytes_data()
    {
        QTest::addColumn<QString>("remoteId");
        QTest::addColumn<QString>("remoteRevision");

        QTest::newRow("both null") << QString() << QString();
        QTest::newRow("both empty, not null") << QStringLiteral("") << QStringLiteral("");
        QTest::newRow("identifier only") << QStringLiteral("cur/1700000000.M1P2.host:2,S") << QString();
        QTest::newRow("revision only") << QString() << QStringLiteral("42");
        QTest::newRow("both") << QStringLiteral("mbox:1024") << QStringLiteral("7");
        QTest::newRow("non-ASCII and beyond the BMP") << QStringLiteral("Entwürfe/😀") << QStringLiteral("é");
    }

    // Checks the stored form in three steps: against the reference encoding, against a size worked
    // out by hand, and by reading it back.
    void compactChangeAttributeBytes()
    {
        QFETCH(QString, remoteId);
        QFETCH(QString, remoteRevision);

        EntityCompactChangeAttribute attribute;
        attribute.setRemoteId(remoteId);
        attribute.setRemoteRevision(remoteRevision);
        const QByteArray bytes = attribute.serialized();
        QCOMPARE(bytes, streamed(remoteId, remoteRevision));
        // 32-bit length and UTF-16 units per string, remote identifier first.
        const qsizetype firstLength = remoteId.isNull() ? 0 : remoteId.size() * 2;
        // The 8 stands for the two length fields. For "mbox:1024" and "7" the sum is 8 + 18 + 2 =
        // 28 bytes. A null string adds nothing beyond its length field.
        QCOMPARE(bytes.size(), 8 + firstLength + (remoteRevision.isNull() ? 0 : remoteRevision.size() * 2));

        EntityCompactChangeAttribute restored;
        // Filled with other values first, so that deserialize() has to overwrite both fields, also
        // when the stored string is null.
        restored.setRemoteId(QStringLiteral("stale"));
        restored.setRemoteRevision(QStringLiteral("stale"));
        restored.deserialize(bytes);
        QCOMPARE(restored.remoteId(), remoteId);
        QCOMPARE(restored.remoteRevision(), remoteRevision);
        // QString treats null and empty as equal, so the two comparisons above can't see the
        // difference. It has to be checked separately.
        QCOMPARE(restored.remoteId().isNull(), remoteId.isNull());
        QCOMPARE(restored.remoteRevision().isNull(), remoteRevision.isNull());
    }

    void compactChangeAttributeDefaults()
    {
        EntityCompactChangeAttribute attribute;
        QCOMPARE(attribute.type(), QByteArrayLiteral("ENTITYCOMPACTCHANGE"));
        QVERIFY(attribute.remoteId().isEmpty());
        QVERIFY(attribute.remoteRevision().isEmpty());
        // Two null strings: each is just the length marker ffffffff, 8 bytes in all.
        QCOMPARE(attribute.serialized(), QByteArray::fromHex("ffffffffffffffff"));

        attribute.setRemoteId(QStringLiteral("A"));
        // "A" is one UTF-16 unit, so the bytes are the length 00000002, the unit 0041, and then
        // ffffffff for the revision that is still null. The length counts bytes, not characters,
        // and numbers are stored big-endian.
        QCOMPARE(attribute.serialized(), QByteArray::fromHex("000000020041ffffffff"));
    }

    // Each row breaks the data at another point. "first string only" holds a complete "A" but no
    // second string; the length 7ffffffe is even and so looks plausible, yet only 2 bytes follow;
    // a length of 3 can't be a whole number of UTF-16 units.
    void compactChangeAttributeDamagedBytes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("nothing") << QByteArray();
        QTest::newRow("cut in the first length") << QByteArray::fromHex("0000");
        QTest::newRow("first string only") << QByteArray::fromHex("000000020041");
        QTest::newRow("length beyond the data") << QByteArray::fromHex("7ffffffe0041");
        QTest::newRow("odd byte length") << QByteArray::fromHex("0000000300410042ffffffff");
    }

    // Reading is all or nothing. For "first string only" the readable "A" must not be kept, and
    // the earlier "old" values must not survive either. Both fields end up null, not merely empty.
    void compactChangeAttributeDamagedBytes()
    {
        QFETCH(QByteArray, bytes);
        EntityCompactChangeAttribute attribute;
        attribute.setRemoteId(QStringLiteral("old"));
        attribute.setRemoteRevision(QStringLiteral("old"));
        attribute.deserialize(bytes);
        QVERIFY(attribute.remoteId().isNull());
        QVERIFY(attribute.remoteRevision().isNull());
    }

    void compactChangeAttributeClone()
    {
        EntityCompactChangeAttribute attribute;
        attribute.setRemoteId(QStringLiteral("new-id"));
        attribute.setRemoteRevision(QStringLiteral("3"));
        // clone() returns a new object that the caller owns, hence the unique_ptr. The changes
        // made to the copy below must leave the original as it was.
        std::unique_ptr<EntityCompactChangeAttribute> copy(attribute.clone());
        QCOMPARE(copy->type(), attribute.type());
        QCOMPARE(copy->remoteId(), QStringLiteral("new-id"));
        QCOMPARE(copy->remoteRevision(), QStringLiteral("3"));
        copy->setRemoteId(QStringLiteral("changed"));
        copy->setRemoteRevision(QStringLiteral("4"));
        QCOMPARE(attribute.remoteId(), QStringLiteral("new-id"));
        QCOMPARE(attribute.remoteRevision(), QStringLiteral("3"));

        // Through the base class, as the store copies attributes.
        const Strova::Attribute &base = attribute;
        // The static type is Attribute here, so this checks that clone() is virtual and returns
        // the full attribute. Equal bytes mean that both strings came along.
        std::unique_ptr<Strova::Attribute> baseCopy(base.clone());
        QCOMPARE(baseCopy->serialized(), attribute.serialized());
    }

    // The attribute is created with plain new and not deleted by the test, as the item takes it
    // over. It is then looked up by its type on a copy of the item, so the typed lookup must work
    // on copied items too.
    void compactChangeAttributeOnAnItem()
    {
        Item item(QStringLiteral("message/rfc822"));
        auto *change = new EntityCompactChangeAttribute;
        change->setRemoteId(QStringLiteral("cur/new"));
        item.addAttribute(change);
        const Item copy = item;
        const auto *read = copy.attribute<EntityCompactChangeAttribute>();
        QVERIFY(read);
        QCOMPARE(read->remoteId(), QStringLiteral("cur/new"));
    }
};

// Creates a QCoreApplication without any GUI, which supplies the event loop that the queued jobs
// need. The moc include after it is required because the Q_OBJECT class is defined in this source
// file.
QTEST_GUILESS_MAIN(FileStoreJobsTest)
#include "tst_filestorejobs.moc"
