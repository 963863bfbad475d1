/*
 * Holds a request to change an item, along with an ignorePayload flag and a set of parts, which
 * this class only stores. The constructor submits the job, and the reported item replaces the one
 * given.
 */
#include "filestoreitemmodifyjob.h"

#include "abstractjobsession.h"

namespace Strova::FileStore
{
class ItemModifyJobPrivate
{
public:
    Strova::Item item;
    bool ignorePayload = false;
    QSet<QByteArray> parts;
};
} // namespace Strova::FileStore

using namespace Strova::FileStore;

ItemModifyJob::ItemModifyJob(const Strova::Item &item, AbstractJobSession *session)
    : Job(session)
    , d(new ItemModifyJobPrivate)
{
    d->item = item;
    if (session) {
        session->submitJob(this);
    }
}

ItemModifyJob::~ItemModifyJob() = default;

Strova::Item ItemModifyJob::item() const
{
    return d->item;
}

bool ItemModifyJob::ignorePayload() const
{
    return d->ignorePayload;
}

// With a session, the constructor submitted the job while the flag was still false; a change
// counts only for code that reads it later.
void ItemModifyJob::setIgnorePayload(bool ignorePayload)
{
    d->ignorePayload = ignorePayload;
}

QSet<QByteArray> ItemModifyJob::parts() const
{
    return d->parts;
}

void ItemModifyJob::setParts(const QSet<QByteArray> &parts)
{
    d->parts = parts;
}

bool ItemModifyJob::accept(Visitor *visitor)
{
    return visitor->visit(this);
}

void ItemModifyJob::handleItemModified(const Strova::Item &item)
{
    d->item = item;
}
