#pragma once

#include "depot_export.h"
#include "storeinterface.h"

#include <QObject>
#include <QString>

#include <memory>

namespace Strova::FileStore
{

class AbstractLocalStorePrivate;
class Job;

/**
 * Base of a store kept in local files.
 *
 * Each store operation builds a job, checks it against the store's location,
 * the identifiers involved and the rights of the collections, and queues it.
 * When its turn comes on a later pass of the event loop, a job that passed
 * its checks is handed to executeJob(); the derived class does all its work
 * for that job inside the call and answers through the notify operations.
 * The job emits its result right after executeJob() returns, unless the
 * work killed or destroyed it. A job that failed its checks finishes without
 * reaching executeJob(). A local event loop turned inside executeJob() (to
 * wait for another job of the store, say) lets the next jobs run in between;
 * the job being worked on is current again when the loop returns.
 *
 * Until setPath() gives a location every job fails with
 * StoreNotConfiguredError, except an item fetch by a list of other than
 * exactly one item, which is not checked.
 */
class DEPOT_EXPORT AbstractLocalStore : public QObject, public StoreInterface
{
    Q_OBJECT
    Q_INTERFACES(Strova::FileStore::StoreInterface)

public:
    AbstractLocalStore();
    ~AbstractLocalStore() override;

    /**
     * Sets the store's location. A trailing separator is ignored, a
     * relative path is taken relative to the current directory, and "." and
     * ".." segments are resolved (links are not followed); the
     * top-level collection then gets the absolute path as its remote
     * identifier and the last path component as its name. Setting the same
     * location again changes nothing. An empty path clears the location.
     */
    virtual void setPath(const QString &path);

    /** The absolute path of the location; empty while there is none. */
    QString path() const;

    Strova::Collection topLevelCollection() const override;

    CollectionCreateJob *createCollection(const Strova::Collection &collection, const Strova::Collection &targetParent) override;
    CollectionFetchJob *fetchCollections(const Strova::Collection &collection,
                                         CollectionFetchJob::Type type = CollectionFetchJob::Base) const override;
    CollectionDeleteJob *deleteCollection(const Strova::Collection &collection) override;
    CollectionModifyJob *modifyCollection(const Strova::Collection &collection) override;
    CollectionMoveJob *moveCollection(const Strova::Collection &collection, const Strova::Collection &targetParent) override;

    ItemFetchJob *fetchItems(const Strova::Collection &collection) const override;
    ItemFetchJob *fetchItems(const Strova::Item::List &items) const override;
    /** The same as fetchItems() with a one-item list. */
    ItemFetchJob *fetchItem(const Strova::Item &item) const override;
    ItemCreateJob *createItem(const Strova::Item &item, const Strova::Collection &collection) override;
    ItemModifyJob *modifyItem(const Strova::Item &item) override;
    ItemDeleteJob *deleteItem(const Strova::Item &item) override;
    ItemMoveJob *moveItem(const Strova::Item &item, const Strova::Collection &targetParent) override;

    StoreCompactJob *compactStore() override;

protected:
    /**
     * The derived class's work on one job, done synchronously. Dispatch on
     * the job's class with a Job::Visitor; answer with notifyError(),
     * notifyCollectionsProcessed() and notifyItemsProcessed().
     */
    virtual void executeJob(Job *job) = 0;

    /**
     * Stores the collection that stands for the location. setPath() goes
     * through here, so a derived class can adjust the collection (content
     * types, rights) before passing it on.
     */
    void setTopLevelCollection(const Strova::Collection &collection) override;

    /**
     * Check hooks, called for every new job after the library's own checks,
     * with @p errorCode 0 and an empty @p errorText. A nonzero code left in
     * @p errorCode rejects the job with that code and text, replacing any
     * error of the library's checks. The defaults do nothing.
     */
    virtual void checkCollectionCreate(CollectionCreateJob *job, int &errorCode, QString &errorText) const;
    virtual void checkCollectionDelete(CollectionDeleteJob *job, int &errorCode, QString &errorText) const;
    virtual void checkCollectionFetch(CollectionFetchJob *job, int &errorCode, QString &errorText) const;
    virtual void checkCollectionModify(CollectionModifyJob *job, int &errorCode, QString &errorText) const;
    virtual void checkCollectionMove(CollectionMoveJob *job, int &errorCode, QString &errorText) const;
    virtual void checkItemCreate(ItemCreateJob *job, int &errorCode, QString &errorText) const;
    virtual void checkItemDelete(ItemDeleteJob *job, int &errorCode, QString &errorText) const;
    virtual void checkItemFetch(ItemFetchJob *job, int &errorCode, QString &errorText) const;
    virtual void checkItemModify(ItemModifyJob *job, int &errorCode, QString &errorText) const;
    virtual void checkItemMove(ItemMoveJob *job, int &errorCode, QString &errorText) const;
    virtual void checkStoreCompact(StoreCompactJob *job, int &errorCode, QString &errorText) const;

    /** The job being executed; null outside executeJob(). */
    Job *currentJob() const;

    /**
     * Fails the current job with @p errorCode and @p errorText once
     * executeJob() returns.
     *
     * The notify operations answer the current job only: called while no
     * job is being executed, or after the current job was killed, they are
     * ignored with a warning in the log.
     */
    void notifyError(int errorCode, const QString &errorText) const;

    /**
     * Answers the current job with collections: a fetch receives the whole
     * list, a compaction reports them as changed, a create, delete, modify
     * or move takes the first one (more than one is logged as critical).
     * Given an empty list, a create, delete, modify or move gets nothing and
     * keeps the collection it was built with; a warning is logged. Item jobs
     * ignore collections.
     */
    void notifyCollectionsProcessed(const Strova::Collection::List &collections) const;

    /**
     * Answers the current job with items: a fetch receives the whole list,
     * a compaction reports them as changed, a create, modify or move takes
     * the first one (more than one is logged as critical). Given an empty
     * list, a create, modify or move gets nothing and keeps the item it was
     * built with; a warning is logged. A deletion and the collection jobs
     * take no item answer.
     */
    void notifyItemsProcessed(const Strova::Item::List &items) const;

private:
    friend class AbstractLocalStorePrivate;
    std::unique_ptr<AbstractLocalStorePrivate> d;
};

} // namespace Strova::FileStore
