#pragma once

#include "filestorejob.h"

#include <collection.h>

namespace Strova::FileStore
{

class CollectionModifyJobPrivate;

/** Stores the changes of @c collection; the store answers with the modified collection. */
class DEPOT_EXPORT CollectionModifyJob : public Job
{
    Q_OBJECT
    friend class AbstractJobSession;

public:
    CollectionModifyJob(const Strova::Collection &collection, AbstractJobSession *session);
    ~CollectionModifyJob() override;

    Strova::Collection collection() const;

    bool accept(Visitor *visitor) override;

private:
    void handleCollectionModified(const Strova::Collection &collection);

    std::unique_ptr<CollectionModifyJobPrivate> d;
};

} // namespace Strova::FileStore
