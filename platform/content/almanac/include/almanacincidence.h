#pragma once

#include "almanacalarm.h"
#include "almanacattendee.h"
#include "almanacperson.h"
#include "almanacrecurrence.h"

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QSharedPointer>
#include <QStringList>

#include <memory>

namespace Almanac {

class IncidencePrivate;

/**
 * What events and to-dos share. Held by shared pointer (Incidence::Ptr).
 *
 * Times are QDateTime values in UTC, in an IANA time zone (Qt::TimeZone) or
 * floating (local time). An all-day incidence keeps its dates at 00:00 and is
 * written as DATE values.
 */
class STROVA_ALMANAC_EXPORT Incidence
{
public:
    using Ptr = QSharedPointer<Incidence>;
    using List = QList<Ptr>;

    enum class IncidenceType { Event, Todo };
    enum Status { StatusNone, StatusTentative, StatusConfirmed, StatusCompleted, StatusNeedsAction, StatusCanceled, StatusInProcess, StatusDraft, StatusFinal };
    enum Secrecy { SecrecyPublic, SecrecyPrivate, SecrecyConfidential };

    virtual ~Incidence();
    Incidence &operator=(const Incidence &) = delete;

    virtual IncidenceType type() const = 0;
    /** The store MIME type of this kind. */
    virtual QString mimeType() const = 0;
    /** A deep copy of the same class. */
    virtual Incidence *clone() const = 0;

    QString uid() const;
    void setUid(const QString &uid);
    QString summary() const;
    void setSummary(const QString &summary);
    QString description() const;
    void setDescription(const QString &description);
    QString location() const;
    void setLocation(const QString &location);
    QStringList categories() const;
    void setCategories(const QStringList &categories);
    Status status() const;
    void setStatus(Status status);
    Secrecy secrecy() const;
    void setSecrecy(Secrecy secrecy);
    /** 0 undefined, 1 highest to 9 lowest. */
    int priority() const;
    void setPriority(int priority);

    bool allDay() const;
    void setAllDay(bool allDay);
    QDateTime dtStart() const;
    void setDtStart(const QDateTime &start);
    bool hasStartDate() const;

    Person organizer() const;
    void setOrganizer(const Person &organizer);
    QList<Attendee> attendees() const;
    void addAttendee(const Attendee &attendee);
    void setAttendees(const QList<Attendee> &attendees);
    void clearAttendees();

    QList<Alarm> alarms() const;
    void addAlarm(const Alarm &alarm);
    void setAlarms(const QList<Alarm> &alarms);
    void clearAlarms();

    /** The rule, owned by the incidence; change it in place. */
    Recurrence *recurrence();
    const Recurrence *recurrence() const;
    bool recurs() const;

    QDateTime created() const;
    void setCreated(const QDateTime &created);
    QDateTime lastModified() const;
    void setLastModified(const QDateTime &lastModified);
    int revision() const;
    void setRevision(int revision);

    /** Properties this model has no field for, by full name ("X-FOO"). */
    QString customProperty(const QByteArray &name) const;
    void setCustomProperty(const QByteArray &name, const QString &value);
    void removeCustomProperty(const QByteArray &name);
    QMap<QByteArray, QString> customProperties() const;

protected:
    Incidence();
    Incidence(const Incidence &other);
    bool equalsIncidence(const Incidence &other) const;

private:
    std::unique_ptr<IncidencePrivate> d;
};

} // namespace Almanac

Q_DECLARE_METATYPE(Almanac::Incidence::Ptr)
