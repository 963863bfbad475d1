/*
 * Fetches the tags into a member list, cleared first so that a second run cannot add to old
 * results.
 */
#include "tagfetchjob.h"

#include "storetransaction_p.h"

namespace Strova
{

TagFetchJob::TagFetchJob(QObject *parent)
    : StoreJob(parent)
{
}

TagFetchJob::~TagFetchJob() = default;

Tag::List TagFetchJob::tags() const
{
    return m_tags;
}

bool TagFetchJob::execute(StoreTransaction &transaction)
{
    m_tags.clear();
    return transaction.fetchTags(&m_tags);
}

} // namespace Strova
