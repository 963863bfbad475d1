/*
 * Reads and writes item, tag and change-queue rows through statements on one StoreDatabase, inside
 * a transaction the caller has opened. createItem(), modifyItems(), moveItems() and deleteItems()
 * check rights on the folder's cached row, write, and then queue a change through recordChange()
 * for a resource other than the acting one. Fetching has two stages: loadItemRow() takes the
 * columns, then loadItemExtras() adds attributes and tags and sets the baseline that
 * writeItemAttributes() later compares against. syncItems() carries data the other way, from the
 * owning agent into the store, and queues nothing. A false return can leave earlier writes of the
 * same call in place, so the caller has to roll back.
 */
#include "storetransaction_p.h"

#include "attributefactory.h"
#include "i18n.h"
#include "storeaccess_p.h"
#include "storelogging.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

// The item and tag half of StoreTransaction; the collection half is in
// storetransaction.cpp.

namespace Strova
{

namespace
{
// Translation domain handed to every i18nd() call below.
const char domain[] = "strova_store";
} // namespace

// Items -------------------------------------------------------------------------

static const char itemColumns[] = "SELECT id, collection_id, remote_id, remote_revision, mime_type, flags, size, revision, mtime";

// Turns the statement's current row into an item. The column positions are fixed: 0 to 8 are id,
// collection_id, remote_id, remote_revision, mime_type, flags, size, revision and mtime, and 9 is
// the payload. withPayload must be true only for a SELECT that includes column 9. The unnamed
// parameter is ignored because the folder comes from column 1, which is why fetchItem() can pass
// 0.
bool StoreTransaction::loadItemRow(Statement &s, const ItemFetchScope &scope, bool withPayload, qint64, Item *item)
{
    *item = Item(s.int64(0));
    const qint64 collectionId = s.int64(1);
    if (scope.fetchRemoteIdentification()) {
        item->setRemoteId(s.text(2));
        item->setRemoteRevision(s.text(3));
    }
    item->setMimeType(s.text(4));
    if (scope.fetchFlags()) {
        item->setFlags(splitFlags(s.text(5)));
    }
    // Size, revision and MIME type are filled in whatever the scope says. modifyItems() needs the
    // revision to notice that a caller holds an outdated copy.
    item->setSize(s.int64(6));
    item->setRevision(s.integer(7));
    if (scope.fetchModificationTime()) {
        item->setModificationTime(QDateTime::fromMSecsSinceEpoch(s.int64(8), Qt::UTC));
    }
    // A NULL payload means the item has none, so setPayloadFromData() is not called and the item
    // stays without one.
    if (withPayload && !s.isNull(9)) {
        QByteArray payload = s.blob(9);
        // The payload is cut down to its header only when the header part was asked for and the
        // full payload was requested in neither of the two ways the scope offers.
        if (!scope.fullPayload() && scope.payloadParts().contains(ItemFetchScope::HeaderPart)
            && !scope.payloadParts().contains(ItemFetchScope::FullPayload)) {
            payload = headerPart(payload);
        }
        item->setPayloadFromData(payload);
    }
    // The scope decides how much of the folder is attached: a bare reference, the folder built
    // with a default scope, or the folder with its whole ancestor chain.
    switch (scope.ancestorRetrieval()) {
    case ItemFetchScope::None:
        item->setParentCollection(parentReference(collectionId));
        break;
    case ItemFetchScope::Parent: {
        CollectionFetchScope cs;
        item->setParentCollection(buildCollection(collectionId, cs));
        break;
    }
    case ItemFetchScope::All: {
        CollectionFetchScope cs;
        cs.setAncestorRetrieval(CollectionFetchScope::All);
        item->setParentCollection(buildCollection(collectionId, cs));
        break;
    }
    }
    // Building the parent returns no status, so a failure there shows only in m_error. An error
    // already held in m_error makes this false as well.
    return m_error.isEmpty();
}

// Second stage of a fetch. It runs its own queries by item id, so the item must already have its
// id from loadItemRow().
void StoreTransaction::loadItemExtras(Item *item, const ItemFetchScope &scope)
{
    if (scope.allAttributes() || !scope.attributes().isEmpty()) {
        Statement s = m_db->prepare("SELECT type, value FROM item_attributes WHERE item_id=?");
        s.bind(1, item->id());
        while (s.next()) {
            const QByteArray type = s.blob(0);
            // The query returns all attributes of the item; the ones the scope did not name are
            // dropped here.
            if (!scope.allAttributes() && !scope.attributes().contains(type)) {
                continue;
            }
            item->addAttribute(AttributeFactory::createAttribute(type, s.blob(1)));
        }
    }
    if (scope.fetchTags()) {
        Statement s = m_db->prepare(
            "SELECT t.id, t.gid, t.name, t.type, t.remote_id FROM item_tags it JOIN tags t ON t.id=it.tag_id WHERE it.item_id=? ORDER BY t.id");
        s.bind(1, item->id());
        Tag::List tags;
        while (s.next()) {
            Tag tag(s.int64(0));
            tag.setGid(s.blob(1));
            tag.setName(s.text(2));
            tag.setType(s.blob(3));
            tag.setRemoteId(s.blob(4));
            tags.append(tag);
        }
        item->setTags(tags);
    }
    // The setters above count as changes, so tracking is cleared only once everything is loaded.
    // Clearing it earlier would make a freshly fetched item look modified.
    item->clearChangeTracking();
    // Attributes are reachable through pointers and can be edited in place. Keeping the serialized
    // value as loaded lets writeItemAttributes() find such edits by comparison.
    for (Attribute *attribute : item->attributes()) {
        item->setAttributeBaseline(attribute->type(), attribute->serialized());
    }
}

// Appends the folder's items to out in id order. The payload column is selected only when the
// scope wants it, which spares reading large blobs for plain listings.
bool StoreTransaction::fetchItemsInCollection(qint64 collectionId, const ItemFetchScope &scope, Item::List *out)
{
    const bool withPayload = scope.fetchesPayload();
    Statement s = withPayload ? m_db->prepare("SELECT id, collection_id, remote_id, remote_revision, mime_type, flags, size, revision, mtime, payload FROM items WHERE collection_id=? ORDER BY id")
                              : m_db->prepare("SELECT id, collection_id, remote_id, remote_revision, mime_type, flags, size, revision, mtime FROM items WHERE collection_id=? ORDER BY id");
    s.bind(1, collectionId);
    while (s.next()) {
        Item item;
        if (!loadItemRow(s, scope, withPayload, collectionId, &item)) {
            return false;
        }
        out->append(item);
    }
    // next() returns false both at the end of the rows and on an error, so the error text has to
    // tell the two apart.
    if (!m_db->errorText().isEmpty()) {
        return dbFail();
    }
    // Extras are loaded after the row loop has finished, so their queries do not run in the middle
    // of stepping through the items.
    for (Item &item : *out) {
        loadItemExtras(&item, scope);
    }
    return true;
}

// A missing item is not a failure: the result is true with found set to false. Callers must look
// at both values before using out.
bool StoreTransaction::fetchItem(qint64 id, const ItemFetchScope &scope, Item *out, bool *found)
{
    const bool withPayload = scope.fetchesPayload();
    Statement s = withPayload ? m_db->prepare("SELECT id, collection_id, remote_id, remote_revision, mime_type, flags, size, revision, mtime, payload FROM items WHERE id=?")
                              : m_db->prepare("SELECT id, collection_id, remote_id, remote_revision, mime_type, flags, size, revision, mtime FROM items WHERE id=?");
    s.bind(1, id);
    *found = s.next();
    if (!*found) {
        return m_db->errorText().isEmpty() || dbFail();
    }
    if (!loadItemRow(s, scope, withPayload, 0, out)) {
        return false;
    }
    // The row has been copied into out, so the read is ended before the attribute and tag queries
    // start.
    s.reset();
    loadItemExtras(out, scope);
    return true;
}

// Finds the local id first and leaves the rest to fetchItem(). If several items in the folder
// share the remote id, the one with the lowest id is taken.
bool StoreTransaction::fetchItemByRemoteId(qint64 collectionId, const QString &remoteId, const ItemFetchScope &scope, Item *out,
                                           bool *found)
{
    Statement s = m_db->prepare("SELECT id FROM items WHERE collection_id=? AND remote_id=? ORDER BY id LIMIT 1");
    s.bind(1, collectionId).bind(2, remoteId);
    if (!s.next()) {
        *found = false;
        return m_db->errorText().isEmpty() || dbFail();
    }
    const qint64 id = s.int64(0);
    s.reset();
    return fetchItem(id, scope, out, found);
}

// Stores attribute removals first, then the attributes the item holds. With onlyChanged, values
// equal to their baseline are skipped; changedParts, which may be null, collects an "ATR:" entry
// for each attribute touched.
bool StoreTransaction::writeItemAttributes(qint64 itemId, const Item &item, bool onlyChanged, QSet<QByteArray> *changedParts)
{
    for (const QByteArray &type : item.removedAttributes()) {
        // An attribute that was removed and then added again is present on the item, so the loop
        // below writes its new value and no delete is needed.
        if (item.hasAttribute(type)) {
            continue;
        }
        Statement s = m_db->prepare("DELETE FROM item_attributes WHERE item_id=? AND type=?");
        s.bind(1, itemId).bind(2, type);
        if (!s.exec()) {
            return dbFail();
        }
        // Removing an attribute that was never stored deletes no row and is therefore not reported
        // as a change.
        if (m_db->changes() > 0 && changedParts) {
            changedParts->insert("ATR:" + type);
        }
    }
    for (Attribute *attribute : item.attributes()) {
        const QByteArray type = attribute->type();
        const QByteArray value = attribute->serialized();
        // An attribute without a baseline is new to this item and is always written. One loaded as
        // "a" and still serializing to "a" is skipped, while one edited to "b" is written and
        // reported.
        if (onlyChanged && item.hasAttributeBaseline(type) && item.attributeBaseline(type) == value) {
            continue;
        }
        Statement s = m_db->prepare("INSERT OR REPLACE INTO item_attributes(item_id, type, value) VALUES(?,?,?)");
        s.bind(1, itemId).bind(2, type).bind(3, value);
        if (!s.exec()) {
            return dbFail();
        }
        if (changedParts) {
            changedParts->insert("ATR:" + type);
        }
    }
    return true;
}

// Returns the stored tag's id, or -1 when it cannot be found or created. With create set, an
// unknown gid is inserted through createTag().
qint64 StoreTransaction::resolveTag(const Tag &tag, bool create)
{
    // An id takes precedence over the gid. If that id is not stored the answer is -1, even when a
    // gid is present and create is set, so a deleted tag is not brought back by a stale reference.
    if (tag.id() >= 0) {
        Statement s = m_db->prepare("SELECT id FROM tags WHERE id=?");
        s.bind(1, tag.id());
        return s.next() ? s.int64(0) : -1;
    }
    if (tag.gid().isEmpty()) {
        return -1;
    }
    {
        Statement s = m_db->prepare("SELECT id FROM tags WHERE gid=?");
        s.bind(1, tag.gid());
        if (s.next()) {
            return s.int64(0);
        }
    }
    if (!create) {
        return -1;
    }
    // createTag() writes the new id into its argument, and the tag passed in is const, so it works
    // on a copy.
    Tag copy = tag;
    if (!createTag(&copy, true)) {
        return -1;
    }
    return copy.id();
}

// Replaces the item's whole tag set: all links are deleted, then one is inserted per tag. An empty
// list therefore clears the tags. A tag known only by gid is created on the way, whereas an
// unknown id makes the call fail after the old links are already gone.
bool StoreTransaction::writeItemTags(qint64 itemId, const Tag::List &tags)
{
    Statement del = m_db->prepare("DELETE FROM item_tags WHERE item_id=?");
    del.bind(1, itemId);
    if (!del.exec()) {
        return dbFail();
    }
    for (const Tag &tag : tags) {
        const qint64 tagId = resolveTag(tag, true);
        if (tagId < 0) {
            return fail(i18nd(domain, "The tag %1 does not exist.", tag.name().isEmpty() ? QString::number(tag.id()) : tag.name()));
        }
        // Two entries that resolve to the same tag, such as one given by id and one by gid, would
        // produce the same link twice; OR IGNORE lets the second pass without an error.
        Statement s = m_db->prepare("INSERT OR IGNORE INTO item_tags(item_id, tag_id) VALUES(?,?)");
        s.bind(1, itemId).bind(2, tagId);
        if (!s.exec()) {
            return dbFail();
        }
    }
    return true;
}

// Inserts the item with revision 0, then its attributes and tags, which need the new row id. On
// success the caller's item is replaced by the stored one, read back with full payload.
bool StoreTransaction::createItem(Item *item, qint64 collectionId)
{
    // 0 is the root and negative values are unresolved references; neither can hold items.
    if (collectionId <= 0) {
        return fail(i18nd(domain, "Items cannot be stored in the root folder."));
    }
    const CollectionRow row = collectionRows().value(collectionId);
    if (!checkRights(row, Collection::CanCreateItem,
                     i18nd(domain, "Access control prohibits item creation in folder %1", collectionLabel(row)))) {
        return false;
    }
    if (item->mimeType().isEmpty()) {
        return fail(i18nd(domain, "An item needs a MIME type."));
    }
    const QByteArray payload = item->payloadData();
    const bool hasPayload = item->hasPayload();
    Statement s = m_db->prepare(
        "INSERT INTO items(collection_id, remote_id, remote_revision, mime_type, flags, size, revision, mtime, payload) "
        "VALUES(?,?,?,?,?,?,0,?,?)");
    s.bind(1, collectionId)
        .bind(2, item->remoteId())
        .bind(3, item->remoteRevision())
        .bind(4, item->mimeType())
        .bind(5, joinFlags(item->flags()))
        .bind(6, qint64(payload.size()))
        .bind(7, nowMs());
    // NULL records that there is no payload at all, which loadItemRow() tests for. The size is
    // then stored as 0.
    if (hasPayload) {
        s.bind(8, payload);
    } else {
        s.bindNull(8);
    }
    if (!s.exec()) {
        return dbFail();
    }
    // The id must be taken before any further insert, because attribute and tag rows would change
    // what lastInsertId() returns.
    const qint64 id = m_db->lastInsertId();
    // A new row has no stored attributes, so all are written regardless of baselines, and no list
    // of changed parts is needed.
    if (!writeItemAttributes(id, *item, false, nullptr)) {
        return false;
    }
    if (!item->tags().isEmpty() && !writeItemTags(id, item->tags())) {
        return false;
    }
    // When the owning agent creates the item itself, it already knows about it; only another
    // session's item has to be passed on to the agent.
    if (!ownerActing(row.resource)) {
        QJsonObject data;
        data.insert(QStringLiteral("collection"), collectionId);
        if (!recordChange(row.resource, Change::ItemAdded, id, data)) {
            return false;
        }
    }
    ItemFetchScope scope;
    scope.fetchFullPayload(true);
    bool found = false;
    Item stored;
    if (!fetchItem(id, scope, &stored, &found)) {
        return false;
    }
    *item = stored;
    return true;
}

// Applies the changed fields of each item on top of its stored row. Content changes are queued per
// item as they are written, flag changes are gathered and queued together at the end. result may
// be null; otherwise it receives the stored state of each item.
bool StoreTransaction::modifyItems(const Item::List &items, const ModifyOptions &options, Item::List *result)
{
    // Items with the same resource and the same flag difference share one change record. If items
    // 5 and 6 gain flag A while item 9 gains A and loses B, two records result: one for 5 and 6,
    // one for 9.
    struct FlagGroup {
        QString resource;
        QSet<QByteArray> added;
        QSet<QByteArray> removed;
        QJsonArray items;
    };
    QList<FlagGroup> flagGroups;

    for (const Item &item : items) {
        qint64 id = item.id();
        // Without a local id, the item has to carry both a remote id and a parent folder, since
        // the lookup matches a remote id within one folder.
        if (id < 0) {
            // An item named by remote id within its collection.
            qint64 collectionId;
            if (item.remoteId().isEmpty() || !requireCollection(item.parentCollection(), &collectionId)) {
                return fail(i18nd(domain, "The item to change has neither an identifier nor a folder and remote identifier."));
            }
            Statement s = m_db->prepare("SELECT id FROM items WHERE collection_id=? AND remote_id=? LIMIT 1");
            s.bind(1, collectionId).bind(2, item.remoteId());
            if (!s.next()) {
                return fail(i18nd(domain, "The item with the remote identifier \"%1\" does not exist; it may have been deleted meanwhile.",
                                  item.remoteId()));
            }
            id = s.int64(0);
        }
        Statement s = m_db->prepare("SELECT collection_id, remote_id, remote_revision, mime_type, flags, revision FROM items WHERE id=?");
        s.bind(1, id);
        if (!s.next()) {
            if (!m_db->errorText().isEmpty()) {
                return dbFail();
            }
            return fail(i18nd(domain, "The item %1 does not exist; it may have been deleted meanwhile.", QString::number(id)));
        }
        const qint64 collectionId = s.int64(0);
        QString remoteId = s.text(1);
        QString remoteRevision = s.text(2);
        QString mimeType = s.text(3);
        const QSet<QByteArray> oldFlags = splitFlags(s.text(4));
        const int revision = s.integer(5);
        // All columns have been copied out, so the read on this row can end before the same row is
        // updated.
        s.reset();

        const CollectionRow row = collectionRows().value(collectionId);
        const bool owner = ownerActing(row.resource);
        if (!checkRights(row, Collection::CanChangeItem,
                         i18nd(domain, "Access control prohibits item modification in folder %1", collectionLabel(row)))) {
            return false;
        }
        // Guards against overwriting someone else's change: with stored revision 4, an item
        // fetched at revision 3 is refused. An item with a negative revision carries no such
        // knowledge and is let through, as is everything when revisionCheck is off.
        if (options.revisionCheck && item.revision() >= 0 && item.revision() != revision) {
            return fail(i18nd(domain, "The item %1 was changed by someone else meanwhile; fetch it again and repeat the change.",
                              QString::number(id)));
        }
        // The bit mask tells a field the caller set from one that merely has its default value.
        // Unset fields keep what was read from the row, so the UPDATE below can write all these
        // columns without losing data.
        const quint32 fields = StoreAccess::changedFields(item);
        QSet<QByteArray> parts;
        if ((fields & StoreAccess::ItemRemoteId) && item.remoteId() != remoteId) {
            remoteId = item.remoteId();
            parts.insert("REMOTEID");
        }
        if ((fields & StoreAccess::ItemRemoteRevision) && item.remoteRevision() != remoteRevision) {
            remoteRevision = item.remoteRevision();
            parts.insert("REMOTEREVISION");
        }
        // An empty MIME type is ignored rather than stored, in line with createItem(), which
        // refuses items without one.
        if ((fields & StoreAccess::ItemMimeType) && !item.mimeType().isEmpty() && item.mimeType() != mimeType) {
            mimeType = item.mimeType();
            parts.insert("MIMETYPE");
        }
        QSet<QByteArray> newFlags = oldFlags;
        if (fields & StoreAccess::ItemFlags) {
            newFlags = item.flags();
            // An empty flag name is dropped before the difference is taken, so it is neither
            // stored nor reported as added.
            newFlags.remove(QByteArray());
        }
        // subtract() alters the set it is called on, hence the temporary copies. With old flags A,
        // B and new flags B, C, added becomes C and removed becomes A.
        const QSet<QByteArray> added = QSet<QByteArray>(newFlags).subtract(oldFlags);
        const QSet<QByteArray> removed = QSet<QByteArray>(oldFlags).subtract(newFlags);
        const bool writePayload = !options.ignorePayload && item.isPayloadChanged();

        {
            // The row is updated even if no column differs, so each call raises the revision by
            // one. The payload columns are left out unless the payload changed, and the position
            // of the id moves accordingly: 8 with payload, 6 without.
            Statement u = writePayload
                ? m_db->prepare("UPDATE items SET remote_id=?, remote_revision=?, mime_type=?, flags=?, revision=revision+1, mtime=?, size=?, payload=? WHERE id=?")
                : m_db->prepare("UPDATE items SET remote_id=?, remote_revision=?, mime_type=?, flags=?, revision=revision+1, mtime=? WHERE id=?");
            u.bind(1, remoteId).bind(2, remoteRevision).bind(3, mimeType).bind(4, joinFlags(newFlags)).bind(5, nowMs());
            if (writePayload) {
                const QByteArray payload = item.payloadData();
                u.bind(6, qint64(payload.size()));
                if (item.hasPayload()) {
                    u.bind(7, payload);
                } else {
                    u.bindNull(7);
                }
                u.bind(8, id);
                parts.insert("PLD:RFC822");
            } else {
                u.bind(6, id);
            }
            if (!u.exec()) {
                return dbFail();
            }
        }
        // Compares with the baselines and adds the attributes actually written to parts, so this
        // has to run before the change record is built from that set.
        if (!writeItemAttributes(id, item, true, &parts)) {
            return false;
        }
        if (fields & StoreAccess::ItemTags) {
            if (!writeItemTags(id, item.tags())) {
                return false;
            }
            parts.insert("TAG");
        }

        // Flags are kept out of parts: a change of flags alone queues no ItemChanged record, and
        // an item with both kinds of change appears in both kinds of record.
        if (!owner && options.recordChange) {
            if (!parts.isEmpty()) {
                QJsonObject data;
                data.insert(QStringLiteral("parts"), toJsonArray(parts));
                if (!recordChange(row.resource, Change::ItemChanged, id, data)) {
                    return false;
                }
            }
            if (!added.isEmpty() || !removed.isEmpty()) {
                auto it = std::find_if(flagGroups.begin(), flagGroups.end(), [&](const FlagGroup &g) {
                    return g.resource == row.resource && g.added == added && g.removed == removed;
                });
                if (it == flagGroups.end()) {
                    flagGroups.append(FlagGroup{row.resource, added, removed, {}});
                    it = flagGroups.end() - 1;
                }
                it->items.append(id);
            }
        }
        if (result) {
            ItemFetchScope scope;
            bool found = false;
            Item stored;
            // Read after all writes to this item, so the returned copy has the raised revision and
            // can be used for a further change without another fetch.
            if (!fetchItem(id, scope, &stored, &found)) {
                return false;
            }
            result->append(stored);
        }
    }
    for (const FlagGroup &group : std::as_const(flagGroups)) {
        QJsonObject data;
        data.insert(QStringLiteral("items"), group.items);
        data.insert(QStringLiteral("added"), toJsonArray(group.added));
        data.insert(QStringLiteral("removed"), toJsonArray(group.removed));
        // The ids are in the data, so the entity is -1. These records come after all ItemChanged
        // records of this call.
        if (!recordChange(group.resource, Change::ItemsFlagsChanged, -1, data)) {
            return false;
        }
    }
    return true;
}

// Moves items, given by local id, into one folder. Within a resource the agent gets one ItemsMoved
// record per source folder. Between resources the source agent sees a removal and the destination
// agent an addition. result may be null.
bool StoreTransaction::moveItems(const Item::List &items, const Collection &destination, Item::List *result)
{
    qint64 destId;
    if (!requireCollection(destination, &destId)) {
        return false;
    }
    if (destId == 0) {
        return fail(i18nd(domain, "Items cannot be stored in the root folder."));
    }
    const CollectionRow dest = collectionRows().value(destId);
    if (!checkRights(dest, Collection::CanCreateItem,
                     i18nd(domain, "Access control prohibits item creation in folder %1", collectionLabel(dest)))) {
        return false;
    }
    // One group per source folder. Ids and snapshots are both collected, because a move within the
    // resource reports the ids and a move to another resource reports the snapshots.
    struct Group {
        qint64 source;
        QJsonArray items;
        QJsonArray snapshots;
    };
    QList<Group> groups;
    QList<qint64> crossAdded;
    for (const Item &item : items) {
        Statement s = m_db->prepare("SELECT collection_id, remote_id, remote_revision, mime_type FROM items WHERE id=?");
        s.bind(1, item.id());
        if (!s.next()) {
            return fail(i18nd(domain, "The item %1 does not exist; it may have been deleted meanwhile.", QString::number(item.id())));
        }
        const qint64 sourceId = s.int64(0);
        // Taken before the UPDATE, since a move to another resource blanks the remote id by which
        // the source agent knows the item.
        QJsonObject snapshot;
        snapshot.insert(QStringLiteral("id"), item.id());
        snapshot.insert(QStringLiteral("rid"), s.text(1));
        snapshot.insert(QStringLiteral("rrev"), s.text(2));
        snapshot.insert(QStringLiteral("mime"), s.text(3));
        snapshot.insert(QStringLiteral("collection"), sourceId);
        snapshot.insert(QStringLiteral("collectionRid"), collectionRows().value(sourceId).remoteId);
        s.reset();
        // Already in the destination: nothing is written, the revision stays and no change is
        // queued. A repeated entry in the list ends here too, because its first occurrence has
        // already moved the row.
        if (sourceId == destId) {
            continue;
        }
        const CollectionRow source = collectionRows().value(sourceId);
        // Moving takes the item away from its source, so the right to delete there is required in
        // addition to the right to create at the destination.
        if (!checkRights(source, Collection::CanDeleteItem,
                         i18nd(domain, "Access control prohibits item deletion in folder %1", collectionLabel(source)))) {
            return false;
        }
        // Remote ids belong to the resource that gave them. If item 12 with remote id "77" goes
        // from folder 3 to folder 8 of another resource, its row gets folder 8 and empty remote
        // fields, the source's ItemsRemoved still carries "77", and the destination gets ItemAdded
        // for 12.
        const bool crossResource = source.resource != dest.resource;
        Statement u = crossResource
            ? m_db->prepare("UPDATE items SET collection_id=?, remote_id='', remote_revision='', revision=revision+1, mtime=? WHERE id=?")
            : m_db->prepare("UPDATE items SET collection_id=?, revision=revision+1, mtime=? WHERE id=?");
        u.bind(1, destId).bind(2, nowMs()).bind(3, item.id());
        if (!u.exec()) {
            return dbFail();
        }
        auto it = std::find_if(groups.begin(), groups.end(), [&](const Group &g) {
            return g.source == sourceId;
        });
        if (it == groups.end()) {
            groups.append(Group{sourceId, {}, {}});
            it = groups.end() - 1;
        }
        it->items.append(item.id());
        it->snapshots.append(snapshot);
        if (crossResource) {
            crossAdded.append(item.id());
        }
    }
    for (const Group &group : std::as_const(groups)) {
        const CollectionRow source = collectionRows().value(group.source);
        if (source.resource == dest.resource) {
            if (!ownerActing(source.resource)) {
                QJsonObject data;
                data.insert(QStringLiteral("items"), group.items);
                data.insert(QStringLiteral("source"), collectionSnapshot(group.source));
                data.insert(QStringLiteral("destination"), destId);
                if (!recordChange(source.resource, Change::ItemsMoved, -1, data)) {
                    return false;
                }
            }
        } else {
            // Moving to another agent: the source forgets the items, the destination gets new ones.
            if (!ownerActing(source.resource)) {
                QJsonObject data;
                data.insert(QStringLiteral("items"), group.snapshots);
                if (!recordChange(source.resource, Change::ItemsRemoved, -1, data)) {
                    return false;
                }
            }
        }
    }
    if (!ownerActing(dest.resource)) {
        // Additions are queued one by one with the item id as entity, the same form createItem()
        // uses, and after the removals for the source folders.
        for (qint64 id : std::as_const(crossAdded)) {
            QJsonObject data;
            data.insert(QStringLiteral("collection"), destId);
            if (!recordChange(dest.resource, Change::ItemAdded, id, data)) {
                return false;
            }
        }
    }
    if (result) {
        // Covers every requested item, including those that were already in the destination and
        // were skipped above.
        ItemFetchScope scope;
        for (const Item &item : items) {
            bool found = false;
            Item stored;
            if (!fetchItem(item.id(), scope, &stored, &found)) {
                return false;
            }
            if (found) {
                result->append(stored);
            }
        }
    }
    return true;
}

// Deletes the items one at a time and queues one ItemsRemoved record per resource afterwards.
// Listing the same item twice fails, because its row is gone by the second pass.
bool StoreTransaction::deleteItems(const Item::List &items)
{
    QHash<QString, QJsonArray> byResource;
    // QHash has no defined iteration order; this list keeps the resources in the order they were
    // first met, so the records are queued predictably.
    QList<QString> order;
    for (const Item &item : items) {
        qint64 id = item.id();
        if (id < 0 && !item.remoteId().isEmpty()) {
            qint64 collectionId;
            if (!requireCollection(item.parentCollection(), &collectionId)) {
                return false;
            }
            Statement s = m_db->prepare("SELECT id FROM items WHERE collection_id=? AND remote_id=? LIMIT 1");
            s.bind(1, collectionId).bind(2, item.remoteId());
            if (s.next()) {
                id = s.int64(0);
            }
        }
        Statement s = m_db->prepare("SELECT collection_id, remote_id, remote_revision, mime_type FROM items WHERE id=?");
        s.bind(1, id);
        if (!s.next()) {
            return fail(i18nd(domain, "The item %1 does not exist; it may have been deleted meanwhile.",
                              id >= 0 ? QString::number(id) : item.remoteId()));
        }
        const qint64 collectionId = s.int64(0);
        const CollectionRow row = collectionRows().value(collectionId);
        // Once the row is deleted, the agent can no longer look the item up, so the record itself
        // has to carry the remote id and the folder's remote id.
        QJsonObject snapshot;
        snapshot.insert(QStringLiteral("id"), id);
        snapshot.insert(QStringLiteral("rid"), s.text(1));
        snapshot.insert(QStringLiteral("rrev"), s.text(2));
        snapshot.insert(QStringLiteral("mime"), s.text(3));
        snapshot.insert(QStringLiteral("collection"), collectionId);
        snapshot.insert(QStringLiteral("collectionRid"), row.remoteId);
        s.reset();
        if (!checkRights(row, Collection::CanDeleteItem,
                         i18nd(domain, "Access control prohibits item deletion in folder %1", collectionLabel(row)))) {
            return false;
        }
        Statement d = m_db->prepare("DELETE FROM items WHERE id=?");
        d.bind(1, id);
        if (!d.exec()) {
            return dbFail();
        }
        // Rows owned by the acting session are deleted without a record, as the agent needs no
        // notice of its own removal.
        if (!ownerActing(row.resource)) {
            if (!byResource.contains(row.resource)) {
                order.append(row.resource);
            }
            byResource[row.resource].append(snapshot);
        }
    }
    for (const QString &resource : std::as_const(order)) {
        QJsonObject data;
        data.insert(QStringLiteral("items"), byResource.value(resource));
        if (!recordChange(resource, Change::ItemsRemoved, -1, data)) {
            return false;
        }
    }
    return true;
}

// Hands the folder's items to deleteItems(), so the same rights check and change record apply. An
// empty folder succeeds without queuing anything.
bool StoreTransaction::deleteItemsInCollection(const Collection &collection)
{
    qint64 id;
    if (!requireCollection(collection, &id)) {
        return false;
    }
    Item::List items;
    Statement s = m_db->prepare("SELECT id FROM items WHERE collection_id=?");
    s.bind(1, id);
    while (s.next()) {
        items.append(Item(s.int64(0)));
    }
    // The ids are gathered in full and the read ended before rows of the same table are deleted.
    s.reset();
    return deleteItems(items);
}

// Brings a folder in line with what its agent reports, matching by remote id, and counts the rows
// created, updated and deleted. No rights are checked and no changes queued, since only the owning
// agent gets past the first test.
bool StoreTransaction::syncItems(qint64 collectionId, const Item::List &changed, const Item::List &removed, bool full,
                                 int *created, int *updated, int *deleted)
{
    const CollectionRow row = collectionRows().value(collectionId);
    if (!ownerActing(row.resource)) {
        return fail(i18nd(domain, "Only the agent %1 can synchronise the items of the folder %2.", row.resource, collectionLabel(row)));
    }
    *created = *updated = *deleted = 0;
    QHash<QString, qint64> known; // full sync: every remote id of the collection
    if (full) {
        // Items without a remote id are left out on purpose: they exist only locally so far, and
        // the removal pass below goes by this map. With a stored as 1, b as 2 and a local item 3,
        // a full report of b and c inserts c, deletes 1 and leaves 3 alone.
        Statement s = m_db->prepare("SELECT id, remote_id FROM items WHERE collection_id=? AND remote_id<>''");
        s.bind(1, collectionId);
        while (s.next()) {
            known.insert(s.text(1), s.int64(0));
        }
        if (!m_db->errorText().isEmpty()) {
            return dbFail();
        }
    }
    QSet<qint64> seen;
    // One timestamp for the whole run, so all rows touched by it share the same modification time.
    const qint64 now = nowMs();
    // Prepared once and reused for each item of a partial sync; the reset() after each lookup
    // readies it for the next binding.
    Statement find = m_db->prepare("SELECT id FROM items WHERE collection_id=? AND remote_id=? ORDER BY id LIMIT 1");
    for (const Item &item : changed) {
        if (item.remoteId().isEmpty()) {
            return fail(i18nd(domain, "An item reported by %1 for the folder %2 has no remote identifier.", row.resource,
                              collectionLabel(row)));
        }
        qint64 id = -1;
        if (full) {
            // A full sync already holds the folder's remote ids in memory, which saves a query per
            // item.
            id = known.value(item.remoteId(), -1);
        } else {
            find.bind(1, collectionId).bind(2, item.remoteId());
            if (find.next()) {
                id = find.int64(0);
            }
            find.reset();
        }
        const bool hasPayload = item.hasPayload();
        const QByteArray payload = hasPayload ? item.payloadData() : QByteArray();
        if (id < 0) {
            // The MIME type is required only for a new row; for a known item an empty one means
            // keeping the stored value.
            if (item.mimeType().isEmpty()) {
                return fail(i18nd(domain, "The item \"%1\" reported by %2 has no MIME type.", item.remoteId(), row.resource));
            }
            Statement s = m_db->prepare(
                "INSERT INTO items(collection_id, remote_id, remote_revision, mime_type, flags, size, revision, mtime, payload) "
                "VALUES(?,?,?,?,?,?,0,?,?)");
            s.bind(1, collectionId)
                .bind(2, item.remoteId())
                .bind(3, item.remoteRevision())
                .bind(4, item.mimeType())
                .bind(5, joinFlags(item.flags()))
                .bind(6, qint64(payload.size()))
                .bind(7, now);
            if (hasPayload) {
                s.bind(8, payload);
            } else {
                s.bindNull(8);
            }
            if (!s.exec()) {
                return dbFail();
            }
            id = m_db->lastInsertId();
            ++*created;
            if (full) {
                // If the agent reports the same remote id again later in the list, this entry
                // turns the second occurrence into an update instead of a second insert.
                known.insert(item.remoteId(), id);
            }
        } else {
            // Only what differs from the stored row is an update: an item reported again
            // unchanged keeps its revision, so a client holding it can still change it.
            Statement s = hasPayload
                ? m_db->prepare("UPDATE items SET remote_revision=?1, mime_type=CASE WHEN ?2='' THEN mime_type ELSE ?2 END, flags=?3, "
                                "revision=revision+1, mtime=?4, size=?5, payload=?6 WHERE id=?7 AND (remote_revision IS NOT ?1 "
                                "OR (?2<>'' AND mime_type IS NOT ?2) OR flags IS NOT ?3 OR size IS NOT ?5 OR payload IS NOT ?6)")
                : m_db->prepare("UPDATE items SET remote_revision=?1, mime_type=CASE WHEN ?2='' THEN mime_type ELSE ?2 END, flags=?3, "
                                "revision=revision+1, mtime=?4 WHERE id=?5 AND (remote_revision IS NOT ?1 "
                                "OR (?2<>'' AND mime_type IS NOT ?2) OR flags IS NOT ?3)");
            // The numbered parameters serve both the new values and the comparison in WHERE. IS
            // NOT treats NULL as an ordinary value, so going from no payload to one counts as a
            // difference. Flags are compared as joined text, which relies on joinFlags() giving
            // the same text for the same set.
            s.bind(1, item.remoteRevision()).bind(2, item.mimeType()).bind(3, joinFlags(item.flags())).bind(4, now);
            if (hasPayload) {
                // Without a payload in the report, parameter 5 is the id instead of the size, and
                // the stored payload and size stay untouched.
                s.bind(5, qint64(payload.size())).bind(6, payload).bind(7, id);
            } else {
                s.bind(5, id);
            }
            if (!s.exec()) {
                return dbFail();
            }
            // No affected row means the WHERE clause found everything equal, so neither revision
            // nor mtime moved.
            bool rowChanged = m_db->changes() > 0;
            // Attributes and tags live in other tables, so the UPDATE above cannot notice them.
            // Being given at all counts as a change here, even if the values equal the stored
            // ones.
            const bool extrasGiven = !item.attributes().isEmpty() || !item.removedAttributes().isEmpty()
                || (StoreAccess::changedFields(item) & StoreAccess::ItemTags);
            // Raises the revision only if the first UPDATE did not, so one reported item advances
            // it by a single step at most.
            if (!rowChanged && extrasGiven) {
                Statement touch = m_db->prepare("UPDATE items SET revision=revision+1, mtime=? WHERE id=?");
                touch.bind(1, now).bind(2, id);
                if (!touch.exec()) {
                    return dbFail();
                }
                rowChanged = true;
            }
            if (rowChanged) {
                ++*updated;
            }
        }
        // Records new and known items alike; the full-sync removal below deletes every mapped id
        // that is not in this set.
        seen.insert(id);
        if (!item.attributes().isEmpty() || !item.removedAttributes().isEmpty()) {
            // Writes all reported attributes without consulting baselines, and needs no list of
            // parts because nothing is queued.
            if (!writeItemAttributes(id, item, false, nullptr)) {
                return false;
            }
        }
        if (StoreAccess::changedFields(item) & StoreAccess::ItemTags) {
            if (!writeItemTags(id, item.tags())) {
                return false;
            }
        }
    }
    Statement del = m_db->prepare("DELETE FROM items WHERE id=?");
    // The complete report is the reference: a remote id that is stored but was not reported no
    // longer exists on the agent's side.
    if (full) {
        for (auto it = known.cbegin(); it != known.cend(); ++it) {
            if (!seen.contains(it.value())) {
                del.bind(1, it.value());
                if (!del.exec()) {
                    return dbFail();
                }
                ++*deleted;
            }
        }
    }
    Statement delRid = m_db->prepare("DELETE FROM items WHERE collection_id=? AND remote_id=?");
    for (const Item &item : removed) {
        // Without a remote id the entry is matched by local id; with neither of the two it is
        // skipped.
        if (item.remoteId().isEmpty()) {
            if (item.id() >= 0) {
                del.bind(1, item.id());
                if (!del.exec()) {
                    return dbFail();
                }
                *deleted += m_db->changes();
            }
            continue;
        }
        // The actual row count is added to the total, so an entry that the full-sync pass has
        // already deleted adds nothing.
        delRid.bind(1, collectionId).bind(2, item.remoteId());
        if (!delRid.exec()) {
            return dbFail();
        }
        *deleted += m_db->changes();
    }
    return true;
}

// Tags ------------------------------------------------------------------------------

bool StoreTransaction::createTag(Tag *tag, bool mergeIfExisting)
{
    // The gid identifies a tag. When the caller gives none it is derived from the name, so a tag
    // named "work" gets the gid "work" and a second one of that name meets the first.
    QByteArray gid = tag->gid();
    if (gid.isEmpty()) {
        gid = tag->name().toUtf8();
    }
    if (gid.isEmpty()) {
        return fail(i18nd(domain, "A tag needs a name."));
    }
    {
        Statement s = m_db->prepare("SELECT id, name, type, remote_id FROM tags WHERE gid=?");
        s.bind(1, gid);
        if (s.next()) {
            // With merging, the stored tag wins: the caller's object is overwritten with it, and
            // the name or type the caller had set is not saved.
            if (!mergeIfExisting) {
                return fail(i18nd(domain, "The tag \"%1\" already exists.", QString::fromUtf8(gid)));
            }
            Tag existing(s.int64(0));
            existing.setGid(gid);
            existing.setName(s.text(1));
            existing.setType(s.blob(2));
            existing.setRemoteId(s.blob(3));
            *tag = existing;
            return true;
        }
    }
    qint64 parentId = -1;
    if (tag->parent().isValid() || !tag->parent().gid().isEmpty()) {
        // Parents are looked up but never created here. One that cannot be resolved leaves the
        // column NULL and the tag is stored without a parent.
        parentId = resolveTag(tag->parent(), false);
    }
    Statement s = m_db->prepare("INSERT INTO tags(gid, name, type, remote_id, parent_id) VALUES(?,?,?,?,?)");
    // Missing values are filled in: the name from the gid and the type with the plain type.
    s.bind(1, gid).bind(2, tag->name().isEmpty() ? QString::fromUtf8(gid) : tag->name()).bind(3, tag->type().isEmpty() ? QByteArray(Tag::PLAIN) : tag->type()).bind(4, tag->remoteId());
    if (parentId > 0) {
        s.bind(5, parentId);
    } else {
        s.bindNull(5);
    }
    if (!s.exec()) {
        return dbFail();
    }
    // The caller's tag takes over the new id and the derived gid; resolveTag() reads the id from
    // there.
    tag->setId(m_db->lastInsertId());
    tag->setGid(gid);
    if (tag->name().isEmpty()) {
        tag->setName(QString::fromUtf8(gid));
    }
    return true;
}

bool StoreTransaction::fetchTags(Tag::List *out)
{
    Statement s = m_db->prepare("SELECT id, gid, name, type, remote_id FROM tags ORDER BY id");
    while (s.next()) {
        Tag tag(s.int64(0));
        tag.setGid(s.blob(1));
        tag.setName(s.text(2));
        tag.setType(s.blob(3));
        tag.setRemoteId(s.blob(4));
        out->append(tag);
    }
    // The loop ends the same way on an error as at the last row, so the error text decides the
    // result. Tags read before an error stay in out.
    return m_db->errorText().isEmpty() || dbFail();
}

// Changes ----------------------------------------------------------------------------

bool StoreTransaction::recordChange(const QString &resource, Change::Kind kind, qint64 entity, const QJsonObject &data)
{
    // A folder without a resource has no agent to inform, so leaving out the record counts as
    // success.
    if (resource.isEmpty()) {
        return true;
    }
    Statement s = m_db->prepare("INSERT INTO changes(resource, kind, entity, data, created) VALUES(?,?,?,?,?)");
    // Queued in the same transaction as the change it describes, so a rollback discards both
    // together.
    s.bind(1, resource).bind(2, int(kind)).bind(3, entity).bind(4, QJsonDocument(data).toJson(QJsonDocument::Compact)).bind(5, nowMs());
    if (!s.exec()) {
        return dbFail();
    }
    // Reached only when the insert has succeeded, so a failed record is not announced.
    m_db->noteChangeQueued(resource);
    return true;
}

// Removes a resource's folders and the changes still queued for it. No new change is recorded,
// since the queue for this resource is being cleared.
bool StoreTransaction::removeResourceData(const QString &resource)
{
    Statement s = m_db->prepare("DELETE FROM collections WHERE resource=?");
    s.bind(1, resource);
    if (!s.exec()) {
        return dbFail();
    }
    Statement c = m_db->prepare("DELETE FROM changes WHERE resource=?");
    c.bind(1, resource);
    if (!c.exec()) {
        return dbFail();
    }
    // collectionRows() serves cached rows; without this, later calls in the transaction would
    // still find the deleted folders.
    invalidateCollections();
    return true;
}

} // namespace Strova
