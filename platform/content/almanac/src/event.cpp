/*
 * Adds an end time and a transparency to Incidence. Both live in an EventPrivate that belongs to
 * one Event, so copying and comparing treat the base part and this part separately.
 */
#include "almanacevent.h"

namespace Almanac {

class EventPrivate
{
public:
    QDateTime dtEnd;
    Event::Transparency transparency = Event::Opaque;
};

Event::Event()
    : e(std::make_unique<EventPrivate>())
{
}

// Copies the private data itself, so a later setDtEnd() on one event leaves the other unchanged.
Event::Event(const Event &other)
    : Incidence(other)
    , e(std::make_unique<EventPrivate>(*other.e))
{
}

Event::~Event() = default;

Incidence::IncidenceType Event::type() const { return IncidenceType::Event; }
QString Event::mimeType() const { return eventMimeType(); }
// The caller owns the new object.
Event *Event::clone() const { return new Event(*this); }
QString Event::eventMimeType() { return QStringLiteral("application/x-vnd.strova.calendar.event"); }

QDateTime Event::dtEnd() const { return e->dtEnd; }
void Event::setDtEnd(const QDateTime &end) { e->dtEnd = end; }
// An invalid dtEnd stands for "no end".
bool Event::hasEndDate() const { return e->dtEnd.isValid(); }
Event::Transparency Event::transparency() const { return e->transparency; }
void Event::setTransparency(Transparency transparency) { e->transparency = transparency; }

bool Event::operator==(const Event &other) const
{
    return equalsIncidence(other) && e->dtEnd == other.e->dtEnd && e->transparency == other.e->transparency;
}

} // namespace Almanac
