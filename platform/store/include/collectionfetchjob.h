#pragma once

#include "collection.h"
#include "collectionfetchscope.h"
#include "storejob.h"
#include "strova_store_export.h"

namespace Strova
{

class CollectionFetchJobPrivate;

/** Lists collections: one (Base), its children (FirstLevel) or its whole subtree (Recursive). */
class STROVA_STORE_EXPORT CollectionFetchJob : public StoreJob
{
    Q_OBJECT
public:
    enum Type { Base, FirstLevel, Recursive };
    Q_ENUM(Type)

    explicit CollectionFetchJob(const Collection &collection, Type type = FirstLevel, QObject *parent = nullptr);
    /** Each of the collections itself (type Base). */
    explicit CollectionFetchJob(const Collection::List &collections, QObject *parent = nullptr);
    ~CollectionFetchJob() override;

    CollectionFetchScope &fetchScope();
    void setFetchScope(const CollectionFetchScope &scope);

    Collection::List collections() const;

Q_SIGNALS:
    void collectionsReceived(const Strova::Collection::List &collections);

protected:
    bool execute(StoreTransaction &transaction) override;
    bool writes() const override
    {
        return false;
    }
    void committed() override;

private:
    std::unique_ptr<CollectionFetchJobPrivate> d;
};

} // namespace Strova
