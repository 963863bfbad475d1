#pragma once

#include "collection.h"
#include "item.h"
#include "storejob.h"
#include "strova_store_export.h"

namespace Strova
{

class ItemModifyJobPrivate;

/** Stores the changed fields of items: those set since they were fetched
 * (remote identification, MIME type, flags, tags), changed and removed
 * attributes, and the payload when it was set, unless ignored. By default a
 * fetched item whose stored revision moved on meanwhile is refused. */
class STROVA_STORE_EXPORT ItemModifyJob : public StoreJob
{
    Q_OBJECT
public:
    explicit ItemModifyJob(const Item &item, QObject *parent = nullptr);
    explicit ItemModifyJob(const Item::List &items, QObject *parent = nullptr);
    ~ItemModifyJob() override;

    void setIgnorePayload(bool ignore);
    bool ignorePayload() const;
    /** Stores the item even when someone else changed it since it was fetched. */
    void disableRevisionCheck();

    /** The stored item (the first one) after success. */
    Item item() const;
    Item::List items() const;

protected:
    bool execute(StoreTransaction &transaction) override;

private:
    std::unique_ptr<ItemModifyJobPrivate> d;
};

} // namespace Strova
