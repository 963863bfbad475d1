/*
 * Exercises the store's jobs, sessions and change queue end to end against real SQLite files in a
 * temporary directory. Each test and each data row gets a new file with two sessions on it:
 * m_owner acts for the agent res_a and m_client for somebody else, so that ownership, rights and
 * change recording can be compared. Many tests start from the three-folder tree of makeTree(),
 * change it through jobs and read it back through other jobs. Where the store's own view would
 * hide something, the file is read or damaged directly, through SQLite or as bytes.
 */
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

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <functional>
#include <memory>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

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
        // modifyOnlyWritesWhatChanged stores foreign bytes under this same name, to put them in
        // front of this reader.
        return "teststate";
    }
    SyncStateAttribute *clone() const override
    {
        // The clone is an object of its own with a copy of the link, so a later change to one does
        // not reach the other.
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

// The store's own connections, caught as SQLite opens them (a process-wide SQLite
// hook), so that a test can limit the size of the file as a full disk would.
bool catchConnections = false;
// Maps the file name as SQLite knows it to the open handle. The handles are borrowed: the store
// closes them, so an entry must not be used after its connection is gone.
QHash<QString, sqlite3 *> caughtConnections;

int catchConnection(sqlite3 *db, const char **, const sqlite3_api_routines *)
{
    // The hook runs for each connection opened in the process, rawQuery's too, so the flag limits
    // the recording to the span a test asks for.
    if (catchConnections) {
        caughtConnections.insert(QString::fromLocal8Bit(sqlite3_db_filename(db, "main")), db);
    }
    // Any error code here would make the sqlite3_open that triggered the hook fail.
    return SQLITE_OK;
}

/** Runs SQL on a file through a connection of its own; returns the first column of each row. */
QStringList rawQuery(const QString &path, const char *sql)
{
    // Errors come back as a row, such as "<error: no such table: x>", so callers of a statement
    // that yields no rows can take an empty list as success.
    QStringList rows;
    sqlite3 *db = nullptr;
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails, and that handle has to be
        // closed as well.
        sqlite3_close(db);
        return {QStringLiteral("<cannot open>")};
    }
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
        rows.append(QStringLiteral("<error: %1>").arg(QString::fromUtf8(sqlite3_errmsg(db))));
    } else {
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            rows.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0))));
        }
        if (rc != SQLITE_DONE) {
            rows.append(QStringLiteral("<error: %1>").arg(QString::fromUtf8(sqlite3_errmsg(db))));
        }
    }
    // Finalizing a null statement, as after a failed prepare, does nothing. A live one has to go
    // first, or sqlite3_close refuses to close the connection.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
}

/** The collection tree as stored: "remote id <- parent's remote id: name", one per folder. */
QStringList storedTree(const QString &path)
{
    // For the tree of makeTree() one row reads "inbox-rid <- root-rid: Inbox". The LEFT JOIN keeps
    // a folder whose parent has no row, and coalesce is needed there because || with a NULL gives
    // NULL. Ordering by id makes two snapshots comparable as lists.
    return rawQuery(path, "SELECT c.remote_id || ' <- ' || coalesce(p.remote_id, '(root)') || ': ' || c.name "
                          "FROM collections c LEFT JOIN collections p ON p.id=c.parent_id ORDER BY c.id");
}

int fileMode(const QString &path)
{
    struct stat st;
    // The mask drops the file type bits, which leaves 0600 for a private regular file. A missing
    // file gives -1, which matches no mode.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

template<typename Job>
bool run(Job *job)
{
    // Meant for jobs expected to succeed: the reason for a failure is printed here before the
    // caller's QVERIFY stops the test. Tests that expect a refusal call exec() themselves and look
    // at errorText().
    const bool ok = job->exec();
    if (!ok) {
        qWarning() << "job failed:" << job->errorText();
    }
    return ok;
}

// Without a rid the result stands for an item that its agent does not know yet.
Item mail(const QString &rid, const QByteArray &subject, const QSet<QByteArray> &flags = {})
{
    Item item(QStringLiteral("message/rfc822"));
    item.setRemoteId(rid);
    item.setFlags(flags);
    // The blank line ends the headers, so the subject stands once in the header part and once in
    // the body, there behind "body of". itemFetchScopes uses this to tell a header-only payload
    // from a whole one.
    item.setPayloadFromData("Subject: " + subject + "\nFrom: a@example.test\n\nbody of " + subject + "\n");
    return item;
}
} // namespace

// QTest calls the private slots one after another. init() and cleanup() run around every test
// function and every data row, and a slot ending in _data fills the table for the test of the same
// name. A failing QVERIFY or QCOMPARE returns from its function at once, so whatever must be
// undone needs an object with a destructor, or has to be undone before the check.
class StoreTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    // Numbers the files, store1.sqlite, store2.sqlite and so on, so that no test sees the data of
    // an earlier one.
    int m_counter = 0;
    QString m_path;
    Session *m_owner = nullptr;  // acts as agent "res_a"
    Session *m_client = nullptr; // a client such as the command line

    // Builds Account > Inbox > Sub as agent res_a and returns Inbox as read back, with the id the
    // store gave it. Parents are named by remote id, since no folder has an id at this point. If
    // the sync or the fetch fails, an empty Collection comes back.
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
        // Gives Inbox the special type that collectionTreeAndFetchTypes and specialMailCollections
        // read back.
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
        // The walk goes down from the root, so it finds only folders that can be reached from
        // there. loopInTheStoredTree therefore has to fetch its folders before it cuts them off.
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

    /** A copy of this test's store as one file, written by SQLite (no log beside it). */
    QString copyOfStore(const QString &name)
    {
        const QString copy = m_dir.filePath(name);
        // VACUUM INTO refuses a target that already has content.
        QFile::remove(copy);
        // SQLite writes the copy from what a reader would see, including changes still in the log,
        // which a plain copy of the file would miss.
        const QByteArray sql = "VACUUM INTO '" + QFile::encodeName(copy) + "'";
        const QStringList result = rawQuery(m_path, sql.constData());
        return result.isEmpty() ? copy : QString();
    }

    Item::List bigMails(const QString &prefix, int count)
    {
        Item::List items;
        for (int i = 0; i < count; ++i) {
            Item item = mail(prefix + QString::number(i), "big " + QByteArray::number(i));
            // The extra 6000 bytes make the store grow noticeably: 40 such mails need at least
            // 240,000 bytes.
            item.setPayloadFromData(item.payloadData() + QByteArray(6000, 'x'));
            items.append(item);
        }
        return items;
    }

    int itemCount(const Collection &collection)
    {
        auto *fetch = new ItemFetchJob(collection, m_client);
        // -1 keeps a failed fetch apart from an empty folder, which gives 0.
        return run(fetch) ? int(fetch->items().size()) : -1;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        AttributeFactory::registerAttribute<SyncStateAttribute>();
        // SQLite declares the entry point as a function without arguments but calls it with the
        // three that catchConnection takes, hence the cast. It applies to connections opened from
        // here on, which covers the sessions because init() runs later.
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(catchConnection));
    }

    void init()
    {
        m_path = m_dir.filePath(QStringLiteral("store%1.sqlite").arg(++m_counter));
        // Both sessions work on the same file. The first argument is the agent a session acts for;
        // the client names none and so owns no folder.
        m_owner = new Session(QStringLiteral("res_a"), m_path, this);
        m_client = new Session(QString(), m_path, this);
    }

    void cleanup()
    {
        // Deleted here rather than left to the parent object, so that the sessions of one test are
        // gone before the next one begins.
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

        // Base yields the folder itself, FirstLevel the direct children and Recursive everything
        // below, which makes 1, 1 and 3 folders for the calls in this test.
        auto *base = new CollectionFetchJob(inbox, CollectionFetchJob::Base, m_client);
        QVERIFY(run(base));
        QCOMPARE(base->collections().size(), 1);
        // The direct parent comes with its remote id even though no ancestors were asked for.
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
        // A second agent with a folder of its own in the same file gives the filters something to
        // leave out: three folders belong to res_a and one to res_b.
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
        // Only B holds text/directory, so the type filter finds one folder although no resource is
        // set.
        auto *contacts = new CollectionFetchJob(Collection::root(), CollectionFetchJob::Recursive, m_client);
        contacts->fetchScope().setContentMimeTypes({QStringLiteral("text/directory")});
        QVERIFY(run(contacts));
        QCOMPARE(contacts->collections().size(), 1);
        QCOMPARE(contacts->collections().first().resource(), QStringLiteral("res_b"));

        // Inbox does have the attribute, as collectionTreeAndFetchTypes shows, so its absence here
        // comes from the scope.
        auto *attributesOff = new CollectionFetchJob(collectionByRid(QStringLiteral("inbox-rid")), CollectionFetchJob::Base, m_client);
        attributesOff->fetchScope().fetchAllAttributes(false);
        QVERIFY(run(attributesOff));
        QVERIFY(!attributesOff->collections().first().hasAttribute<SpecialCollectionAttribute>());
        delete other;
    }

    void itemSync_data()
    {
        // Both rows describe the same change, once by listing all that remains and once by listing
        // only the differences, and must end with the same counts.
        QTest::addColumn<bool>("full");
        QTest::newRow("full") << true;
        QTest::newRow("incremental") << false;
    }

    void itemSync()
    {
        QFETCH(bool, full);
        const Collection inbox = makeTree();
        auto *first = new ItemSync(inbox, m_owner);
        // From here on the agent's own items are m1, m2 and m3.
        first->setFullSyncItems({mail("m1", "one"), mail("m2", "two"), mail("m3", "three")});
        QVERIFY(run(first));

        // A local item not yet known to the agent must survive a full sync.
        auto *local = new ItemCreateJob(mail(QString(), "local"), inbox, m_client);
        QVERIFY(run(local));

        // A client holds m1 as it is now.
        auto *held = new ItemFetchJob(Item::fromRemoteId(QStringLiteral("m1")), m_client);
        // The remote id is looked up within this folder.
        held->setCollection(inbox);
        QVERIFY(run(held));
        QCOMPARE(held->items().size(), 1);
        // Carries the revision that m1 has now. The modify after the second sync is accepted only
        // if that sync leaves the revision alone.
        Item clientCopy = held->items().first();

        Item changed = mail("m2", "two again", {Strova::MessageFlags::Seen});
        Item added = mail("m4", "four");
        auto *second = new ItemSync(inbox, m_owner);
        if (full) {
            // m3 is left out, which in a full sync means that it was deleted.
            second->setFullSyncItems({mail("m1", "one"), changed, added});
        } else {
            // An incremental sync has to name the deleted m3, while leaving out m1 says nothing
            // about it.
            second->setIncrementalSyncItems({changed, added}, {Item::fromRemoteId(QStringLiteral("m3"))});
        }
        QVERIFY(run(second));
        // m4 is new, m2 has changed and m3 is gone: one of each.
        QCOMPARE(second->createdCount(), 1);
        // m1, reported again as it was, is no update: only m2 changed.
        QCOMPARE(second->updatedCount(), 1);
        QCOMPARE(second->deletedCount(), 1);
        // ...so the client's copy of m1 is still current and can be changed.
        clientCopy.setFlag(Strova::MessageFlags::Flagged);
        QVERIFY(run(new ItemModifyJob(clientCopy, m_client)));

        auto *fetch = new ItemFetchJob(inbox, m_client);
        fetch->fetchScope().fetchFullPayload(true);
        QVERIFY(run(fetch));
        QHash<QString, Item> byRid;
        for (const Item &item : fetch->items()) {
            // The local item has no remote id and lands under the empty key. Together with m1, m2
            // and m4 that makes four keys.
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
        // The bad entry stands last, behind a change to m1 and a new m9 that are fine by
        // themselves, and m2 is listed for removal. None of these may take effect.
        broken->setIncrementalSyncItems({mail("m1", "changed", {Strova::MessageFlags::Flagged}), mail("m9", "new"), mail(QString(), "bad")},
                                        {Item::fromRemoteId(QStringLiteral("m2"))});
        QVERIFY(!broken->exec());
        QVERIFY(broken->errorText().contains(QLatin1String("remote identifier")));

        auto *fetch = new ItemFetchJob(inbox, m_client);
        fetch->fetchScope().fetchFullPayload(true);
        QVERIFY(run(fetch));
        QCOMPARE(fetch->items().size(), 2);
        // Had the change to m1 been kept, it would show as the Flagged flag or as "changed" in the
        // payload.
        for (const Item &item : fetch->items()) {
            QVERIFY(!item.hasFlag(Strova::MessageFlags::Flagged));
            QVERIFY(!item.payloadData().contains("changed"));
        }
    }

    void itemSyncOnlyByOwner()
    {
        const Collection inbox = makeTree();
        // The folder belongs to res_a and the client does not act for that agent, so the sync is
        // refused with a text that names the owner.
        auto *sync = new ItemSync(inbox, m_client);
        sync->setFullSyncItems({mail("m1", "one")});
        QVERIFY(!sync->exec());
        QVERIFY(sync->errorText().contains(QLatin1String("res_a")));
    }

    void itemFetchScopes()
    {
        const Collection inbox = makeTree();
        Item item = mail("m1", "scoped", {Strova::MessageFlags::Seen});
        // The header-only fetch further down must return this attribute although its scope does
        // not mention attributes.
        item.addAttribute(new EntityDisplayAttribute);
        auto *sync = new ItemSync(inbox, m_owner);
        sync->setFullSyncItems({item});
        QVERIFY(run(sync));

        // The default scope leaves out the payload but fills in the modification time and the
        // direct parent.
        auto *noPayload = new ItemFetchJob(inbox, m_client);
        QVERIFY(run(noPayload));
        QCOMPARE(noPayload->items().size(), 1);
        QVERIFY(!noPayload->items().first().hasPayload());
        QVERIFY(noPayload->items().first().modificationTime().isValid());
        QCOMPARE(noPayload->items().first().parentCollection().remoteId(), QStringLiteral("inbox-rid"));

        auto *head = new ItemFetchJob(Item::fromRemoteId(QStringLiteral("m1")), m_client);
        head->setCollection(inbox);
        head->fetchScope().fetchPayloadPart(ItemFetchScope::HeaderPart);
        // Turns off something that is on by default, as the fetch before this one showed.
        head->fetchScope().setFetchModificationTime(false);
        head->fetchScope().setAncestorRetrieval(ItemFetchScope::All);
        QVERIFY(run(head));
        QCOMPARE(head->items().size(), 1);
        const Item fetched = head->items().first();
        // The subject line proves that the header arrived, and the absence of "body of" that the
        // rest did not.
        QVERIFY(fetched.payloadData().contains("Subject: scoped"));
        QVERIFY(!fetched.payloadData().contains("body of"));
        QVERIFY(!fetched.modificationTime().isValid());
        QCOMPARE(fetched.parentCollection().parentCollection().name(), QStringLiteral("Account"));
        QVERIFY(fetched.hasAttribute<EntityDisplayAttribute>());

        // Items that vanished are left out; a vanished collection is an error.
        auto *gone = new ItemFetchJob(Item::List{fetched, Item(99999)}, m_client);
        QVERIFY(run(gone));
        // Only the first of the two is found; 99999 is an id that this new store has not given
        // out.
        QCOMPARE(gone->items().size(), 1);
        // After this the id held in inbox is stale, and a fetch of its items has to report that
        // instead of returning an empty list.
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
        // The letters outside ASCII have to survive the encoding of the header on writing and its
        // decoding on reading.
        message->setSubject(QStringLiteral("Grüße"));
        message->setBody("Hello\n");
        Item item;
        item.setPayload(message);
        // The item was made without a MIME type; setPayload took it from the payload.
        QCOMPARE(item.mimeType(), Mimeform::Message::mimeType());
        auto *create = new ItemCreateJob(item, inbox, m_client);
        QVERIFY(run(create));
        auto *fetch = new ItemFetchJob(create->item(), m_client);
        fetch->fetchScope().fetchFullPayload();
        QVERIFY(run(fetch));
        const Item stored = fetch->items().first();
        // The stored payload can be read as raw bytes and as a typed message, but not as a type
        // that does not fit, such as the calendar one at the end.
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
        // Uses the "v1:" form, the only one that SyncStateAttribute's reader keeps.
        state->link = "v1:abc";
        sync->setFullSyncItems({item});
        QVERIFY(run(sync));

        // Stored bytes its reader does not understand must survive an unrelated change.
        Collection withBlob = inbox;
        // DefaultAttribute carries the raw bytes under the type name of SyncStateAttribute, whose
        // reader turns "v2:future-format" into an empty link. Writing the attribute back after a
        // fetch would therefore wipe the stored value.
        withBlob.addAttribute(new DefaultAttribute("teststate", "v2:future-format"));
        QVERIFY(run(new CollectionModifyJob(withBlob, m_owner)));
        Collection fetched = collectionByRid(QStringLiteral("inbox-rid"));
        QVERIFY(fetched.hasAttribute("teststate"));
        // Only the name differs from what was fetched, so the modify must leave the attribute's
        // row alone.
        fetched.setName(QStringLiteral("Renamed"));
        QVERIFY(run(new CollectionModifyJob(fetched, m_client)));

        // Read past the store, because its registered reader would hide these bytes.
        sqlite3 *db = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(m_path).constData(), &db), SQLITE_OK);
        sqlite3_stmt *stmt = nullptr;
        // A BLOB never equals a text literal in SQLite, so the cast makes the comparison work even
        // if type is stored as one.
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
        // A bare item with nothing but the id. Fields that were not set count as unchanged and
        // must not be written as empty.
        Item flagsOnly(fetch->items().first().id());
        flagsOnly.setFlags({Strova::MessageFlags::Seen});
        QVERIFY(run(new ItemModifyJob(flagsOnly, m_client)));
        auto *again = new ItemFetchJob(flagsOnly, m_client);
        again->fetchScope().fetchFullPayload();
        QVERIFY(run(again));
        QCOMPARE(again->items().first().remoteId(), QStringLiteral("m1"));
        QVERIFY(again->items().first().payloadData().contains("body of one"));
        // setFlags replaces the whole set: Flagged from the sync is gone and Seen alone remains.
        QCOMPARE(again->items().first().flags(), QSet<QByteArray>{Strova::MessageFlags::Seen});
        QCOMPARE(again->items().first().attribute<SyncStateAttribute>()->link, QByteArray("v1:abc"));
    }

    void revisionCheck()
    {
        const Collection inbox = makeTree();
        auto *create = new ItemCreateJob(mail(QString(), "x"), inbox, m_client);
        QVERIFY(run(create));
        // Two copies with the same revision, as two programs would hold them.
        Item a = create->item();
        Item b = create->item();
        a.setFlag(Strova::MessageFlags::Seen);
        QVERIFY(run(new ItemModifyJob(a, m_client)));
        // Storing a has raised the revision, so b is out of date although it changes a different
        // flag.
        b.setFlag(Strova::MessageFlags::Flagged);
        auto *stale = new ItemModifyJob(b, m_client);
        QVERIFY(!stale->exec());
        QVERIFY(stale->errorText().contains(QLatin1String("changed by someone else")));
        auto *forced = new ItemModifyJob(b, m_client);
        // With the check switched off the later writer wins, out of date or not.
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
        // ReadOnly, as set by the agent, comes back as no rights at all, that is 0.
        QCOMPARE(int(cal.rights()), 0);

        Item event(QStringLiteral("application/x-vnd.strova.calendar.event"));
        event.setPayloadFromData("BEGIN:VCALENDAR\nEND:VCALENDAR\n");
        // The refusal has to name the folder, so the test looks for the folder's name in the text.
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

        // The sequence gets its jobs by being their QObject parent: runSequence() collects them
        // from its children, and no separate call adds them.
        auto *sequence = new TransactionSequence(m_client);
        Item renamed = item;
        renamed.setRemoteId(QStringLiteral("new-rid"));
        auto *good = new ItemModifyJob(renamed, sequence);
        // No item has this id, so the second job fails when the first has already written.
        auto *bad = new ItemModifyJob(Item(424242), sequence);
        QVERIFY(!sequence->exec());
        Q_UNUSED(good);
        Q_UNUSED(bad);
        auto *fetch = new ItemFetchJob(item, m_client);
        QVERIFY(run(fetch));
        // Still m1: the rollback undid the new remote id written by the first job.
        QCOMPARE(fetch->items().first().remoteId(), QStringLiteral("m1"));

        // start() ignores a second call on the same sequence, so the next attempt needs a new one.
        auto *sequence2 = new TransactionSequence(m_client);
        auto *ok1 = new ItemModifyJob(renamed, sequence2);
        ok1->disableRevisionCheck();
        bool subResult = false;
        // The child's result goes out after the commit and before exec() returns, so the captured
        // local variable is still alive when the slot sets it.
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
        // A tag made from a name takes the name as its gid, which is what makes the two later
        // "Work" tags duplicates of this one.
        auto *create = new TagCreateJob(Tag(QStringLiteral("Work")), m_client);
        QVERIFY(run(create));
        const Tag first = create->tag();
        QVERIFY(first.isValid());
        auto *duplicate = new TagCreateJob(Tag(QStringLiteral("Work")), m_client);
        // Unless merging is switched on, an existing tag is an error.
        QVERIFY(!duplicate->exec());
        auto *merged = new TagCreateJob(Tag(QStringLiteral("Work")), m_client);
        merged->setMergeIfExisting(true);
        QVERIFY(run(merged));
        // Merging hands back the existing tag, id included, through the job's tag().
        QCOMPARE(merged->tag().id(), first.id());

        const Collection inbox = makeTree();
        Item item = mail("t1", "tagged");
        item.setTag(first);
        auto *itemCreate = new ItemCreateJob(item, inbox, m_owner);
        QVERIFY(run(itemCreate));
        // The item handed back by the create job carries the tag with its name, not just a
        // reference to it.
        QCOMPARE(itemCreate->item().tags().size(), 1);
        QCOMPARE(itemCreate->item().tags().first().name(), QStringLiteral("Work"));
    }

    void collectionJobsRecordChangesForTheOwner()
    {
        const Collection inbox = makeTree();
        // Holds the changes made by others that res_a has yet to handle, read here through the
        // client's session.
        ChangeQueue queue(QStringLiteral("res_a"), m_client);
        QCOMPARE(queue.pendingCount(), 0);

        Collection child;
        child.setName(QStringLiteral("New"));
        child.setParentCollection(inbox);
        auto *create = new CollectionCreateJob(child, m_client);
        QVERIFY(run(create));
        // The child was given no resource; it takes that of its parent Inbox.
        QCOMPARE(create->collection().resource(), QStringLiteral("res_a"));
        Collection renamed = create->collection();
        renamed.setName(QStringLiteral("Newer"));
        QVERIFY(run(new CollectionModifyJob(renamed, m_client)));
        QVERIFY(run(new CollectionMoveJob(renamed, collectionByRid(QStringLiteral("root-rid")), m_client)));

        // The owner's own changes are not queued.
        Collection ownRename = collectionByRid(QStringLiteral("sub-rid"));
        ownRename.setName(QStringLiteral("Own"));
        QVERIFY(run(new CollectionModifyJob(ownRename, m_owner)));
        // The client's create, rename and move make three entries, and the rename by m_owner is
        // not among them.
        QCOMPARE(queue.pendingCount(), 3);

        Change head = queue.head();
        QCOMPARE(head.kind, Change::CollectionAdded);
        // For an added folder, source is the parent it was created in.
        QCOMPARE(head.source.remoteId(), QStringLiteral("inbox-rid"));
        // Committing stores the remote id that the agent assigned to the new folder and takes the
        // entry off the queue. The next entry was recorded before that, yet it already shows
        // "server-new". The lambda changes a copy, so head itself stays as it was read.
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
        // For a move, source is the old parent and destination the new one.
        QCOMPARE(head.source.remoteId(), QStringLiteral("inbox-rid"));
        QCOMPARE(head.destination.remoteId(), QStringLiteral("root-rid"));
        QVERIFY(queue.remove(head.id));
        // An empty queue answers with an invalid change.
        QVERIFY(!queue.head().isValid());
    }

    void specialMailCollections_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("name");
        // The stored names do not always follow the enum names: Root is "local-mail" and SentMail
        // is "sent-mail".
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
        // Name and type have to convert both ways, since a folder's mark is kept as the name.
        QCOMPARE(SpecialMailCollections::typeToName(t), name);
        QCOMPARE(SpecialMailCollections::nameToType(name), t);

        // The mark survives the store and can be taken off again.
        const Collection inbox = makeTree();
        QCOMPARE(SpecialMailCollections::collectionType(inbox), SpecialMailCollections::Inbox);
        const Collection sub = collectionByRid(QStringLiteral("sub-rid"));
        // A folder without a mark counts as Invalid, the same answer that is expected once the
        // mark has been taken off again.
        QCOMPARE(SpecialMailCollections::collectionType(sub), SpecialMailCollections::Invalid);
        QVERIFY(run(new CollectionModifyJob(SpecialMailCollections::markedAs(sub, t), m_owner)));
        QCOMPARE(SpecialMailCollections::collectionType(collectionByRid(QStringLiteral("sub-rid"))), t);
        // Marking a folder as Invalid takes the mark off. The folder is fetched again first,
        // because sub still describes it as it was before the first change.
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
        // Names have to match exactly: "Inbox" is as unknown as "archive".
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
        // Text that the session's error must contain in addition to the path of the file.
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
            // The first 100 bytes are SQLite's file header, which holds application_id and
            // user_version, so the file still looks like a store. The 8000 bytes that follow end
            // at offset 8100, within the old size, so the file is damaged but does not grow.
            f.seek(100);
            f.write(QByteArray(8000, '\x5a'));
        } else {
            sqlite3 *db = nullptr;
            QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
            // Version 99 lies above the version 1 used for the damaged store. The other database
            // sets no application id at all, so it looks like the file of another program.
            const char *sql = kind == "newer" ? "PRAGMA application_id=1400140399; PRAGMA user_version=99; CREATE TABLE future(x);"
                                              : "CREATE TABLE notes(text); INSERT INTO notes VALUES('keep me');";
            QCOMPARE(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(db);
        }
        QFile before(path);
        QVERIFY(before.open(QIODevice::ReadOnly));
        // Taken once the file has been prepared, for the byte-for-byte comparison at the end.
        const QByteArray original = before.readAll();
        before.close();

        if (kind == "damaged") {
            // Opening and the failing fetch each read the damaged page.
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("database disk image is malformed")));
            // Each call accepts a single message, and the test fails if that message does not
            // come, so two warnings need two calls.
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("database disk image is malformed")));
        }
        Session session(QStringLiteral("res_a"), path);
        QVERIFY(!session.open());
        QVERIFY2(session.errorText().contains(path), qPrintable(session.errorText()));
        QVERIFY2(session.errorText().contains(message), qPrintable(session.errorText()));
        // A session that could not be opened still accepts jobs, but they fail, again with the
        // path in their text.
        auto *fetch = new CollectionFetchJob(Collection::root(), CollectionFetchJob::FirstLevel, &session);
        QVERIFY(!fetch->exec());
        QVERIFY(fetch->errorText().contains(path));

        QFile after(path);
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), original);
        // A log beside the file would mean that the store had begun to write to it.
        QVERIFY(!QFile::exists(path + QStringLiteral("-wal")));
    }
    // A parent change that closes a loop is refused whole, with what is already stored or
    // within one answer, whether a resource reports it or a client moves a folder.
    void folderCycleIsRefused_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<QStringList>("moves"); // "folder>new parent", by remote id
        QTest::addColumn<QStringList>("named");
        QTest::newRow("sync: a folder under its own child") << QStringLiteral("sync") << QStringList{QStringLiteral("inbox-rid>sub-rid")}
                                                            << QStringList{QStringLiteral("Inbox"), QStringLiteral("Sub")};
        QTest::newRow("sync: the account's root under Inbox")
            << QStringLiteral("sync") << QStringList{QStringLiteral("root-rid>inbox-rid")}
            << QStringList{QStringLiteral("Account"), QStringLiteral("Inbox")};
        // Sub already lies below Inbox. The answer repeats that and also puts Inbox below Sub, so
        // it contains the whole loop by itself.
        QTest::newRow("sync: two folders under each other in one answer")
            << QStringLiteral("sync") << QStringList{QStringLiteral("inbox-rid>sub-rid"), QStringLiteral("sub-rid>inbox-rid")}
            << QStringList{QStringLiteral("Inbox"), QStringLiteral("Sub")};
        QTest::newRow("move: a folder into its own child") << QStringLiteral("move") << QStringList{QStringLiteral("inbox-rid>sub-rid")}
                                                           << QStringList{QStringLiteral("Inbox"), QStringLiteral("Sub")};
        QTest::newRow("move: the account's root into Inbox") << QStringLiteral("move") << QStringList{QStringLiteral("root-rid>inbox-rid")}
                                                             << QStringList{QStringLiteral("Account"), QStringLiteral("Inbox")};
    }

    void folderCycleIsRefused()
    {
        QFETCH(QString, way);
        QFETCH(QStringList, moves);
        QFETCH(QStringList, named);
        QVERIFY(makeTree().isValid());
        // Three rows, compared again after the refusal to show that nothing was written.
        const QStringList before = storedTree(m_path);
        QCOMPARE(before.size(), 3);

        QString error;
        if (way == QLatin1String("sync")) {
            Collection::List changed;
            for (const QString &move : std::as_const(moves)) {
                // "inbox-rid>sub-rid" splits at the '>' into the folder to move and its new
                // parent.
                Collection c = collectionByRid(move.section(QLatin1Char('>'), 0, 0));
                // Built anew with the parent given by remote id, the way makeTree() reports
                // folders, instead of reusing the fetched copy with its ids.
                Collection reported;
                reported.setRemoteId(c.remoteId());
                reported.setName(c.name());
                reported.setContentMimeTypes(c.contentMimeTypes());
                reported.setParentCollection(Collection::fromRemoteId(move.section(QLatin1Char('>'), 1)));
                changed.append(reported);
            }
            // A harmless change in the same answer is not written either.
            Collection renamed;
            renamed.setRemoteId(QStringLiteral("extra-rid"));
            renamed.setName(QStringLiteral("Extra"));
            renamed.setParentCollection(Collection::fromRemoteId(QStringLiteral("root-rid")));
            // Placed before the moves, so a sync that kept what it wrote before the refusal would
            // leave Extra behind in the stored tree.
            changed.prepend(renamed);
            auto *sync = new CollectionSync(m_owner);
            sync->setRemoteCollections(changed, {});
            QVERIFY(!sync->exec());
            error = sync->errorText();
        } else {
            const QString move = moves.first();
            auto *job = new CollectionMoveJob(collectionByRid(move.section(QLatin1Char('>'), 0, 0)),
                                              collectionByRid(move.section(QLatin1Char('>'), 1)), m_client);
            QVERIFY(!job->exec());
            error = job->errorText();
        }
        for (const QString &name : std::as_const(named)) {
            // The name has to stand by itself between quotes, spaces or parentheses, so a match
            // inside a longer word does not count.
            QVERIFY2(error.contains(QLatin1Char('"') + name + QLatin1Char('"')) || error.contains(QLatin1Char(' ') + name + QLatin1Char(' '))
                         || error.contains(QLatin1Char('(') + name + QLatin1Char(')')),
                     qPrintable(error));
        }
        QCOMPARE(storedTree(m_path), before);
        // The tree still reads whole.
        auto *all = new CollectionFetchJob(Collection::root(), CollectionFetchJob::Recursive, m_client);
        all->fetchScope().setAncestorRetrieval(CollectionFetchScope::All);
        QVERIFY(run(all));
        QCOMPARE(all->collections().size(), 3);
    }

    // A loop written straight into the file (a damaged store) never crashes or hangs a reader.
    void loopInTheStoredTree_data()
    {
        QTest::addColumn<QString>("read");
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<QStringList>("found"); // remote ids, or words of the error
        // After the damage Inbox and Sub are each other's parent and cut off from Account, which
        // keeps only Other. Reads that climb from the loop towards the root must fail with an
        // error, while reads that go down must end and list each folder once.
        QTest::newRow("a folder with all its parents") << QStringLiteral("ancestors") << false
                                                       << QStringList{QStringLiteral("damaged"), QStringLiteral("\"Inbox\""), QStringLiteral("\"Sub\"")};
        QTest::newRow("items with all their folders' parents") << QStringLiteral("items") << false
                                                               << QStringList{QStringLiteral("damaged"), QStringLiteral("\"Sub\"")};
        // From Inbox the walk meets Sub and then Inbox again, which is not listed.
        QTest::newRow("everything below a folder on the loop") << QStringLiteral("below") << true << QStringList{QStringLiteral("sub-rid")};
        // Nothing leads from the root into the loop, so Inbox and Sub are missing from the result
        // without an error.
        QTest::newRow("everything below the root") << QStringLiteral("all") << true
                                                     << QStringList{QStringLiteral("root-rid"), QStringLiteral("other-rid")};
        QTest::newRow("a folder moved into the loop") << QStringLiteral("move in") << false
                                                      << QStringList{QStringLiteral("damaged"), QStringLiteral("\"Inbox\"")};
        // Putting Inbox back under Account gives it a way up to the root again, and Sub comes
        // along with it.
        QTest::newRow("a move out of the loop mends it") << QStringLiteral("move out") << true
                                                         << QStringList{QStringLiteral("root-rid"), QStringLiteral("inbox-rid"),
                                                                        QStringLiteral("sub-rid"), QStringLiteral("other-rid")};
    }

    void loopInTheStoredTree()
    {
        QFETCH(QString, read);
        QFETCH(bool, succeeds);
        QFETCH(QStringList, found);
        const Collection inbox = makeTree();
        Collection other;
        other.setRemoteId(QStringLiteral("other-rid"));
        other.setName(QStringLiteral("Other"));
        other.setParentCollection(Collection::fromRemoteId(QStringLiteral("root-rid")));
        auto *add = new CollectionSync(m_owner);
        // In this form with two lists, folders that are not listed stay in the store, so the tree
        // of makeTree() is kept and Other is added to it.
        add->setRemoteCollections({other}, {});
        QVERIFY(run(add));
        // Inbox and Sub are fetched before the file is changed, since collectionByRid() goes down
        // from the root and could not reach them afterwards.
        const Collection sub = collectionByRid(QStringLiteral("sub-rid"));
        auto *items = new ItemSync(sub, m_owner);
        items->setFullSyncItems({mail("s1", "in sub")});
        QVERIFY(run(items));
        // Makes Sub the parent of Inbox, which already is the parent of Sub. An UPDATE yields no
        // rows, so any row returned here would be an error text from rawQuery().
        QVERIFY(rawQuery(m_path, "UPDATE collections SET parent_id=(SELECT id FROM collections WHERE remote_id='sub-rid') "
                                 "WHERE remote_id='inbox-rid'")
                    .isEmpty());

        QStringList got;
        QString error;
        bool ok = false;
        if (read == QLatin1String("ancestors") || read == QLatin1String("below") || read == QLatin1String("all")) {
            // The ancestors case fetches Sub alone, so only the climb to its parents can meet the
            // loop. The other two go down and ask for no ancestors.
            auto *fetch = new CollectionFetchJob(read == QLatin1String("all") ? Collection::root() : (read == QLatin1String("below") ? inbox : sub),
                                                 read == QLatin1String("ancestors") ? CollectionFetchJob::Base : CollectionFetchJob::Recursive,
                                                 m_client);
            fetch->fetchScope().setAncestorRetrieval(read == QLatin1String("ancestors") ? CollectionFetchScope::All : CollectionFetchScope::None);
            ok = fetch->exec();
            error = fetch->errorText();
            for (const Collection &c : fetch->collections()) {
                got.append(c.remoteId());
            }
        } else if (read == QLatin1String("items")) {
            auto *fetch = new ItemFetchJob(sub, m_client);
            fetch->fetchScope().setAncestorRetrieval(ItemFetchScope::All);
            ok = fetch->exec();
            error = fetch->errorText();
        } else {
            const bool in = read == QLatin1String("move in");
            // Account and Other can still be found from the root; for Inbox the copy fetched
            // before the damage has to serve.
            auto *move = new CollectionMoveJob(in ? collectionByRid(QStringLiteral("other-rid")) : inbox,
                                               in ? inbox : collectionByRid(QStringLiteral("root-rid")), m_client);
            ok = move->exec();
            error = move->errorText();
            auto *all = new CollectionFetchJob(Collection::root(), CollectionFetchJob::Recursive, m_client);
            // With ancestors asked for, the chain of every listed folder up to the root has to be
            // whole, which checks the mending more strictly than a plain list.
            all->fetchScope().setAncestorRetrieval(CollectionFetchScope::All);
            if (ok && run(all)) {
                for (const Collection &c : all->collections()) {
                    got.append(c.remoteId());
                }
            }
        }
        QCOMPARE(ok, succeeds);
        if (succeeds) {
            // Only the set of folders counts here, not their order.
            got.sort();
            found.sort();
            QCOMPARE(got, found);
        } else {
            for (const QString &word : std::as_const(found)) {
                QVERIFY2(error.contains(word), qPrintable(error));
            }
            QVERIFY2(error.contains(m_path), qPrintable(error));
        }
    }

    // The store, its companions and its folders are the owner's alone, whatever the umask.
    void privateFileModes()
    {
        // Neither of the two levels exists yet, so both have to be created along with the store.
        const QString folder = m_dir.filePath(QStringLiteral("private/deeper"));
        const QString path = folder + QStringLiteral("/store.sqlite");
        // With a umask of 0 nothing is filtered out, so the modes seen below are those the store
        // asks for itself. Under a umask of 077 even a file created with 0666 would come out as
        // 0600 and the test would prove nothing.
        const mode_t saved = ::umask(0);
        auto *session = new Session(QStringLiteral("res_a"), path, this);
        Collection top;
        top.setRemoteId(QStringLiteral("top"));
        top.setName(QStringLiteral("Top"));
        auto *sync = new CollectionSync(session);
        sync->setRemoteCollections({top});
        // The result is checked only once the umask is back, because a failing check returns at
        // once and would leave 0 in force for the tests that follow.
        const bool synced = run(sync);
        ::umask(saved);
        QVERIFY(synced);
        QCOMPARE(fileMode(path), 0600);
        // The connection stays open: its log and index are there.
        QCOMPARE(fileMode(path + QStringLiteral("-wal")), 0600);
        QCOMPARE(fileMode(path + QStringLiteral("-shm")), 0600);
        QCOMPARE(fileMode(folder), 0700);
        QCOMPARE(fileMode(m_dir.filePath(QStringLiteral("private"))), 0700);
        delete session;
    }

    // A store that cannot be written opens for reading: fetches work, writes say it is read-only.
    void readOnlyStore_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("read-only file") << QStringLiteral("file");
        QTest::newRow("read-only folder") << QStringLiteral("folder");
        QTest::newRow("read-only mount") << QStringLiteral("mount");
    }

    void readOnlyStore()
    {
        QFETCH(QString, kind);
        // File modes do not stop the super-user, while mounting needs one, so a single run covers
        // either the first two rows or the last.
        if (kind != QLatin1String("mount") && ::geteuid() == 0) {
            QSKIP("the super-user ignores file modes; tst_store_unprivileged runs this case");
        }
        if (kind == QLatin1String("mount") && ::geteuid() != 0) {
            QSKIP("mounting a read-only file system needs the super-user");
        }
        const Collection inbox = makeTree();
        auto *items = new ItemSync(inbox, m_owner);
        items->setFullSyncItems({mail("m1", "one"), mail("m2", "two")});
        QVERIFY(run(items));

        const QString folder = m_dir.filePath(QStringLiteral("ro-") + kind);
        QVERIFY(QDir().mkpath(folder));
        // Mounted writable at first so that the store can be copied in; the mount turns read-only
        // further down.
        if (kind == QLatin1String("mount")) {
            if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=4m,mode=0755") != 0) {
                QSKIP("cannot mount a file system here");
            }
        }
        const QString path = folder + QStringLiteral("/store.sqlite");
        // copyOfStore() gives a single file that is complete without a log, so one plain copy is
        // enough.
        QVERIFY(QFile::copy(copyOfStore(QStringLiteral("copy-") + kind + QStringLiteral(".sqlite")), path));
        // Undoes the mount and the modes even when a check returns early; a folder left without
        // write permission could not be emptied when the temporary directory is removed. The
        // sessions on this file are declared later and so are destroyed before this runs.
        struct Restore {
            QString folder, path, kind;
            ~Restore()
            {
                // MNT_DETACH takes the mount out of the tree at once, even if a file on it is
                // still open. The chmod calls then act on the plain folder underneath, which has
                // no store file in it, and their results are ignored.
                if (kind == QLatin1String("mount")) {
                    ::umount2(QFile::encodeName(folder).constData(), MNT_DETACH);
                }
                ::chmod(QFile::encodeName(folder).constData(), 0700);
                ::chmod(QFile::encodeName(path).constData(), 0600);
            }
        } restore{folder, path, kind};
        if (kind == QLatin1String("file")) {
            QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0444), 0);
        } else if (kind == QLatin1String("folder")) {
            QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
        } else {
            // A remount only changes the flags of the existing mount, so source and type can be
            // null.
            QCOMPARE(::mount(nullptr, QFile::encodeName(folder).constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
        }
        const QByteArray original = fileBytes(path);

        Session owner(QStringLiteral("res_a"), path);
        Session client(QString(), path);
        QVERIFY2(client.open(), qPrintable(client.errorText()));
        auto *tree = new CollectionFetchJob(Collection::root(), CollectionFetchJob::Recursive, &client);
        QVERIFY(run(tree));
        QCOMPARE(tree->collections().size(), 3);
        // The copy keeps the ids of the original, so the folder read from the first store can be
        // named by its id here.
        auto *fetch = new ItemFetchJob(Collection(inbox.id()), &client);
        fetch->fetchScope().fetchFullPayload(true);
        QVERIFY(run(fetch));
        QCOMPARE(fetch->items().size(), 2);
        ChangeQueue queue(QStringLiteral("res_a"), &client);
        QString queueError;
        // An empty queue and a failed read both give an invalid change; queueError tells them
        // apart.
        QVERIFY(!queue.head(&queueError).isValid());
        QVERIFY2(queueError.isEmpty(), qPrintable(queueError));

        // Collects one line for each refused write. The last gets no newline, since split() would
        // then yield an empty entry that fails the check for "is read-only".
        QString errors;
        auto *create = new ItemCreateJob(mail(QString(), "new"), Collection(inbox.id()), &client);
        QVERIFY(!create->exec());
        errors += create->errorText() + QLatin1Char('\n');
        // Done as the owner, so that the refusal comes from the file and not from the rule that
        // only the owner may synchronise.
        auto *sync = new ItemSync(Collection(inbox.id()), &owner);
        sync->setFullSyncItems({mail("m3", "three")});
        QVERIFY(!sync->exec());
        errors += sync->errorText() + QLatin1Char('\n');
        auto *tag = new TagCreateJob(Tag(QStringLiteral("Work")), &client);
        QVERIFY(!tag->exec());
        errors += tag->errorText();
        for (const QString &error : errors.split(QLatin1Char('\n'))) {
            QVERIFY2(error.contains(QLatin1String("is read-only")) && error.contains(path), qPrintable(error));
            // Being unable to write must not be reported as a broken file.
            QVERIFY2(!error.contains(QLatin1String("damaged")), qPrintable(error));
        }
        QCOMPARE(fileBytes(path), original);
        // Nothing beside it either: a log left behind read-only would block a later writer.
        QVERIFY(!QFile::exists(path + QStringLiteral("-wal")));
        QVERIFY(!QFile::exists(path + QStringLiteral("-shm")));
    }

    // After a full disk a later synchronisation on the same connection succeeds once there is room.
    void fullDiskThenRecovery_data()
    {
        // Picks how the space runs out: through a page limit inside SQLite, which needs no
        // privileges, or on a small file system that is really full.
        QTest::addColumn<QString>("limit");
        QTest::addColumn<bool>("inSequence");
        QTest::newRow("size limit, item sync") << QStringLiteral("pages") << false;
        QTest::newRow("size limit, item sync in a transaction sequence") << QStringLiteral("pages") << true;
        QTest::newRow("full file system, item sync") << QStringLiteral("filesystem") << false;
    }

    void fullDiskThenRecovery()
    {
        QFETCH(QString, limit);
        QFETCH(bool, inSequence);
        // Stays empty in the rows with a size limit and so tells the later steps which way is in
        // use.
        QString filler;
        // Unmounts when the function returns, early or not. That is before cleanup() deletes the
        // sessions, which may still have the store open, so the unmount has to be a lazy one.
        std::unique_ptr<void, std::function<void(void *)>> unmount;
        if (limit == QLatin1String("filesystem")) {
            if (::geteuid() != 0) {
                QSKIP("mounting a small file system needs the super-user");
            }
            const QString folder = m_dir.filePath(QStringLiteral("small"));
            QVERIFY(QDir().mkpath(folder));
            if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=1m,mode=0700") != 0) {
                QSKIP("cannot mount a file system here");
            }
            // The value 1 is never used as an address. It only has to differ from null, because
            // unique_ptr does not call its deleter for a null pointer.
            unmount = std::unique_ptr<void, std::function<void(void *)>>(reinterpret_cast<void *>(1), [folder](void *) {
                ::umount2(QFile::encodeName(folder).constData(), MNT_DETACH);
            });
            // init() made its sessions for a file in the temporary directory. They are replaced by
            // two on the small file system, which cleanup() then deletes as usual.
            delete m_owner;
            delete m_client;
            m_path = folder + QStringLiteral("/store.sqlite");
            m_owner = new Session(QStringLiteral("res_a"), m_path, this);
            m_client = new Session(QString(), m_path, this);
            filler = folder + QStringLiteral("/filler");
        }
        // The store has to open its connection while the flag is on, that is within makeTree(), or
        // there is no handle to set the limit on.
        catchConnections = true;
        const Collection inbox = makeTree();
        catchConnections = false;
        QVERIFY(inbox.isValid());
        sqlite3 *db = caughtConnections.value(m_path);
        QVERIFY(db);

        if (filler.isEmpty()) {
            // SQLite does not set the limit below the present size of the file, so asking for 1
            // freezes it at the size it has now.
            QCOMPARE(sqlite3_exec(db, "PRAGMA max_page_count=1", nullptr, nullptr, nullptr), SQLITE_OK); // no page more
        } else {
            QFile fill(filler);
            QVERIFY(fill.open(QIODevice::WriteOnly));
            const QByteArray block(4096, 'f');
            // QFile buffers what it writes, so without the flush a full disk would show only
            // later. The loop ends with the first block that does not fit.
            while (fill.write(block) == block.size() && fill.flush()) {
            }
        }
        // Makes a new job for each attempt. With inSequence the ItemSync is a child of the
        // sequence, so the caller runs the sequence and the sync runs inside its transaction.
        auto syncJob = [&](const Item::List &items) -> StoreJob * {
            if (!inSequence) {
                auto *sync = new ItemSync(inbox, m_owner);
                sync->setIncrementalSyncItems(items, {});
                return sync;
            }
            auto *sequence = new TransactionSequence(m_owner);
            auto *sync = new ItemSync(inbox, sequence);
            sync->setIncrementalSyncItems(items, {});
            return sequence;
        };
        // 13 is SQLITE_FULL. The test also fails if this warning does not appear.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("SQLite .* failed: 13 ")));
        StoreJob *failing = syncJob(bigMails(QStringLiteral("a"), 40));
        QVERIFY(!failing->exec());
        QVERIFY2(failing->errorText() == QStringLiteral("The disk holding the store %1 is full.").arg(m_path), qPrintable(failing->errorText()));
        // Mails written before the space ran out must be gone as well.
        QCOMPARE(itemCount(inbox), 0);

        // Room again: no restart, no new session.
        if (filler.isEmpty()) {
            // Set on the same connection as before, because the limit belongs to the connection
            // and is not stored in the file.
            QCOMPARE(sqlite3_exec(db, "PRAGMA max_page_count=1073741823", nullptr, nullptr, nullptr), SQLITE_OK);
        } else {
            QVERIFY(QFile::remove(filler));
        }
        // The same mails, a0 to a39, are sent again and must give exactly 40, with nothing left
        // over from the first attempt.
        QVERIFY(run(syncJob(bigMails(QStringLiteral("a"), 40))));
        QCOMPARE(itemCount(inbox), 40);
        // The handle is useless once the store closes the connection, so it does not stay in the
        // map for later tests.
        caughtConnections.remove(m_path);
    }

    // Once SQLite reports the file as damaged, nothing more is written to it.
    void damagedFileIsNotWrittenTo()
    {
        const Collection inbox = makeTree();
        auto *sync = new ItemSync(inbox, m_owner);
        sync->setFullSyncItems(bigMails(QStringLiteral("d"), 30));
        QVERIFY(run(sync));
        const QString path = copyOfStore(QStringLiteral("damaged-items.sqlite"));
        QVERIFY(!path.isEmpty());
        // Break the first page of the items table; the rest of the file is sound.
        const QStringList root = rawQuery(path, "SELECT rootpage FROM sqlite_master WHERE name='items'");
        const QStringList pageSize = rawQuery(path, "PRAGMA page_size");
        QCOMPARE(root.size(), 1);
        {
            // The block around these lines closes the file, and so writes out its buffer, before a
            // session opens it.
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            // SQLite numbers pages from 1, so page 5 of a file with 4096-byte pages would start at
            // (5 - 1) * 4096 = 16384.
            QVERIFY(file.seek((root.first().toLongLong() - 1) * pageSize.first().toLongLong()));
            // A page begins with its header, so 16 bytes are enough to make it unreadable. Folders
            // and tags lie on other pages and stay intact.
            file.write(QByteArray(16, '\xee'));
        }

        Session owner(QStringLiteral("res_a"), path);
        Session client(QString(), path);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("database disk image is malformed")));
        // This read meets the broken page, and from then on the file counts as damaged.
        auto *fetch = new ItemFetchJob(Collection(inbox.id()), &client);
        QVERIFY(!fetch->exec());
        QVERIFY2(fetch->errorText().contains(QLatin1String("damaged")) && fetch->errorText().contains(path), qPrintable(fetch->errorText()));

        // The table of tags is itself intact, so the refusal comes from the damage already seen
        // and not from a write that went wrong.
        auto *tag = new TagCreateJob(Tag(QStringLiteral("Work")), &client);
        QVERIFY(!tag->exec());
        QVERIFY2(tag->errorText().contains(QLatin1String("damaged")) && tag->errorText().contains(path), qPrintable(tag->errorText()));
        Collection extra;
        extra.setRemoteId(QStringLiteral("extra"));
        extra.setName(QStringLiteral("Extra"));
        extra.setParentCollection(Collection::fromRemoteId(QStringLiteral("root-rid")));
        // The other session on the same file is refused as well, although the table of folders is
        // intact too.
        auto *folders = new CollectionSync(&owner);
        folders->setRemoteCollections({extra}, {});
        QVERIFY(!folders->exec());
        QVERIFY2(folders->errorText().contains(QLatin1String("damaged")), qPrintable(folders->errorText()));
        // What is still sound can be read.
        auto *tree = new CollectionFetchJob(Collection::root(), CollectionFetchJob::Recursive, &client);
        QVERIFY(run(tree));
        QCOMPARE(tree->collections().size(), 3);
        // Counted past the store: neither the tag Work nor the folder Extra has reached the file.
        QCOMPARE(rawQuery(path, "SELECT count(*) FROM tags"), QStringList{QStringLiteral("0")});
        QCOMPARE(rawQuery(path, "SELECT count(*) FROM collections"), QStringList{QStringLiteral("3")});
    }
};

// Runs the slots under a QCoreApplication, which gives the jobs an event loop without needing a
// display. The moc output has to be included after it because StoreTest, with its Q_OBJECT, is
// declared in a source file and not in a header.
QTEST_GUILESS_MAIN(StoreTest)
#include "tst_store.moc"
