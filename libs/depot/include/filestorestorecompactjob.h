#pragma once

#include "filestorejob.h"

#include <collection.h>
#include <item.h>

namespace Strova::FileStore
{

class StoreCompactJobPrivate;

/**
 * Compacts the store. The store reports the collections and items whose
 * on-disk identity changed, usually with an EntityCompactChangeAttribute
 * attached; each signal carries only the new entries, the accessors
 * everything delivered so far.
 */
class DEPOT_EXPORT StoreCompactJob : public Job
{
    Q_OBJECT
    friend class AbstractJobSession;

public:
    explicit StoreCompactJob(AbstractJobSession *session);
    ~StoreCompactJob() override;

    Strova::Collection::List changedCollections() const;
    Strova::Item::List changedItems() const;

    bool accept(Visitor *visitor) override;

Q_SIGNALS:
    void collectionsChanged(const Strova::Collection::List &collections);
    void itemsChanged(const Strova::Item::List &items);

private:
    void handleCollectionsChanged(const Strova::Collection::List &collections);
    void handleItemsChanged(const Strova::Item::List &items);

    std::unique_ptr<StoreCompactJobPrivate> d;
};

} // namespace Strova::FileStore
