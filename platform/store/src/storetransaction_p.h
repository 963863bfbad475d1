#pragma once

#include "changequeue.h"
#include "collection.h"
#include "collectionfetchscope.h"
#include "item.h"
#include "itemfetchscope.h"
#include "storedatabase_p.h"
#include "tag.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>

#include <functional>

namespace Strova
{

struct CollectionRow {
    qint64 id = -1;
    qint64 parentId = 0; // 0: the root
    QString resource;
    QString remoteId;
    QString remoteRevision;
    QString name;
    QStringList mimeTypes;
    int rights = Collection::AllRights;
};

/**
 * The store's operations inside one open transaction, on behalf of one
 * session. Each operation returns false with errorText() set on failure;
 * the caller rolls back.
 */
class StoreTransaction
{
public:
    StoreTransaction(StoreDatabase *db, const QString &sessionResource);

    StoreDatabase *db() const
    {
        return m_db;
    }
    QString sessionResource() const
    {
        return m_resource;
    }
    QString errorText() const
    {
        return m_error.isEmpty() ? m_db->errorText() : m_error;
    }
    bool fail(const QString &text);
    bool dbFail();

    // Collections
    const QHash<qint64, CollectionRow> &collectionRows();
    void invalidateCollections();
    /** The stored collection a reference means (by id, else by remote id within the resource hint); -1 when none. */
    qint64 resolveCollection(const Collection &collection, const QString &resourceHint = QString());
    /** resolveCollection() or a failure "the folder no longer exists". */
    bool requireCollection(const Collection &collection, qint64 *id, const QString &resourceHint = QString());
    Collection buildCollection(qint64 id, const CollectionFetchScope &scope);
    Collection parentReference(qint64 parentId);
    bool fetchCollections(const Collection &base, int type, const CollectionFetchScope &scope, Collection::List *out);
    bool createCollection(Collection *collection, const QString &explicitResource = QString());
    bool modifyCollection(const Collection &collection, bool recordChange = true);
    bool moveCollection(const Collection &collection, const Collection &destination);
    bool deleteCollection(const Collection &collection);
    bool checkRights(const CollectionRow &row, int right, const QString &deniedText);

    // Items
    bool fetchItemsInCollection(qint64 collectionId, const ItemFetchScope &scope, Item::List *out);
    bool fetchItem(qint64 id, const ItemFetchScope &scope, Item *out, bool *found);
    bool fetchItemByRemoteId(qint64 collectionId, const QString &remoteId, const ItemFetchScope &scope, Item *out, bool *found);
    bool createItem(Item *item, qint64 collectionId);
    struct ModifyOptions {
        bool ignorePayload = false;
        bool revisionCheck = true;
        bool recordChange = true;
    };
    bool modifyItems(const Item::List &items, const ModifyOptions &options, Item::List *result);
    bool moveItems(const Item::List &items, const Collection &destination, Item::List *result);
    bool deleteItems(const Item::List &items);
    bool deleteItemsInCollection(const Collection &collection);
    /** Matches by remote id; with full, local items whose remote id is not in changed are removed. */
    bool syncItems(qint64 collectionId, const Item::List &changed, const Item::List &removed, bool full, int *created,
                   int *updated, int *deleted);

    // Collection tree sync by remote id, owner only.
    bool syncCollections(const Collection &topParentHint, const Collection::List &changed, const Collection::List &removed,
                         bool full, Collection::List *stored);

    // Tags
    bool createTag(Tag *tag, bool mergeIfExisting);
    bool fetchTags(Tag::List *out);
    qint64 resolveTag(const Tag &tag, bool create);

    // Changes
    bool recordChange(const QString &resource, Change::Kind kind, qint64 entity, const QJsonObject &data);
    bool ownerActing(const QString &resource) const
    {
        return !m_resource.isEmpty() && m_resource == resource;
    }

    // Agents
    bool removeResourceData(const QString &resource);

private:
    bool loadItemRow(Statement &s, const ItemFetchScope &scope, bool withPayload, qint64 collectionId, Item *item);
    void loadItemExtras(Item *item, const ItemFetchScope &scope);
    bool writeItemAttributes(qint64 itemId, const Item &item, bool onlyChanged, QSet<QByteArray> *changedParts);
    bool writeItemTags(qint64 itemId, const Tag::List &tags);
    bool writeCollectionAttributes(qint64 collectionId, const Collection &collection, bool onlyChanged,
                                   QSet<QByteArray> *changedParts);
    void loadCollectionAttributes(qint64 id, Collection *collection, const CollectionFetchScope &scope);
    QJsonObject collectionSnapshot(qint64 id);
    QList<qint64> descendants(qint64 id);
    /**
     * The parents of a collection, nearest first, without the root. False when
     * they run into a loop (a damaged tree); loop then holds the folders on it.
     */
    bool parentChain(qint64 id, QList<qint64> *chain, QList<qint64> *loop);
    QString collectionLabels(const QList<qint64> &ids);
    Collection buildOneCollection(const CollectionRow &row, const CollectionFetchScope &scope);
    static Collection finishCollection(Collection c);

    StoreDatabase *m_db;
    QString m_resource;
    QString m_error;
    QHash<qint64, CollectionRow> m_rows;
    bool m_rowsLoaded = false;
};

QString joinFlags(const QSet<QByteArray> &flags);
QSet<QByteArray> splitFlags(const QString &text);
qint64 nowMs();
// Shared by the collection and item halves of the transaction.
QByteArray headerPart(const QByteArray &payload);
QJsonArray toJsonArray(const QSet<QByteArray> &set);
QString collectionLabel(const CollectionRow &row);

} // namespace Strova
