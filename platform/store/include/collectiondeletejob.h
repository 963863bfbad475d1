#pragma once

#include "collection.h"
#include "storejob.h"
#include "strova_store_export.h"

namespace Strova
{

class CollectionDeleteJobPrivate;

/** Deletes a collection with its subtree and all their items. */
class STROVA_STORE_EXPORT CollectionDeleteJob : public StoreJob
{
    Q_OBJECT
public:
    CollectionDeleteJob(const Collection &collection, QObject *parent = nullptr);
    ~CollectionDeleteJob() override;

protected:
    bool execute(StoreTransaction &transaction) override;

private:
    std::unique_ptr<CollectionDeleteJobPrivate> d;
};

} // namespace Strova
