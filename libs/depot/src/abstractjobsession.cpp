/*
 * Routes a store's answers to the jobs waiting for them and brings jobs to their end. A delivery
 * casts the job to the one class that can take that answer and calls its private handler, which
 * the session reaches as a friend. Deliveries and failJob() leave the job unfinished; finishJob()
 * is what makes it emit its result, so it has to come last.
 */
#include "abstractjobsession.h"

#include "filestorecollectioncreatejob.h"
#include "filestorecollectiondeletejob.h"
#include "filestorecollectionfetchjob.h"
#include "filestorecollectionmodifyjob.h"
#include "filestorecollectionmovejob.h"
#include "filestoreitemcreatejob.h"
#include "filestoreitemfetchjob.h"
#include "filestoreitemmodifyjob.h"
#include "filestoreitemmovejob.h"
#include "filestorestorecompactjob.h"

using namespace Strova::FileStore;

AbstractJobSession::AbstractJobSession(QObject *parent)
    : QObject(parent)
{
}

AbstractJobSession::~AbstractJobSession() = default;

void AbstractJobSession::deliverCollectionsReceived(Job *job, const Strova::Collection::List &collections)
{
    // The cast gives null for a null job as well as for another class, so both are ignored
    // silently; the other deliveries rely on the same check.
    if (auto *fetchJob = qobject_cast<CollectionFetchJob *>(job)) {
        fetchJob->handleCollectionsReceived(collections);
    }
}

void AbstractJobSession::deliverCollectionCreated(Job *job, const Strova::Collection &collection)
{
    if (auto *createJob = qobject_cast<CollectionCreateJob *>(job)) {
        createJob->handleCollectionCreated(collection);
    }
}

void AbstractJobSession::deliverCollectionDeleted(Job *job, const Strova::Collection &collection)
{
    if (auto *deleteJob = qobject_cast<CollectionDeleteJob *>(job)) {
        deleteJob->handleCollectionDeleted(collection);
    }
}

void AbstractJobSession::deliverCollectionModified(Job *job, const Strova::Collection &collection)
{
    if (auto *modifyJob = qobject_cast<CollectionModifyJob *>(job)) {
        modifyJob->handleCollectionModified(collection);
    }
}

void AbstractJobSession::deliverCollectionMoved(Job *job, const Strova::Collection &collection)
{
    if (auto *moveJob = qobject_cast<CollectionMoveJob *>(job)) {
        moveJob->handleCollectionMoved(collection);
    }
}

void AbstractJobSession::deliverItemsReceived(Job *job, const Strova::Item::List &items)
{
    if (auto *fetchJob = qobject_cast<ItemFetchJob *>(job)) {
        fetchJob->handleItemsReceived(items);
    }
}

void AbstractJobSession::deliverItemCreated(Job *job, const Strova::Item &item)
{
    if (auto *createJob = qobject_cast<ItemCreateJob *>(job)) {
        createJob->handleItemCreated(item);
    }
}

void AbstractJobSession::deliverItemModified(Job *job, const Strova::Item &item)
{
    if (auto *modifyJob = qobject_cast<ItemModifyJob *>(job)) {
        modifyJob->handleItemModified(item);
    }
}

void AbstractJobSession::deliverItemMoved(Job *job, const Strova::Item &item)
{
    if (auto *moveJob = qobject_cast<ItemMoveJob *>(job)) {
        moveJob->handleItemMoved(item);
    }
}

void AbstractJobSession::deliverCollectionsChanged(Job *job, const Strova::Collection::List &collections)
{
    // Compaction has its own delivery: the same list sent through deliverCollectionsReceived()
    // would be dropped, since a StoreCompactJob is not a CollectionFetchJob.
    if (auto *compactJob = qobject_cast<StoreCompactJob *>(job)) {
        compactJob->handleCollectionsChanged(collections);
    }
}

void AbstractJobSession::deliverItemsChanged(Job *job, const Strova::Item::List &items)
{
    if (auto *compactJob = qobject_cast<StoreCompactJob *>(job)) {
        compactJob->handleItemsChanged(items);
    }
}

void AbstractJobSession::failJob(Job *job, int code, const QString &text)
{
    if (!job) {
        return;
    }
    // Must happen before finishJob(), because listeners look at the error when the result arrives.
    job->setError(code);
    job->setErrorText(text);
}

void AbstractJobSession::finishJob(Job *job)
{
    if (!job) {
        return;
    }
    // Dropped first because the job deletes itself after its result: the session must not keep a
    // pointer to it, and a listener that calls back into the session should no longer find it
    // there.
    dropJob(job);
    job->emitResult();
}
