#include "attributefactory.h"
#include "changequeue.h"
#include "collectioncreatejob.h"
#include "collectiondeletejob.h"
#include "collectionfetchjob.h"
#include "collectionmodifyjob.h"
#include "collectionmovejob.h"
#include "collectionsync.h"
#include "entitydisplayattribute.h"
#include "itemcreatejob.h"
#include "itemdeletejob.h"
#include "itemfetchjob.h"
#include "itemmodifyjob.h"
#include "itemmovejob.h"
#include "itemsync.h"
#include "messageflags.h"
#include "session.h"
#include "specialcollectionattribute.h"
#include "specialmailcollections.h"
#include "tagcreatejob.h"
#include "transactionsequence.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

using namespace Strova;

namespace
{
// An attribute type this process registers: stands for an agent's own data.
class SyncStateAttribute : public Attribute
{
public:
    QByteArray link;
    QByteArray type() const override
    {
        return "teststate";
    }
    SyncStateAttribute *clone() const override
    {
        auto *a = new SyncStateAttribute;
        a->link = link;
        return a;
    }
    QByteArray serialized() const override
    {
        return link;
    }
    void deserialize(const QByteArray &data) override
    {
        // A reader that understands only the "v1:" form and drops anything else.
        link = data.startsWith("v1:") ? data : QByteArray();
    }
};

template<typename Job>
bool run(Job *job)
{
    const bool ok = job->exec();
    if (!ok) {
        qWarning() << "job failed:" << job->errorText();
    }
    return ok;
}

Item mail(const QString &rid, const QByteArray &subject, const QSet<QByteArray> &flags = {})
{
    Item item(QStringLiteral("message/rfc822"));
    item.setRemoteId(rid);
    item.setFlags(flags);
    item.setPayloadFromData("Subject: " + subject + "\nFrom: a@example.test\n\nbody of " + subject + "\n");
    return item;
}
} // namespace

class StoreTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    int m_counter = 0;
    QString m_path;
    Session *m_owner = nullptr;  // acts as agent "res_a"
    Session *m_client = nullptr; // a client such as the command line

    Collection makeTree()
    {
        Collection top;
        top.setRemoteId(QStringLiteral("root-rid"));
        top.setName(QStringLiteral("Account"));
        top.setParentCollection(Collection::root());
        top.setContentMimeTypes({Collection::mimeType()});
        Collection inbox;
        inbox.setRemoteId(QStringLiteral("inbox-rid"));
        inbox.setName(QStringLiteral("Inbox"));
        inbox.setParentCollection(Collection::fromRemoteId(QStringLiteral("root-rid")));
        inbox.setContentMimeTypes({Collection::mimeType(), QStringLiteral("message/rfc822")});
        inbox.addAttribute(new SpecialCollectionAttribute("inbox"));
        Collection sub;
        sub.setRemoteId(QStringLiteral("sub-rid"));
        sub.setName(QStringLiteral("Sub"));
        sub.setParentCollection(Collection::fromRemoteId(QStringLiteral("inbox-rid")));
        sub.setContentMimeTypes({QStringLiteral("message/rfc822")});
        // Children listed before their parents on purpose.
        auto *sync = new CollectionSync(m_owner);
        sync->setRemoteCollections({sub, inbox, top});
        if (!run(sync)) {
            return Collection();
        }
        return collectionByRid(QStringLiteral("inbox-rid"));
    }

    Collection collectionByRid(const QString &rid)
    {
        auto *fetch = new CollectionFetchJob(Collection::root(), CollectionFetchJob::Recursive, m_client);
        if (!run(fetch)) {
            return Collection();
        }
        for (const Collection &c : fetch->collections()) {
            if (c.remoteId() == rid) {
                return c;
            }
        }
        return Collection();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        AttributeFactory::registerAttribute<SyncStateAttribute>();
    }

    void init()
    {
        m_path = m_dir.filePath(QStringLiteral("store%1.sqlite").arg(++m_counter));
        m_owner = new Session(QStringLiteral("res_a"), m_path, this);
        m_client = new Session(QString(), m_path, this);
    }

    void cleanup()
    {
        delete m_owner;
        delete m_client;
    }

    void collectionTreeAndFetchTypes()
    {
        const Collection inbox = makeTree();
        QVERIFY(inbox.isValid());
        QCOMPARE(inbox.name(), QStringLiteral("Inbox"));
        QCOMPARE(inbox.resource(), QStringLiteral("res_a"));
        QVERIFY(inbox.hasAttribute<SpecialCollectionAttribute>());

        auto *base = new CollectionFetchJob(inbox, CollectionFetchJob::Base, m_client);
        QVERIFY(run(base));
        QCOMPARE(base->collections().size(), 1);
        QCOMPARE(base->collections().first().parentCollection().remoteId(), QStringLiteral("root-rid"));

        auto *first = new CollectionFetchJob(Collection::root(), CollectionFetchJob::FirstLevel, m_client);
        QVERIFY(run(first));
        QCOMPARE(first->collections().size(), 1);
        QCOMPARE(first->collections().first().remoteId(), QStringLiteral("root-rid"));

        auto *all = new CollectionFetchJob(Collection::root(), CollectionFetchJob::Recursive, m_client);
        all->fetchScope().setAncestorRetrieval(CollectionFetchScope::All);
        QVERIFY(run(all));
        QCOMPARE(all->collections().size(), 3);
        // Parents come before their children, and the whole chain is filled.
        QCOMPARE(all->collections().at(2).remoteId(), QStringLiteral("sub-rid"));
        QCOMPARE(all->collections().at(2).parentCollection().name(), QStringLiteral("Inbox"));
        QCOMPARE(all->collections().at(2).parentCollection().parentCollection().name(), QStringLiteral("Account"));
    }

    void fetchScopeRestrictsResourceAndMimeType()
    {
        makeTree();
        auto *other = new Session(QStringLiteral("res_b"), m_path, this);
        Collection top;
        top.setRemoteId(QStringLiteral("b-top"));
        top.setName(QStringLiteral("B"));
        top.setContentMimeTypes({QStringLiteral("text/directory")});
        auto *sync = new CollectionSync(other);
        sync->setRemoteCollections({top});
        QVERIFY(run(sync));

        auto *onlyA = new CollectionFetchJob(Collection::root(), CollectionFetchJob::Recursive, m_client);
        onlyA->fetchScope().setResource(QStringLiteral("res_a"));
        QVERIFY(run(onlyA));
        QCOMPARE(onlyA->collections().size(), 3);
        for (const Collection &c : onlyA->collections()) {
            QCOMPARE(c.resource(), QStringLiteral("res_a"));
        }
        auto *contacts = new CollectionFetchJob(Collection::root(), CollectionFetchJob::Recursive, m_client);
        contacts->fetchScope().setContentMimeTypes({QStringLiteral("text/directory")});
        QVERIFY(run(contacts));
        QCOMPARE(contacts->collections().size(), 1);
        QCOMPARE(contacts->collections().first().resource(), QStringLiteral("res_b"));

        auto *attributesOff = new CollectionFetchJob(collectionByRid(QStringLiteral("inbox-rid")), CollectionFetchJob::Base, m_client);
        attributesOff->fetchScope().fetchAllAttributes(false);
        QVERIFY(run(attributesOff));
        QVERIFY(!attributesOff->collections().first().hasAttribute<SpecialCollectionAttribute>());
        delete other;
    }

    void itemSync_data()
    {
        QTest::addColumn<bool>("full");
        QTest::newRow("full") << true;
        QTest::newRow("incremental") << false;
    }

    void itemSync()
    {
        QFETCH(bool, full);
        const Collection inbox = makeTree();
        auto *first = new ItemSync(inbox, m_owner);
        first->setFullSyncItems({mail("m1", "one"), mail("m2", "two"), mail("m3", "three")});
        QVERIFY(run(first));

        // A local item not yet known to the agent must survive a full sync.
        auto *local = new ItemCreateJob(mail(QString(), "local"), inbox, m_client);
        QVERIFY(run(local));

        Item changed = mail("m2", "two again", {Strova::MessageFlags::Seen});
        Item added = mail("m4", "four");
        auto *second = new ItemSync(inbox, m_owner);
        if (full) {
            second->setFullSyncItems({mail("m1", "one"), changed, added});
        } else {
            second->setIncrementalSyncItems({changed, added}, {Item::fromRemoteId(QStringLiteral("m3"))});
        }
        QVERIFY(run(second));
        QCOMPARE(second->createdCount(), 1);
        QCOMPARE(second->deletedCount(), 1);

        auto *fetch = new ItemFetchJob(inbox, m_client);
        fetch->fetchScope().fetchFullPayload(true);
        QVERIFY(run(fetch));
        QHash<QString, Item> byRid;
        for (const Item &item : fetch->items()) {
            byRid.insert(item.remoteId(), item);
        }
        QCOMPARE(byRid.keys().size(), 4);
        QVERIFY(byRid.contains(QString())); // the local one
        QVERIFY(!byRid.contains(QStringLiteral("m3")));
        QVERIFY(byRid.value(QStringLiteral("m2")).hasFlag(Strova::MessageFlags::Seen));
        QVERIFY(byRid.value(QStringLiteral("m2")).payloadData().contains("two again"));
        QVERIFY(byRid.value(QStringLiteral("m4")).payloadData().contains("four"));
    }

    void itemSyncFailureLeavesNothingHalfWritten()
    {
        const Collection inbox = makeTree();
        auto *first = new ItemSync(inbox, m_owner);
        first->setFullSyncItems({mail("m1", "one"), mail("m2", "two")});
        QVERIFY(run(first));

        // The third entry is unusable (no remote id): the whole sync fails.
        auto *broken = new ItemSync(inbox, m_owner);
        broken->setIncrementalSyncItems({mail("m1", "changed", {Strova::MessageFlags::Flagged}), mail("m9", "new"), mail(QString(), "bad")},
                                        {Item::fromRemoteId(QStringLiteral("m2"))});
        QVERIFY(!broken->exec());
        QVERIFY(broken->errorText().contains(QLatin1String("remote identifier")));

        auto *fetch = new ItemFetchJob(inbox, m_client);
        fetch->fetchScope().fetchFullPayload(true);
        QVERIFY(run(fetch));
        QCOMPARE(fetch->items().size(), 2);
        for (const Item &item : fetch->items()) {
            QVERIFY(!item.hasFlag(Strova::MessageFlags::Flagged));
            QVERIFY(!item.payloadData().contains("changed"));
        }
    }

    void itemSyncOnlyByOwner()
    {
        const Collection inbox = makeTree();
        auto *sync = new ItemSync(inbox, m_client);
        sync->setFullSyncItems({mail("m1", "one")});
        QVERIFY(!sync->exec());
        QVERIFY(sync->errorText().contains(QLatin1String("res_a")));
    }

    void itemFetchScopes()
    {
        const Collection inbox = makeTree();
        Item item = mail("m1", "scoped", {Strova::MessageFlags::Seen});
        item.addAttribute(new EntityDisplayAttribute);
        auto *sync = new ItemSync(inbox, m_owner);
        sync->setFullSyncItems({item});
        QVERIFY(run(sync));

        auto *noPayload = new ItemFetchJob(inbox, m_client);
        QVERIFY(run(noPayload));
        QCOMPARE(noPayload->items().size(), 1);
        QVERIFY(!noPayload->items().first().hasPayload());
        QVERIFY(noPayload->items().first().modificationTime().isValid());
        QCOMPARE(noPayload->items().first().parentCollection().remoteId(), QStringLiteral("inbox-rid"));

        auto *head = new ItemFetchJob(Item::fromRemoteId(QStringLiteral("m1")), m_client);
        head->setCollection(inbox);
        head->fetchScope().fetchPayloadPart(ItemFetchScope::HeaderPart);
        head->fetchScope().setFetchModificationTime(false);
        head->fetchScope().setAncestorRetrieval(ItemFetchScope::All);
        QVERIFY(run(head));
        QCOMPARE(head->items().size(), 1);
        const Item fetched = head->items().first();
        QVERIFY(fetched.payloadData().contains("Subject: scoped"));
        QVERIFY(!fetched.payloadData().contains("body of"));
        QVERIFY(!fetched.modificationTime().isValid());
        QCOMPARE(fetched.parentCollection().parentCollection().name(), QStringLiteral("Account"));
        QVERIFY(fetched.hasAttribute<EntityDisplayAttribute>());

        // Items that vanished are left out; a vanished collection is an error.
        auto *gone = new ItemFetchJob(Item::List{fetched, Item(99999)}, m_client);
        QVERIFY(run(gone));
        QCOMPARE(gone->items().size(), 1);
        auto *del = new CollectionDeleteJob(inbox, m_owner);
        QVERIFY(run(del));
        auto *inGone = new ItemFetchJob(inbox, m_client);
        QVERIFY(!inGone->exec());
        QVERIFY(inGone->errorText().contains(QLatin1String("deleted meanwhile")));
    }

    void typedPayloadRoundTrip()
    {
        const Collection inbox = makeTree();
        auto message = Mimeform::Message::Ptr(new Mimeform::Message);
        message->setSubject(QStringLiteral("Grüße"));
        message->setBody("Hello\n");
        Item item;
        item.setPayload(message);
        QCOMPARE(item.mimeType(), Mimeform::Message::mimeType());
        auto *create = new ItemCreateJob(item, inbox, m_client);
        QVERIFY(run(create));
        auto *fetch = new ItemFetchJob(create->item(), m_client);
        fetch->fetchScope().fetchFullPayload();
        QVERIFY(run(fetch));
        const Item stored = fetch->items().first();
        QVERIFY(stored.payloadData().contains("Subject:"));
        QVERIFY(stored.hasPayload<Mimeform::Message::Ptr>());
        QCOMPARE(stored.payload<Mimeform::Message::Ptr>()->subject(), QStringLiteral("Grüße"));
        QVERIFY(!stored.hasPayload<Almanac::Incidence::Ptr>());
    }

    void modifyOnlyWritesWhatChanged()
    {
        const Collection inbox = makeTree();
        auto *sync = new ItemSync(inbox, m_owner);
        Item item = mail("m1", "one", {Strova::MessageFlags::Flagged});
        SyncStateAttribute *state = item.attribute<SyncStateAttribute>(Item::AddIfMissing);
        state->link = "v1:abc";
        sync->setFullSyncItems({item});
        QVERIFY(run(sync));

        // Stored bytes its reader does not understand must survive an unrelated change.
        Collection withBlob = inbox;
        withBlob.addAttribute(new DefaultAttribute("teststate", "v2:future-format"));
        QVERIFY(run(new CollectionModifyJob(withBlob, m_owner)));
        Collection fetched = collectionByRid(QStringLiteral("inbox-rid"));
        QVERIFY(fetched.hasAttribute("teststate"));
        fetched.setName(QStringLiteral("Renamed"));
        QVERIFY(run(new CollectionModifyJob(fetched, m_client)));

        sqlite3 *db = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(m_path).constData(), &db), SQLITE_OK);
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(db, "SELECT value FROM collection_attributes WHERE CAST(type AS TEXT)='teststate'", -1, &stmt, nullptr);
        QCOMPARE(sqlite3_step(stmt), SQLITE_ROW);
        QCOMPARE(QByteArray(static_cast<const char *>(sqlite3_column_blob(stmt, 0)), sqlite3_column_bytes(stmt, 0)),
                 QByteArray("v2:future-format"));
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        QCOMPARE(collectionByRid(QStringLiteral("inbox-rid")).name(), QStringLiteral("Renamed"));

        // A modify that sets only the flags keeps remote id and payload.
        auto *fetch = new ItemFetchJob(inbox, m_client);
        QVERIFY(run(fetch));
        Item flagsOnly(fetch->items().first().id());
        flagsOnly.setFlags({Strova::MessageFlags::Seen});
        QVERIFY(run(new ItemModifyJob(flagsOnly, m_client)));
        auto *again = new ItemFetchJob(flagsOnly, m_client);
        again->fetchScope().fetchFullPayload();
        QVERIFY(run(again));
        QCOMPARE(again->items().first().remoteId(), QStringLiteral("m1"));
        QVERIFY(again->items().first().payloadData().contains("body of one"));
        QCOMPARE(again->items().first().flags(), QSet<QByteArray>{Strova::MessageFlags::Seen});
        QCOMPARE(again->items().first().attribute<SyncStateAttribute>()->link, QByteArray("v1:abc"));
    }

    void revisionCheck()
    {
        const Collection inbox = makeTree();
        auto *create = new ItemCreateJob(mail(QString(), "x"), inbox, m_client);
        QVERIFY(run(create));
        Item a = create->item();
        Item b = create->item();
        a.setFlag(Strova::MessageFlags::Seen);
        QVERIFY(run(new ItemModifyJob(a, m_client)));
        b.setFlag(Strova::MessageFlags::Flagged);
        auto *stale = new ItemModifyJob(b, m_client);
        QVERIFY(!stale->exec());
        QVERIFY(stale->errorText().contains(QLatin1String("changed by someone else")));
        auto *forced = new ItemModifyJob(b, m_client);
        forced->disableRevisionCheck();
        QVERIFY(run(forced));
    }

    void rightsAreEnforcedForOthers()
    {
        Collection top;
        top.setRemoteId(QStringLiteral("cal"));
        top.setName(QStringLiteral("Read-only calendar"));
        top.setContentMimeTypes({QStringLiteral("application/x-vnd.strova.calendar.event")});
        top.setRights(Collection::ReadOnly);
        auto *sync = new CollectionSync(m_owner);
        sync->setRemoteCollections({top});
        QVERIFY(run(sync));
        const Collection cal = collectionByRid(QStringLiteral("cal"));
        QCOMPARE(int(cal.rights()), 0);

        Item event(QStringLiteral("application/x-vnd.strova.calendar.event"));
        event.setPayloadFromData("BEGIN:VCALENDAR\nEND:VCALENDAR\n");
        auto *denied = new ItemCreateJob(event, cal, m_client);
        QVERIFY(!denied->exec());
        QVERIFY(denied->errorText().contains(QLatin1String("Read-only calendar")));
        // The owning agent itself may still store what its server sends.
        event.setRemoteId(QStringLiteral("e1"));
        auto *itemSync = new ItemSync(cal, m_owner);
        itemSync->setFullSyncItems({event});
        QVERIFY(run(itemSync));
    }

    void transactionSequenceIsAllOrNothing()
    {
        const Collection inbox = makeTree();
        auto *create = new ItemCreateJob(mail("m1", "one"), inbox, m_owner);
        QVERIFY(run(create));
        Item item = create->item();

        auto *sequence = new TransactionSequence(m_client);
        Item renamed = item;
        renamed.setRemoteId(QStringLiteral("new-rid"));
        auto *good = new ItemModifyJob(renamed, sequence);
        auto *bad = new ItemModifyJob(Item(424242), sequence);
        QVERIFY(!sequence->exec());
        Q_UNUSED(good);
        Q_UNUSED(bad);
        auto *fetch = new ItemFetchJob(item, m_client);
        QVERIFY(run(fetch));
        QCOMPARE(fetch->items().first().remoteId(), QStringLiteral("m1"));

        auto *sequence2 = new TransactionSequence(m_client);
        auto *ok1 = new ItemModifyJob(renamed, sequence2);
        ok1->disableRevisionCheck();
        bool subResult = false;
        connect(ok1, &AsyncJob::result, this, [&](AsyncJob *job) {
            subResult = job->error() == 0;
        });
        QVERIFY(run(sequence2));
        QVERIFY(subResult);
        auto *fetch2 = new ItemFetchJob(item, m_client);
        QVERIFY(run(fetch2));
        QCOMPARE(fetch2->items().first().remoteId(), QStringLiteral("new-rid"));
    }

    void tagMerge()
    {
        auto *create = new TagCreateJob(Tag(QStringLiteral("Work")), m_client);
        QVERIFY(run(create));
        const Tag first = create->tag();
        QVERIFY(first.isValid());
        auto *duplicate = new TagCreateJob(Tag(QStringLiteral("Work")), m_client);
        QVERIFY(!duplicate->exec());
        auto *merged = new TagCreateJob(Tag(QStringLiteral("Work")), m_client);
        merged->setMergeIfExisting(true);
        QVERIFY(run(merged));
        QCOMPARE(merged->tag().id(), first.id());

        const Collection inbox = makeTree();
        Item item = mail("t1", "tagged");
        item.setTag(first);
        auto *itemCreate = new ItemCreateJob(item, inbox, m_owner);
        QVERIFY(run(itemCreate));
        QCOMPARE(itemCreate->item().tags().size(), 1);
        QCOMPARE(itemCreate->item().tags().first().name(), QStringLiteral("Work"));
    }

    void collectionJobsRecordChangesForTheOwner()
    {
        const Collection inbox = makeTree();
        ChangeQueue queue(QStringLiteral("res_a"), m_client);
        QCOMPARE(queue.pendingCount(), 0);

        Collection child;
        child.setName(QStringLiteral("New"));
        child.setParentCollection(inbox);
        auto *create = new CollectionCreateJob(child, m_client);
        QVERIFY(run(create));
        QCOMPARE(create->collection().resource(), QStringLiteral("res_a"));
        Collection renamed = create->collection();
        renamed.setName(QStringLiteral("Newer"));
        QVERIFY(run(new CollectionModifyJob(renamed, m_client)));
        QVERIFY(run(new CollectionMoveJob(renamed, collectionByRid(QStringLiteral("root-rid")), m_client)));

        // The owner's own changes are not queued.
        Collection ownRename = collectionByRid(QStringLiteral("sub-rid"));
        ownRename.setName(QStringLiteral("Own"));
        QVERIFY(run(new CollectionModifyJob(ownRename, m_owner)));
        QCOMPARE(queue.pendingCount(), 3);

        Change head = queue.head();
        QCOMPARE(head.kind, Change::CollectionAdded);
        QCOMPARE(head.source.remoteId(), QStringLiteral("inbox-rid"));
        QVERIFY(queue.commitCollection(head.id, [&] {
            Collection c = head.collection;
            c.setRemoteId(QStringLiteral("server-new"));
            return c;
        }()));
        head = queue.head();
        QCOMPARE(head.kind, Change::CollectionChanged);
        QVERIFY(head.parts.contains("NAME"));
        QCOMPARE(head.collection.remoteId(), QStringLiteral("server-new"));
        QVERIFY(queue.remove(head.id));
        head = queue.head();
        QCOMPARE(head.kind, Change::CollectionMoved);
        QCOMPARE(head.source.remoteId(), QStringLiteral("inbox-rid"));
        QCOMPARE(head.destination.remoteId(), QStringLiteral("root-rid"));
        QVERIFY(queue.remove(head.id));
        QVERIFY(!queue.head().isValid());
    }

    void specialMailCollections_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("root") << int(SpecialMailCollections::Root) << QByteArray("local-mail");
        QTest::newRow("inbox") << int(SpecialMailCollections::Inbox) << QByteArray("inbox");
        QTest::newRow("outbox") << int(SpecialMailCollections::Outbox) << QByteArray("outbox");
        QTest::newRow("sent") << int(SpecialMailCollections::SentMail) << QByteArray("sent-mail");
        QTest::newRow("trash") << int(SpecialMailCollections::Trash) << QByteArray("trash");
        QTest::newRow("drafts") << int(SpecialMailCollections::Drafts) << QByteArray("drafts");
        QTest::newRow("templates") << int(SpecialMailCollections::Templates) << QByteArray("templates");
        QTest::newRow("spam") << int(SpecialMailCollections::Spam) << QByteArray("spam");
    }

    void specialMailCollections()
    {
        QFETCH(int, type);
        QFETCH(QByteArray, name);
        const auto t = SpecialMailCollections::Type(type);
        QCOMPARE(SpecialMailCollections::typeToName(t), name);
        QCOMPARE(SpecialMailCollections::nameToType(name), t);

        // The mark survives the store and can be taken off again.
        const Collection inbox = makeTree();
        QCOMPARE(SpecialMailCollections::collectionType(inbox), SpecialMailCollections::Inbox);
        const Collection sub = collectionByRid(QStringLiteral("sub-rid"));
        QCOMPARE(SpecialMailCollections::collectionType(sub), SpecialMailCollections::Invalid);
        QVERIFY(run(new CollectionModifyJob(SpecialMailCollections::markedAs(sub, t), m_owner)));
        QCOMPARE(SpecialMailCollections::collectionType(collectionByRid(QStringLiteral("sub-rid"))), t);
        QVERIFY(run(new CollectionModifyJob(SpecialMailCollections::markedAs(collectionByRid(QStringLiteral("sub-rid")),
                                                                              SpecialMailCollections::Invalid),
                                            m_owner)));
        QCOMPARE(SpecialMailCollections::collectionType(collectionByRid(QStringLiteral("sub-rid"))), SpecialMailCollections::Invalid);
    }

    void specialMailCollectionNames_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("unknown") << QByteArray("archive");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("wrong case") << QByteArray("Inbox");
    }

    void specialMailCollectionNames()
    {
        QFETCH(QByteArray, name);
        QCOMPARE(SpecialMailCollections::nameToType(name), SpecialMailCollections::Invalid);
        QVERIFY(SpecialMailCollections::typeToName(SpecialMailCollections::Invalid).isEmpty());
    }

    void brokenStoreFiles_data()
    {
        QTest::addColumn<QByteArray>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("text file") << QByteArray("text") << QString();
        QTest::newRow("other sqlite database") << QByteArray("sqlite") << QStringLiteral("another program");
        QTest::newRow("store of a newer schema") << QByteArray("newer") << QStringLiteral("newer version");
        QTest::newRow("damaged store") << QByteArray("damaged") << QString();
    }

    void brokenStoreFiles()
    {
        QFETCH(QByteArray, kind);
        QFETCH(QString, message);
        const QString path = m_dir.filePath(QStringLiteral("broken-%1.db").arg(QString::fromLatin1(kind)));
        if (kind == "text") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("this is not a database at all, just some notes\n");
        } else if (kind == "damaged") {
            // A store of ours whose first page after the header was overwritten.
            sqlite3 *db = nullptr;
            QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
            QCOMPARE(sqlite3_exec(db, "PRAGMA application_id=1400140399; PRAGMA user_version=1; CREATE TABLE t(x); "
                                      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<2000) INSERT INTO t SELECT i FROM n;",
                                  nullptr, nullptr, nullptr),
                     SQLITE_OK);
            sqlite3_close(db);
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.size() > 8192);
            f.seek(100);
            f.write(QByteArray(8000, '\x5a'));
        } else {
            sqlite3 *db = nullptr;
            QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
            const char *sql = kind == "newer" ? "PRAGMA application_id=1400140399; PRAGMA user_version=99; CREATE TABLE future(x);"
                                              : "CREATE TABLE notes(text); INSERT INTO notes VALUES('keep me');";
            QCOMPARE(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(db);
        }
        QFile before(path);
        QVERIFY(before.open(QIODevice::ReadOnly));
        const QByteArray original = before.readAll();
        before.close();

        if (kind == "damaged") {
            // Opening and the failing fetch each read the damaged page.
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("database disk image is malformed")));
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("database disk image is malformed")));
        }
        Session session(QStringLiteral("res_a"), path);
        QVERIFY(!session.open());
        QVERIFY2(session.errorText().contains(path), qPrintable(session.errorText()));
        QVERIFY2(session.errorText().contains(message), qPrintable(session.errorText()));
        auto *fetch = new CollectionFetchJob(Collection::root(), CollectionFetchJob::FirstLevel, &session);
        QVERIFY(!fetch->exec());
        QVERIFY(fetch->errorText().contains(path));

        QFile after(path);
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), original);
        QVERIFY(!QFile::exists(path + QStringLiteral("-wal")));
    }
};

QTEST_GUILESS_MAIN(StoreTest)
#include "tst_store.moc"
