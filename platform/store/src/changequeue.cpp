/*
 * Presents the stored changes of one resource as a queue that an agent works off from the oldest
 * entry on. A timer and a D-Bus signal both lead to poll(), which emits changesQueued() when a
 * newer id has appeared; head() then rebuilds the oldest change that still has something to
 * replay. That entry stays in the table until remove(), commitItems() or commitCollection()
 * deletes it, while postpone() keeps it and records the failed attempt. The highest id seen is
 * shared by poll() and head(), so that a change already read is not announced again.
 */
#include "changequeue.h"

#include "i18n.h"
#include "session.h"
#include "session_p.h"
#include "storelogging.h"
#include "storetransaction_p.h"

#include <QDBusConnection>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

namespace Strova
{

namespace
{
const char domain[] = "strova_store";

// A missing value, or one that is not an array, gives an empty set, because toArray() then returns
// an empty array.
QSet<QByteArray> byteSet(const QJsonValue &value)
{
    QSet<QByteArray> set;
    const QJsonArray array = value.toArray();
    for (const QJsonValue &v : array) {
        set.insert(v.toString().toUtf8());
    }
    return set;
}

// Rebuilds a collection from the JSON stored with a change, so it shows the state at that time and
// works even if the row is gone. A missing id becomes -1, which isValid() rejects. Tracking is
// cleared last because the setters mark their fields as changed.
Collection collectionFromSnapshot(const QJsonObject &o)
{
    Collection c(qint64(o.value(QLatin1String("id")).toDouble(-1)));
    c.setRemoteId(o.value(QLatin1String("rid")).toString());
    c.setRemoteRevision(o.value(QLatin1String("rrev")).toString());
    c.setName(o.value(QLatin1String("name")).toString());
    c.setResource(o.value(QLatin1String("resource")).toString());
    const QString mime = o.value(QLatin1String("mime")).toString();
    // The types are stored joined by newlines. Empty text is caught first, since splitting it
    // would give a list with one empty type instead of an empty list.
    c.setContentMimeTypes(mime.isEmpty() ? QStringList() : mime.split(QLatin1Char('\n')));
    const qint64 parent = qint64(o.value(QLatin1String("parent")).toDouble(0));
    Collection p(parent);
    p.setRemoteId(o.value(QLatin1String("parentRid")).toString());
    p.clearChangeTracking();
    // A parent of 0, which is also what a missing key gives, means the root. Any other parent
    // carries just its id and remote identifier.
    c.setParentCollection(parent == 0 ? Collection::root() : p);
    c.clearChangeTracking();
    return c;
}

// Restores what is needed to name a removed item: its identifiers, mime type and parent
// collection. There is no payload, and the parent has only an id and a remote identifier.
Item itemFromSnapshot(const QJsonObject &o)
{
    Item item(qint64(o.value(QLatin1String("id")).toDouble(-1)));
    item.setRemoteId(o.value(QLatin1String("rid")).toString());
    item.setRemoteRevision(o.value(QLatin1String("rrev")).toString());
    item.setMimeType(o.value(QLatin1String("mime")).toString());
    Collection parent(qint64(o.value(QLatin1String("collection")).toDouble(-1)));
    parent.setRemoteId(o.value(QLatin1String("collectionRid")).toString());
    parent.clearChangeTracking();
    item.setParentCollection(parent);
    item.clearChangeTracking();
    return item;
}
} // namespace

// These names are not translated; head() uses them in its log line. Without a default label the
// compiler can warn about a kind that was forgotten, and a number outside the enum, which the cast
// in head() could produce, ends up as "invalid".
QString Change::kindName(Kind kind)
{
    switch (kind) {
    case ItemAdded:
        return QStringLiteral("item added");
    case ItemChanged:
        return QStringLiteral("item changed");
    case ItemsFlagsChanged:
        return QStringLiteral("flags changed");
    case ItemsMoved:
        return QStringLiteral("items moved");
    case ItemsRemoved:
        return QStringLiteral("items removed");
    case CollectionAdded:
        return QStringLiteral("folder added");
    case CollectionChanged:
        return QStringLiteral("folder changed");
    case CollectionMoved:
        return QStringLiteral("folder moved");
    case CollectionRemoved:
        return QStringLiteral("folder removed");
    case Invalid:
        break;
    }
    return QStringLiteral("invalid");
}

class ChangeQueuePrivate
{
public:
    QString resource;
    Session *session = nullptr;
    ItemFetchScope itemScope;
    CollectionFetchScope collectionScope;
    // Highest change id announced or read so far. Starting at -1 lets the first poll() announce
    // what was queued before this object existed.
    qint64 lastSeen = -1;
    QTimer pollTimer;

    StoreDatabase *db(QString *errorText)
    {
        StoreDatabase *database = StoreAccessSession::database(session);
        if (!database && errorText) {
            *errorText = session->errorText();
        }
        return database;
    }
};

ChangeQueue::ChangeQueue(const QString &resource, QObject *parent)
    : QObject(parent)
    , d(std::make_unique<ChangeQueuePrivate>())
{
    d->resource = resource;
    d->session = Session::sessionFor(parent);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        // The empty service name accepts the signal from any sender on the bus, so onStoreSignal()
        // has to sort out which resource and store it concerns.
        bus.connect(QString(), QStringLiteral("/strova/store"), QStringLiteral("org.freedesktop.Strova.Store"),
                    QStringLiteral("changesQueued"), this, SLOT(onStoreSignal(QString, QString)));
    }
    // A missed signal (no bus, a client without one) only delays a change.
    d->pollTimer.setInterval(2000);
    connect(&d->pollTimer, &QTimer::timeout, this, &ChangeQueue::poll);
    d->pollTimer.start();
}

ChangeQueue::~ChangeQueue() = default;

QString ChangeQueue::resource() const
{
    return d->resource;
}

ItemFetchScope &ChangeQueue::itemFetchScope()
{
    return d->itemScope;
}

CollectionFetchScope &ChangeQueue::collectionFetchScope()
{
    return d->collectionScope;
}

// Postponed changes are counted too, as not_before is not looked at. Without a database the result
// is also 0.
int ChangeQueue::pendingCount() const
{
    StoreDatabase *db = d->db(nullptr);
    if (!db) {
        return 0;
    }
    Statement s = db->prepare("SELECT count(*) FROM changes WHERE resource=?");
    s.bind(1, d->resource);
    return s.next() ? s.integer(0) : 0;
}

void ChangeQueue::poll()
{
    StoreDatabase *db = d->db(nullptr);
    // Inside an open transaction the newest rows could still be rolled back, so nothing is
    // announced now; a later timer tick looks again.
    if (!db || db->transactionDepth() > 0) {
        return;
    }
    qint64 newest = -1;
    {
        Statement s = db->prepare("SELECT max(id) FROM changes WHERE resource=?");
        s.bind(1, d->resource);
        // max() over no rows still returns one row, holding NULL. The check leaves newest at -1
        // for an empty queue, so nothing is emitted.
        if (s.next() && !s.isNull(0)) {
            newest = s.int64(0);
        }
    }
    if (newest > d->lastSeen) {
        // Set before emitting, so a slot that calls poll() again does not trigger a second signal.
        // One signal can stand for several changes: with lastSeen 5 and newest 8 it is emitted
        // once.
        d->lastSeen = newest;
        Q_EMIT changesQueued();
    }
}

void ChangeQueue::onStoreSignal(const QString &resource, const QString &storePath)
{
    // The signal is not specific to this queue: it may concern another resource, or the same
    // resource in a different store.
    if (resource != d->resource || storePath != d->session->storePath()) {
        return;
    }
    poll();
}

// Returns the oldest change that can still be replayed, or a default Change when the queue is
// empty or an error occurred; only the error text tells these apart. Rows are visited in id order,
// and a stale one is deleted on the way, or passed over in a read-only store. The waiting time is
// filled in but not acted on, so the caller must check notBefore itself.
Change ChangeQueue::head(QString *errorText)
{
    StoreDatabase *db = d->db(errorText);
    if (!db) {
        return Change();
    }
    // A read-only store is only looked at: changes with nothing left to replay are skipped, not dropped.
    const bool dropStale = !db->isReadOnly();
    // Reading the changes, fetching their items and deleting stale rows share this one
    // transaction, so they work on the same state of the store.
    if (!db->begin(dropStale)) {
        if (errorText) {
            *errorText = db->errorText();
        }
        return Change();
    }
    StoreTransaction t(db, d->resource);
    Change change;
    qint64 after = -1;
    // Each pass reads the first row above the last one given up. With changes 3, 4 and 7, of which
    // 3 and 4 are stale, the query runs with after = -1, 3 and 4, and the last pass returns 7.
    for (;;) {
        Statement s = db->prepare(
            "SELECT id, kind, entity, data, attempts, not_before, last_error FROM changes WHERE resource=? AND id>? ORDER BY id LIMIT 1");
        s.bind(1, d->resource).bind(2, after);
        if (!s.next()) {
            break;
        }
        change = Change();
        change.id = s.int64(0);
        change.kind = Change::Kind(s.integer(1));
        const qint64 entity = s.int64(2);
        const QJsonObject data = QJsonDocument::fromJson(s.blob(3)).object();
        change.attempts = s.integer(4);
        const qint64 notBefore = s.int64(5);
        // Zero or less means that no waiting time was set, and leaves notBefore as an invalid
        // QDateTime.
        change.notBefore = notBefore > 0 ? QDateTime::fromMSecsSinceEpoch(notBefore, Qt::UTC) : QDateTime();
        change.lastError = s.text(6);
        // All columns must be read before this point, as the reset gives up the current row.
        s.reset();
        // Reading a change counts as seeing it, so poll() does not announce it afterwards.
        d->lastSeen = qMax(d->lastSeen, change.id);

        bool usable = true;
        // Ids that no longer resolve are left out: a batch of 4, 5 and 6 with 5 deleted since then
        // yields two items.
        auto fetchItems = [&](const QJsonArray &ids) {
            for (const QJsonValue &v : ids) {
                Item item;
                bool found = false;
                if (t.fetchItem(qint64(v.toDouble()), d->itemScope, &item, &found) && found) {
                    change.items.append(item);
                }
            }
        };
        switch (change.kind) {
        case Change::ItemAdded:
        case Change::ItemChanged: {
            Item item;
            bool found = false;
            // Without its item the change has nothing to send. This break leaves only the switch;
            // the row is then handled as stale below.
            if (!t.fetchItem(entity, d->itemScope, &item, &found) || !found) {
                usable = false;
                break;
            }
            change.items.append(item);
            change.collection = t.buildCollection(t.resolveCollection(item.parentCollection()), d->collectionScope);
            change.parts = byteSet(data.value(QLatin1String("parts")));
            break;
        }
        case Change::ItemsFlagsChanged:
            fetchItems(data.value(QLatin1String("items")).toArray());
            change.addedFlags = byteSet(data.value(QLatin1String("added")));
            change.removedFlags = byteSet(data.value(QLatin1String("removed")));
            // One remaining item is enough to keep the change.
            usable = !change.items.isEmpty();
            break;
        case Change::ItemsMoved: {
            fetchItems(data.value(QLatin1String("items")).toArray());
            // The source is the snapshot taken with the change, whereas the destination is built
            // from the store as it is now. If the destination no longer exists, the move is stale.
            change.source = collectionFromSnapshot(data.value(QLatin1String("source")).toObject());
            const qint64 dest = qint64(data.value(QLatin1String("destination")).toDouble(-1));
            change.destination = t.buildCollection(dest, d->collectionScope);
            usable = !change.items.isEmpty() && change.destination.isValid();
            break;
        }
        case Change::ItemsRemoved: {
            const QJsonArray snapshots = data.value(QLatin1String("items")).toArray();
            for (const QJsonValue &v : snapshots) {
                const Item item = itemFromSnapshot(v.toObject());
                // An item the agent never knew has nothing to remove on its side.
                if (!item.remoteId().isEmpty()) {
                    change.items.append(item);
                }
            }
            usable = !change.items.isEmpty();
            if (usable) {
                // The change has a single collection for the whole batch, taken from the first
                // item that is left.
                change.collection = change.items.first().parentCollection();
            }
            break;
        }
        case Change::CollectionAdded:
        case Change::CollectionChanged: {
            change.collection = t.buildCollection(entity, d->collectionScope);
            // isValid() also accepts the root with its id 0, so the second test is what rules it
            // out.
            usable = change.collection.isValid() && change.collection.id() > 0;
            if (usable && change.kind == Change::CollectionAdded) {
                // For a new folder, source holds the parent recorded with the change; a missing
                // key reads as 0, the root.
                change.source = t.buildCollection(qint64(data.value(QLatin1String("parent")).toDouble(0)), d->collectionScope);
            }
            change.parts = byteSet(data.value(QLatin1String("parts")));
            break;
        }
        case Change::CollectionMoved: {
            change.collection = t.buildCollection(entity, d->collectionScope);
            change.source = collectionFromSnapshot(data.value(QLatin1String("source")).toObject());
            change.destination = t.buildCollection(qint64(data.value(QLatin1String("destination")).toDouble(-1)), d->collectionScope);
            // The moved folder must be a real one with a positive id, but the destination may be
            // the root.
            usable = change.collection.id() > 0 && change.destination.isValid();
            break;
        }
        case Change::CollectionRemoved:
            change.collection = collectionFromSnapshot(data.value(QLatin1String("snapshot")).toObject());
            // As with items, a folder without a remote identifier is unknown to the agent and
            // needs no removal there.
            usable = !change.collection.remoteId().isEmpty();
            break;
        case Change::Invalid:
            usable = false;
            break;
        }
        // Leaves the loop with this change as the result. Everything below deals with a stale row.
        if (usable) {
            break;
        }
        after = change.id;
        // Both ways on from here reset change. Otherwise the last stale one would be returned once
        // the query finds no further row.
        if (!dropStale) {
            change = Change();
            continue;
        }
        qCDebug(STROVA_STORE_LOG) << "dropping change" << change.id << Change::kindName(change.kind) << "of" << d->resource
                                  << ": nothing left to replay";
        Statement del = db->prepare("DELETE FROM changes WHERE id=?");
        del.bind(1, change.id);
        if (!del.exec()) {
            db->rollback();
            if (errorText) {
                *errorText = db->errorText();
            }
            return Change();
        }
        change = Change();
    }
    // Stale rows removed above are gone for good only after this commit, so a failure here returns
    // no change either.
    if (!db->commit()) {
        if (errorText) {
            *errorText = db->errorText();
        }
        return Change();
    }
    return change;
}

// Matching the resource as well keeps this queue from deleting a change of another one. An id that
// is not found is no error: no row is affected and the result is true.
bool ChangeQueue::remove(qint64 changeId, QString *errorText)
{
    StoreDatabase *db = d->db(errorText);
    if (!db) {
        return false;
    }
    Statement s = db->prepare("DELETE FROM changes WHERE id=? AND resource=?");
    s.bind(1, changeId).bind(2, d->resource);
    if (!s.exec()) {
        if (errorText) {
            *errorText = db->errorText();
        }
        return false;
    }
    return true;
}

// Stores what the agent reported for the replayed items and deletes the change in the same
// transaction, so after a failure the change is still queued and no item is half updated. Items
// that still exist are modified; for those deleted in the meantime, the new remote identifiers go
// into their queued removals. An empty list just deletes the change.
bool ChangeQueue::commitItems(qint64 changeId, const Item::List &items, QString *errorText)
{
    StoreDatabase *db = d->db(errorText);
    if (!db) {
        return false;
    }
    if (!db->begin(true)) {
        if (errorText) {
            *errorText = db->errorText();
        }
        return false;
    }
    StoreTransaction t(db, d->resource);
    auto failed = [&]() {
        if (errorText) {
            *errorText = t.errorText();
        }
        db->rollback();
        return false;
    };
    for (const Item &item : items) {
        Statement exists = db->prepare("SELECT 1 FROM items WHERE id=?");
        exists.bind(1, item.id());
        const bool found = exists.next();
        exists.reset();
        if (found) {
            StoreTransaction::ModifyOptions options;
            options.ignorePayload = true;
            options.revisionCheck = false;
            // Recording this modification would put the agent's own answer into its queue as a new
            // change to replay.
            options.recordChange = false;
            if (!t.modifyItems({item}, options, nullptr)) {
                return failed();
            }
            continue;
        }
        // Deleted while the agent worked on it: its removal, still queued, must
        // name the remote identifier the agent just gave it.
        Statement s = db->prepare("SELECT id, data FROM changes WHERE resource=? AND kind=? AND id>?");
        // Only removals queued after the committed change matter. If change 10 added item 42 and
        // change 12 removes it, committing 10 with the remote identifier "a7" writes "a7" into the
        // snapshot of change 12.
        s.bind(1, d->resource).bind(2, int(Change::ItemsRemoved)).bind(3, changeId);
        // New contents are collected first and written after the SELECT has been reset, so the
        // table is not updated while it is still being read.
        QList<QPair<qint64, QByteArray>> updates;
        while (s.next()) {
            QJsonObject data = QJsonDocument::fromJson(s.blob(1)).object();
            QJsonArray snapshots = data.value(QLatin1String("items")).toArray();
            bool touched = false;
            for (int i = 0; i < snapshots.size(); ++i) {
                QJsonObject o = snapshots.at(i).toObject();
                if (qint64(o.value(QLatin1String("id")).toDouble()) == item.id()) {
                    // head() leaves out removed items whose remote identifier is empty, so without
                    // this the agent would never be told to delete what it has just created.
                    o.insert(QStringLiteral("rid"), item.remoteId());
                    o.insert(QStringLiteral("rrev"), item.remoteRevision());
                    snapshots.replace(i, o);
                    touched = true;
                }
            }
            if (touched) {
                data.insert(QStringLiteral("items"), snapshots);
                updates.append({s.int64(0), QJsonDocument(data).toJson(QJsonDocument::Compact)});
            }
        }
        s.reset();
        for (const auto &update : std::as_const(updates)) {
            Statement u = db->prepare("UPDATE changes SET data=? WHERE id=?");
            u.bind(1, update.second).bind(2, update.first);
            if (!u.exec()) {
                return failed();
            }
        }
    }
    Statement del = db->prepare("DELETE FROM changes WHERE id=? AND resource=?");
    del.bind(1, changeId).bind(2, d->resource);
    if (!del.exec()) {
        return failed();
    }
    if (!db->commit()) {
        if (errorText) {
            *errorText = db->errorText();
        }
        return false;
    }
    return true;
}

// Does for one folder what commitItems() does for items. A folder that still has a row is
// modified, one with a positive id but no row has its queued removals updated, and one without a
// positive id changes nothing; in each case the change itself is then deleted.
bool ChangeQueue::commitCollection(qint64 changeId, const Collection &collection, QString *errorText)
{
    StoreDatabase *db = d->db(errorText);
    if (!db) {
        return false;
    }
    if (!db->begin(true)) {
        if (errorText) {
            *errorText = db->errorText();
        }
        return false;
    }
    StoreTransaction t(db, d->resource);
    if (collection.id() > 0 && t.collectionRows().contains(collection.id())) {
        if (!t.modifyCollection(collection, false)) {
            if (errorText) {
                *errorText = t.errorText();
            }
            db->rollback();
            return false;
        }
    } else if (collection.id() > 0) {
        // A folder removal names its folder in the entity column, so the query finds it directly,
        // without a search through the snapshots as for items.
        Statement s = db->prepare("SELECT id, data FROM changes WHERE resource=? AND kind=? AND entity=? AND id>?");
        s.bind(1, d->resource).bind(2, int(Change::CollectionRemoved)).bind(3, collection.id()).bind(4, changeId);
        QList<QPair<qint64, QByteArray>> updates;
        while (s.next()) {
            QJsonObject data = QJsonDocument::fromJson(s.blob(1)).object();
            QJsonObject snapshot = data.value(QLatin1String("snapshot")).toObject();
            // A removal whose snapshot has no remote identifier would be dropped by head() as
            // stale.
            snapshot.insert(QStringLiteral("rid"), collection.remoteId());
            data.insert(QStringLiteral("snapshot"), snapshot);
            updates.append({s.int64(0), QJsonDocument(data).toJson(QJsonDocument::Compact)});
        }
        s.reset();
        for (const auto &update : std::as_const(updates)) {
            Statement u = db->prepare("UPDATE changes SET data=? WHERE id=?");
            u.bind(1, update.second).bind(2, update.first);
            if (!u.exec()) {
                if (errorText) {
                    *errorText = db->errorText();
                }
                db->rollback();
                return false;
            }
        }
    }
    Statement del = db->prepare("DELETE FROM changes WHERE id=? AND resource=?");
    del.bind(1, changeId).bind(2, d->resource);
    if (!del.exec()) {
        if (errorText) {
            *errorText = db->errorText();
        }
        db->rollback();
        return false;
    }
    if (!db->commit()) {
        if (errorText) {
            *errorText = db->errorText();
        }
        return false;
    }
    return true;
}

// Keeps the change, counts the attempt and sets the earliest time for the next one: at 1000000 ms
// with a delay of 5000, not_before becomes 1005000. The order stays the same, so head() returns
// this change again and later ones wait behind it. poll() does not announce it anew, as its id is
// not new; the caller has to time the retry.
bool ChangeQueue::postpone(qint64 changeId, const QString &error, qint64 delayMs, QString *errorText)
{
    StoreDatabase *db = d->db(errorText);
    if (!db) {
        return false;
    }
    Statement s = db->prepare("UPDATE changes SET attempts=attempts+1, not_before=?, last_error=? WHERE id=? AND resource=?");
    s.bind(1, nowMs() + delayMs).bind(2, error).bind(3, changeId).bind(4, d->resource);
    if (!s.exec()) {
        if (errorText) {
            *errorText = db->errorText();
        }
        return false;
    }
    return true;
}

} // namespace Strova
