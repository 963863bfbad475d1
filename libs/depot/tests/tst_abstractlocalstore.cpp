// The abstract local store through a small in-memory store: location, the
// check table, the check hooks, the top-level fetch, the notify operations
// and the timing callers rely on.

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

#include <QDir>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace Strova::FileStore;
using Strova::Collection;
using Strova::Item;

namespace
{

// Doubles as the default parent identifier in folder(), so a folder built without an explicit
// parent sits directly below the top-level collection of a store configured with this path.
const QString storePath = QStringLiteral("/srv/mail/store");

// Gives the enum value the flags type, so it can serve as folder()'s default argument and be
// combined or compared with other rights.
Collection::Rights allRights()
{
    return Collection::AllRights;
}

/** All rights but @p missing. */
Collection::Rights without(Collection::Right missing)
{
    // Both operands become flags first, then one right is cleared from the full set.
    // without(CanDeleteCollection) still grants creating and changing, so a rejection in such a
    // row can be traced to the single missing right.
    return Collection::Rights(Collection::AllRights) & ~Collection::Rights(missing);
}

// Builds a collection as a caller would hand it to the store; nothing is added to any store. An
// empty rid gives a folder that has a name but no identifier, which is what the identifier checks
// look at.
Collection folder(const QString &rid, const QString &name, Collection::Rights rights = allRights(), const QString &parentRid = storePath)
{
    Collection c;
    c.setRemoteId(rid);
    c.setName(name);
    c.setRights(rights);
    // Null, not merely empty, is the signal for a folder without a parent. An empty but non-null
    // string would still attach a parent, one whose identifier is empty.
    if (!parentRid.isNull()) {
        Collection parent;
        parent.setRemoteId(parentRid);
        // Section -1 is the part behind the last slash, so "/srv/mail/store" names the parent
        // "store".
        parent.setName(parentRid.section(QLatin1Char('/'), -1));
        // The parent grants everything, so a forbidden operation in the check table has to come
        // from the rights of the folder under test and not from its parent.
        parent.setRights(allRights());
        c.setParentCollection(parent);
    }
    return c;
}

// The parent travels inside the item together with its rights. That is where modifyItem,
// deleteItem and the source side of moveItem find the rights to check, as these calls get no
// separate source collection.
Item entry(const QString &rid, const Collection &parent)
{
    Item i(QStringLiteral("message/rfc822"));
    i.setRemoteId(rid);
    i.setParentCollection(parent);
    return i;
}

/** Builds the job for @p operation through the store's public operations. */
Job *buildJob(MemoryStore &store, const QString &operation, const Collection &collection, const Collection &target, const Item::List &items)
{
    // value(0) yields a default Item for an empty list, so collection operations can be built with
    // no items at all. Operations on one item use the first entry and ignore the others.
    const Item item = items.value(0);
    if (operation == QLatin1String("createCollection")) {
        return store.createCollection(collection, target);
    }
    if (operation == QLatin1String("deleteCollection")) {
        return store.deleteCollection(collection);
    }
    if (operation == QLatin1String("fetchCollections")) {
        // FirstLevel is the type with the number 1, which the check table expects as "FetchType=1"
        // in the log line.
        return store.fetchCollections(collection, CollectionFetchJob::FirstLevel);
    }
    if (operation == QLatin1String("modifyCollection")) {
        return store.modifyCollection(collection);
    }
    if (operation == QLatin1String("moveCollection")) {
        return store.moveCollection(collection, target);
    }
    // The parentheses in the operation name tell the two fetchItems() overloads apart. They are
    // part of the lookup key, so data rows have to spell them exactly like this.
    if (operation == QLatin1String("fetchItems(collection)")) {
        return store.fetchItems(collection);
    }
    if (operation == QLatin1String("fetchItems(items)")) {
        // This operation hands over the whole list. The number of entries matters, because a list
        // of exactly one item is checked while other lengths are not.
        return store.fetchItems(items);
    }
    if (operation == QLatin1String("fetchItem")) {
        return store.fetchItem(item);
    }
    if (operation == QLatin1String("createItem")) {
        return store.createItem(item, collection);
    }
    if (operation == QLatin1String("modifyItem")) {
        return store.modifyItem(item);
    }
    if (operation == QLatin1String("deleteItem")) {
        return store.deleteItem(item);
    }
    if (operation == QLatin1String("moveItem")) {
        return store.moveItem(item, target);
    }
    if (operation == QLatin1String("compactStore")) {
        return store.compactStore();
    }
    // qFatal() ends the test program, so a mistyped operation in a data row cannot pass as a job
    // that failed to appear. The return below only satisfies the signature.
    qFatal("unknown operation %s", qPrintable(operation));
    return nullptr;
}

// What a job reported through its result signal. The error starts at -1 rather than 0, so a job
// that never reported cannot be mistaken for one that succeeded, and the counter reveals a job
// that reports twice.
struct Outcome {
    int results = 0;
    int error = -1;
    QString errorText;
};

// Connects the outcome to the job's result. The lambda holds a plain pointer, so the outcome has
// to live until the job has reported. Since destroying a store still makes its queued jobs emit
// results, a test whose outcome is declared after the store must drain the store, or destroy it
// explicitly, before the scope ends.
void watch(Job *job, Outcome *outcome)
{
    // Error and text are copied inside the slot because the job is deleted after it has reported;
    // after drain() the job pointer can no longer be read. The job is also the context object, so
    // the connection ends with it.
    QObject::connect(job, &AsyncJob::result, job, [outcome](AsyncJob *j) {
        ++outcome->results;
        outcome->error = j->error();
        outcome->errorText = j->errorText();
    });
}

/** One pass of the event loop, counted by the store. */
void step(MemoryStore &store)
{
    // The counter goes up before the events run, so work done in the first step sees pass 1, while
    // work done before any step would see 0.
    ++store.pass;
    QCoreApplication::processEvents();
}

// Runs enough passes for the few jobs a test queues. The store executes one job per pass, so the
// default of four leaves room for two or three queued jobs. A test that queues more has to ask for
// more passes.
void drain(MemoryStore &store, int passes = 4)
{
    for (int i = 0; i < passes; ++i) {
        step(store);
    }
}

} // namespace

/** A store that changes how item lists are fetched. */
class ListCountingStore : public MemoryStore
{
public:
    using MemoryStore::fetchItems;
    // Notes the list before forwarding it, so a test can see which calls came through this
    // virtual. Overriding one overload hides the other fetchItems() in this class, which is why
    // the using declaration above is needed for fetching by collection.
    ItemFetchJob *fetchItems(const Item::List &items) const override
    {
        requested << items;
        return MemoryStore::fetchItems(items);
    }
    // Mutable because fetchItems() is const in the interface and still has to record its argument.
    mutable QList<Item::List> requested;
};

// Each test builds its own store, queues jobs on it and then drives the event loop by hand. The
// checks run, and log, inside the call that builds a job, while the result comes from the event
// loop. Expected messages are therefore registered before the building call, and slots may be
// connected after it. QTest::ignoreMessage() also fails a test when the announced message does not
// arrive.
class AbstractLocalStoreTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A row names an operation, its arguments and the expected end. The message is used twice, as
    // the first log line and as the job's error text, so rows with code 0 must leave it empty.
    // Most rejecting rows break a single condition; the few that break two pin down which check
    // comes first.
    void checkTable_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("configured");
        QTest::addColumn<Collection>("collection");
        QTest::addColumn<Collection>("target");
        QTest::addColumn<Item::List>("items");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("subjects"); // a part of the second log line; empty: no second line

        const QString noLocation = QStringLiteral("Configured storage location is empty");
        const QString noFolder = QStringLiteral("Given folder name is empty");
        // Items have a message of their own. The moveItem rows use it for the item and the folder
        // message for the source or target folder.
        const QString noItemId = QStringLiteral("Given item identifier is empty");
        // The numbers outside agents compare with: StoreNotConfiguredError, JobRejectedError.
        const int notConfigured = 101;
        // Written as numbers and not as enum names, so renumbering the enum makes these rows fail.
        const int rejected = 102;

        const Collection inbox = folder(storePath + QStringLiteral("/inbox"), QStringLiteral("Inbox"));
        const Collection archive = folder(storePath + QStringLiteral("/archive"), QStringLiteral("Archive"));
        // This folder does have a name; what is missing is the remote identifier. The rows expect
        // "Given folder name is empty" for it all the same, because the check goes by the
        // identifier.
        const Collection unnamed = folder(QString(), QStringLiteral("Unnamed"));
        // The null last argument leaves the parent out. The folder's own identifier is valid, so a
        // rejection has to come from the check on its parent.
        const Collection orphan = folder(storePath + QStringLiteral("/orphan"), QStringLiteral("Orphan"), allRights(), QString());
        // ReadOnly grants no creating, changing or deleting. The same folder serves as a
        // forbidding target in some rows and, for fetches, as proof that reading needs none of
        // these rights.
        const Collection noRights = folder(storePath + QStringLiteral("/locked"), QStringLiteral("Locked"), Collection::ReadOnly);
        const Item mail = entry(QStringLiteral("mail-1"), inbox);
        const Item idless = entry(QString(), inbox);
        const Item inLocked = entry(QStringLiteral("mail-2"), noRights);
        // The item has an identifier but its parent is a default collection without one, which
        // moveItem needs to know as the source of the move.
        const Item inOrphanless = entry(QStringLiteral("mail-3"), Collection());
        // These fragments are expected within the second log line, which describes the collections
        // and items the rejected request was about.
        const QString inboxText = QStringLiteral("remoteId=\"/srv/mail/store/inbox\", name=\"Inbox\"");
        const QString lockedText = QStringLiteral("remoteId=\"/srv/mail/store/locked\", name=\"Locked\"");
        const QString archiveText = QStringLiteral("remoteId=\"/srv/mail/store/archive\", name=\"Archive\"");
        const Item::List none;

        // clang-format off
        QTest::newRow("createCollection: no location") << "createCollection" << false << inbox << archive << none << notConfigured << noLocation << archiveText;
        // Both the location and the parent's identifier are missing. Expecting 101 and not 102
        // fixes the order: the location is checked before the arguments.
        QTest::newRow("createCollection: no location comes first") << "createCollection" << false << inbox << unnamed << none << notConfigured << noLocation << "TargetParent=";
        QTest::newRow("createCollection: parent without identifier") << "createCollection" << true << inbox << unnamed << none << rejected << noFolder << "TargetParent=";
        // The right is taken from the parent the new folder would go into, and that parent is the
        // folder named in the message. The rights of the folder to be created play no part.
        QTest::newRow("createCollection: parent forbids sub-folders") << "createCollection" << true << inbox << folder(storePath + "/archive", "Archive", without(Collection::CanCreateCollection)) << none << rejected << "Access control prohibits folder creation in folder Archive" << archiveText;
        QTest::newRow("createCollection: parent with no rights") << "createCollection" << true << inbox << noRights << none << rejected << "Access control prohibits folder creation in folder Locked" << lockedText;
        // A folder that is yet to be created has no identifier, and this must not count as an
        // error. Only the parent has to be identified.
        QTest::newRow("createCollection: valid") << "createCollection" << true << folder(QString(), "New") << archive << none << 0 << QString() << QString();

        QTest::newRow("deleteCollection: no location") << "deleteCollection" << false << inbox << Collection() << none << notConfigured << noLocation << inboxText;
        QTest::newRow("deleteCollection: no identifier") << "deleteCollection" << true << unnamed << Collection() << none << rejected << noFolder << "Collection=";
        // Deleting also needs to know the parent. The error text is the same as for a missing
        // identifier of the folder itself, so the expected "Orphan" in the log line ties the row
        // to the intended folder.
        QTest::newRow("deleteCollection: parent without identifier") << "deleteCollection" << true << orphan << Collection() << none << rejected << noFolder << "Orphan";
        // The right to delete is read from the folder itself. Its parent, built by folder(),
        // grants everything, so looking there would let the job pass.
        QTest::newRow("deleteCollection: forbidden") << "deleteCollection" << true << folder(storePath + "/inbox", "Inbox", without(Collection::CanDeleteCollection)) << Collection() << none << rejected << "Access control prohibits folder deletion in folder Inbox" << inboxText;
        QTest::newRow("deleteCollection: valid") << "deleteCollection" << true << inbox << Collection() << none << 0 << QString() << QString();

        QTest::newRow("fetchCollections: no location") << "fetchCollections" << false << inbox << Collection() << none << notConfigured << noLocation << "FetchType=1";
        QTest::newRow("fetchCollections: no identifier") << "fetchCollections" << true << unnamed << Collection() << none << rejected << noFolder << "FetchType=1";
        // Fetching from a read-only folder passes, since listing changes nothing.
        QTest::newRow("fetchCollections: no rights needed") << "fetchCollections" << true << noRights << Collection() << none << 0 << QString() << QString();

        QTest::newRow("modifyCollection: no location") << "modifyCollection" << false << inbox << Collection() << none << notConfigured << noLocation << inboxText;
        QTest::newRow("modifyCollection: no identifier") << "modifyCollection" << true << unnamed << Collection() << none << rejected << noFolder << "Collection=";
        QTest::newRow("modifyCollection: forbidden") << "modifyCollection" << true << folder(storePath + "/inbox", "Inbox", without(Collection::CanChangeCollection)) << Collection() << none << rejected << "Access control prohibits folder modification in folder Inbox" << inboxText;
        QTest::newRow("modifyCollection: valid") << "modifyCollection" << true << inbox << Collection() << none << 0 << QString() << QString();

        QTest::newRow("moveCollection: no location") << "moveCollection" << false << inbox << archive << none << notConfigured << noLocation << archiveText;
        QTest::newRow("moveCollection: no identifier") << "moveCollection" << true << unnamed << archive << none << rejected << noFolder << archiveText;
        QTest::newRow("moveCollection: parent without identifier") << "moveCollection" << true << orphan << archive << none << rejected << noFolder << "Orphan";
        // Source, source parent and target share one error text. The log line describes the whole
        // request, which is why the source folder is expected in it even though the target is the
        // one at fault.
        QTest::newRow("moveCollection: target without identifier") << "moveCollection" << true << inbox << unnamed << none << rejected << noFolder << inboxText;
        // A move creates a sub-folder in the target, so the target needs the right to create
        // collections and is the folder the message names.
        QTest::newRow("moveCollection: target forbids sub-folders") << "moveCollection" << true << inbox << noRights << none << rejected << "Access control prohibits folder creation in folder Locked" << lockedText;
        // The moved folder is read-only and may still be moved: neither the right to delete it nor
        // the right to change it is asked for.
        QTest::newRow("moveCollection: source rights do not matter") << "moveCollection" << true << noRights << archive << none << 0 << QString() << QString();

        QTest::newRow("fetchItems(collection): no location") << "fetchItems(collection)" << false << inbox << Collection() << none << notConfigured << noLocation << inboxText;
        QTest::newRow("fetchItems(collection): no identifier") << "fetchItems(collection)" << true << unnamed << Collection() << none << rejected << noFolder << "Unnamed";
        QTest::newRow("fetchItems(collection): valid") << "fetchItems(collection)" << true << noRights << Collection() << none << 0 << QString() << QString();

        // The list form runs without a location when the list does not hold exactly one item. The
        // job reaches the store, which is left to deal with the request.
        QTest::newRow("fetchItems(items): empty list, no location") << "fetchItems(items)" << false << Collection() << Collection() << none << 0 << QString() << QString();
        // The second item has no identifier and the store has no location, yet the job is
        // executed. Two items are enough to turn both checks off.
        QTest::newRow("fetchItems(items): two items, no location") << "fetchItems(items)" << false << Collection() << Collection() << Item::List{mail, idless} << 0 << QString() << QString();
        QTest::newRow("fetchItems(items): two items without identifiers") << "fetchItems(items)" << true << Collection() << Collection() << Item::List{idless, idless} << 0 << QString() << QString();
        // A list of exactly one item is treated like a single-item request, so the location is
        // required again.
        QTest::newRow("fetchItems(items): one item, no location") << "fetchItems(items)" << false << Collection() << Collection() << Item::List{mail} << notConfigured << noLocation << "Item(remoteId=mail-1, mimeType=message/rfc822, parentCollection=/srv/mail/store/inbox)";
        // With one item in the list the identifier is required too, and the log line shows it as
        // an empty remoteId.
        QTest::newRow("fetchItems(items): one item without identifier") << "fetchItems(items)" << true << Collection() << Collection() << Item::List{idless} << rejected << noItemId << "Item(remoteId=, mimeType=message/rfc822, parentCollection=/srv/mail/store/inbox)";
        QTest::newRow("fetchItems(items): one item") << "fetchItems(items)" << true << Collection() << Collection() << Item::List{mail} << 0 << QString() << QString();

        // fetchItem() goes through the list form with one entry, so these rows expect the same
        // checks as a one-item list.
        QTest::newRow("fetchItem: no location") << "fetchItem" << false << Collection() << Collection() << Item::List{mail} << notConfigured << noLocation << "Item(remoteId=mail-1,";
        QTest::newRow("fetchItem: no identifier") << "fetchItem" << true << Collection() << Collection() << Item::List{idless} << rejected << noItemId << "Item(remoteId=,";
        QTest::newRow("fetchItem: valid") << "fetchItem" << true << Collection() << Collection() << Item::List{mail} << 0 << QString() << QString();

        // The item has a parent set, yet the expected text closes the bracket right after the mime
        // type. For a creation the log line gives the destination as a separate Collection entry
        // instead.
        QTest::newRow("createItem: no location") << "createItem" << false << inbox << Collection() << Item::List{idless} << notConfigured << noLocation << "Item(remoteId=, mimeType=message/rfc822), Collection=";
        QTest::newRow("createItem: folder without identifier") << "createItem" << true << unnamed << Collection() << Item::List{idless} << rejected << noFolder << "Unnamed";
        // The right is read from the collection passed to createItem(). The item's own parent here
        // is the Inbox with all rights, and it does not help.
        QTest::newRow("createItem: forbidden") << "createItem" << true << folder(storePath + "/inbox", "Inbox", without(Collection::CanCreateItem)) << Collection() << Item::List{idless} << rejected << "Access control prohibits item creation in folder Inbox" << inboxText;
        QTest::newRow("createItem: valid") << "createItem" << true << inbox << Collection() << Item::List{idless} << 0 << QString() << QString();

        QTest::newRow("modifyItem: no location") << "modifyItem" << false << Collection() << Collection() << Item::List{mail} << notConfigured << noLocation << "Item(remoteId=mail-1, mimeType=message/rfc822, parentCollection=/srv/mail/store/inbox)";
        QTest::newRow("modifyItem: no identifier") << "modifyItem" << true << Collection() << Collection() << Item::List{idless} << rejected << noItemId << "Item(remoteId=,";
        // modifyItem() gets only the item, so both the right and the folder name in the message
        // come from the parent collection stored in it.
        QTest::newRow("modifyItem: forbidden") << "modifyItem" << true << Collection() << Collection() << Item::List{entry("mail-4", folder(storePath + "/inbox", "Inbox", without(Collection::CanChangeItem)))} << rejected << "Access control prohibits item modification in folder Inbox" << "Item(remoteId=mail-4,";
        QTest::newRow("modifyItem: parent with no rights") << "modifyItem" << true << Collection() << Collection() << Item::List{inLocked} << rejected << "Access control prohibits item modification in folder Locked" << "parentCollection=/srv/mail/store/locked)";
        QTest::newRow("modifyItem: valid") << "modifyItem" << true << Collection() << Collection() << Item::List{mail} << 0 << QString() << QString();

        QTest::newRow("deleteItem: no location") << "deleteItem" << false << Collection() << Collection() << Item::List{mail} << notConfigured << noLocation << "Item(remoteId=mail-1,";
        QTest::newRow("deleteItem: no identifier") << "deleteItem" << true << Collection() << Collection() << Item::List{idless} << rejected << noItemId << "Item(remoteId=,";
        QTest::newRow("deleteItem: forbidden") << "deleteItem" << true << Collection() << Collection() << Item::List{entry("mail-4", folder(storePath + "/inbox", "Inbox", without(Collection::CanDeleteItem)))} << rejected << "Access control prohibits item deletion in folder Inbox" << "Item(remoteId=mail-4,";
        QTest::newRow("deleteItem: valid") << "deleteItem" << true << Collection() << Collection() << Item::List{mail} << 0 << QString() << QString();

        QTest::newRow("moveItem: no location") << "moveItem" << false << Collection() << archive << Item::List{mail} << notConfigured << noLocation << "TargetParent=";
        // The item's identifier and the target are fine; only the source folder cannot be
        // identified. This is reported as a missing folder and not as a missing item identifier.
        QTest::newRow("moveItem: parent without identifier") << "moveItem" << true << Collection() << archive << Item::List{inOrphanless} << rejected << noFolder << "Item(remoteId=mail-3,";
        QTest::newRow("moveItem: target without identifier") << "moveItem" << true << Collection() << unnamed << Item::List{mail} << rejected << noFolder << "Unnamed";
        // Source and target are the same read-only folder, so creation and deletion are both
        // forbidden. The message about creation shows that the target is checked first.
        QTest::newRow("moveItem: target forbids items, named even if the source forbids deletion") << "moveItem" << true << Collection() << noRights << Item::List{inLocked} << rejected << "Access control prohibits item creation in folder Locked" << lockedText;
        QTest::newRow("moveItem: target forbids items") << "moveItem" << true << Collection() << folder(storePath + "/archive", "Archive", without(Collection::CanCreateItem)) << Item::List{mail} << rejected << "Access control prohibits item creation in folder Archive" << archiveText;
        // A move takes the item out of its source folder, so the source has to allow deletion, and
        // it is named in the message.
        QTest::newRow("moveItem: source forbids deletion") << "moveItem" << true << Collection() << archive << Item::List{entry("mail-5", folder(storePath + "/inbox", "Inbox", without(Collection::CanDeleteItem)))} << rejected << "Access control prohibits item deletion in folder Inbox" << "Item(remoteId=mail-5,";
        // Two conditions fail here: the target forbids new items and the item has no identifier.
        // The access message wins, unlike in deleteItem or modifyItem, where these rows test the
        // identifier on its own.
        QTest::newRow("moveItem: rights come before the item identifier") << "moveItem" << true << Collection() << noRights << Item::List{idless} << rejected << "Access control prohibits item creation in folder Locked" << "Item(remoteId=,";
        // With rights granted on both sides the empty identifier is finally reported. The log line
        // gives the item with its source and then the target.
        QTest::newRow("moveItem: no item identifier") << "moveItem" << true << Collection() << archive << Item::List{idless} << rejected << noItemId << "Item(remoteId=, mimeType=message/rfc822, parentCollection=/srv/mail/store/inbox), TargetParent=";
        QTest::newRow("moveItem: valid") << "moveItem" << true << Collection() << archive << Item::List{mail} << 0 << QString() << QString();

        // Compaction concerns no collection or item, so there is no second log line to expect and
        // the last column stays empty.
        QTest::newRow("compactStore: no location") << "compactStore" << false << Collection() << Collection() << none << notConfigured << noLocation << QString();
        QTest::newRow("compactStore: valid") << "compactStore" << true << Collection() << Collection() << none << 0 << QString() << QString();
        // clang-format on
    }

    // Runs one row of the table. A rejected job has to report the expected code and text exactly
    // once without reaching executeJob(); an accepted one has to be executed once and end with
    // error 0.
    void checkTable()
    {
        QFETCH(QString, operation);
        QFETCH(bool, configured);
        QFETCH(Collection, collection);
        QFETCH(Collection, target);
        QFETCH(Item::List, items);
        QFETCH(int, code);
        QFETCH(QString, message);
        QFETCH(QString, subjects);

        MemoryStore store;
        store.onExecute = [](Job *) {}; // only whether the job gets here matters
        if (configured) {
            // Has to come before buildJob(), because the check uses the location the store has at
            // the moment the job is built.
            store.setPath(storePath);
        }
        if (code != 0) {
            // A plain string has to match the complete log line, so this also proves that the
            // error text is logged unchanged.
            QTest::ignoreMessage(QtCriticalMsg, qPrintable(message));
            if (!subjects.isEmpty()) {
                // A regular expression may match anywhere in the line, so a fragment is enough.
                // Escaping keeps brackets, dots and quotes in the fragment literal;
                // "Item(remoteId=mail-1," would otherwise hold an unclosed group.
                QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QRegularExpression::escape(subjects)));
            }
        }

        Outcome outcome;
        Job *job = buildJob(store, operation, collection, target, items);
        QVERIFY(job);
        watch(job, &outcome);
        QCOMPARE(outcome.results, 0); // never during the call that built it

        drain(store);
        QCOMPARE(outcome.results, 1);
        // The code is compared for accepted jobs as well. There it is 0, which differs from the -1
        // an outcome starts with.
        QCOMPARE(outcome.error, code);
        QCOMPARE(outcome.errorText, message);
        // The list counts executeJob() calls, which are recorded even though onExecute is set and
        // does nothing.
        QCOMPARE(store.executed.size(), code == 0 ? 1 : 0);
    }

    // Makes two rows for each of the 13 operations, 26 in all: one where the library finds nothing
    // wrong and the hook rejects, and one where the store has no location and the hook has the
    // last word.
    void checkHooks_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("jobClass");
        QTest::addColumn<bool>("configured");

        const QStringList operations{QStringLiteral("createCollection"),
                                     QStringLiteral("deleteCollection"),
                                     QStringLiteral("fetchCollections"),
                                     QStringLiteral("modifyCollection"),
                                     QStringLiteral("moveCollection"),
                                     QStringLiteral("fetchItems(collection)"),
                                     QStringLiteral("fetchItems(items)"),
                                     QStringLiteral("fetchItem"),
                                     QStringLiteral("createItem"),
                                     QStringLiteral("modifyItem"),
                                     QStringLiteral("deleteItem"),
                                     QStringLiteral("moveItem"),
                                     QStringLiteral("compactStore")};
        // Runs parallel to the operations list; the index links the two. The three ways of
        // fetching items share one job class, so ItemFetchJob stands here three times. A new
        // operation needs an entry at the same position in both lists.
        const QStringList classes{QStringLiteral("CollectionCreateJob"),
                                  QStringLiteral("CollectionDeleteJob"),
                                  QStringLiteral("CollectionFetchJob"),
                                  QStringLiteral("CollectionModifyJob"),
                                  QStringLiteral("CollectionMoveJob"),
                                  QStringLiteral("ItemFetchJob"),
                                  QStringLiteral("ItemFetchJob"),
                                  QStringLiteral("ItemFetchJob"),
                                  QStringLiteral("ItemCreateJob"),
                                  QStringLiteral("ItemModifyJob"),
                                  QStringLiteral("ItemDeleteJob"),
                                  QStringLiteral("ItemMoveJob"),
                                  QStringLiteral("StoreCompactJob")};
        for (int i = 0; i < operations.size(); ++i) {
            QTest::addRow("%s rejects a valid job", qPrintable(operations.at(i))) << operations.at(i) << classes.at(i) << true;
            QTest::addRow("%s replaces the library's error", qPrintable(operations.at(i))) << operations.at(i) << classes.at(i) << false;
        }
    }

    // Shows that a check hook runs whether or not the library has already found an error, and that
    // the code and text it sets are the ones the job reports.
    void checkHooks()
    {
        QFETCH(QString, operation);
        QFETCH(QString, jobClass);
        QFETCH(bool, configured);

        MemoryStore store;
        store.onExecute = [](Job *) {};
        if (configured) {
            store.setPath(storePath);
        } else if (operation != QLatin1String("fetchItems(items)")) {
            // The library's own rejection is logged before the hook replaces it.
            QTest::ignoreMessage(QtCriticalMsg, "Configured storage location is empty");
            // compactStore has nothing to describe and logs one line only. fetchItems(items) was
            // left out above because this test passes two items, a form that is not checked and so
            // logs nothing.
            if (operation != QLatin1String("compactStore")) {
                QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("=")));
            }
        }
        // The code lies in the user-defined range and differs from the library's 101 for a missing
        // location, so the rows without a location can tell whose error was reported.
        store.rejectInHook.insert(jobClass, {Job::UserDefinedError + 50, QStringLiteral("The store refuses this")});

        const Collection inbox = folder(storePath + QStringLiteral("/inbox"), QStringLiteral("Inbox"));
        const Collection archive = folder(storePath + QStringLiteral("/archive"), QStringLiteral("Archive"));
        // Two items, so that the list form stays unchecked even without a location. The
        // single-item operations take the first one.
        const Item::List items{entry(QStringLiteral("mail-1"), inbox), entry(QStringLiteral("mail-2"), inbox)};

        Outcome outcome;
        Job *job = buildJob(store, operation, inbox, archive, items);
        watch(job, &outcome);
        drain(store);
        QCOMPARE(outcome.results, 1);
        QCOMPARE(outcome.error, int(Job::UserDefinedError + 50));
        QCOMPARE(outcome.errorText, QStringLiteral("The store refuses this"));
        // A rejection by the hook keeps the job from the store just as the library's own rejection
        // does.
        QVERIFY(store.executed.isEmpty());
    }

    // The rejection table is keyed by job class name. An entry for deletions has to leave a
    // modification alone, which then runs and ends with error 0.
    void hookOfAnotherClassDoesNotInterfere()
    {
        MemoryStore store;
        store.setPath(storePath);
        store.onExecute = [](Job *) {};
        store.rejectInHook.insert(QStringLiteral("ItemDeleteJob"), {150, QStringLiteral("no")});
        Outcome outcome;
        watch(store.modifyItem(entry(QStringLiteral("mail-1"), folder(storePath + QStringLiteral("/inbox"), QStringLiteral("Inbox")))), &outcome);
        drain(store);
        QCOMPARE(outcome.error, 0);
        QCOMPARE(store.executedClasses(), QStringList{QStringLiteral("ItemModifyJob")});
    }

    // Rows give the path as passed in, then the identifier and the name expected from it.
    // Expectations for relative paths are computed from the current directory, so the rows hold
    // wherever the test is started.
    void setPath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("remoteId");
        QTest::addColumn<QString>("name");

        QTest::newRow("absolute") << "/srv/mail/store" << "/srv/mail/store" << "store";
        // The separator has to go before the name is taken, as the part behind the last slash
        // would be empty otherwise.
        QTest::newRow("trailing separator") << "/srv/mail/store/" << "/srv/mail/store" << "store";
        QTest::newRow("relative") << "sub/store" << QDir::current().absoluteFilePath(QStringLiteral("sub/store")) << "store";
        QTest::newRow("relative with trailing separator") << "store/" << QDir::current().absoluteFilePath(QStringLiteral("store")) << "store";
        QTest::newRow("a file") << "/srv/mail/local.mbox" << "/srv/mail/local.mbox" << "local.mbox";
        // The "." is dropped and "old/.." cancels out, which leaves "/srv/mail/store".
        QTest::newRow("dot segments") << "/srv/mail/./old/../store" << "/srv/mail/store" << "store";
        QTest::newRow("doubled separators") << "/srv//mail/store//" << "/srv/mail/store" << "store";
        // A lone "." has no usable name of its own. It has to be made absolute first, after which
        // the directory's real name becomes the collection's name.
        QTest::newRow("the current directory") << "." << QDir::currentPath() << QDir::current().dirName();
        // absoluteFilePath() only joins the two parts and keeps the "..", so the expected value
        // needs cleanPath(). From /a/b the join gives /a/b/../store and cleaning it gives
        // /a/store.
        QTest::newRow("relative, going up") << "../store" << QDir::cleanPath(QDir::current().absoluteFilePath(QStringLiteral("../store"))) << "store";
    }

    // The path, the top-level collection's identifier and its name all derive from one call. A new
    // store has neither a path nor a top-level identifier.
    void setPath()
    {
        QFETCH(QString, path);
        QFETCH(QString, remoteId);
        QFETCH(QString, name);

        MemoryStore store;
        QVERIFY(store.path().isEmpty());
        QVERIFY(store.topLevelCollection().remoteId().isEmpty());
        store.setPath(path);
        QCOMPARE(store.path(), remoteId);
        QCOMPARE(store.topLevelCollection().remoteId(), remoteId);
        QCOMPARE(store.topLevelCollection().name(), name);
        // setPath goes through the virtual setter, which may adjust the collection.
        QCOMPARE(store.topLevelChanges, 1);
        // setPath() itself is not asked for rights here. They come from the store's override of
        // the setter, so finding them proves that the adjusted collection was kept.
        QCOMPARE(store.topLevelCollection().rights(), Collection::Rights(Collection::AllRights));
    }

    // Compares locations after they are made absolute and cleaned, so different spellings of one
    // directory count as no change. A needless change would replace the top-level collection and
    // lose what a derived class or caller had adjusted on it.
    void setPathChangesOnlyForANewLocation()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        MemoryStore store;
        // The first call sets the location with a trailing slash, the second without. Only the
        // first may reach the setter, hence the count of 1 below.
        store.setPath(dir.path() + QLatin1Char('/'));
        store.setPath(dir.path());
        QCOMPARE(store.topLevelChanges, 1);
        QCOMPARE(store.topLevelCollection().remoteId(), dir.path());
        QCOMPARE(store.topLevelCollection().name(), QFileInfo(dir.path()).fileName());

        const QString relative = QDir::current().relativeFilePath(dir.path());
        store.setPath(relative); // the same place, written relative
        QCOMPARE(store.topLevelChanges, 1);
        // "/./sub/.." leads back to the directory itself. Nothing here creates "sub", so the path
        // has to be reduced as text and not by asking the file system.
        store.setPath(dir.path() + QStringLiteral("/./sub/..")); // the same place again
        QCOMPARE(store.topLevelChanges, 1);

        // A real change is the counterpart: the setter runs a second time and the name follows the
        // new last segment.
        store.setPath(dir.path() + QStringLiteral("/sub"));
        QCOMPARE(store.topLevelChanges, 2);
        QCOMPARE(store.topLevelCollection().name(), QStringLiteral("sub"));
    }

    // An empty path means no location. It must not be turned into an absolute path like other
    // input, since that would yield the current directory.
    void emptyPathClearsTheLocation()
    {
        MemoryStore store;
        store.setPath(QString());
        QCOMPARE(store.topLevelChanges, 0); // there was no location to clear

        store.setPath(storePath);
        store.setPath(QString());
        // One change for setting the path and one for clearing it, so clearing passes through the
        // virtual setter too.
        QCOMPARE(store.topLevelChanges, 2);
        QVERIFY(store.path().isEmpty());
        QVERIFY(store.topLevelCollection().remoteId().isEmpty());

        // Requests then fail as for a store that was never given a location,
        // and do not land in the current directory.
        QTest::ignoreMessage(QtCriticalMsg, "Configured storage location is empty");
        Outcome outcome;
        watch(store.compactStore(), &outcome);
        drain(store);
        QCOMPARE(outcome.error, int(Job::StoreNotConfiguredError));
        QVERIFY(store.executed.isEmpty());

        // Clearing is not final; the same path counts as a new location afterwards.
        store.setPath(storePath);
        QCOMPARE(store.path(), storePath);
    }

    // The type is a plain int, so that a row can hold a number outside the enum. Only the
    // combination of type 0 and the top-level collection is answered without the store; changing
    // either one sends the job to executeJob().
    void topLevelFetch_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("topLevel");
        QTest::addColumn<bool>("answeredByLibrary");

        QTest::newRow("the top-level collection itself") << 0 << true << true;
        QTest::newRow("its children") << 1 << true << false;
        QTest::newRow("everything below it") << 2 << true << false;
        // The unknown type is neither rejected nor mapped to another. The test expects to read 7
        // from the job inside the store.
        QTest::newRow("a type only the store knows") << 7 << true << false;
        QTest::newRow("another collection itself") << 0 << false << false;
    }

    // The library answers a request for the top-level collection itself from what setPath()
    // stored. In the other rows the job has to reach the store with its type unchanged.
    void topLevelFetch()
    {
        QFETCH(int, type);
        QFETCH(bool, topLevel);
        QFETCH(bool, answeredByLibrary);

        MemoryStore store;
        store.setPath(storePath);
        const Collection inbox = store.addCollection(QStringLiteral("inbox"));
        int typeSeen = -1;
        // Notes the type and then does the store's normal work, so the job is completed as it
        // would be without the override.
        store.onExecute = [&](Job *job) {
            typeSeen = qobject_cast<CollectionFetchJob *>(job)->type();
            store.work(job);
        };

        // The cast carries the row's number into the enum type unchecked, which is how 7 gets into
        // the job.
        auto *job = store.fetchCollections(topLevel ? store.topLevelCollection() : inbox, CollectionFetchJob::Type(type));
        QSignalSpy received(job, &CollectionFetchJob::collectionsReceived);
        Collection::List collections;
        connect(job, &AsyncJob::result, this, [&] {
            // Read in the result slot because the job no longer exists after drain().
            collections = job->collections();
        });
        drain(store);

        // For a library answer nothing is executed, although the job still reports through the
        // same signals as an executed one.
        QCOMPARE(store.executed.size(), answeredByLibrary ? 0 : 1);
        if (answeredByLibrary) {
            QCOMPARE(received.count(), 1);
            QCOMPARE(collections.size(), 1);
            QCOMPARE(collections.at(0).remoteId(), storePath);
            QCOMPARE(collections.at(0).name(), QStringLiteral("store"));
            // The stored collection, as the derived class adjusted it.
            QCOMPARE(collections.at(0).rights(), Collection::Rights(Collection::AllRights));
        } else {
            QCOMPARE(typeSeen, type);
        }
    }

    // The renamed collection keeps its identifier, so asking for it with Base is still a request
    // for the top-level collection. It is answered by the library, with the new name and not the
    // one derived from the path.
    void topLevelFetchFollowsANewTopLevelCollection()
    {
        MemoryStore store;
        store.setPath(storePath);
        Collection adjusted = store.topLevelCollection();
        adjusted.setName(QStringLiteral("Local Folders"));
        store.setTopLevelCollection(adjusted);

        auto *job = store.fetchCollections(adjusted, CollectionFetchJob::Base);
        QString name;
        connect(job, &AsyncJob::result, this, [&] {
            // value(0) gives a default collection if nothing was delivered, so a missing answer
            // shows up as a wrong name instead of an out-of-range access.
            name = job->collections().value(0).name();
        });
        drain(store);
        QCOMPARE(name, QStringLiteral("Local Folders"));
        QVERIFY(store.executed.isEmpty());
    }

    // The four jobs that carry one collection. The class name is needed because it appears in the
    // log line.
    void severalCollectionsForASingleCollectionJob_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("jobClass");
        QTest::newRow("create") << "createCollection" << "CollectionCreateJob";
        QTest::newRow("delete") << "deleteCollection" << "CollectionDeleteJob";
        QTest::newRow("modify") << "modifyCollection" << "CollectionModifyJob";
        QTest::newRow("move") << "moveCollection" << "CollectionMoveJob";
    }

    // A store that answers with more collections than the job can hold gets an error line in the
    // log, but the job still ends with the first of them.
    void severalCollectionsForASingleCollectionJob()
    {
        QFETCH(QString, operation);
        QFETCH(QString, jobClass);

        MemoryStore store;
        store.setPath(storePath);
        const Collection inbox = store.addCollection(QStringLiteral("inbox"));
        const Collection first = folder(storePath + QStringLiteral("/first"), QStringLiteral("First"));
        const Collection second = folder(storePath + QStringLiteral("/second"), QStringLiteral("Second"));
        store.onExecute = [&](Job *) {
            // Called from within executeJob(), which is the time when the store has a current job
            // to give the answer to.
            store.notifyCollectionsProcessed({first, second});
        };
        QTest::ignoreMessage(QtCriticalMsg,
                             qPrintable(QStringLiteral("Processing collections for %1 encountered more than one collection. Just processing the first one.")
                                            .arg(jobClass)));

        // No items are passed, since collection operations do not use them. The top-level
        // collection is the target for the create and move rows and is ignored by the other two.
        Job *job = buildJob(store, operation, inbox, store.topLevelCollection(), {});
        QString answered;
        connect(job, &AsyncJob::result, this, [&] {
            // The slot has a plain Job pointer, so it tries the four classes to reach
            // collection(). One cast at most succeeds, and the value has to be copied here while
            // the job exists.
            if (auto *j = qobject_cast<CollectionCreateJob *>(job)) {
                answered = j->collection().remoteId();
            } else if (auto *j = qobject_cast<CollectionDeleteJob *>(job)) {
                answered = j->collection().remoteId();
            } else if (auto *j = qobject_cast<CollectionModifyJob *>(job)) {
                answered = j->collection().remoteId();
            } else if (auto *j = qobject_cast<CollectionMoveJob *>(job)) {
                answered = j->collection().remoteId();
            }
        });
        drain(store);
        QCOMPARE(answered, first.remoteId());
    }

    // Deletion is missing on purpose of the rule tested here: a delete job takes no items from an
    // answer, which itemsForADeletionChangeNothing() covers.
    void severalItemsForASingleItemJob_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("jobClass");
        QTest::newRow("create") << "createItem" << "ItemCreateJob";
        QTest::newRow("modify") << "modifyItem" << "ItemModifyJob";
        QTest::newRow("move") << "moveItem" << "ItemMoveJob";
    }

    // The item counterpart of the collection test above. The answer holds "first" and "second"
    // while the job was built with "mail-1", so the final identifier shows which one was taken.
    void severalItemsForASingleItemJob()
    {
        QFETCH(QString, operation);
        QFETCH(QString, jobClass);

        MemoryStore store;
        store.setPath(storePath);
        const Collection inbox = store.addCollection(QStringLiteral("inbox"));
        const Item mail = store.addItem(QStringLiteral("mail-1"), inbox);
        store.onExecute = [&](Job *) {
            store.notifyItemsProcessed({entry(QStringLiteral("first"), inbox), entry(QStringLiteral("second"), inbox)});
        };
        QTest::ignoreMessage(QtCriticalMsg,
                             qPrintable(QStringLiteral("Processing items for %1 encountered more than one item. Just processing the first one.").arg(jobClass)));

        // The archive folder is the target for the move row. For a creation the item is passed
        // with its identifier, which the checks do not object to.
        Job *job = buildJob(store, operation, inbox, store.addCollection(QStringLiteral("archive")), {mail});
        QString answered;
        connect(job, &AsyncJob::result, this, [&] {
            if (auto *j = qobject_cast<ItemCreateJob *>(job)) {
                answered = j->item().remoteId();
            } else if (auto *j = qobject_cast<ItemModifyJob *>(job)) {
                answered = j->item().remoteId();
            } else if (auto *j = qobject_cast<ItemMoveJob *>(job)) {
                answered = j->item().remoteId();
            }
        });
        drain(store);
        QCOMPARE(answered, QStringLiteral("first"));
    }

    // Each row gives the complete warning, including the job class. The two wordings differ for
    // collections and items.
    void emptyAnswerForASingleEntityJob_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("warning");

        QTest::newRow("create collection") << "createCollection" << "Processing collections for CollectionCreateJob got no collection. Nothing is delivered.";
        QTest::newRow("delete collection") << "deleteCollection" << "Processing collections for CollectionDeleteJob got no collection. Nothing is delivered.";
        QTest::newRow("modify collection") << "modifyCollection" << "Processing collections for CollectionModifyJob got no collection. Nothing is delivered.";
        QTest::newRow("move collection") << "moveCollection" << "Processing collections for CollectionMoveJob got no collection. Nothing is delivered.";
        QTest::newRow("create item") << "createItem" << "Processing items for ItemCreateJob got no item. Nothing is delivered.";
        QTest::newRow("modify item") << "modifyItem" << "Processing items for ItemModifyJob got no item. Nothing is delivered.";
        QTest::newRow("move item") << "moveItem" << "Processing items for ItemMoveJob got no item. Nothing is delivered.";
    }

    // An empty answer is logged as a warning, not as an error, and does not make the job fail. It
    // leaves the job's own collection or item in place instead of overwriting it with an empty
    // one.
    void emptyAnswerForASingleEntityJob()
    {
        QFETCH(QString, operation);
        QFETCH(QString, warning);

        MemoryStore store;
        store.setPath(storePath);
        const Collection inbox = store.addCollection(QStringLiteral("inbox"));
        const Item mail = store.addItem(QStringLiteral("mail-1"), inbox);
        // Chooses the matching notify call from the operation's ending: "createItem" is an item
        // job, "createCollection" is not.
        const bool itemJob = operation.endsWith(QLatin1String("Item"));
        store.onExecute = [&](Job *) {
            if (itemJob) {
                store.notifyItemsProcessed({});
            } else {
                store.notifyCollectionsProcessed({});
            }
        };
        QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));

        Job *job = buildJob(store, operation, inbox, store.addCollection(QStringLiteral("archive")), {mail});
        QString kept;
        int error = -1;
        connect(job, &AsyncJob::result, this, [&] {
            error = job->error();
            // Seven job classes can occur here, and each gives access to its entity under its own
            // type only. If none matched, kept would stay empty and the comparison at the end
            // would fail.
            if (auto *j = qobject_cast<CollectionCreateJob *>(job)) {
                kept = j->collection().remoteId();
            } else if (auto *j = qobject_cast<CollectionDeleteJob *>(job)) {
                kept = j->collection().remoteId();
            } else if (auto *j = qobject_cast<CollectionModifyJob *>(job)) {
                kept = j->collection().remoteId();
            } else if (auto *j = qobject_cast<CollectionMoveJob *>(job)) {
                kept = j->collection().remoteId();
            } else if (auto *j = qobject_cast<ItemCreateJob *>(job)) {
                kept = j->item().remoteId();
            } else if (auto *j = qobject_cast<ItemModifyJob *>(job)) {
                kept = j->item().remoteId();
            } else if (auto *j = qobject_cast<ItemMoveJob *>(job)) {
                kept = j->item().remoteId();
            }
        });
        drain(store);
        QCOMPARE(error, 0);
        // The job keeps what it was built with.
        QCOMPARE(kept, itemJob ? mail.remoteId() : inbox.remoteId());
    }

    // Even two items, which other item jobs would cut down to the first, have no effect on a
    // deletion: the job still holds the item it was asked to delete.
    void itemsForADeletionChangeNothing()
    {
        MemoryStore store;
        store.setPath(storePath);
        const Collection inbox = store.addCollection(QStringLiteral("inbox"));
        const Item mail = store.addItem(QStringLiteral("mail-1"), inbox);
        store.onExecute = [&](Job *) {
            store.notifyItemsProcessed({entry(QStringLiteral("other"), inbox), entry(QStringLiteral("more"), inbox)});
        };
        auto *job = store.deleteItem(mail);
        QString kept;
        connect(job, &AsyncJob::result, this, [&] {
            kept = job->item().remoteId();
        });
        drain(store);
        QCOMPARE(kept, mail.remoteId());
    }

    // The answer's kind has to fit the job. Collections given for an item fetch must not make the
    // job emit itemsReceived.
    void answersOfTheWrongKindChangeNothing()
    {
        MemoryStore store;
        store.setPath(storePath);
        const Collection inbox = store.addCollection(QStringLiteral("inbox"));
        store.onExecute = [&](Job *) {
            store.notifyCollectionsProcessed({inbox}); // collections for an item fetch
        };
        auto *job = store.fetchItems(inbox);
        QSignalSpy received(job, &ItemFetchJob::itemsReceived);
        drain(store);
        QCOMPARE(received.count(), 0);
    }

    // The notify calls work on the current job, and outside executeJob() there is none. Each call
    // then logs a warning and drops its data, so a late answer cannot end up in whichever job
    // comes next.
    void notifyWithoutCurrentJobIsIgnored()
    {
        MemoryStore store;
        store.setPath(storePath);
        QVERIFY(!store.currentJob());

        // Matched by its beginning only, which leaves room for further text after "ignored". The
        // two messages below are compared as a whole.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^notifyError called while no job is being executed; ignored")));
        store.notifyError(150, QStringLiteral("late"));
        QTest::ignoreMessage(QtWarningMsg, "notifyCollectionsProcessed called while no job is being executed; ignored");
        store.notifyCollectionsProcessed({store.topLevelCollection()});
        QTest::ignoreMessage(QtWarningMsg, "notifyItemsProcessed called while no job is being executed; ignored");
        store.notifyItemsProcessed({entry(QStringLiteral("x"), store.topLevelCollection())});

        // A job built afterwards is not touched by those calls.
        Outcome outcome;
        // onExecute is not set, so the store does its own work on an empty folder. The signal
        // comes once with an empty list, which differs from no signal at all and shows that
        // neither the late item nor the late error was kept.
        auto *job = store.fetchItems(store.topLevelCollection());
        QSignalSpy received(job, &ItemFetchJob::itemsReceived);
        watch(job, &outcome);
        drain(store);
        QCOMPARE(outcome.error, 0);
        QCOMPARE(received.count(), 1);
        QCOMPARE(received.at(0).at(0).value<Item::List>().size(), 0);
    }

    // The current job is set just for the length of executeJob(): not yet when the job is built,
    // and no longer once the passes are over.
    void currentJobOnlyDuringExecution()
    {
        MemoryStore store;
        store.setPath(storePath);
        Job *seen = nullptr;
        store.onExecute = [&](Job *job) {
            seen = store.currentJob();
            // A failing comparison inside the lambda returns from the lambda only. The test
            // records the failure and goes on.
            QCOMPARE(seen, job);
        };
        Job *job = store.compactStore();
        QVERIFY(!store.currentJob());
        drain(store);
        // Compares addresses only. The job has been deleted by now, so neither pointer may be
        // dereferenced.
        QCOMPARE(seen, job);
        QVERIFY(!store.currentJob());
    }

    // notifyError() only notes the error on the job. The result is emitted after executeJob()
    // returns, so a store may keep working after the call without losing the job under its hands.
    void notifyErrorFailsTheJobAfterExecution()
    {
        MemoryStore store;
        store.setPath(storePath);
        const Collection inbox = store.addCollection(QStringLiteral("inbox"));
        // Starts as true so that the check below also fails if the job is never executed.
        bool finishedDuringExecution = true;
        Outcome outcome;
        store.onExecute = [&](Job *job) {
            store.notifyError(Job::UserDefinedError + 7, QStringLiteral("Disk full"));
            finishedDuringExecution = outcome.results != 0 || job->isFinished();
        };
        watch(store.modifyCollection(inbox), &outcome);
        drain(store);
        QVERIFY(!finishedDuringExecution);
        QCOMPARE(outcome.results, 1);
        QCOMPARE(outcome.error, int(Job::UserDefinedError + 7));
        QCOMPARE(outcome.errorText, QStringLiteral("Disk full"));
    }

    // The expected number of items is the number the job holds when it emits its result: both for
    // an answer given in time, none otherwise.
    void answersAtOnceLaterOrNever_data()
    {
        QTest::addColumn<QString>("when");
        QTest::addColumn<int>("itemsAtResult");

        QTest::newRow("at once, inside executeJob") << "at once" << 2;
        QTest::newRow("later, after executeJob returned") << "later" << 0;
        QTest::newRow("never") << "never" << 0;
    }

    void answersAtOnceLaterOrNever()
    {
        // The job reports right after executeJob() returns: an answer given
        // later no longer reaches it, and a store that never answers still
        // gets its job finished, with nothing delivered.
        QFETCH(QString, when);
        QFETCH(int, itemsAtResult);

        MemoryStore store;
        store.setPath(storePath);
        const Collection inbox = store.addCollection(QStringLiteral("inbox"));
        const Item::List answer{entry(QStringLiteral("mail-1"), inbox), entry(QStringLiteral("mail-2"), inbox)};
        store.onExecute = [&](Job *) {
            if (when == QLatin1String("at once")) {
                // Two items at once reach the job as one itemsReceived signal.
                store.notifyItemsProcessed(answer);
            } else if (when == QLatin1String("later")) {
                // The timer fires from the event loop, when executeJob() has returned and the job
                // has reported. Having the store as context object drops the call if the store is
                // destroyed first.
                QTimer::singleShot(0, &store, [&store, answer] {
                    store.notifyItemsProcessed(answer);
                });
            }
        };
        // Only the late answer is logged. Never answering is accepted without a message.
        if (when == QLatin1String("later")) {
            QTest::ignoreMessage(QtWarningMsg, "notifyItemsProcessed called while no job is being executed; ignored");
        }

        auto *job = store.fetchItems(inbox);
        QSignalSpy received(job, &ItemFetchJob::itemsReceived);
        Outcome outcome;
        watch(job, &outcome);
        int itemsSeen = -1;
        connect(job, &AsyncJob::result, this, [&] {
            itemsSeen = int(job->items().size());
        });
        // Turns null when the job is deleted. This shows that the job cleans up after itself even
        // if the store gave no answer.
        QPointer<Job> alive(job);
        drain(store);
        QCOMPARE(outcome.results, 1);
        QCOMPARE(outcome.error, 0);
        QCOMPARE(itemsSeen, itemsAtResult);
        QCOMPARE(received.count(), itemsAtResult ? 1 : 0);
        QVERIFY(alive.isNull());
    }

    // Tells how the job ends while the store is still working on it, and how many results its user
    // should see. A quiet kill and a deletion report nothing; the other two report once.
    void jobEndedDuringExecutionReportsOnce_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("results");

        QTest::newRow("killed with its result") << "kill with result" << 1;
        QTest::newRow("killed quietly") << "kill quietly" << 0;
        QTest::newRow("killed by a slot of its own signal") << "kill from itemsReceived" << 1;
        QTest::newRow("destroyed") << "delete" << 0;
    }

    // Whatever happens to a job inside executeJob(), it may report at most once, the answers that
    // follow have to be ignored, and the next queued job still has to run.
    void jobEndedDuringExecutionReportsOnce()
    {
        QFETCH(QString, how);
        QFETCH(int, results);

        MemoryStore store;
        store.setPath(storePath);
        const Collection inbox = store.addCollection(QStringLiteral("inbox"));
        store.addItem(QStringLiteral("mail-1"), inbox);
        // Turns any warning containing this text into a test failure, since a second report could
        // be suppressed and leave the result count looking right.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("reported twice")));
        // Built before onExecute is set, because the lambda compares with this pointer. Nothing is
        // executed until drain(), so the order does no harm.
        auto *job = store.fetchItems(inbox);
        store.onExecute = [&](Job *current) {
            // The compaction queued behind runs through the same lambda and simply gets the
            // store's normal work.
            if (current != job) {
                store.work(current);
                return;
            }
            if (how == QLatin1String("kill with result")) {
                current->kill(AsyncJob::EmitResult);
            } else if (how == QLatin1String("kill quietly")) {
                current->kill(AsyncJob::Quietly);
            } else if (how == QLatin1String("delete")) {
                // The job is gone at once, so this branch returns before the late answers below,
                // which are about jobs that ended through kill().
                delete current;
                return;
            } else {
                // The slot connected below kills the job in the middle of its itemsReceived
                // signal, so the job has already ended when work() returns.
                store.work(current); // delivers, and the slot kills the job
            }
            // An answer after the job ended would come after its result.
            QTest::ignoreMessage(QtWarningMsg, "notifyItemsProcessed called for a job that has already ended; ignored");
            store.notifyItemsProcessed({entry(QStringLiteral("late"), inbox)});
            QTest::ignoreMessage(QtWarningMsg, "notifyError called for a job that has already ended; ignored");
            store.notifyError(Job::UserDefinedError + 3, QStringLiteral("late"));
        };
        if (how == QLatin1String("kill from itemsReceived")) {
            // Kills the job from the user's side while the store is still delivering to it.
            connect(job, &ItemFetchJob::itemsReceived, this, [job] {
                job->kill(AsyncJob::EmitResult);
            });
        }
        Outcome outcome;
        watch(job, &outcome);
        QPointer<Job> alive(job);
        Outcome next;
        watch(store.compactStore(), &next);

        drain(store);
        QCOMPARE(outcome.results, results);
        if (results) {
            // Compared only if there was a result; in the quiet and deleted rows the error is
            // still the initial -1.
            QCOMPARE(outcome.error, int(AsyncJob::KilledJobError));
        }
        QVERIFY(alive.isNull());
        QVERIFY(!store.currentJob());
        // The store goes on with the next job.
        QCOMPARE(store.executedClasses(), (QStringList{QStringLiteral("ItemFetchJob"), QStringLiteral("StoreCompactJob")}));
        QCOMPARE(next.results, 1);
        QCOMPARE(next.error, 0);
    }

    void localEventLoopInExecuteJobKeepsTheCurrentJob()
    {
        // A store that waits for a job of its own inside executeJob(): the
        // job it waits for runs in between, and the answers given after the
        // wait still reach the job being worked on.
        MemoryStore store;
        store.setPath(storePath);
        const Collection inbox = store.addCollection(QStringLiteral("inbox"));
        store.addItem(QStringLiteral("mail-1"), inbox);
        store.addItem(QStringLiteral("mail-2"), inbox);
        // Built before the lambda, which recognises the job by this pointer.
        ItemFetchJob *outer = store.fetchItems(inbox);
        bool outerCurrentAfterWait = false;
        int innerError = -1;
        int innerCollections = -1;
        store.onExecute = [&](Job *job) {
            // The lambda is entered twice, nested: first for the outer job, and again for the
            // inner one while the outer call is still waiting. The inner job skips this branch,
            // which keeps the nesting to one level.
            if (job == outer) {
                auto *inner = store.fetchCollections(store.topLevelCollection(), CollectionFetchJob::FirstLevel);
                connect(inner, &AsyncJob::result, this, [&] {
                    innerError = inner->error();
                    innerCollections = int(inner->collections().size());
                });
                // Runs a local event loop until the inner job is done. The store has to dispatch a
                // queued job from there, although it is still inside executeJob() for the outer
                // one; otherwise this would wait forever.
                inner->exec();
                // The inner execution replaced the current job for a while. It has to be put back,
                // not just cleared, or the answer given below would be dropped as coming without a
                // current job.
                outerCurrentAfterWait = store.currentJob() == outer;
            }
            // Serves both jobs: the inner one right away, the outer one after its wait.
            store.work(job);
        };
        Outcome outcome;
        watch(outer, &outcome);
        int itemsAtResult = -1;
        connect(outer, &AsyncJob::result, this, [&] {
            itemsAtResult = int(outer->items().size());
        });

        drain(store);
        QCOMPARE(innerError, 0);
        // The top-level collection has one child, the inbox.
        QCOMPARE(innerCollections, 1);
        QVERIFY(outerCurrentAfterWait);
        QCOMPARE(outcome.results, 1);
        QCOMPARE(outcome.error, 0);
        QCOMPARE(itemsAtResult, 2);
        QVERIFY(!store.currentJob());
        // The outer job is listed first because a call is recorded when it begins, before the work
        // that starts the nested one.
        QCOMPARE(store.executedClasses(), (QStringList{QStringLiteral("ItemFetchJob"), QStringLiteral("CollectionFetchJob")}));
    }

    // Collects raw log lines to check what ignoreMessage() does not show, the category they are
    // logged under. Three modifications give the lines: one without a location, one without the
    // right and one answered with two collections.
    void logLinesAreInTheFileStoreCategory()
    {
        struct Line {
            QtMsgType type;
            QString category;
            QString text;
        };
        // A message handler is a plain function pointer, so the lambda cannot capture anything.
        // Being static, the list is reachable without a capture, and being static it has to be
        // cleared before use.
        static QList<Line> lines;
        lines.clear();
        // Until the old handler is put back, messages go into the list and nowhere else. No
        // comparison may return early in between, or this handler would stay installed for the
        // following tests.
        const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &text) {
            lines.append({type, QString::fromLatin1(context.category), text});
        });

        MemoryStore store;
        store.onExecute = [](Job *) {};
        const Collection locked = folder(storePath + QStringLiteral("/locked"), QStringLiteral("Locked"), Collection::ReadOnly);
        store.modifyCollection(locked); // no location
        store.setPath(storePath);
        store.modifyCollection(locked); // no right
        const Collection inbox = store.addCollection(QStringLiteral("inbox"));
        // Replacing the handler here is early enough, since nothing has been executed yet. The two
        // earlier jobs were rejected when they were built, so this one is called for the third job
        // only.
        store.onExecute = [&](Job *) {
            store.notifyCollectionsProcessed({inbox, locked});
        };
        store.modifyCollection(inbox);
        drain(store);
        // Comes before the comparisons, so that an early return on failure leaves the usual
        // handler in place.
        qInstallMessageHandler(previous);

        // Two lines for the missing location, two for the missing right and one for the surplus
        // collection.
        QCOMPARE(lines.size(), 5);
        for (const Line &line : std::as_const(lines)) {
            QCOMPARE(line.category, QStringLiteral("org.vesk.pim.filestore"));
            QCOMPARE(line.type, QtCriticalMsg);
        }
        QCOMPARE(lines.at(0).text, QStringLiteral("Configured storage location is empty"));
        QVERIFY(lines.at(1).text.startsWith(QLatin1String("Collection=")));
        QCOMPARE(lines.at(2).text, QStringLiteral("Access control prohibits folder modification in folder Locked"));
        QVERIFY(lines.at(3).text.contains(QLatin1String("\"/srv/mail/store/locked\"")));
        QCOMPARE(lines.at(4).text, QStringLiteral("Processing collections for CollectionModifyJob encountered more than one collection. Just processing the first one."));
    }

    // Pins down the timing callers can rely on: building a job executes nothing, jobs run in the
    // order they were built, and each pass of the event loop executes one of them.
    void jobsReachTheStoreOnePerPass()
    {
        MemoryStore store;
        store.setPath(storePath);
        const Collection inbox = store.addCollection(QStringLiteral("inbox"));
        QList<QPair<QString, int>> results;
        // The pass is read when the result arrives, not when the slot is connected. The name is
        // captured by value because the parameter is gone by then; results and store outlive the
        // jobs.
        const auto record = [&](Job *job, const QString &name) {
            connect(job, &AsyncJob::result, this, [&results, &store, name] {
                results.append({name, store.pass});
            });
        };
        record(store.fetchItems(inbox), QStringLiteral("fetch"));
        record(store.modifyCollection(inbox), QStringLiteral("modify"));
        QVERIFY(store.executed.isEmpty());

        drain(store);
        QCOMPARE(store.executedClasses(), (QStringList{QStringLiteral("ItemFetchJob"), QStringLiteral("CollectionModifyJob")}));
        QCOMPARE(store.executed.at(0).pass, 1);
        QCOMPARE(store.executed.at(1).pass, 2);
        // Each job reports in the pass that executed it.
        QCOMPARE(results, (QList<QPair<QString, int>>{{QStringLiteral("fetch"), 1}, {QStringLiteral("modify"), 2}}));
    }

    // Only execution is limited to one job per pass. Jobs that failed their checks need none, so
    // all of them report in the first pass, in the order they were built, together with the first
    // job that is executed.
    void failedJobsFinishTogetherWithoutExecution()
    {
        MemoryStore store; // no location
        QList<QPair<QString, int>> results;
        for (const QString &name : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}) {
            QTest::ignoreMessage(QtCriticalMsg, "Configured storage location is empty");
            QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^Item\\(remoteId=")));
            // The default parent has no identifier either, but the missing location is found
            // first, so the expected message is the same for all three.
            auto *job = store.deleteItem(entry(name, Collection()));
            connect(job, &AsyncJob::result, this, [&results, &store, name] {
                results.append({name, store.pass});
            });
        }
        auto *unchecked = store.fetchItems(Item::List{}); // passes: no checks for this form
        connect(unchecked, &AsyncJob::result, this, [&results, &store] {
            results.append({QStringLiteral("unchecked"), store.pass});
        });
        drain(store);
        // All four results carry pass 1. If each failed job used up a pass of its own, the numbers
        // would run from 1 to 4.
        QCOMPARE(results,
                 (QList<QPair<QString, int>>{{QStringLiteral("a"), 1}, {QStringLiteral("b"), 1}, {QStringLiteral("c"), 1}, {QStringLiteral("unchecked"), 1}}));
        QCOMPARE(store.executedClasses(), QStringList{QStringLiteral("ItemFetchJob")});
    }

    // A store may queue work for itself from inside executeJob(). The new job is neither run on
    // the spot nor squeezed into the running pass.
    void jobBuiltDuringExecutionGoesToALaterPass()
    {
        MemoryStore store;
        store.setPath(storePath);
        const Collection inbox = store.addCollection(QStringLiteral("inbox"));
        int builtIn = 0;
        store.onExecute = [&](Job *job) {
            // Only the fetch queues a compaction. Without this test the compaction would queue the
            // next one, and so on without end.
            if (qobject_cast<ItemFetchJob *>(job)) {
                store.compactStore();
                builtIn = store.pass;
                // The count is still 1 right after building the new job, which shows that it was
                // not executed by the nested call.
                QCOMPARE(store.executed.size(), 1);
            }
        };
        store.fetchItems(inbox);
        drain(store);
        QCOMPARE(store.executedClasses(), (QStringList{QStringLiteral("ItemFetchJob"), QStringLiteral("StoreCompactJob")}));
        QVERIFY(store.executed.at(1).pass > builtIn);
    }

    // Signals come from the event loop only, so a caller may take the job pointer, do other work
    // and connect later, as long as control has not gone back to the loop.
    void connectingAfterTheStoreReturnedIsInTime()
    {
        MemoryStore store;
        store.setPath(storePath);
        const Collection inbox = store.addCollection(QStringLiteral("inbox"));
        store.addItem(QStringLiteral("mail-1"), inbox);
        store.addItem(QStringLiteral("mail-2"), inbox);

        ItemFetchJob *job = store.fetchItems(inbox);
        // Work done before connecting, short of returning to the event loop.
        for (int i = 0; i < 3; ++i) {
            store.addCollection(QStringLiteral("more%1").arg(i));
        }
        QSignalSpy received(job, &ItemFetchJob::itemsReceived);
        QSignalSpy result(job, &AsyncJob::result);
        drain(store);
        QCOMPARE(received.count(), 1);
        // Reads the first argument of the first signal. Both items arrive in one delivery, so
        // connecting late has lost nothing.
        QCOMPARE(received.at(0).at(0).value<Item::List>().size(), 2);
        QCOMPARE(result.count(), 1);
    }

    // A round trip through the public operations with the store's own work, each step using what
    // the previous one returned: a folder, an item in it, a listing and a compaction.
    void storeWorksThroughItsJobs()
    {
        MemoryStore store;
        store.setPath(storePath);

        auto *create = store.createCollection(folder(QString(), QStringLiteral("Inbox")), store.topLevelCollection());
        Collection inbox;
        connect(create, &AsyncJob::result, this, [&] {
            inbox = create->collection();
        });
        // Has to finish before the next step, because the new item needs the identifier the store
        // gives the folder. Two passes are enough for the single job.
        drain(store, 2);
        // The store derives the identifier from the parent's identifier and the name, here
        // "/srv/mail/store" plus "/Inbox".
        QCOMPARE(inbox.remoteId(), storePath + QStringLiteral("/Inbox"));

        auto *createItem = store.createItem(Item(QStringLiteral("message/rfc822")), inbox);
        Item mail;
        connect(createItem, &AsyncJob::result, this, [&] {
            mail = createItem->item();
        });
        // Does not depend on the new item, so both jobs can be queued and handled by the same
        // drain().
        auto *children = store.fetchCollections(store.topLevelCollection(), CollectionFetchJob::FirstLevel);
        Collection::List listed;
        connect(children, &AsyncJob::result, this, [&] {
            listed = children->collections();
        });
        drain(store);
        QCOMPARE(mail.remoteId(), QStringLiteral("item-1"));
        QCOMPARE(mail.parentCollection().remoteId(), inbox.remoteId());
        QCOMPARE(listed.size(), 1);
        QCOMPARE(listed.at(0).remoteId(), inbox.remoteId());

        auto *compact = store.compactStore();
        Item::List changed;
        connect(compact, &AsyncJob::result, this, [&] {
            changed = compact->changedItems();
        });
        drain(store);
        QCOMPARE(changed.size(), 1);
        // Compaction may give items a new identifier. The change is reported in an attribute
        // attached to the changed item, which is where a caller finds the new value.
        const auto *change = changed.at(0).attribute<EntityCompactChangeAttribute>();
        QVERIFY(change);
        QCOMPARE(change->remoteId(), QStringLiteral("compacted-1"));
        // The store's content follows the change, so the item is now found under its new
        // identifier.
        QVERIFY(store.items.contains(QStringLiteral("compacted-1")));
    }

    // fetchItem() calls the virtual list form with one entry. A store that overrides the list form
    // therefore handles single fetches too, without overriding both.
    void fetchItemGoesThroughTheListFetch()
    {
        ListCountingStore store;
        store.setPath(storePath);
        const Collection inbox = store.addCollection(QStringLiteral("inbox"));
        const Item mail = store.addItem(QStringLiteral("mail-1"), inbox);
        ItemFetchJob *job = store.fetchItem(mail);
        // Counted before the event loop has run, so the forwarding happens within fetchItem()
        // itself.
        QCOMPARE(store.requested.size(), 1);
        QCOMPARE(store.requested.at(0).size(), 1);
        QCOMPARE(store.requested.at(0).at(0).remoteId(), mail.remoteId());
        QCOMPARE(job->requestedItems().size(), 1);
        QVERIFY(job->item().remoteId().isEmpty()); // the list form, not the single-item one
        Outcome outcome;
        watch(job, &outcome);
        drain(store);
        QCOMPARE(outcome.error, 0);
        QCOMPARE(store.executedClasses(), QStringList{QStringLiteral("ItemFetchJob")});
    }

    // Users may know the store only as a QObject. qobject_cast() finds the interface only if the
    // class declares it to the meta-object system, which inheritance alone does not do.
    void storeIsAStoreInterface()
    {
        MemoryStore store;
        store.setPath(storePath);
        QObject *object = &store;
        StoreInterface *iface = qobject_cast<StoreInterface *>(object);
        QVERIFY(iface);
        QCOMPARE(iface->topLevelCollection().remoteId(), storePath);
        Outcome outcome;
        // A job started through the interface goes into the same store's queue and is executed
        // like any other.
        watch(iface->compactStore(), &outcome);
        drain(store);
        QCOMPARE(outcome.error, 0);
        QCOMPARE(store.executedClasses(), QStringList{QStringLiteral("StoreCompactJob")});
    }

    // Jobs that are still queued must not be left without an end: each one reports that it was
    // killed, and is deleted, while the store is being destroyed.
    void destroyingTheStoreCancelsQueuedJobs()
    {
        auto store = std::make_unique<MemoryStore>();
        store->setPath(storePath);
        const Collection inbox = store->addCollection(QStringLiteral("inbox"));
        Outcome first;
        Outcome second;
        // The guarded pointers outlive the jobs and show whether they were deleted. A plain
        // pointer could not be tested after the store is gone.
        QPointer<Job> firstJob = store->fetchItems(inbox);
        QPointer<Job> secondJob = store->modifyCollection(inbox);
        watch(firstJob, &first);
        watch(secondJob, &second);
        // Destroys the store at a chosen point, while both outcomes still exist to receive the
        // results. No event loop runs here, so the results have to come directly from the
        // destruction.
        store.reset();
        QCOMPARE(first.results, 1);
        QCOMPARE(first.error, int(AsyncJob::KilledJobError));
        QCOMPARE(second.results, 1);
        QCOMPARE(second.error, int(AsyncJob::KilledJobError));
        QVERIFY(firstJob.isNull());
        QVERIFY(secondJob.isNull());
    }

    void storeReleasedFromAResultHandler()
    {
        // An agent that gives up its store when a job fails: the store goes
        // on the next turn, the jobs still queued end with it.
        auto *store = new MemoryStore;
        const Collection inbox = folder(storePath + QStringLiteral("/inbox"), QStringLiteral("Inbox"));
        QTest::ignoreMessage(QtCriticalMsg, "Configured storage location is empty");
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^Item\\(remoteId=")));
        // Built before the location is set, so it fails its check for good. Setting the path on
        // the next line helps only the jobs built after it.
        auto *failing = store->deleteItem(entry(QStringLiteral("x"), inbox));
        store->setPath(storePath);
        Outcome next;
        Outcome queued;
        watch(store->fetchItems(inbox), &next);
        watch(store->fetchItems(inbox), &queued);
        QPointer<MemoryStore> guard(store);
        // deleteLater() and not delete, because the slot runs while the store is still busy with
        // this pass and has to return to it.
        connect(failing, &AsyncJob::result, store, &QObject::deleteLater);

        // Runs the event loop until the store is gone. drain() cannot be used for this, as it
        // would go on counting passes in a store that no longer exists.
        QTRY_VERIFY(guard.isNull());
        // The failed job and the next one finish in the first pass; the store
        // goes before the second pass, taking the last job with it.
        QCOMPARE(next.results, 1);
        QCOMPARE(next.error, 0);
        // The second fetch was still waiting when the store was destroyed, so it reports once, as
        // killed.
        QCOMPARE(queued.results, 1);
        QCOMPARE(queued.error, int(AsyncJob::KilledJobError));
    }
};

// Provides a QCoreApplication without any graphical parts, which is all that the event loop behind
// step() needs.
QTEST_GUILESS_MAIN(AbstractLocalStoreTest)
#include "tst_abstractlocalstore.moc"
