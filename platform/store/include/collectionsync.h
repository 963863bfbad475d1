#pragma once

#include "collection.h"
#include "storejob.h"
#include "strova_store_export.h"

namespace Strova
{

class CollectionSyncPrivate;

/**
 * Brings the store's collections of the session's agent in line with what
 * the agent reported, matched by remote identifier, in one transaction.
 * Parents may be given by remote identifier (or as the root). A full
 * synchronisation removes the agent's collections that were not reported;
 * an incremental one applies the changed and removed lists only. Attributes
 * a reported collection does not carry are kept.
 */
class STROVA_STORE_EXPORT CollectionSync : public StoreJob
{
    Q_OBJECT
public:
    explicit CollectionSync(QObject *parent = nullptr);
    ~CollectionSync() override;

    void setRemoteCollections(const Collection::List &collections);
    void setRemoteCollections(const Collection::List &changed, const Collection::List &removed);

    /** The reported collections as stored. */
    Collection::List collections() const;

protected:
    bool execute(StoreTransaction &transaction) override;

private:
    std::unique_ptr<CollectionSyncPrivate> d;
};

} // namespace Strova
