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

QStringList splitMimeTypes(const QString &text)
{
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString joinMimeTypes(const QStringList &types)
{
    return types.join(QLatin1Char('\n'));
}

QByteArray headerPart(const QByteArray &payload)
{
    int end = payload.indexOf("\n\n");
    const int crlf = payload.indexOf("\r\n\r\n");
    if (crlf >= 0 && (end < 0 || crlf < end)) {
        return payload.left(crlf + 4);
    }
    return end < 0 ? payload : payload.left(end + 2);
}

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

QString collectionLabel(const CollectionRow &row)
{
    return row.name.isEmpty() ? row.remoteId : row.name;
}
} // namespace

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

bool StoreTransaction::fail(const QString &text)
{
    m_error = text;
    return false;
}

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
    if (!m_rowsLoaded) {
        m_rows.clear();
        Statement s = m_db->prepare(
            "SELECT id, parent_id, resource, remote_id, remote_revision, name, mime_types, rights FROM collections");
        while (s.next()) {
            CollectionRow row;
            row.id = s.int64(0);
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
    m_rowsLoaded = false;
}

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
    parent.clearChangeTracking();
    return parent;
}

void StoreTransaction::loadCollectionAttributes(qint64 id, Collection *collection, const CollectionFetchScope &scope)
{
    Statement s = m_db->prepare("SELECT type, value FROM collection_attributes WHERE collection_id=?");
    s.bind(1, id);
    while (s.next()) {
        const QByteArray type = s.blob(0);
        if (!scope.allAttributes() && !scope.attributes().contains(type)) {
            continue;
        }
        const QByteArray value = s.blob(1);
        Attribute *attribute = AttributeFactory::createAttribute(type, value);
        collection->addAttribute(attribute);
        collection->setAttributeBaseline(type, attribute->serialized());
    }
}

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
        if (it == rows.cend()) {
            break;
        }
        if (seen.contains(current)) {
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

QString StoreTransaction::collectionLabels(const QList<qint64> &ids)
{
    QStringList labels;
    for (qint64 id : ids) {
        labels.append(QLatin1Char('"') + collectionLabel(collectionRows().value(id)) + QLatin1Char('"'));
    }
    return labels.join(QStringLiteral(", "));
}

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

Collection StoreTransaction::finishCollection(Collection c)
{
    c.clearChangeTracking();
    // clearChangeTracking() dropped the baselines set by loadCollectionAttributes(); set them again.
    for (Attribute *attribute : c.attributes()) {
        c.setAttributeBaseline(attribute->type(), attribute->serialized());
    }
    return c;
}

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

QList<qint64> StoreTransaction::descendants(qint64 id)
{
    const auto &rows = collectionRows();
    QHash<qint64, QList<qint64>> children;
    for (const CollectionRow &row : rows) {
        children[row.parentId].append(row.id);
    }
    for (auto &list : children) {
        std::sort(list.begin(), list.end());
    }
    // Each folder once, so that a damaged tree with a loop ends.
    QList<qint64> result;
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
        if (id == 0) {
            out->append(Collection::root());
            continue;
        }
        const CollectionRow row = rows.value(id);
        if (!scope.resource().isEmpty() && row.resource != scope.resource()) {
            continue;
        }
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
        if (!m_error.isEmpty()) {
            return false;
        }
    }
    return true;
}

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

bool StoreTransaction::writeCollectionAttributes(qint64 collectionId, const Collection &collection, bool onlyChanged,
                                                 QSet<QByteArray> *changedParts)
{
    for (const QByteArray &type : collection.removedAttributes()) {
        if (collection.hasAttribute(type)) {
            continue;
        }
        Statement s = m_db->prepare("DELETE FROM collection_attributes WHERE collection_id=? AND type=?");
        s.bind(1, collectionId).bind(2, type);
        if (!s.exec()) {
            return dbFail();
        }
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

bool StoreTransaction::createCollection(Collection *collection, const QString &explicitResource)
{
    qint64 parentId;
    if (!requireCollection(collection->parentCollection(), &parentId, explicitResource)) {
        return false;
    }
    QString resource;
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
    for (const CollectionRow &row : collectionRows()) {
        if (row.parentId == parentId && row.resource == resource && !collection->name().isEmpty() && row.name == collection->name()
            && !ownerActing(resource)) {
            return fail(i18nd(domain, "A folder named \"%1\" already exists there.", collection->name()));
        }
    }
    Statement s = m_db->prepare(
        "INSERT INTO collections(parent_id, resource, remote_id, remote_revision, name, mime_types, rights) VALUES(?,?,?,?,?,?,?)");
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
    const qint64 id = m_db->lastInsertId();
    if (!writeCollectionAttributes(id, *collection, false, nullptr)) {
        return false;
    }
    invalidateCollections();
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
    if ((fields & StoreAccess::CollectionRights) && int(collection.rights()) != row.rights) {
        if (!owner) {
            return fail(i18nd(domain, "Only the agent that owns the folder %1 can change its access rights.", collectionLabel(row)));
        }
        updated.rights = int(collection.rights());
        parts.insert("RIGHTS");
    }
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
    if (destId == row.parentId) {
        return true;
    }
    QList<qint64> destinationParents;
    QList<qint64> loop;
    if (!parentChain(destId, &destinationParents, &loop)) {
        return fail(i18nd(domain, "The store %1 is damaged: the folders %2 are each other's parents.", m_db->path(), collectionLabels(loop)));
    }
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
    if (!checkRights(dest, Collection::CanCreateCollection,
                     i18nd(domain, "Access control prohibits folder creation in folder %1", collectionLabel(dest)))
        || !checkRights(row, Collection::CanDeleteCollection,
                        i18nd(domain, "Access control prohibits folder deletion in folder %1", collectionLabel(row)))) {
        return false;
    }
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

bool StoreTransaction::syncCollections(const Collection &, const Collection::List &changed, const Collection::List &removed,
                                       bool full, Collection::List *stored)
{
    if (m_resource.isEmpty()) {
        return fail(i18nd(domain, "Only an agent can synchronise its folders."));
    }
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

    QList<Collection> pending = changed;
    QHash<QString, qint64> done;
    while (!pending.isEmpty()) {
        bool progress = false;
        QList<Collection> later;
        for (const Collection &c : std::as_const(pending)) {
            const Collection parent = c.parentCollection();
            qint64 parentId = -1;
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
    if (full) {
        for (auto it = byRid.cbegin(); it != byRid.cend(); ++it) {
            if (!incomingRids.contains(it.key())) {
                toDelete.append(it.value());
            }
        }
    }
    for (const Collection &c : removed) {
        const qint64 id = c.id() > 0 ? c.id() : byRid.value(c.remoteId(), -1);
        if (id > 0 && collectionRows().value(id).resource == m_resource) {
            toDelete.append(id);
        }
    }
    for (qint64 id : std::as_const(toDelete)) {
        Statement s = m_db->prepare("DELETE FROM collections WHERE id=?");
        s.bind(1, id);
        if (!s.exec()) {
            return dbFail();
        }
    }
    invalidateCollections();
    if (stored) {
        CollectionFetchScope scope;
        for (auto it = done.cbegin(); it != done.cend(); ++it) {
            stored->append(buildCollection(it.value(), scope));
        }
    }
    return true;
}

// Items -------------------------------------------------------------------------

static const char itemColumns[] = "SELECT id, collection_id, remote_id, remote_revision, mime_type, flags, size, revision, mtime";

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
    item->setSize(s.int64(6));
    item->setRevision(s.integer(7));
    if (scope.fetchModificationTime()) {
        item->setModificationTime(QDateTime::fromMSecsSinceEpoch(s.int64(8), Qt::UTC));
    }
    if (withPayload && !s.isNull(9)) {
        QByteArray payload = s.blob(9);
        if (!scope.fullPayload() && scope.payloadParts().contains(ItemFetchScope::HeaderPart)
            && !scope.payloadParts().contains(ItemFetchScope::FullPayload)) {
            payload = headerPart(payload);
        }
        item->setPayloadFromData(payload);
    }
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
    return m_error.isEmpty();
}

void StoreTransaction::loadItemExtras(Item *item, const ItemFetchScope &scope)
{
    if (scope.allAttributes() || !scope.attributes().isEmpty()) {
        Statement s = m_db->prepare("SELECT type, value FROM item_attributes WHERE item_id=?");
        s.bind(1, item->id());
        while (s.next()) {
            const QByteArray type = s.blob(0);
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
    item->clearChangeTracking();
    for (Attribute *attribute : item->attributes()) {
        item->setAttributeBaseline(attribute->type(), attribute->serialized());
    }
}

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
    if (!m_db->errorText().isEmpty()) {
        return dbFail();
    }
    for (Item &item : *out) {
        loadItemExtras(&item, scope);
    }
    return true;
}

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
    s.reset();
    loadItemExtras(out, scope);
    return true;
}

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

bool StoreTransaction::writeItemAttributes(qint64 itemId, const Item &item, bool onlyChanged, QSet<QByteArray> *changedParts)
{
    for (const QByteArray &type : item.removedAttributes()) {
        if (item.hasAttribute(type)) {
            continue;
        }
        Statement s = m_db->prepare("DELETE FROM item_attributes WHERE item_id=? AND type=?");
        s.bind(1, itemId).bind(2, type);
        if (!s.exec()) {
            return dbFail();
        }
        if (m_db->changes() > 0 && changedParts) {
            changedParts->insert("ATR:" + type);
        }
    }
    for (Attribute *attribute : item.attributes()) {
        const QByteArray type = attribute->type();
        const QByteArray value = attribute->serialized();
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

qint64 StoreTransaction::resolveTag(const Tag &tag, bool create)
{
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
    Tag copy = tag;
    if (!createTag(&copy, true)) {
        return -1;
    }
    return copy.id();
}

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
        Statement s = m_db->prepare("INSERT OR IGNORE INTO item_tags(item_id, tag_id) VALUES(?,?)");
        s.bind(1, itemId).bind(2, tagId);
        if (!s.exec()) {
            return dbFail();
        }
    }
    return true;
}

bool StoreTransaction::createItem(Item *item, qint64 collectionId)
{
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
    if (hasPayload) {
        s.bind(8, payload);
    } else {
        s.bindNull(8);
    }
    if (!s.exec()) {
        return dbFail();
    }
    const qint64 id = m_db->lastInsertId();
    if (!writeItemAttributes(id, *item, false, nullptr)) {
        return false;
    }
    if (!item->tags().isEmpty() && !writeItemTags(id, item->tags())) {
        return false;
    }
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

bool StoreTransaction::modifyItems(const Item::List &items, const ModifyOptions &options, Item::List *result)
{
    struct FlagGroup {
        QString resource;
        QSet<QByteArray> added;
        QSet<QByteArray> removed;
        QJsonArray items;
    };
    QList<FlagGroup> flagGroups;

    for (const Item &item : items) {
        qint64 id = item.id();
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
        s.reset();

        const CollectionRow row = collectionRows().value(collectionId);
        const bool owner = ownerActing(row.resource);
        if (!checkRights(row, Collection::CanChangeItem,
                         i18nd(domain, "Access control prohibits item modification in folder %1", collectionLabel(row)))) {
            return false;
        }
        if (options.revisionCheck && item.revision() >= 0 && item.revision() != revision) {
            return fail(i18nd(domain, "The item %1 was changed by someone else meanwhile; fetch it again and repeat the change.",
                              QString::number(id)));
        }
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
        if ((fields & StoreAccess::ItemMimeType) && !item.mimeType().isEmpty() && item.mimeType() != mimeType) {
            mimeType = item.mimeType();
            parts.insert("MIMETYPE");
        }
        QSet<QByteArray> newFlags = oldFlags;
        if (fields & StoreAccess::ItemFlags) {
            newFlags = item.flags();
            newFlags.remove(QByteArray());
        }
        const QSet<QByteArray> added = QSet<QByteArray>(newFlags).subtract(oldFlags);
        const QSet<QByteArray> removed = QSet<QByteArray>(oldFlags).subtract(newFlags);
        const bool writePayload = !options.ignorePayload && item.isPayloadChanged();

        {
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
        if (!writeItemAttributes(id, item, true, &parts)) {
            return false;
        }
        if (fields & StoreAccess::ItemTags) {
            if (!writeItemTags(id, item.tags())) {
                return false;
            }
            parts.insert("TAG");
        }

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
        if (!recordChange(group.resource, Change::ItemsFlagsChanged, -1, data)) {
            return false;
        }
    }
    return true;
}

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
        QJsonObject snapshot;
        snapshot.insert(QStringLiteral("id"), item.id());
        snapshot.insert(QStringLiteral("rid"), s.text(1));
        snapshot.insert(QStringLiteral("rrev"), s.text(2));
        snapshot.insert(QStringLiteral("mime"), s.text(3));
        snapshot.insert(QStringLiteral("collection"), sourceId);
        snapshot.insert(QStringLiteral("collectionRid"), collectionRows().value(sourceId).remoteId);
        s.reset();
        if (sourceId == destId) {
            continue;
        }
        const CollectionRow source = collectionRows().value(sourceId);
        if (!checkRights(source, Collection::CanDeleteItem,
                         i18nd(domain, "Access control prohibits item deletion in folder %1", collectionLabel(source)))) {
            return false;
        }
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
        for (qint64 id : std::as_const(crossAdded)) {
            QJsonObject data;
            data.insert(QStringLiteral("collection"), destId);
            if (!recordChange(dest.resource, Change::ItemAdded, id, data)) {
                return false;
            }
        }
    }
    if (result) {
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

bool StoreTransaction::deleteItems(const Item::List &items)
{
    QHash<QString, QJsonArray> byResource;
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
    s.reset();
    return deleteItems(items);
}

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
    const qint64 now = nowMs();
    Statement find = m_db->prepare("SELECT id FROM items WHERE collection_id=? AND remote_id=? ORDER BY id LIMIT 1");
    for (const Item &item : changed) {
        if (item.remoteId().isEmpty()) {
            return fail(i18nd(domain, "An item reported by %1 for the folder %2 has no remote identifier.", row.resource,
                              collectionLabel(row)));
        }
        qint64 id = -1;
        if (full) {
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
            s.bind(1, item.remoteRevision()).bind(2, item.mimeType()).bind(3, joinFlags(item.flags())).bind(4, now);
            if (hasPayload) {
                s.bind(5, qint64(payload.size())).bind(6, payload).bind(7, id);
            } else {
                s.bind(5, id);
            }
            if (!s.exec()) {
                return dbFail();
            }
            bool rowChanged = m_db->changes() > 0;
            const bool extrasGiven = !item.attributes().isEmpty() || !item.removedAttributes().isEmpty()
                || (StoreAccess::changedFields(item) & StoreAccess::ItemTags);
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
        seen.insert(id);
        if (!item.attributes().isEmpty() || !item.removedAttributes().isEmpty()) {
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
        parentId = resolveTag(tag->parent(), false);
    }
    Statement s = m_db->prepare("INSERT INTO tags(gid, name, type, remote_id, parent_id) VALUES(?,?,?,?,?)");
    s.bind(1, gid).bind(2, tag->name().isEmpty() ? QString::fromUtf8(gid) : tag->name()).bind(3, tag->type().isEmpty() ? QByteArray(Tag::PLAIN) : tag->type()).bind(4, tag->remoteId());
    if (parentId > 0) {
        s.bind(5, parentId);
    } else {
        s.bindNull(5);
    }
    if (!s.exec()) {
        return dbFail();
    }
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
    return m_db->errorText().isEmpty() || dbFail();
}

// Changes ----------------------------------------------------------------------------

bool StoreTransaction::recordChange(const QString &resource, Change::Kind kind, qint64 entity, const QJsonObject &data)
{
    if (resource.isEmpty()) {
        return true;
    }
    Statement s = m_db->prepare("INSERT INTO changes(resource, kind, entity, data, created) VALUES(?,?,?,?,?)");
    s.bind(1, resource).bind(2, int(kind)).bind(3, entity).bind(4, QJsonDocument(data).toJson(QJsonDocument::Compact)).bind(5, nowMs());
    if (!s.exec()) {
        return dbFail();
    }
    m_db->noteChangeQueued(resource);
    return true;
}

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
    invalidateCollections();
    return true;
}

} // namespace Strova
