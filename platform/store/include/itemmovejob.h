#pragma once

#include "collection.h"
#include "item.h"
#include "storejob.h"
#include "strova_store_export.h"

namespace Strova
{

class ItemMoveJobPrivate;

/** Moves items into another collection. */
class STROVA_STORE_EXPORT ItemMoveJob : public StoreJob
{
    Q_OBJECT
public:
    ItemMoveJob(const Item &item, const Collection &destination, QObject *parent = nullptr);
    ItemMoveJob(const Item::List &items, const Collection &destination, QObject *parent = nullptr);
    ~ItemMoveJob() override;

    Collection destinationCollection() const;
    /** The moved items as stored. */
    Item::List items() const;

protected:
    bool execute(StoreTransaction &transaction) override;

private:
    std::unique_ptr<ItemMoveJobPrivate> d;
};

} // namespace Strova
