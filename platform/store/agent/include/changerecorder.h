#pragma once

#include "changequeue.h"
#include "collectionfetchscope.h"
#include "itemfetchscope.h"
#include "strova_agent_export.h"

#include <QObject>

#include <memory>

namespace Strova
{

class ChangeRecorderPrivate;

/**
 * The agent's view of its queue of local changes, kept in the store (so it
 * survives restarts). The fetch scopes decide what the delivered items and
 * collections carry. changesAdded() is emitted whenever new changes arrive.
 */
class STROVA_AGENT_EXPORT ChangeRecorder : public QObject
{
    Q_OBJECT
public:
    explicit ChangeRecorder(const QString &resource, QObject *parent = nullptr);
    ~ChangeRecorder() override;

    ItemFetchScope &itemFetchScope();
    void setItemFetchScope(const ItemFetchScope &scope);
    CollectionFetchScope &collectionFetchScope();
    void setCollectionFetchScope(const CollectionFetchScope &scope);
    /** Whether item changes carry their collection fully (kept for callers; collections are always delivered). */
    void fetchCollection(bool fetch);

    bool isEmpty() const;
    int pendingCount() const;

    ChangeQueue *queue() const;

Q_SIGNALS:
    void changesAdded();

private:
    std::unique_ptr<ChangeRecorderPrivate> d;
};

} // namespace Strova
