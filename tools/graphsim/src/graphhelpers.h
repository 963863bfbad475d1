#pragma once

#include "httpmessage.h"

#include "graphsim/mailbox.h"

#include <QDateTime>
#include <QString>

namespace GraphSim::ApiHelpers {

/// The service's answers shared by the endpoint handlers.
HttpResponse notFound();
HttpResponse badSegment(const QString &segment);
HttpResponse methodNotAllowed(const QByteArray &method);
/// "@odata.context" of a collection of `kind`, or of one of its entities.
QString contextUrl(const QString &base, Kind kind, bool entity);
/// "2026-03-01T08:00:00Z".
QString isoUtc(const QDateTime &t);
/// A dateTimeTimeZone's dateTime: "2026-03-01T08:00:00.0000000".
QString graphDateTime(const QDateTime &t);
QString percentEncodeValue(const QString &value);
/// Whether the segment names a delta function ("delta" or "delta()").
inline bool isDelta(const QString &lowerSegment)
{
    return lowerSegment == QLatin1String("delta") || lowerSegment == QLatin1String("delta()");
}

} // namespace GraphSim::ApiHelpers
