#pragma once

#include "depot_export.h"
#include "filestorecollectionfetchjob.h"

#include <collection.h>
#include <item.h>

#include <QObject>

namespace Strova::FileStore
{

class CollectionCreateJob;
class CollectionDeleteJob;
class CollectionModifyJob;
class CollectionMoveJob;
class ItemCreateJob;
class ItemDeleteJob;
class ItemFetchJob;
class ItemModifyJob;
class ItemMoveJob;
class StoreCompactJob;

/**
 * The operations of a file store. Every operation returns a new job that
 * belongs to the store and deletes itself after its result.
 *
 * Declared to the meta-object system as "StoreInterface", so a store held as
 * a QObject can be reached with qobject_cast<StoreInterface *>().
 */
class DEPOT_EXPORT StoreInterface
{
public:
    virtual ~StoreInterface();

    virtual Strova::Collection topLevelCollection() const = 0;

    virtual CollectionCreateJob *createCollection(const Strova::Collection &collection, const Strova::Collection &targetParent) = 0;
    virtual CollectionFetchJob *fetchCollections(const Strova::Collection &collection,
                                                 CollectionFetchJob::Type type = CollectionFetchJob::Base) const = 0;
    virtual CollectionDeleteJob *deleteCollection(const Strova::Collection &collection) = 0;
    virtual CollectionModifyJob *modifyCollection(const Strova::Collection &collection) = 0;
    virtual CollectionMoveJob *moveCollection(const Strova::Collection &collection, const Strova::Collection &targetParent) = 0;

    virtual ItemFetchJob *fetchItems(const Strova::Collection &collection) const = 0;
    virtual ItemFetchJob *fetchItems(const Strova::Item::List &items) const = 0;
    virtual ItemFetchJob *fetchItem(const Strova::Item &item) const = 0;
    virtual ItemCreateJob *createItem(const Strova::Item &item, const Strova::Collection &collection) = 0;
    virtual ItemModifyJob *modifyItem(const Strova::Item &item) = 0;
    virtual ItemDeleteJob *deleteItem(const Strova::Item &item) = 0;
    virtual ItemMoveJob *moveItem(const Strova::Item &item, const Strova::Collection &targetParent) = 0;

    virtual StoreCompactJob *compactStore() = 0;

protected:
    virtual void setTopLevelCollection(const Strova::Collection &collection) = 0;
};

} // namespace Strova::FileStore

Q_DECLARE_INTERFACE(Strova::FileStore::StoreInterface, "StoreInterface")
