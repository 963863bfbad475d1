#pragma once

#include <collection.h>
#include <item.h>

#include <QList>
#include <QObject>

namespace Strova::FileStore
{

class Job;

/**
 * Collects the jobs of a store as they are built and hands them to the store
 * through jobsReady(). Also the one way to answer, fail and finish a job:
 * the delivery operations check the job's class and call its answer handler,
 * a job of another class is left alone.
 *
 * Not exported: jobs and stores reach a session only through pointers.
 */
class AbstractJobSession : public QObject
{
    Q_OBJECT

public:
    explicit AbstractJobSession(QObject *parent = nullptr);
    ~AbstractJobSession() override;

    /** Takes a newly built job into the session. */
    virtual void submitJob(Job *job) = 0;
    /** Gives up all jobs that are still waiting. */
    virtual void cancelQueuedJobs() = 0;
    /** Forgets a job without finishing it. */
    virtual void dropJob(Job *job) = 0;

    void deliverCollectionsReceived(Job *job, const Strova::Collection::List &collections);
    void deliverCollectionCreated(Job *job, const Strova::Collection &collection);
    void deliverCollectionDeleted(Job *job, const Strova::Collection &collection);
    void deliverCollectionModified(Job *job, const Strova::Collection &collection);
    void deliverCollectionMoved(Job *job, const Strova::Collection &collection);

    void deliverItemsReceived(Job *job, const Strova::Item::List &items);
    void deliverItemCreated(Job *job, const Strova::Item &item);
    void deliverItemModified(Job *job, const Strova::Item &item);
    void deliverItemMoved(Job *job, const Strova::Item &item);

    void deliverCollectionsChanged(Job *job, const Strova::Collection::List &collections);
    void deliverItemsChanged(Job *job, const Strova::Item::List &items);

    /** Sets the job's error code and text; the job is not finished. */
    void failJob(Job *job, int code, const QString &text);
    /** Drops the job from the session and lets it emit its result. */
    void finishJob(Job *job);

Q_SIGNALS:
    void jobsReady(const QList<Strova::FileStore::Job *> &jobs);
};

} // namespace Strova::FileStore
