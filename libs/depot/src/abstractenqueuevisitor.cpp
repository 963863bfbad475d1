/*
 * Funnels every job class into the single enqueue() of a derived visitor, adding the class name
 * that the plain Job pointer no longer shows. A job's accept() picks the visit() overload, which
 * passes on the job and its name. The job headers are needed because converting to Job requires
 * the complete classes.
 */
#include "abstractenqueuevisitor.h"

#include "filestorecollectioncreatejob.h"
#include "filestorecollectiondeletejob.h"
#include "filestorecollectionfetchjob.h"
#include "filestorecollectionmodifyjob.h"
#include "filestorecollectionmovejob.h"
#include "filestoreitemcreatejob.h"
#include "filestoreitemdeletejob.h"
#include "filestoreitemfetchjob.h"
#include "filestoreitemmodifyjob.h"
#include "filestoreitemmovejob.h"
#include "filestorestorecompactjob.h"

using namespace Strova::FileStore;

AbstractEnqueueVisitor::~AbstractEnqueueVisitor() = default;

// Overloads are chosen by the pointer's static type, so calling visit() directly with a Job
// pointer to, say, an ItemMoveJob lands here and reports "Job"; going through accept() gives the
// real class.
bool AbstractEnqueueVisitor::visit(Job *job)
{
    enqueue(job, "Job");
    // enqueue() returns nothing, so true says only that the call was made.
    return true;
}

bool AbstractEnqueueVisitor::visit(CollectionCreateJob *job)
{
    enqueue(job, "CollectionCreateJob");
    return true;
}

bool AbstractEnqueueVisitor::visit(CollectionDeleteJob *job)
{
    enqueue(job, "CollectionDeleteJob");
    return true;
}

bool AbstractEnqueueVisitor::visit(CollectionFetchJob *job)
{
    enqueue(job, "CollectionFetchJob");
    return true;
}

bool AbstractEnqueueVisitor::visit(CollectionModifyJob *job)
{
    enqueue(job, "CollectionModifyJob");
    return true;
}

bool AbstractEnqueueVisitor::visit(CollectionMoveJob *job)
{
    enqueue(job, "CollectionMoveJob");
    return true;
}

bool AbstractEnqueueVisitor::visit(ItemCreateJob *job)
{
    enqueue(job, "ItemCreateJob");
    return true;
}

bool AbstractEnqueueVisitor::visit(ItemDeleteJob *job)
{
    enqueue(job, "ItemDeleteJob");
    return true;
}

bool AbstractEnqueueVisitor::visit(ItemFetchJob *job)
{
    enqueue(job, "ItemFetchJob");
    return true;
}

bool AbstractEnqueueVisitor::visit(ItemModifyJob *job)
{
    enqueue(job, "ItemModifyJob");
    return true;
}

bool AbstractEnqueueVisitor::visit(ItemMoveJob *job)
{
    enqueue(job, "ItemMoveJob");
    return true;
}

bool AbstractEnqueueVisitor::visit(StoreCompactJob *job)
{
    enqueue(job, "StoreCompactJob");
    return true;
}
