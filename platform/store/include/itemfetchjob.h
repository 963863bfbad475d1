#pragma once

#include "collection.h"
#include "item.h"
#include "itemfetchscope.h"
#include "storejob.h"
#include "strova_store_export.h"

namespace Strova
{

class ItemFetchJobPrivate;

/**
 * Fetches the items of a collection, or given items: by identifier, or by
 * remote identifier within setCollection() (or each item's parent
 * collection). Items that no longer exist are left out of the result; a
 * collection that no longer exists is an error.
 */
class STROVA_STORE_EXPORT ItemFetchJob : public StoreJob
{
    Q_OBJECT
public:
    explicit ItemFetchJob(const Collection &collection, QObject *parent = nullptr);
    explicit ItemFetchJob(const Item &item, QObject *parent = nullptr);
    explicit ItemFetchJob(const Item::List &items, QObject *parent = nullptr);
    ~ItemFetchJob() override;

    ItemFetchScope &fetchScope();
    void setFetchScope(const ItemFetchScope &scope);
    /** The collection in which items given by remote identifier are looked up. */
    void setCollection(const Collection &collection);

    Item::List items() const;
    int count() const;

Q_SIGNALS:
    void itemsReceived(const Strova::Item::List &items);

protected:
    bool execute(StoreTransaction &transaction) override;
    bool writes() const override
    {
        return false;
    }
    void committed() override;

private:
    std::unique_ptr<ItemFetchJobPrivate> d;
};

} // namespace Strova
