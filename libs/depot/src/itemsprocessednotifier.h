#pragma once

#include "jobprocessingadaptor.h"

#include <item.h>

namespace Strova::FileStore
{

/**
 * Routes the items a store reports for its current job: the whole list to
 * a fetch or a compaction, the first one to a create, modify or move. A
 * deletion takes no answer.
 */
class ItemsProcessedNotifier : public JobProcessingAdaptor
{
public:
    explicit ItemsProcessedNotifier(AbstractJobSession *session);

    void setItems(const Strova::Item::List &items);
    void clearItems();

    using JobProcessingAdaptor::visit;
    bool visit(ItemCreateJob *job) override;
    bool visit(ItemFetchJob *job) override;
    bool visit(ItemModifyJob *job) override;
    bool visit(ItemMoveJob *job) override;
    bool visit(StoreCompactJob *job) override;

private:
    /** The first item to deliver to a single-item job, or null when there is none. */
    const Strova::Item *single(const char *className) const;

    Strova::Item::List mItems;
};

} // namespace Strova::FileStore
