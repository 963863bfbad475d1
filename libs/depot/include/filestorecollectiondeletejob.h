/*
 * Carries the deletion of one collection to the store: accept() leads a visitor to this class, and
 * the befriended session passes the answer to the private handler.
 */
#pragma once

#include "filestorejob.h"

#include <collection.h>

namespace Strova::FileStore
{

class CollectionDeleteJobPrivate;

/** Deletes @c collection; the store answers with the deleted collection. */
class DEPOT_EXPORT CollectionDeleteJob : public Job
{
    Q_OBJECT
    friend class AbstractJobSession;

public:
    CollectionDeleteJob(const Strova::Collection &collection, AbstractJobSession *session);
    // Defined out of line because unique_ptr needs the complete private class to destroy it.
    ~CollectionDeleteJob() override;

    Strova::Collection collection() const;

    bool accept(Visitor *visitor) override;

private:
    void handleCollectionDeleted(const Strova::Collection &collection);

    std::unique_ptr<CollectionDeleteJobPrivate> d;
};

} // namespace Strova::FileStore
