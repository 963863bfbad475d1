#pragma once

#include "collection.h"
#include "storejob.h"
#include "strova_store_export.h"

namespace Strova
{

class CollectionCreateJobPrivate;

/** Creates a collection below its parentCollection(); a top-level one belongs to its resource() or the session's agent. */
class STROVA_STORE_EXPORT CollectionCreateJob : public StoreJob
{
    Q_OBJECT
public:
    CollectionCreateJob(const Collection &collection, QObject *parent = nullptr);
    ~CollectionCreateJob() override;

    /** The stored collection (with its identifier) after success. */
    Collection collection() const;

protected:
    bool execute(StoreTransaction &transaction) override;

private:
    std::unique_ptr<CollectionCreateJobPrivate> d;
};

} // namespace Strova
