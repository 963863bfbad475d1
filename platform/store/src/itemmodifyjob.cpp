/*
 * Sends one or more items to the transaction with two options, whether to ignore the payload and
 * whether to check revisions, and keeps the list it fills. The options are read when execute()
 * runs, so they must be set before that.
 */
#include "itemmodifyjob.h"

#include "i18n.h"
#include "storetransaction_p.h"

namespace Strova
{

class ItemModifyJobPrivate
{
public:
    Item::List items;
    Item::List result;
    bool ignorePayload = false;
    bool revisionCheck = true;
};

ItemModifyJob::ItemModifyJob(const Item &item, QObject *parent)
    : StoreJob(parent)
    , d(std::make_unique<ItemModifyJobPrivate>())
{
    d->items.append(item);
}

ItemModifyJob::ItemModifyJob(const Item::List &items, QObject *parent)
    : StoreJob(parent)
    , d(std::make_unique<ItemModifyJobPrivate>())
{
    d->items = items;
}

ItemModifyJob::~ItemModifyJob() = default;

void ItemModifyJob::setIgnorePayload(bool ignore)
{
    d->ignorePayload = ignore;
}

bool ItemModifyJob::ignorePayload() const
{
    return d->ignorePayload;
}

void ItemModifyJob::disableRevisionCheck()
{
    // Works one way: no setter turns the check back on for this job.
    d->revisionCheck = false;
}

Item ItemModifyJob::item() const
{
    // Before the run, or if it yields nothing, the first input item is returned, or a default Item
    // if there was no input.
    return d->result.isEmpty() ? (d->items.isEmpty() ? Item() : d->items.first()) : d->result.first();
}

Item::List ItemModifyJob::items() const
{
    return d->result;
}

bool ItemModifyJob::execute(StoreTransaction &transaction)
{
    d->result.clear();
    StoreTransaction::ModifyOptions options;
    options.ignorePayload = d->ignorePayload;
    options.revisionCheck = d->revisionCheck;
    return transaction.modifyItems(d->items, options, &d->result);
}

} // namespace Strova
