#pragma once

#include <QString>

class GraphRequest;

/**
 * Tells a delta token the service no longer knows from any other failure of
 * a delta request. Every delta job asks it: a refused stored link is followed
 * by one full run in the same job, while a full run that is refused this way
 * is an ordinary error (a second full run would not fare better).
 *
 * The service answers an expired or unknown delta or skip token with 410 Gone
 * (with any code, and possibly a Location header), or with 400 and one of the
 * codes "syncStateNotFound", "SyncStateInvalid", "resyncRequired" or
 * "ErrorInvalidSyncStateData"; the codes come in varying case and are compared
 * without regard to it. Nothing else is an expiry: 404 means the folder or
 * calendar itself is gone, which a full run would meet as well; a 5xx is the
 * service's own trouble, after which the stored link is still good; 401, 403
 * and 429 are handled as sign-in, permission and throttling errors.
 */
class GraphDeltaExpiry
{
public:
    GraphDeltaExpiry() = delete;

    /** Whether an error answer with this HTTP status and Graph error code means an expired token. */
    static bool isExpired(int httpStatus, const QString &errorCode);
    /** The same for a request that failed; a request that succeeded is never expired. */
    static bool isExpired(const GraphRequest *request);
};
