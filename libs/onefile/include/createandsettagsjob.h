#pragma once

#include "onefile_export.h"

#include <asyncjob.h>
#include <item.h>
#include <tag.h>

#include <QList>

/**
 * Gives one item a set of tags that may not exist in the store yet.
 *
 * Every tag is created, or found when a tag of the same gid exists, all at
 * the same time; then the item is stored with the tags that came back, in
 * the order their creation finished. A tag that cannot be created is logged
 * and left out. Only a failed store of the item fails the job (code 100,
 * UserDefinedError). With no tags the job reports at once, from start(),
 * and the item is not stored.
 */
class ONEFILE_EXPORT CreateAndSetTagsJob : public AsyncJob
{
    Q_OBJECT
public:
    CreateAndSetTagsJob(const Strova::Item &item, const QList<Strova::Tag> &tags, QObject *parent);
    ~CreateAndSetTagsJob() override;

    void start() override;

private Q_SLOTS:
    void onCreateDone(AsyncJob *job);
    void onModifyDone(AsyncJob *job);

private:
    Strova::Item item;
    QList<Strova::Tag> tags;
    QList<Strova::Tag> createdTags;
    int finishedCount = 0;
};
