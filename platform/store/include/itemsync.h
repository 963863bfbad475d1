#pragma once

#include "collection.h"
#include "item.h"
#include "storejob.h"
#include "strova_store_export.h"

namespace Strova
{

class ItemSyncPrivate;

/**
 * Brings the items of one collection in line with what its agent reported,
 * matched by remote identifier, in one store transaction: a failure leaves
 * the collection as it was.
 *
 * Full: reported items are created or updated; items with a remote
 * identifier that were not reported are removed (items not yet known to the
 * agent, without remote identifier, stay). Incremental: the changed items
 * are created or updated and the removed ones deleted. An updated item takes
 * the reported flags and remote revision; its payload only when the report
 * carries one. Only the agent owning the collection may synchronise it.
 */
class STROVA_STORE_EXPORT ItemSync : public StoreJob
{
    Q_OBJECT
public:
    enum TransactionMode { SingleTransaction, MultipleTransactions, NoTransaction };
    Q_ENUM(TransactionMode)

    explicit ItemSync(const Collection &collection, QObject *parent = nullptr);
    ~ItemSync() override;

    void setFullSyncItems(const Item::List &items);
    void setIncrementalSyncItems(const Item::List &changed, const Item::List &removed);
    /** Every mode runs in a single transaction here; kept for callers that choose one. */
    void setTransactionMode(TransactionMode mode);
    TransactionMode transactionMode() const;
    void setTotalItems(int total);

    /** Items created, changed and removed by the last run; an item reported again unchanged is not counted (nor given a new revision). */
    int createdCount() const;
    int updatedCount() const;
    int deletedCount() const;

protected:
    bool execute(StoreTransaction &transaction) override;

private:
    std::unique_ptr<ItemSyncPrivate> d;
};

} // namespace Strova
