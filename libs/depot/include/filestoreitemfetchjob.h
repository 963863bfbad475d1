#pragma once

#include "filestorejob.h"

#include <collection.h>
#include <item.h>
#include <itemfetchscope.h>

namespace Strova::FileStore
{

class ItemFetchJobPrivate;

/**
 * Fetches the items of a collection, one item or a list of items. Only the
 * field that matches the constructor is filled; the others stay empty. The
 * store may answer several times; each itemsReceived() carries only the new
 * items, items() everything delivered so far.
 */
class DEPOT_EXPORT ItemFetchJob : public Job
{
    Q_OBJECT
    friend class AbstractJobSession;

public:
    ItemFetchJob(const Strova::Collection &collection, AbstractJobSession *session);
    ItemFetchJob(const Strova::Item &item, AbstractJobSession *session);
    ItemFetchJob(const Strova::Item::List &items, AbstractJobSession *session);
    ~ItemFetchJob() override;

    Strova::Collection collection() const;
    Strova::Item item() const;
    Strova::Item::List requestedItems() const;

    /** The job's own fetch scope, for changing in place. */
    Strova::ItemFetchScope &fetchScope();
    void setFetchScope(const Strova::ItemFetchScope &fetchScope);

    Strova::Item::List items() const;

    bool accept(Visitor *visitor) override;

Q_SIGNALS:
    void itemsReceived(const Strova::Item::List &items);

private:
    void handleItemsReceived(const Strova::Item::List &items);

    std::unique_ptr<ItemFetchJobPrivate> d;
};

} // namespace Strova::FileStore
