#pragma once

#include "collectionsprocessednotifier.h"
#include "fifoqueuejobsession.h"
#include "itemsprocessednotifier.h"
#include "toplevelcollectionfetcher.h"

#include <collection.h>

#include <QFileInfo>

#include <functional>

namespace Strova::FileStore
{

class AbstractLocalStore;

class AbstractLocalStorePrivate
{
public:
    explicit AbstractLocalStorePrivate(AbstractLocalStore *store);

    /** The run operation: executes the jobs the session hands over, one by one. */
    void processJobs(const QList<Job *> &jobs);

    /**
     * Rejects @p job: logs @p message and the job's subjects at critical
     * level and fails the job. @p subjects may be empty.
     */
    void rejectJob(Job *job, int code, const QString &message, const QString &subjects) const;
    /** The store-location check. False (and the job rejected) when there is no location. */
    bool checkLocation(Job *job, const std::function<QString()> &subjects) const;
    /**
     * The job a notify operation answers: the current job, unless there is
     * none or it already ended, which is logged as a warning naming
     * @p operation.
     */
    Job *answerableJob(const char *operation) const;
    /** Applies a check hook's verdict. */
    void applyHook(Job *job, int errorCode, const QString &errorText) const;
    /** Runs the store's check hook for the job and fails the job when it says so. */
    template<typename J>
    J *withHook(J *job, void (AbstractLocalStore::*hook)(J *, int &, QString &) const) const
    {
        int errorCode = 0;
        QString errorText;
        (q->*hook)(job, errorCode, errorText);
        applyHook(job, errorCode, errorText);
        return job;
    }

    AbstractLocalStore *const q;
    QFileInfo fileInfo;
    Strova::Collection topLevelCollection;
    FiFoQueueJobSession *const session;
    Job *currentJob = nullptr;
    TopLevelCollectionFetcher topLevelFetcher;
    CollectionsProcessedNotifier collectionsNotifier;
    ItemsProcessedNotifier itemsNotifier;
};

} // namespace Strova::FileStore
