#pragma once

#include "collection.h"
#include "storejob.h"
#include "strova_store_export.h"

namespace Strova
{

class CollectionModifyJobPrivate;

/** Stores the changed fields and attributes of a collection; attributes removed with removeAttribute() are deleted. */
class STROVA_STORE_EXPORT CollectionModifyJob : public StoreJob
{
    Q_OBJECT
public:
    CollectionModifyJob(const Collection &collection, QObject *parent = nullptr);
    ~CollectionModifyJob() override;

    Collection collection() const;

protected:
    bool execute(StoreTransaction &transaction) override;

private:
    std::unique_ptr<CollectionModifyJobPrivate> d;
};

} // namespace Strova
