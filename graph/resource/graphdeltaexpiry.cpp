/*
 * Judges a failed delta request by its HTTP status first and by its error code only where the
 * status leaves the question open.
 */
#include "graphdeltaexpiry.h"

#include "graphrequest.h"

#include <QLatin1String>

bool GraphDeltaExpiry::isExpired(int httpStatus, const QString &errorCode)
{
    if (httpStatus == 410) {
        return true;
    }
    // Codes count with a 400 only: 400 with "RESYNCREQUIRED" is an expiry, 404 with it is not.
    if (httpStatus != 400) {
        return false;
    }
    for (const QLatin1String code : {QLatin1String("syncStateNotFound"), QLatin1String("SyncStateInvalid"),
                                     QLatin1String("resyncRequired"), QLatin1String("ErrorInvalidSyncStateData")}) {
        if (errorCode.compare(code, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

bool GraphDeltaExpiry::isExpired(const GraphRequest *request)
{
    return request->error() && isExpired(request->httpStatus(), request->errorCode());
}
