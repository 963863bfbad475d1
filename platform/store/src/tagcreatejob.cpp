/*
 * Stores the job's tag through the transaction. createTag gets a pointer to that tag, not a copy,
 * so tag() reads back whatever createTag left in it.
 */
#include "tagcreatejob.h"

#include "storetransaction_p.h"

namespace Strova
{

class TagCreateJobPrivate
{
public:
    Tag tag;
    bool merge = false;
};

TagCreateJob::TagCreateJob(const Tag &tag, QObject *parent)
    : StoreJob(parent)
    , d(std::make_unique<TagCreateJobPrivate>())
{
    d->tag = tag;
}

TagCreateJob::~TagCreateJob() = default;

void TagCreateJob::setMergeIfExisting(bool merge)
{
    d->merge = merge;
}

Tag TagCreateJob::tag() const
{
    return d->tag;
}

bool TagCreateJob::execute(StoreTransaction &transaction)
{
    return transaction.createTag(&d->tag, d->merge);
}

} // namespace Strova
