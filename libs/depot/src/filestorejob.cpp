/*
 * Base of the store's jobs: it marks a job built without a session as failed and leaves submitting
 * to the derived constructors.
 */
#include "filestorejob.h"

#include "abstractjobsession.h"
#include "depotlogging.h"

#include <i18n.h>

namespace Strova::FileStore
{
class JobPrivate
{
};
} // namespace Strova::FileStore

using namespace Strova::FileStore;

Job::Visitor::~Visitor() = default;

Job::Job(AbstractJobSession *session)
    : AsyncJob(session)
    , d(std::make_unique<JobPrivate>())
{
    setAutoDelete(true);
    if (!session) {
        qCWarning(FILESTORE_LOG) << "A file store job was built without a job session; it cannot run";
        setError(JobRejectedError);
        setErrorText(i18ndc("depot", "@info:status", "The request has no store to run in"));
        // Nobody can have connected to the job inside its constructor, so the result has to come
        // later.
        emitResultLater();
    }
}

Job::~Job() = default;

void Job::start()
{
}

bool Job::accept(Visitor *visitor)
{
    return visitor->visit(this);
}
