/*
 * Answers false for each job class, so that a subclass overrides just the overloads it deals with
 * and a caller can tell from the result of accept that a job was left alone. The session pointer
 * is kept for subclasses and is not deleted here.
 */
#include "jobprocessingadaptor.h"

using namespace Strova::FileStore;

JobProcessingAdaptor::JobProcessingAdaptor(AbstractJobSession *session)
    : mSession(session)
{
}

JobProcessingAdaptor::~JobProcessingAdaptor() = default;

// Reached by jobs whose class does not override accept.
bool JobProcessingAdaptor::visit(Job *)
{
    return false;
}

bool JobProcessingAdaptor::visit(CollectionCreateJob *)
{
    return false;
}

bool JobProcessingAdaptor::visit(CollectionDeleteJob *)
{
    return false;
}

bool JobProcessingAdaptor::visit(CollectionFetchJob *)
{
    return false;
}

bool JobProcessingAdaptor::visit(CollectionModifyJob *)
{
    return false;
}

bool JobProcessingAdaptor::visit(CollectionMoveJob *)
{
    return false;
}

bool JobProcessingAdaptor::visit(ItemCreateJob *)
{
    return false;
}

bool JobProcessingAdaptor::visit(ItemDeleteJob *)
{
    return false;
}

bool JobProcessingAdaptor::visit(ItemFetchJob *)
{
    return false;
}

bool JobProcessingAdaptor::visit(ItemModifyJob *)
{
    return false;
}

bool JobProcessingAdaptor::visit(ItemMoveJob *)
{
    return false;
}

bool JobProcessingAdaptor::visit(StoreCompactJob *)
{
    return false;
}
