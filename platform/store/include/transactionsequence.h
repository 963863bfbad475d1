#pragma once

#include "storejob.h"
#include "strova_store_export.h"

namespace Strova
{

/**
 * Runs the store jobs created with it as parent in one transaction: either
 * all of their changes are stored or none. The sub-jobs need not be started
 * themselves; they run when the sequence starts, in the order they were
 * created, and each reports its own result after the sequence committed (or
 * failed: then every sub-job reports the error of the one that failed).
 */
class STROVA_STORE_EXPORT TransactionSequence : public StoreJob
{
    Q_OBJECT
public:
    explicit TransactionSequence(QObject *parent = nullptr);
    ~TransactionSequence() override;

    void start() override;

protected:
    bool execute(StoreTransaction &transaction) override;
    void committed() override;

private:
    void runSequence();
    QList<StoreJob *> m_jobs;
    bool m_running = false;
};

} // namespace Strova
