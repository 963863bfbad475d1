#pragma once

#include "filestorejob.h"

#include <collection.h>
#include <item.h>

namespace Strova::FileStore
{

class ItemMoveJobPrivate;

/** Moves @c item into @c targetParent; the store answers with the moved item. */
class DEPOT_EXPORT ItemMoveJob : public Job
{
    Q_OBJECT
    friend class AbstractJobSession;

public:
    ItemMoveJob(const Strova::Item &item, const Strova::Collection &targetParent, AbstractJobSession *session);
    ~ItemMoveJob() override;

    Strova::Item item() const;
    Strova::Collection targetParent() const;

    bool accept(Visitor *visitor) override;

private:
    void handleItemMoved(const Strova::Item &item);

    std::unique_ptr<ItemMoveJobPrivate> d;
};

} // namespace Strova::FileStore
