/*
 * Gives an agent access to its ChangeQueue: the recorder creates the queue as its child, passes
 * its signal on and answers from it. It holds no state of its own, so fetch scopes set here are
 * the queue's.
 */
#include "changerecorder.h"

namespace Strova
{

class ChangeRecorderPrivate
{
public:
    ChangeQueue *queue = nullptr;
};

ChangeRecorder::ChangeRecorder(const QString &resource, QObject *parent)
    : QObject(parent)
    , d(std::make_unique<ChangeRecorderPrivate>())
{
    d->queue = new ChangeQueue(resource, this);
    connect(d->queue, &ChangeQueue::changesQueued, this, &ChangeRecorder::changesAdded);
}

ChangeRecorder::~ChangeRecorder() = default;

ItemFetchScope &ChangeRecorder::itemFetchScope()
{
    return d->queue->itemFetchScope();
}

void ChangeRecorder::setItemFetchScope(const ItemFetchScope &scope)
{
    // Assigns through the reference the queue hands out, so the queue's own scope changes.
    d->queue->itemFetchScope() = scope;
}

CollectionFetchScope &ChangeRecorder::collectionFetchScope()
{
    return d->queue->collectionFetchScope();
}

void ChangeRecorder::setCollectionFetchScope(const CollectionFetchScope &scope)
{
    d->queue->collectionFetchScope() = scope;
}

// The argument is ignored and nothing changes.
void ChangeRecorder::fetchCollection(bool)
{
}

bool ChangeRecorder::isEmpty() const
{
    return d->queue->pendingCount() == 0;
}

int ChangeRecorder::pendingCount() const
{
    return d->queue->pendingCount();
}

ChangeQueue *ChangeRecorder::queue() const
{
    return d->queue;
}

} // namespace Strova
