/*
 * Passes reported items on to the job being answered. The list is set first, then this visitor
 * goes through the job's accept, and the overload for that job class hands the items to the
 * session. Fetch and compaction get the list even when it is empty, while the single-item jobs go
 * through one shared helper. Other job classes fall to the base class, which answers false.
 */
#include "itemsprocessednotifier.h"

#include "abstractjobsession.h"
#include "depotlogging.h"
#include "filestoreitemcreatejob.h"
#include "filestoreitemfetchjob.h"
#include "filestoreitemmodifyjob.h"
#include "filestoreitemmovejob.h"
#include "filestorestorecompactjob.h"

using namespace Strova::FileStore;

ItemsProcessedNotifier::ItemsProcessedNotifier(AbstractJobSession *session)
    : JobProcessingAdaptor(session)
{
}

void ItemsProcessedNotifier::setItems(const Strova::Item::List &items)
{
    mItems = items;
}

void ItemsProcessedNotifier::clearItems()
{
    mItems.clear();
}

// The pointer refers into mItems, so it holds only until setItems or clearItems changes the list.
// With three items it points to the first, and the other two are not delivered.
const Strova::Item *ItemsProcessedNotifier::single(const char *className) const
{
    if (mItems.isEmpty()) {
        // Nothing to take from: the job keeps the item it was built with.
        qCWarning(FILESTORE_LOG).nospace() << "Processing items for " << className << " got no item. Nothing is delivered.";
        return nullptr;
    }
    if (mItems.count() > 1) {
        qCCritical(FILESTORE_LOG).nospace() << "Processing items for " << className
                                            << " encountered more than one item. Just processing the first one.";
    }
    return &mItems.first();
}

bool ItemsProcessedNotifier::visit(ItemCreateJob *job)
{
    if (const auto *item = single("ItemCreateJob")) {
        mSession->deliverItemCreated(job, *item);
    }
    // True even when there was no item: it says that the job class was dealt with, not that
    // something was delivered.
    return true;
}

bool ItemsProcessedNotifier::visit(ItemFetchJob *job)
{
    const Strova::Item::List delivered = mItems; // a slot may answer again while the signal runs
    mSession->deliverItemsReceived(job, delivered);
    return true;
}

bool ItemsProcessedNotifier::visit(ItemModifyJob *job)
{
    if (const auto *item = single("ItemModifyJob")) {
        mSession->deliverItemModified(job, *item);
    }
    return true;
}

bool ItemsProcessedNotifier::visit(ItemMoveJob *job)
{
    if (const auto *item = single("ItemMoveJob")) {
        mSession->deliverItemMoved(job, *item);
    }
    return true;
}

bool ItemsProcessedNotifier::visit(StoreCompactJob *job)
{
    const Strova::Item::List delivered = mItems; // a slot may answer again while the signal runs
    mSession->deliverItemsChanged(job, delivered);
    return true;
}
