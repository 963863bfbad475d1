#pragma once

#include "collection.h"
#include "item.h"
#include "storejob.h"
#include "strova_store_export.h"

namespace Strova
{

class ItemDeleteJobPrivate;

/** Deletes items, or every item of a collection. */
class STROVA_STORE_EXPORT ItemDeleteJob : public StoreJob
{
    Q_OBJECT
public:
    explicit ItemDeleteJob(const Item &item, QObject *parent = nullptr);
    explicit ItemDeleteJob(const Item::List &items, QObject *parent = nullptr);
    explicit ItemDeleteJob(const Collection &collection, QObject *parent = nullptr);
    ~ItemDeleteJob() override;

    Item::List deletedItems() const;

protected:
    bool execute(StoreTransaction &transaction) override;

private:
    std::unique_ptr<ItemDeleteJobPrivate> d;
};

} // namespace Strova
