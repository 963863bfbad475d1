/*
 * Reads and writes the folder tree of a store through SQL, for jobs that open and close the
 * surrounding database transaction. collectionRows() loads the folder rows once into a shared
 * cache, and writers call invalidateCollections() after changing the table so that the next lookup
 * reloads it. The single-folder write methods resolve the folder, check rights, write, and record
 * a change when the acting session is not the owner. When one of them returns false, m_error holds
 * the reason, and rows already written stay until the caller rolls back.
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

namespace Strova
{

namespace
{
const char domain[] = "strova_store";

// Reverses joinMimeTypes(). Empty parts are dropped, so "a\n\nb" gives two types, and an empty
// text gives an empty list.
QStringList splitMimeTypes(const QString &text)
{
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString joinMimeTypes(const QStringList &types)
{
    return types.join(QLatin1Char('\n'));
}

} // namespace

// Cuts the payload after the first blank line, whichever line ending comes first, and keeps that
// blank line. For "A: b\n\nbody" the separator is found at 4 and left(6) returns "A: b\n\n". A
// payload without a blank line is returned whole, as if it were all header.
QByteArray headerPart(const QByteArray &payload)
{
    int end = payload.indexOf("\n\n");
    const int crlf = payload.indexOf("\r\n\r\n");
    // A CRLF separator wins only when it comes before the LF one; otherwise a "\r\n\r\n" deep in
    // the body would move the cut past the real end of the header.
    if (crlf >= 0 && (end < 0 || crlf < end)) {
        return payload.left(crlf + 4);
    }
    return end < 0 ? payload : payload.left(end + 2);
}

// Sorted first because QSet has no defined order; the same set thus gives the same array each
// time.
QJsonArray toJsonArray(const QSet<QByteArray> &set)
{
    QList<QByteArray> sorted = set.values();
    std::sort(sorted.begin(), sorted.end());
    QJsonArray array;
    for (const QByteArray &v : sorted) {
        array.append(QString::fromUtf8(v));
    }
    return array;
}

// The name used in messages; a folder stored without a name is shown by its remote identifier.
QString collectionLabel(const CollectionRow &row)
{
    return row.name.isEmpty() ? row.remoteId : row.name;
}

// Writes the flags sorted and separated by single spaces, so equal sets give equal text: {"b",
// "a"} becomes "a b". The space is the separator, so a flag must not contain one if splitFlags()
// is to return the same set.
QString joinFlags(const QSet<QByteArray> &flags)
{
    QList<QByteArray> sorted = flags.values();
    std::sort(sorted.begin(), sorted.end());
    QByteArray joined;
    for (const QByteArray &flag : std::as_const(sorted)) {
        if (flag.isEmpty()) {
            continue;
        }
        if (!joined.isEmpty()) {
            joined += ' ';
        }
        joined += flag;
    }
    return QString::fromUtf8(joined);
}

// Reads the text written by joinFlags(). Repeated spaces yield empty parts, which are skipped, and
// duplicates collapse in the set.
QSet<QByteArray> splitFlags(const QString &text)
{
    QSet<QByteArray> flags;
    if (text.isEmpty()) {
        return flags;
    }
    const QList<QByteArray> parts = text.toUtf8().split(' ');
    for (const QByteArray &part : parts) {
        if (!part.isEmpty()) {
            flags.insert(part);
        }
    }
    return flags;
}

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

StoreTransaction::StoreTransaction(StoreDatabase *db, const QString &sessionResource)
    : m_db(db)
    , m_resource(sessionResource)
{
}

// Returns false so that callers can write "return fail(...)". The newest text replaces an earlier
// one.
bool StoreTransaction::fail(const QString &text)
{
    m_error = text;
    return false;
}

// Unlike fail(), keeps a text that is already set, since the first failure is the more specific
// one. Otherwise it takes the database's last error, and a general text when that is empty too, so
// m_error is never left empty after a failure.
bool StoreTransaction::dbFail()
{
    if (m_error.isEmpty()) {
        m_error = m_db->errorText();
    }
    if (m_error.isEmpty()) {
        m_error = i18nd(domain, "Store %1: the operation failed.", m_db->path());
    }
    return false;
}

// Collections -----------------------------------------------------------------

const QHash<qint64, CollectionRow> &StoreTransaction::collectionRows()
{
    // The reference returned below points into the cache. A reload clears and refills that hash,
    // so methods that write keep copies of the rows they need rather than references or iterators.
    if (!m_rowsLoaded) {
        m_rows.clear();
        Statement s = m_db->prepare(
            "SELECT id, parent_id, resource, remote_id, remote_revision, name, mime_types, rights FROM collections");
        while (s.next()) {
            CollectionRow row;
            row.id = s.int64(0);
            // Top-level folders have NULL as parent in the table and 0 in memory; the writers turn
            // 0 back into NULL.
            row.parentId = s.isNull(1) ? 0 : s.int64(1);
            row.resource = s.text(2);
            row.remoteId = s.text(3);
            row.remoteRevision = s.text(4);
            row.name = s.text(5);
            row.mimeTypes = splitMimeTypes(s.text(6));
            row.rights = s.integer(7);
            m_rows.insert(row.id, row);
        }
        m_rowsLoaded = true;
    }
    return m_rows;
}

void StoreTransaction::invalidateCollections()
{
    // Only marks the cache as stale; the rows stay in place until the next collectionRows() call
    // reloads them.
    m_rowsLoaded = false;
}

// Returns the row id, 0 for the root, or -1 when nothing matches. A positive id must exist in the
// table and is not replaced by a lookup through the remote identifier, even if one is set. A
// negative id means the folder is known by its remote identifier only.
qint64 StoreTransaction::resolveCollection(const Collection &collection, const QString &resourceHint)
{
    if (collection.id() == 0) {
        return 0;
    }
    const auto &rows = collectionRows();
    if (collection.id() > 0) {
        return rows.contains(collection.id()) ? collection.id() : -1;
    }
    if (collection.remoteId().isEmpty()) {
        return -1;
    }
    // Remote identifiers are looked up within one resource: the folder's own, else the hint, else
    // the session's. If all three are empty, the first row with that remote identifier is taken,
    // whatever its resource.
    QString resource = collection.resource();
    if (resource.isEmpty()) {
        resource = resourceHint;
    }
    if (resource.isEmpty()) {
        resource = m_resource;
    }
    for (const CollectionRow &row : rows) {
        if (row.remoteId == collection.remoteId() && (resource.isEmpty() || row.resource == resource)) {
            return row.id;
        }
    }
    return -1;
}

// Wraps resolveCollection() and turns -1 into an error text that names what the caller supplied:
// the id, the remote identifier, or nothing at all. Success includes the root, with *id set to 0,
// so callers that cannot work on the root must test for it themselves.
bool StoreTransaction::requireCollection(const Collection &collection, qint64 *id, const QString &resourceHint)
{
    *id = resolveCollection(collection, resourceHint);
    if (*id < 0) {
        if (collection.id() > 0) {
            return fail(i18nd(domain, "The folder with the identifier %1 does not exist; it may have been deleted meanwhile.",
                              QString::number(collection.id())));
        }
        if (!collection.remoteId().isEmpty()) {
            return fail(i18nd(domain, "The folder with the remote identifier \"%1\" does not exist; it may have been deleted meanwhile.",
                              collection.remoteId()));
        }
        return fail(i18nd(domain, "No folder was given."));
    }
    return true;
}

// Builds a light parent with identifiers, resource and name but no attributes. If the parent's row
// is missing, the result still carries the id.
Collection StoreTransaction::parentReference(qint64 parentId)
{
    if (parentId == 0) {
        return Collection::root();
    }
    Collection parent(parentId);
    const auto &rows = collectionRows();
    const auto it = rows.constFind(parentId);
    if (it != rows.cend()) {
        parent.setRemoteId(it->remoteId);
        parent.setResource(it->resource);
        parent.setName(it->name);
    }
    // The setters above would otherwise leave the parent looking edited.
    parent.clearChangeTracking();
    return parent;
}

void StoreTransaction::loadCollectionAttributes(qint64 id, Collection *collection, const CollectionFetchScope &scope)
{
    Statement s = m_db->prepare("SELECT type, value FROM collection_attributes WHERE collection_id=?");
    s.bind(1, id);
    while (s.next()) {
        const QByteArray type = s.blob(0);
        // With allAttributes() off, only types named in the scope are loaded, so an empty list
        // loads none.
        if (!scope.allAttributes() && !scope.attributes().contains(type)) {
            continue;
        }
        const QByteArray value = s.blob(1);
        Attribute *attribute = AttributeFactory::createAttribute(type, value);
        collection->addAttribute(attribute);
        // The baseline is the attribute's own serialised form, not the bytes read from the table.
        // Should the two differ, the attribute still counts as unchanged when it is saved, and
        // writeCollectionAttributes() leaves the stored bytes alone.
        collection->setAttributeBaseline(type, attribute->serialized());
    }
}

// Walks from a folder up to the top and appends each ancestor to chain, nearest first, without the
// folder itself. With 4 under 6 and 6 at the top level, folder 4 gives [6]. The root and an
// unknown id give an empty chain and true. Both output pointers may be null.
bool StoreTransaction::parentChain(qint64 id, QList<qint64> *chain, QList<qint64> *loop)
{
    // Iterative and bounded by the rows seen, so that a damaged tree cannot run away.
    const auto &rows = collectionRows();
    QList<qint64> path{id};
    QSet<qint64> seen{id};
    auto it = rows.constFind(id);
    qint64 current = it == rows.cend() ? 0 : it->parentId;
    while (current != 0) {
        it = rows.constFind(current);
        // A parent without a row ends the walk without an error; the chain then holds only the
        // ancestors that exist.
        if (it == rows.cend()) {
            break;
        }
        if (seen.contains(current)) {
            // The path from the first visit of the repeated folder onwards is the loop. If 5
            // points to 7, 7 to 9 and 9 back to 7, path is [5, 7, 9] and loop becomes [7, 9],
            // leaving out 5, which only leads into it.
            if (loop) {
                *loop = path.mid(path.indexOf(current));
            }
            return false;
        }
        seen.insert(current);
        path.append(current);
        if (chain) {
            chain->append(current);
        }
        current = it->parentId;
    }
    return true;
}

// Quoted labels for error texts. An id without a row gives an empty pair of quotes, because
// value() then returns a default row.
QString StoreTransaction::collectionLabels(const QList<qint64> &ids)
{
    QStringList labels;
    for (qint64 id : ids) {
        labels.append(QLatin1Char('"') + collectionLabel(collectionRows().value(id)) + QLatin1Char('"'));
    }
    return labels.join(QStringLiteral(", "));
}

// Fills in everything but the parent. Callers must set the parent and then pass the result to
// finishCollection(), as the setters used here count as changes until the tracking is cleared.
Collection StoreTransaction::buildOneCollection(const CollectionRow &row, const CollectionFetchScope &scope)
{
    Collection c(row.id);
    c.setRemoteId(row.remoteId);
    c.setRemoteRevision(row.remoteRevision);
    c.setName(row.name);
    c.setContentMimeTypes(row.mimeTypes);
    c.setRights(Collection::Rights(row.rights));
    c.setResource(row.resource);
    loadCollectionAttributes(row.id, &c, scope);
    return c;
}

// The last step of building a folder, after the parent is set: a setter called later would mark
// the folder as changed, and modifyCollection() would take that for an edit.
Collection StoreTransaction::finishCollection(Collection c)
{
    c.clearChangeTracking();
    // clearChangeTracking() dropped the baselines set by loadCollectionAttributes(); set them again.
    for (Attribute *attribute : c.attributes()) {
        c.setAttributeBaseline(attribute->type(), attribute->serialized());
    }
    return c;
}

// Returns the root for 0 and a default Collection for an unknown id. A loop among the parents
// cannot be returned as a failure, so it is left in m_error and the folder gets the root as
// parent; fetchCollections() tests m_error for this reason.
Collection StoreTransaction::buildCollection(qint64 id, const CollectionFetchScope &scope)
{
    if (id == 0) {
        return Collection::root();
    }
    const auto &rows = collectionRows();
    const auto it = rows.constFind(id);
    if (it == rows.cend()) {
        return Collection();
    }
    const CollectionRow row = *it;
    Collection c = buildOneCollection(row, scope);
    switch (scope.ancestorRetrieval()) {
    case CollectionFetchScope::None:
        c.setParentCollection(parentReference(row.parentId));
        break;
    case CollectionFetchScope::Parent: {
        CollectionFetchScope parentScope;
        // The parent is built with a default scope, so the caller's attribute selection does not
        // apply to it.
        Collection parent = buildCollection(row.parentId, parentScope);
        c.setParentCollection(parent);
        break;
    }
    case CollectionFetchScope::All: {
        QList<qint64> chain;
        QList<qint64> loop;
        if (!parentChain(id, &chain, &loop)) {
            fail(i18nd(domain, "The store %1 is damaged: the folders %2 are each other's parents.", m_db->path(), collectionLabels(loop)));
            c.setParentCollection(Collection::root());
            break;
        }
        // Built from the top down: each parent carries its own parents.
        const qint64 topParent = chain.isEmpty() ? row.parentId : rows.value(chain.last()).parentId;
        Collection above = topParent == 0 ? Collection::root() : Collection();
        // The chain is stored nearest first, so it is walked backwards. For [6, 2], folder 2 is
        // built first, placed under the root and finished, then 6 is built with 2 as its parent.
        // The order matters because each parent must be complete before it is set on its child.
        for (auto p = chain.crbegin(); p != chain.crend(); ++p) {
            const CollectionRow parentRow = rows.value(*p);
            Collection parent = buildOneCollection(parentRow, scope);
            parent.setParentCollection(above);
            above = finishCollection(parent);
        }
        c.setParentCollection(above);
        break;
    }
    }
    return finishCollection(c);
}

// Lists all folders below id, level by level and without id itself, siblings being visited in
// ascending id order. With 2 and 3 under 1, and 4 under 2, it returns [2, 3, 4]. Passing 0 starts
// from the top-level folders, whose parent is 0 in memory.
QList<qint64> StoreTransaction::descendants(qint64 id)
{
    const auto &rows = collectionRows();
    // Indexed by parent once, so that the walk does not scan all rows again for each folder.
    QHash<qint64, QList<qint64>> children;
    for (const CollectionRow &row : rows) {
        children[row.parentId].append(row.id);
    }
    // The hash of rows has no defined order; sorting gives callers the same result each time.
    for (auto &list : children) {
        std::sort(list.begin(), list.end());
    }
    // Each folder once, so that a damaged tree with a loop ends.
    QList<qint64> result;
    // Starts with id, so a loop leading back to the start does not list it as its own descendant.
    QSet<qint64> seen{id};
    QList<qint64> queue = children.value(id);
    while (!queue.isEmpty()) {
        const qint64 next = queue.takeFirst();
        if (seen.contains(next)) {
            continue;
        }
        seen.insert(next);
        result.append(next);
        queue.append(children.value(next));
    }
    return result;
}

// Collects candidate ids by type, then filters and builds them. Type 0 gives the base alone and
// type 1 its direct children; other values give all descendants without the base. Results are
// appended to out, which may already hold some folders when the method returns false.
bool StoreTransaction::fetchCollections(const Collection &base, int type, const CollectionFetchScope &scope,
                                        Collection::List *out)
{
    qint64 baseId;
    if (!requireCollection(base, &baseId, scope.resource())) {
        return false;
    }
    QList<qint64> ids;
    if (type == 0) { // Base
        ids.append(baseId);
    } else if (type == 1) { // FirstLevel
        const auto &rows = collectionRows();
        for (const CollectionRow &row : rows) {
            if (row.parentId == baseId) {
                ids.append(row.id);
            }
        }
        std::sort(ids.begin(), ids.end());
    } else {
        ids = descendants(baseId);
    }
    const auto &rows = collectionRows();
    const QStringList mimeFilter = scope.contentMimeTypes();
    for (qint64 id : std::as_const(ids)) {
        // The root has no row, so it is added before the filters, which would find nothing to
        // compare.
        if (id == 0) {
            out->append(Collection::root());
            continue;
        }
        const CollectionRow row = rows.value(id);
        if (!scope.resource().isEmpty() && row.resource != scope.resource()) {
            continue;
        }
        // One matching type is enough. The comparison is by exact text, so neither wildcards nor
        // parent types are considered.
        if (!mimeFilter.isEmpty()) {
            bool match = false;
            for (const QString &mime : mimeFilter) {
                if (row.mimeTypes.contains(mime)) {
                    match = true;
                    break;
                }
            }
            if (!match) {
                continue;
            }
        }
        out->append(buildCollection(id, scope));
        // buildCollection() reports a damaged tree only through m_error.
        if (!m_error.isEmpty()) {
            return false;
        }
    }
    return true;
}

// The owner passes whatever the rights say. For others, all bits of right must be present: rights
// 6 allow right 4, since 6 & 4 is 4, but deny right 5, since 6 & 5 is 4 as well. The denial text
// becomes the error.
bool StoreTransaction::checkRights(const CollectionRow &row, int right, const QString &deniedText)
{
    if (ownerActing(row.resource)) {
        return true;
    }
    if ((row.rights & right) != right) {
        return fail(deniedText);
    }
    return true;
}

// Deletes removed attributes, then stores the present ones. With onlyChanged, attributes that
// still equal their baseline are skipped; those without a baseline are written in any case.
// changedParts may be null; otherwise it receives the types touched. Stored types the collection
// does not mention stay untouched.
bool StoreTransaction::writeCollectionAttributes(qint64 collectionId, const Collection &collection, bool onlyChanged,
                                                 QSet<QByteArray> *changedParts)
{
    for (const QByteArray &type : collection.removedAttributes()) {
        // Removed and then added again: the write below replaces the value, so a delete is not
        // needed.
        if (collection.hasAttribute(type)) {
            continue;
        }
        Statement s = m_db->prepare("DELETE FROM collection_attributes WHERE collection_id=? AND type=?");
        s.bind(1, collectionId).bind(2, type);
        if (!s.exec()) {
            return dbFail();
        }
        // A type that was not stored has not changed anything, so it is not reported.
        if (m_db->changes() > 0 && changedParts) {
            changedParts->insert(type);
        }
    }
    for (Attribute *attribute : collection.attributes()) {
        const QByteArray type = attribute->type();
        const QByteArray value = attribute->serialized();
        if (onlyChanged && collection.hasAttributeBaseline(type) && collection.attributeBaseline(type) == value) {
            continue; // unchanged since it was fetched: the stored bytes stay as they are
        }
        Statement s = m_db->prepare("INSERT OR REPLACE INTO collection_attributes(collection_id, type, value) VALUES(?,?,?)");
        s.bind(1, collectionId).bind(2, type).bind(3, value);
        if (!s.exec()) {
            return dbFail();
        }
        if (changedParts) {
            changedParts->insert(type);
        }
    }
    return true;
}

// Keeps a folder's fields as JSON for change records, which may be read after the folder has moved
// or gone. The parent's remote identifier is included for the same reason; it is empty for a
// top-level folder.
QJsonObject StoreTransaction::collectionSnapshot(qint64 id)
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), id);
    const CollectionRow row = collectionRows().value(id);
    o.insert(QStringLiteral("rid"), row.remoteId);
    o.insert(QStringLiteral("rrev"), row.remoteRevision);
    o.insert(QStringLiteral("name"), row.name);
    o.insert(QStringLiteral("mime"), row.mimeTypes.join(QLatin1Char('\n')));
    o.insert(QStringLiteral("resource"), row.resource);
    o.insert(QStringLiteral("parent"), row.parentId);
    o.insert(QStringLiteral("parentRid"), row.parentId > 0 ? collectionRows().value(row.parentId).remoteId : QString());
    return o;
}

// Inserts a folder and replaces *collection with what was stored, including its new id. The remote
// identifier may be empty.
bool StoreTransaction::createCollection(Collection *collection, const QString &explicitResource)
{
    qint64 parentId;
    if (!requireCollection(collection->parentCollection(), &parentId, explicitResource)) {
        return false;
    }
    QString resource;
    // At the top level the resource comes from the argument, then the folder, then the session,
    // and one of them must be set. Below that, the parent's resource applies and explicitResource
    // merely helps to find the parent.
    if (parentId == 0) {
        resource = !explicitResource.isEmpty() ? explicitResource : (!collection->resource().isEmpty() ? collection->resource() : m_resource);
        if (resource.isEmpty()) {
            return fail(i18nd(domain, "A top-level folder needs an agent that owns it."));
        }
    } else {
        const CollectionRow parent = collectionRows().value(parentId);
        resource = parent.resource;
        if (!checkRights(parent, Collection::CanCreateCollection,
                         i18nd(domain, "Access control prohibits folder creation in folder %1", collectionLabel(parent)))) {
            return false;
        }
    }
    if (collection->name().isEmpty() && collection->remoteId().isEmpty()) {
        return fail(i18nd(domain, "A new folder needs a name."));
    }
    // Sibling names must be unique for everyone but the owner, whose folders mirror what it was
    // given. Folders without a name are not compared.
    for (const CollectionRow &row : collectionRows()) {
        if (row.parentId == parentId && row.resource == resource && !collection->name().isEmpty() && row.name == collection->name()
            && !ownerActing(resource)) {
            return fail(i18nd(domain, "A folder named \"%1\" already exists there.", collection->name()));
        }
    }
    Statement s = m_db->prepare(
        "INSERT INTO collections(parent_id, resource, remote_id, remote_revision, name, mime_types, rights) VALUES(?,?,?,?,?,?,?)");
    // The root has no row to refer to, so a top-level folder stores NULL.
    if (parentId == 0) {
        s.bindNull(1);
    } else {
        s.bind(1, parentId);
    }
    s.bind(2, resource)
        .bind(3, collection->remoteId())
        .bind(4, collection->remoteRevision())
        .bind(5, collection->name())
        .bind(6, joinMimeTypes(collection->contentMimeTypes()))
        .bind(7, int(collection->rights()));
    if (!s.exec()) {
        return dbFail();
    }
    // Must be read before the attributes are written, as their inserts can change the last insert
    // id.
    const qint64 id = m_db->lastInsertId();
    if (!writeCollectionAttributes(id, *collection, false, nullptr)) {
        return false;
    }
    invalidateCollections();
    // The owner's own writes are not recorded; a change record tells the owner what others did.
    if (!ownerActing(resource)) {
        QJsonObject data;
        data.insert(QStringLiteral("parent"), parentId);
        if (!recordChange(resource, Change::CollectionAdded, id, data)) {
            return false;
        }
    }
    CollectionFetchScope scope;
    *collection = buildCollection(id, scope);
    return true;
}

// Writes only the fields that are both marked as changed and different from the stored row.
// Setting the name "Inbox" on a folder already called that leaves parts empty, so no UPDATE is run
// and no change recorded. The parent is not looked at here; moveCollection() handles it.
bool StoreTransaction::modifyCollection(const Collection &collection, bool recordChangeFlag)
{
    qint64 id;
    if (!requireCollection(collection, &id)) {
        return false;
    }
    if (id == 0) {
        return fail(i18nd(domain, "The root folder cannot be changed."));
    }
    const CollectionRow row = collectionRows().value(id);
    const bool owner = ownerActing(row.resource);
    if (!checkRights(row, Collection::CanChangeCollection,
                     i18nd(domain, "Access control prohibits folder modification in folder %1", collectionLabel(row)))) {
        return false;
    }
    const quint32 fields = StoreAccess::changedFields(collection);
    QSet<QByteArray> parts;
    CollectionRow updated = row;
    if ((fields & StoreAccess::CollectionName) && collection.name() != row.name) {
        if (collection.name().isEmpty()) {
            return fail(i18nd(domain, "A folder needs a name."));
        }
        updated.name = collection.name();
        parts.insert("NAME");
    }
    if ((fields & StoreAccess::CollectionRemoteId) && collection.remoteId() != row.remoteId) {
        updated.remoteId = collection.remoteId();
        parts.insert("REMOTEID");
    }
    if ((fields & StoreAccess::CollectionRemoteRevision) && collection.remoteRevision() != row.remoteRevision) {
        updated.remoteRevision = collection.remoteRevision();
        parts.insert("REMOTEREVISION");
    }
    if ((fields & StoreAccess::CollectionMimeTypes) && collection.contentMimeTypes() != row.mimeTypes) {
        updated.mimeTypes = collection.contentMimeTypes();
        parts.insert("MIMETYPE");
    }
    // Refused for others even if they may change the folder, as they could otherwise grant
    // themselves more rights.
    if ((fields & StoreAccess::CollectionRights) && int(collection.rights()) != row.rights) {
        if (!owner) {
            return fail(i18nd(domain, "Only the agent that owns the folder %1 can change its access rights.", collectionLabel(row)));
        }
        updated.rights = int(collection.rights());
        parts.insert("RIGHTS");
    }
    // The statement sets all five columns; those not edited get their old values through the copy
    // in updated.
    if (!parts.isEmpty()) {
        Statement s = m_db->prepare("UPDATE collections SET remote_id=?, remote_revision=?, name=?, mime_types=?, rights=? WHERE id=?");
        s.bind(1, updated.remoteId)
            .bind(2, updated.remoteRevision)
            .bind(3, updated.name)
            .bind(4, joinMimeTypes(updated.mimeTypes))
            .bind(5, updated.rights)
            .bind(6, id);
        if (!s.exec()) {
            return dbFail();
        }
        invalidateCollections();
    }
    // Adds the attribute types to parts, so a change to attributes alone is recorded below even
    // though no UPDATE of the row took place.
    if (!writeCollectionAttributes(id, collection, true, &parts)) {
        return false;
    }
    if (!parts.isEmpty() && !owner && recordChangeFlag) {
        QJsonObject data;
        data.insert(QStringLiteral("parts"), toJsonArray(parts));
        if (!recordChange(row.resource, Change::CollectionChanged, id, data)) {
            return false;
        }
    }
    return true;
}

// Moves a folder within its resource. Loops, the folder's own subtree, the top level and other
// resources are refused before anything is written.
bool StoreTransaction::moveCollection(const Collection &collection, const Collection &destination)
{
    qint64 id;
    qint64 destId;
    if (!requireCollection(collection, &id) || !requireCollection(destination, &destId)) {
        return false;
    }
    if (id == 0) {
        return fail(i18nd(domain, "The root folder cannot be moved."));
    }
    const CollectionRow row = collectionRows().value(id);
    // Already there: succeeds without a rights check, a write or a change record.
    if (destId == row.parentId) {
        return true;
    }
    QList<qint64> destinationParents;
    QList<qint64> loop;
    if (!parentChain(destId, &destinationParents, &loop)) {
        return fail(i18nd(domain, "The store %1 is damaged: the folders %2 are each other's parents.", m_db->path(), collectionLabels(loop)));
    }
    // The destination must not be the folder or lie below it, or the subtree would be cut off as a
    // loop. Moving 4 into 9, where 9 is under 6 and 6 under 4, finds the parents [6, 4]; 4 is
    // among them, so the move is refused.
    if (destId == id || destinationParents.contains(id)) {
        return fail(i18nd(domain, "The folder %1 cannot be moved into itself or one of its sub-folders (%2).", collectionLabel(row),
                          collectionLabel(collectionRows().value(destId))));
    }
    if (destId == 0) {
        return fail(i18nd(domain, "The folder %1 cannot be moved to the top level.", collectionLabel(row)));
    }
    const CollectionRow dest = collectionRows().value(destId);
    if (dest.resource != row.resource) {
        return fail(i18nd(domain, "The folder %1 cannot be moved to another account.", collectionLabel(row)));
    }
    // Moving needs the right to create in the destination and the right to delete on the moved
    // folder itself; the old parent's rights are not consulted.
    if (!checkRights(dest, Collection::CanCreateCollection,
                     i18nd(domain, "Access control prohibits folder creation in folder %1", collectionLabel(dest)))
        || !checkRights(row, Collection::CanDeleteCollection,
                        i18nd(domain, "Access control prohibits folder deletion in folder %1", collectionLabel(row)))) {
        return false;
    }
    // The old parent is recorded with its fields, not just its id, so the record still describes
    // it if that folder is deleted later.
    const QJsonObject source = collectionSnapshot(row.parentId);
    Statement s = m_db->prepare("UPDATE collections SET parent_id=? WHERE id=?");
    s.bind(1, destId).bind(2, id);
    if (!s.exec()) {
        return dbFail();
    }
    invalidateCollections();
    if (!ownerActing(row.resource)) {
        QJsonObject data;
        data.insert(QStringLiteral("source"), source);
        data.insert(QStringLiteral("destination"), destId);
        if (!recordChange(row.resource, Change::CollectionMoved, id, data)) {
            return false;
        }
    }
    return true;
}

bool StoreTransaction::deleteCollection(const Collection &collection)
{
    qint64 id;
    if (!requireCollection(collection, &id)) {
        return false;
    }
    if (id == 0) {
        return fail(i18nd(domain, "The root folder cannot be deleted."));
    }
    const CollectionRow row = collectionRows().value(id);
    if (!checkRights(row, Collection::CanDeleteCollection,
                     i18nd(domain, "Access control prohibits folder deletion in folder %1", collectionLabel(row)))) {
        return false;
    }
    // Taken while the row is still loaded; after the DELETE and invalidateCollections() the same
    // call would give empty fields.
    const QJsonObject snapshot = collectionSnapshot(id);
    Statement s = m_db->prepare("DELETE FROM collections WHERE id=?");
    s.bind(1, id);
    if (!s.exec()) {
        return dbFail();
    }
    invalidateCollections();
    if (!ownerActing(row.resource)) {
        QJsonObject data;
        data.insert(QStringLiteral("snapshot"), snapshot);
        if (!recordChange(row.resource, Change::CollectionRemoved, id, data)) {
            return false;
        }
    }
    return true;
}

// Makes the stored folders of the session's resource match what its agent reports. Parents are
// written before their children, loops are then ruled out, and deletions come last. No rights are
// checked and no changes recorded, since the agent is the owner of these folders. The first
// parameter is not used.
bool StoreTransaction::syncCollections(const Collection &, const Collection::List &changed, const Collection::List &removed,
                                       bool full, Collection::List *stored)
{
    if (m_resource.isEmpty()) {
        return fail(i18nd(domain, "Only an agent can synchronise its folders."));
    }
    // The agent's folders by remote identifier. New folders are added as they are inserted, so
    // children later in the list can find them.
    QHash<QString, qint64> byRid;
    for (const CollectionRow &row : collectionRows()) {
        if (row.resource == m_resource && !row.remoteId.isEmpty()) {
            byRid.insert(row.remoteId, row.id);
        }
    }
    QSet<QString> incomingRids;
    for (const Collection &c : changed) {
        if (c.remoteId().isEmpty()) {
            return fail(i18nd(domain, "A folder reported by %1 has no remote identifier.", m_resource));
        }
        incomingRids.insert(c.remoteId());
    }

    // Each pass writes the folders whose parent is known and defers the others. If B, a child of
    // A, is listed before A, the first pass defers B and writes A, and the second finds A in done.
    // The list shrinks with each pass that makes progress, so the loop ends.
    QList<Collection> pending = changed;
    QHash<QString, qint64> done;
    while (!pending.isEmpty()) {
        bool progress = false;
        QList<Collection> later;
        for (const Collection &c : std::as_const(pending)) {
            const Collection parent = c.parentCollection();
            qint64 parentId = -1;
            // No parent given means the top level, the same as naming the root.
            if (parent.id() == 0 || (parent.id() < 0 && parent.remoteId().isEmpty())) {
                parentId = 0;
            } else if (parent.id() > 0) {
                parentId = collectionRows().contains(parent.id()) ? parent.id() : -1;
            } else if (done.contains(parent.remoteId())) {
                parentId = done.value(parent.remoteId());
            } else if (incomingRids.contains(parent.remoteId())) {
                later.append(c); // its parent comes later in the list
                continue;
            } else if (byRid.contains(parent.remoteId())) {
                parentId = byRid.value(parent.remoteId());
            }
            if (parentId < 0) {
                return fail(i18nd(domain, "The folder \"%1\" reported by %2 names a parent \"%3\" that does not exist.",
                                  c.name().isEmpty() ? c.remoteId() : c.name(), m_resource, parent.remoteId()));
            }
            qint64 id = byRid.value(c.remoteId(), -1);
            if (id < 0) {
                Statement s = m_db->prepare(
                    "INSERT INTO collections(parent_id, resource, remote_id, remote_revision, name, mime_types, rights) "
                    "VALUES(?,?,?,?,?,?,?)");
                if (parentId == 0) {
                    s.bindNull(1);
                } else {
                    s.bind(1, parentId);
                }
                s.bind(2, m_resource)
                    .bind(3, c.remoteId())
                    .bind(4, c.remoteRevision())
                    .bind(5, c.name().isEmpty() ? c.remoteId() : c.name())
                    .bind(6, joinMimeTypes(c.contentMimeTypes()))
                    .bind(7, int(c.rights()));
                if (!s.exec()) {
                    return dbFail();
                }
                id = m_db->lastInsertId();
                byRid.insert(c.remoteId(), id);
            } else {
                Statement s = m_db->prepare(
                    "UPDATE collections SET parent_id=?, remote_revision=?, name=?, mime_types=?, rights=? WHERE id=?");
                if (parentId == 0) {
                    s.bindNull(1);
                } else {
                    s.bind(1, parentId);
                }
                const QString name = c.name().isEmpty() ? collectionRows().value(id).name : c.name();
                s.bind(2, c.remoteRevision()).bind(3, name).bind(4, joinMimeTypes(c.contentMimeTypes())).bind(5, int(c.rights())).bind(6, id);
                if (!s.exec()) {
                    return dbFail();
                }
            }
            // Attributes the agent did not mention (its sync state, say) stay as they are.
            if (!writeCollectionAttributes(id, c, false, nullptr)) {
                return false;
            }
            done.insert(c.remoteId(), id);
            progress = true;
        }
        // Whatever remains waits for another folder in the same list, so no further pass could
        // help. A folder that names itself as parent ends here too.
        if (!progress && !later.isEmpty()) {
            QStringList names;
            for (const Collection &c : std::as_const(later)) {
                names.append(QLatin1Char('"') + (c.name().isEmpty() ? c.remoteId() : c.name()) + QLatin1Char('"'));
            }
            return fail(i18nd(domain, "The folders reported by %1 form a cycle: %2; nothing was changed.", m_resource,
                              names.join(QStringLiteral(", "))));
        }
        pending = later;
    }
    // The check below must see the new parents, not the rows cached before the writes.
    invalidateCollections();

    // A new parent may close a loop with folders the answer did not mention: the
    // whole answer is refused then (the caller rolls it back).
    for (auto it = done.cbegin(); it != done.cend(); ++it) {
        QList<qint64> loop;
        if (!parentChain(it.value(), nullptr, &loop)) {
            return fail(i18nd(domain, "The folders reported by %1 would be each other's parents: %2; nothing was changed.", m_resource,
                              collectionLabels(loop)));
        }
    }

    QList<qint64> toDelete;
    // A full listing is complete, so stored folders it does not mention are gone on the agent's
    // side. With a, b and c stored and only a and c reported, b is deleted. A partial listing
    // deletes only what removed names.
    if (full) {
        for (auto it = byRid.cbegin(); it != byRid.cend(); ++it) {
            if (!incomingRids.contains(it.key())) {
                toDelete.append(it.value());
            }
        }
    }
    for (const Collection &c : removed) {
        const qint64 id = c.id() > 0 ? c.id() : byRid.value(c.remoteId(), -1);
        // An id may belong to another resource; such folders are skipped. So are unknown ids, for
        // which value() returns a row with an empty resource, while m_resource is not empty here.
        if (id > 0 && collectionRows().value(id).resource == m_resource) {
            toDelete.append(id);
        }
    }
    // A folder can be listed twice, once as missing and once as removed; the second DELETE matches
    // no row and does no harm.
    for (qint64 id : std::as_const(toDelete)) {
        Statement s = m_db->prepare("DELETE FROM collections WHERE id=?");
        s.bind(1, id);
        if (!s.exec()) {
            return dbFail();
        }
    }
    // Needed again, because the loop check above has refilled the cache since the last call.
    invalidateCollections();
    if (stored) {
        CollectionFetchScope scope;
        // The order follows the hash, not the order in which the agent reported the folders.
        for (auto it = done.cbegin(); it != done.cend(); ++it) {
            stored->append(buildCollection(it.value(), scope));
        }
    }
    return true;
}

} // namespace Strova
