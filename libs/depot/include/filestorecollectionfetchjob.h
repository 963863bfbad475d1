#pragma once

#include "filestorejob.h"

#include <collection.h>
#include <collectionfetchscope.h>

namespace Strova::FileStore
{

class CollectionFetchJobPrivate;

/**
 * Fetches collections. The store may answer several times; each
 * collectionsReceived() carries only the new collections, collections()
 * everything delivered so far.
 */
class DEPOT_EXPORT CollectionFetchJob : public Job
{
    Q_OBJECT
    friend class AbstractJobSession;

public:
    /**
     * What to fetch. Base (0), the given collection itself, is the only value
     * the library interprets; every other value means what the store makes of
     * it, so the type holds any int. The values below are the usual ones.
     */
    enum Type : int {
        Base = 0, ///< the collection itself
        FirstLevel = 1, ///< its direct children
        Recursive = 2, ///< all collections below it
    };

    CollectionFetchJob(const Strova::Collection &collection, Type type, AbstractJobSession *session);
    ~CollectionFetchJob() override;

    Type type() const;
    Strova::Collection collection() const;

    /** The job's own fetch scope, for changing in place. */
    Strova::CollectionFetchScope &fetchScope();
    void setFetchScope(const Strova::CollectionFetchScope &fetchScope);

    Strova::Collection::List collections() const;

    bool accept(Visitor *visitor) override;

Q_SIGNALS:
    void collectionsReceived(const Strova::Collection::List &collections);

private:
    void handleCollectionsReceived(const Strova::Collection::List &collections);

    std::unique_ptr<CollectionFetchJobPrivate> d;
};

} // namespace Strova::FileStore
