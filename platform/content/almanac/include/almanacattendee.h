/*
 * Holds a participant's data as a value class: copies share one AttendeePrivate through d, which
 * detaches on non-const access, so changing one copy leaves the others alone.
 */
#pragma once

#include "almanacperson.h"

#include <QList>
#include <QSharedDataPointer>

namespace Almanac {

class AttendeePrivate;

/** A participant of an incidence (ATTENDEE). */
class STROVA_ALMANAC_EXPORT Attendee
{
public:
    /** Participation status (PARTSTAT); None writes no parameter. */
    enum PartStat { None, NeedsAction, Accepted, Declined, Tentative, Delegated, Completed, InProcess };
    /** ROLE; ReqParticipant is the standard's default. */
    enum Role { ReqParticipant, OptParticipant, NonParticipant, Chair };

    Attendee();
    Attendee(const QString &name, const QString &email, bool rsvp = false, PartStat status = None, Role role = ReqParticipant);
    // The copy operations and the destructor are only declared here, because QSharedDataPointer
    // needs the complete AttendeePrivate to release or detach it, and this header only
    // forward-declares that class.
    Attendee(const Attendee &other);
    Attendee &operator=(const Attendee &other);
    ~Attendee();

    QString name() const;
    void setName(const QString &name);
    QString email() const;
    void setEmail(const QString &email);
    Person person() const;
    PartStat status() const;
    void setStatus(PartStat status);
    Role role() const;
    void setRole(Role role);
    bool RSVP() const;
    void setRSVP(bool rsvp);

    bool operator==(const Attendee &other) const;

private:
    QSharedDataPointer<AttendeePrivate> d;
};

} // namespace Almanac
