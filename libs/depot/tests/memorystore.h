#pragma once

#include <abstractlocalstore.h>

#include <QHash>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

/**
 * A small store for the tests: keeps collections and items in memory, does
 * the real work for each job class, and records every executeJob() call.
 *
 * Tests can replace the work for a job with onExecute, reject jobs from the
 * check hooks with rejectInHook, and call the protected notify operations.
 */
class MemoryStore : public Strova::FileStore::AbstractLocalStore
{
    Q_OBJECT

public:
    MemoryStore();
    ~MemoryStore() override;

    struct Execution {
        QString className;
        int pass; ///< the value of MemoryStore::pass when the job ran
    };

    /** Every executeJob() call, in order. */
    QList<Execution> executed;
    /** Class names of executed jobs, in order. */
    QStringList executedClasses() const;
    /** Set by the tests to tell passes apart. */
    int pass = 0;

    /** Replaces the store's own work on a job when set. */
    std::function<void(Strova::FileStore::Job *)> onExecute;

    /** Job class name -> (code, text) the check hook sets. */
    QHash<QString, QPair<int, QString>> rejectInHook;

    /** How often setTopLevelCollection() was called. */
    int topLevelChanges = 0;

    /** The store's content, by remote identifier. */
    QMap<QString, Strova::Collection> collections;
    QMap<QString, Strova::Item> items;

    /** Adds a collection below the top-level collection (or @p parent) with all rights. */
    Strova::Collection addCollection(const QString &name, const Strova::Collection &parent = Strova::Collection());
    Strova::Item addItem(const QString &remoteId, const Strova::Collection &parent, const QString &mimeType = QStringLiteral("text/plain"));

    using AbstractLocalStore::currentJob;
    using AbstractLocalStore::notifyCollectionsProcessed;
    using AbstractLocalStore::notifyError;
    using AbstractLocalStore::notifyItemsProcessed;

    /** The store's own work on a job (what executeJob() does without onExecute). */
    void work(Strova::FileStore::Job *job);

    /** Counts the call and gives the collection all rights. */
    void setTopLevelCollection(const Strova::Collection &collection) override;

protected:
    void executeJob(Strova::FileStore::Job *job) override;

    void checkCollectionCreate(Strova::FileStore::CollectionCreateJob *job, int &errorCode, QString &errorText) const override;
    void checkCollectionDelete(Strova::FileStore::CollectionDeleteJob *job, int &errorCode, QString &errorText) const override;
    void checkCollectionFetch(Strova::FileStore::CollectionFetchJob *job, int &errorCode, QString &errorText) const override;
    void checkCollectionModify(Strova::FileStore::CollectionModifyJob *job, int &errorCode, QString &errorText) const override;
    void checkCollectionMove(Strova::FileStore::CollectionMoveJob *job, int &errorCode, QString &errorText) const override;
    void checkItemCreate(Strova::FileStore::ItemCreateJob *job, int &errorCode, QString &errorText) const override;
    void checkItemDelete(Strova::FileStore::ItemDeleteJob *job, int &errorCode, QString &errorText) const override;
    void checkItemFetch(Strova::FileStore::ItemFetchJob *job, int &errorCode, QString &errorText) const override;
    void checkItemModify(Strova::FileStore::ItemModifyJob *job, int &errorCode, QString &errorText) const override;
    void checkItemMove(Strova::FileStore::ItemMoveJob *job, int &errorCode, QString &errorText) const override;
    void checkStoreCompact(Strova::FileStore::StoreCompactJob *job, int &errorCode, QString &errorText) const override;

private:
    void hook(const char *className, int &errorCode, QString &errorText) const;
};
