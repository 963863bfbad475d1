#pragma once

#include "collection.h"
#include "storejob.h"
#include "strova_store_export.h"

namespace Strova
{

class CollectionMoveJobPrivate;

/** Moves a collection (with its subtree) below another collection of the same agent. */
class STROVA_STORE_EXPORT CollectionMoveJob : public StoreJob
{
    Q_OBJECT
public:
    CollectionMoveJob(const Collection &collection, const Collection &destination, QObject *parent = nullptr);
    ~CollectionMoveJob() override;

protected:
    bool execute(StoreTransaction &transaction) override;

private:
    std::unique_ptr<CollectionMoveJobPrivate> d;
};

} // namespace Strova
