#pragma once

#include "almanacincidence.h"

namespace Almanac {

class EventPrivate;

/** A calendar event (VEVENT). For an all-day event dtEnd() is the last day, inclusive. */
class STROVA_ALMANAC_EXPORT Event : public Incidence
{
public:
    using Ptr = QSharedPointer<Event>;
    enum Transparency { Opaque, Transparent };

    Event();
    Event(const Event &other);
    ~Event() override;

    IncidenceType type() const override;
    QString mimeType() const override;
    Event *clone() const override;
    /** "application/x-vnd.strova.calendar.event". */
    static QString eventMimeType();

    QDateTime dtEnd() const;
    void setDtEnd(const QDateTime &end);
    bool hasEndDate() const;
    Transparency transparency() const;
    void setTransparency(Transparency transparency);

    bool operator==(const Event &other) const;

private:
    std::unique_ptr<EventPrivate> e;
};

} // namespace Almanac
