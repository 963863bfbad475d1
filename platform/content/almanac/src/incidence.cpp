#include "almanacincidence.h"

namespace Almanac {

class IncidencePrivate
{
public:
    QString uid, summary, description, location;
    QStringList categories;
    Incidence::Status status = Incidence::StatusNone;
    Incidence::Secrecy secrecy = Incidence::SecrecyPublic;
    int priority = 0;
    bool allDay = false;
    QDateTime dtStart;
    Person organizer;
    QList<Attendee> attendees;
    QList<Alarm> alarms;
    Recurrence recurrence;
    QDateTime created, lastModified;
    int revision = 0;
    QMap<QByteArray, QString> customs;

    // Lists are compared in order, so the same two attendees added the other way round make the
    // incidences unequal. QDateTime compares moments: 10:00 UTC equals 11:00 at +01:00. A new
    // field has to be added here too, or changes to it go unnoticed.
    bool operator==(const IncidencePrivate &o) const
    {
        return uid == o.uid && summary == o.summary && description == o.description && location == o.location
            && categories == o.categories && status == o.status && secrecy == o.secrecy && priority == o.priority
            && allDay == o.allDay && dtStart == o.dtStart && organizer == o.organizer && attendees == o.attendees
            && alarms == o.alarms && recurrence == o.recurrence && created == o.created && lastModified == o.lastModified
            && revision == o.revision && customs == o.customs;
    }
};

Incidence::Incidence()
    : d(std::make_unique<IncidencePrivate>())
{
}

// A unique_ptr cannot be copied, so the copy builds a second private object from the other's
// fields; later setter calls on one incidence leave the other alone.
Incidence::Incidence(const Incidence &other)
    : d(std::make_unique<IncidencePrivate>(*other.d))
{
}

// Defaulted here because the unique_ptr needs the complete IncidencePrivate to delete it.
Incidence::~Incidence() = default;

// The type check comes first so that an event and a to-do with identical common fields still
// differ.
bool Incidence::equalsIncidence(const Incidence &other) const
{
    return type() == other.type() && *d == *other.d;
}

QString Incidence::uid() const { return d->uid; }
void Incidence::setUid(const QString &uid) { d->uid = uid; }
QString Incidence::summary() const { return d->summary; }
void Incidence::setSummary(const QString &summary) { d->summary = summary; }
QString Incidence::description() const { return d->description; }
void Incidence::setDescription(const QString &description) { d->description = description; }
QString Incidence::location() const { return d->location; }
void Incidence::setLocation(const QString &location) { d->location = location; }
QStringList Incidence::categories() const { return d->categories; }
void Incidence::setCategories(const QStringList &categories) { d->categories = categories; }
Incidence::Status Incidence::status() const { return d->status; }
void Incidence::setStatus(Status status) { d->status = status; }
Incidence::Secrecy Incidence::secrecy() const { return d->secrecy; }
void Incidence::setSecrecy(Secrecy secrecy) { d->secrecy = secrecy; }
int Incidence::priority() const { return d->priority; }
// Values outside 0 to 9 are clamped, not refused: 12 becomes 9 and -1 becomes 0.
void Incidence::setPriority(int priority) { d->priority = qBound(0, priority, 9); }

bool Incidence::allDay() const { return d->allDay; }
void Incidence::setAllDay(bool allDay) { d->allDay = allDay; }
QDateTime Incidence::dtStart() const { return d->dtStart; }
void Incidence::setDtStart(const QDateTime &start) { d->dtStart = start; }
// A default QDateTime is invalid, so an incidence has no start until a valid one is set.
bool Incidence::hasStartDate() const { return d->dtStart.isValid(); }

Person Incidence::organizer() const { return d->organizer; }
void Incidence::setOrganizer(const Person &organizer) { d->organizer = organizer; }
QList<Attendee> Incidence::attendees() const { return d->attendees; }
void Incidence::addAttendee(const Attendee &attendee) { d->attendees.append(attendee); }
void Incidence::setAttendees(const QList<Attendee> &attendees) { d->attendees = attendees; }
void Incidence::clearAttendees() { d->attendees.clear(); }

QList<Alarm> Incidence::alarms() const { return d->alarms; }
void Incidence::addAlarm(const Alarm &alarm) { d->alarms.append(alarm); }
void Incidence::setAlarms(const QList<Alarm> &alarms) { d->alarms = alarms; }
void Incidence::clearAlarms() { d->alarms.clear(); }

// Points into the private object: edits take effect at once, and the pointer must not outlive the
// incidence.
Recurrence *Incidence::recurrence() { return &d->recurrence; }
const Recurrence *Incidence::recurrence() const { return &d->recurrence; }
bool Incidence::recurs() const { return d->recurrence.recurs(); }

QDateTime Incidence::created() const { return d->created; }
void Incidence::setCreated(const QDateTime &created) { d->created = created; }
QDateTime Incidence::lastModified() const { return d->lastModified; }
void Incidence::setLastModified(const QDateTime &lastModified) { d->lastModified = lastModified; }
int Incidence::revision() const { return d->revision; }
void Incidence::setRevision(int revision) { d->revision = qMax(0, revision); }

// Reading, writing and removing all fold the name to upper case, so "x-note" and "X-NOTE" are one
// entry. An unknown name gives a null string.
QString Incidence::customProperty(const QByteArray &name) const { return d->customs.value(name.toUpper()); }
void Incidence::setCustomProperty(const QByteArray &name, const QString &value) { d->customs.insert(name.toUpper(), value); }
void Incidence::removeCustomProperty(const QByteArray &name) { d->customs.remove(name.toUpper()); }
QMap<QByteArray, QString> Incidence::customProperties() const { return d->customs; }

} // namespace Almanac
