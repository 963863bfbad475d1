#pragma once

#include "almanacincidence.h"

#include <QString>

#include <memory>

namespace Almanac {

class ICalFormatPrivate;

/**
 * iCalendar text (RFC 5545) for incidences.
 *
 * Writing puts one incidence in a VCALENDAR with the VTIMEZONE of every IANA
 * zone its times use. Reading takes the first VEVENT or VTODO of the text and
 * resolves TZID parameters by IANA name (or by a VTIMEZONE of the same text
 * whose TZID ends in an IANA name).
 */
class STROVA_ALMANAC_EXPORT ICalFormat
{
public:
    ICalFormat();
    ~ICalFormat();
    ICalFormat(const ICalFormat &) = delete;
    ICalFormat &operator=(const ICalFormat &) = delete;

    QString toICal(const Incidence::Ptr &incidence);
    QString toICal(const Incidence::List &incidences);
    /** The incidence read from the first VEVENT or VTODO, or null; errorText() then tells why. */
    Incidence::Ptr fromICal(const QString &text);
    Incidence::Ptr fromICal(const QByteArray &utf8);
    /** Every VEVENT and VTODO of the text. */
    Incidence::List fromICalAll(const QString &text);

    /** Why the last read failed; empty after success. */
    QString errorText() const;

private:
    std::unique_ptr<ICalFormatPrivate> d;
};

} // namespace Almanac
