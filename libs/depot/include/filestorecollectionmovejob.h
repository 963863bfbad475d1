#pragma once

#include "filestorejob.h"

#include <collection.h>

namespace Strova::FileStore
{

class CollectionMoveJobPrivate;

/** Moves @c collection below @c targetParent; the store answers with the moved collection. */
class DEPOT_EXPORT CollectionMoveJob : public Job
{
    Q_OBJECT
    friend class AbstractJobSession;

public:
    CollectionMoveJob(const Strova::Collection &collection, const Strova::Collection &targetParent, AbstractJobSession *session);
    ~CollectionMoveJob() override;

    Strova::Collection collection() const;
    Strova::Collection targetParent() const;

    bool accept(Visitor *visitor) override;

private:
    void handleCollectionMoved(const Strova::Collection &collection);

    std::unique_ptr<CollectionMoveJobPrivate> d;
};

} // namespace Strova::FileStore
