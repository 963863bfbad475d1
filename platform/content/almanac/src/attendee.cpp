/*
 * Stores one participant of an incidence: name, e-mail address, reply request, participation
 * status and role. The state sits in one AttendeePrivate block, which the accessors read and write
 * directly without checking values.
 */
#include "almanacattendee.h"

namespace Almanac {

class AttendeePrivate : public QSharedData
{
public:
    QString name, email;
    bool rsvp = false;
    // None means that no status is known, which differs from NeedsAction.
    Attendee::PartStat status = Attendee::None;
    Attendee::Role role = Attendee::ReqParticipant;
};

Attendee::Attendee()
    : d(new AttendeePrivate)
{
}

Attendee::Attendee(const QString &name, const QString &email, bool rsvp, PartStat status, Role role)
    : d(new AttendeePrivate)
{
    d->name = name;
    d->email = email;
    d->rsvp = rsvp;
    d->status = status;
    d->role = role;
}

Attendee::Attendee(const Attendee &other) = default;
Attendee &Attendee::operator=(const Attendee &other) = default;
Attendee::~Attendee() = default;

QString Attendee::name() const { return d->name; }
void Attendee::setName(const QString &name) { d->name = name; }
QString Attendee::email() const { return d->email; }
void Attendee::setEmail(const QString &email) { d->email = email; }
// Builds a new Person on each call, so changing the result does not change the attendee.
Person Attendee::person() const { return Person(d->name, d->email); }
Attendee::PartStat Attendee::status() const { return d->status; }
void Attendee::setStatus(PartStat status) { d->status = status; }
Attendee::Role Attendee::role() const { return d->role; }
void Attendee::setRole(Role role) { d->role = role; }
bool Attendee::RSVP() const { return d->rsvp; }
void Attendee::setRSVP(bool rsvp) { d->rsvp = rsvp; }

bool Attendee::operator==(const Attendee &o) const
{
    // The strings are compared exactly: two addresses that differ only in letter case make the
    // attendees unequal.
    return d->name == o.d->name && d->email == o.d->email && d->rsvp == o.d->rsvp && d->status == o.d->status
        && d->role == o.d->role;
}

} // namespace Almanac
