#pragma once

#include "collection.h"
#include "item.h"
#include "storejob.h"
#include "strova_store_export.h"

namespace Strova
{

class ItemCreateJobPrivate;

/** Stores a new item in a collection. */
class STROVA_STORE_EXPORT ItemCreateJob : public StoreJob
{
    Q_OBJECT
public:
    ItemCreateJob(const Item &item, const Collection &collection, QObject *parent = nullptr);
    ~ItemCreateJob() override;

    /** The stored item (with its identifier) after success. */
    Item item() const;

protected:
    bool execute(StoreTransaction &transaction) override;

private:
    std::unique_ptr<ItemCreateJobPrivate> d;
};

} // namespace Strova
