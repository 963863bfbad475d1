#pragma once

#include "filestorejob.h"

#include <collection.h>

namespace Strova::FileStore
{

class CollectionCreateJobPrivate;

/** Creates @c collection below @c targetParent; the store answers with the created collection. */
class DEPOT_EXPORT CollectionCreateJob : public Job
{
    Q_OBJECT
    friend class AbstractJobSession;

public:
    CollectionCreateJob(const Strova::Collection &collection, const Strova::Collection &targetParent, AbstractJobSession *session);
    ~CollectionCreateJob() override;

    Strova::Collection collection() const;
    Strova::Collection targetParent() const;

    bool accept(Visitor *visitor) override;

private:
    void handleCollectionCreated(const Strova::Collection &collection);

    std::unique_ptr<CollectionCreateJobPrivate> d;
};

} // namespace Strova::FileStore
