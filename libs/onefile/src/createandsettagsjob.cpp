/*
 * Creates the given tags with one job each and, once the last has reported, sets the created ones
 * on the item and stores it with a single modify job. A tag that fails is logged and left out;
 * only a failed modify job gives this job an error.
 */
#include "createandsettagsjob.h"

#include <itemmodifyjob.h>
#include <tagcreatejob.h>

#include <QDebug>

CreateAndSetTagsJob::CreateAndSetTagsJob(const Strova::Item &item, const QList<Strova::Tag> &tags, QObject *parent)
    : AsyncJob(parent)
    , item(item)
    , tags(tags)
{
}

CreateAndSetTagsJob::~CreateAndSetTagsJob() = default;

void CreateAndSetTagsJob::start()
{
    // No create job would ever report for an empty list, so the result is emitted here, before
    // start() returns.
    if (tags.isEmpty()) {
        emitResult();
        return;
    }
    for (const Strova::Tag &tag : std::as_const(tags)) {
        auto *createJob = new Strova::TagCreateJob(tag, this);
        createJob->setMergeIfExisting(true);
        connect(createJob, &AsyncJob::result, this, &CreateAndSetTagsJob::onCreateDone);
        createJob->start();
    }
}

void CreateAndSetTagsJob::onCreateDone(AsyncJob *job)
{
    // Failures count too, otherwise the total would not be reached: with three tags and one
    // failure the item still gets two.
    ++finishedCount;
    if (job->error()) {
        qWarning().noquote() << "Failed to create tag " + job->errorString();
    } else {
        createdTags.append(static_cast<Strova::TagCreateJob *>(job)->tag());
    }
    if (finishedCount == tags.size()) {
        for (const Strova::Tag &tag : std::as_const(createdTags)) {
            item.setTag(tag);
        }
        auto *modifyJob = new Strova::ItemModifyJob(item, this);
        connect(modifyJob, &AsyncJob::result, this, &CreateAndSetTagsJob::onModifyDone);
        modifyJob->start();
    }
}

void CreateAndSetTagsJob::onModifyDone(AsyncJob *job)
{
    if (job->error()) {
        qWarning().noquote() << "Failed to modify item " + job->errorString();
        setError(UserDefinedError);
    }
    emitResult();
}
