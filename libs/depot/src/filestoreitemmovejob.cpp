/*
 * Holds a request to move an item to another folder; the constructor submits it and accept leads
 * visitors to it.
 */
#include "filestoreitemmovejob.h"

#include "abstractjobsession.h"

namespace Strova::FileStore
{
class ItemMoveJobPrivate
{
public:
    Strova::Item item;
    Strova::Collection targetParent;
};
} // namespace Strova::FileStore

using namespace Strova::FileStore;

ItemMoveJob::ItemMoveJob(const Strova::Item &item, const Strova::Collection &targetParent, AbstractJobSession *session)
    : Job(session)
    , d(new ItemMoveJobPrivate{item, targetParent})
{
    if (session) {
        session->submitJob(this);
    }
}

ItemMoveJob::~ItemMoveJob() = default;

Strova::Item ItemMoveJob::item() const
{
    return d->item;
}

Strova::Collection ItemMoveJob::targetParent() const
{
    return d->targetParent;
}

bool ItemMoveJob::accept(Visitor *visitor)
{
    return visitor->visit(this);
}

// Replaces the item but not targetParent, so the destination asked for stays readable after the
// move is reported.
void ItemMoveJob::handleItemMoved(const Strova::Item &item)
{
    d->item = item;
}
