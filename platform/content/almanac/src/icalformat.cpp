#include "almanacicalformat.h"
#include "almanacevent.h"
#include "almanaclogging.h"
#include "almanactodo.h"
#include "recurrence_p.h"

#include "i18n.h"

#include <QHash>
#include <QSet>
#include <QTimeZone>

#include <libical/ical.h>

#include <cstdlib>
#include <mutex>

namespace Almanac {

namespace {

const char ProductId[] = "-//Strova//Almanac 1.0//EN";
// Written only for an alarm that is switched off; readAlarm() takes an alarm without it as
// enabled.
const char DisabledAlarmProperty[] = "X-STROVA-ENABLED";
// The library writes a CATEGORIES value without escaping its commas (it takes
// them as list separators), so a comma inside one category is written as this
// private-use character and turned into an escaped comma afterwards.
const char CommaStandIn[] = "\xF4\x8F\xBF\xBD"; // U+10FFFD

// Both the ICalFormat constructor and parseAll() call this; call_once keeps it to a single run
// even when several threads arrive together.
void initialiseLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // A malformed calendar must come back as an error, not end the process.
        icalerror_set_errors_are_fatal(0);
    });
}

// Callers pass constData() of the returned temporary straight into a libical call. The bytes last
// until the end of that full expression, and libical keeps its own copy.
QByteArray utf8(const QString &s)
{
    return s.toUtf8();
}

// Copies the characters, so the result outlives the libical property it came from. A null pointer
// gives an empty string.
QString text(const char *s)
{
    return QString::fromUtf8(s ? s : "");
}

/** An IANA zone known to Qt for a TZID, which may carry a vendor prefix or be a Windows name. */
QTimeZone zoneForTzid(const QByteArray &tzid)
{
    if (tzid.isEmpty())
        return {};
    // Tries the whole name first, then drops one leading part at a time, so the longest known
    // ending wins. "/vendor/Europe/Berlin" becomes "vendor/Europe/Berlin" and then
    // "Europe/Berlin", which matches; "America/Argentina/Buenos_Aires" matches at once and is
    // never cut.
    QByteArray candidate = tzid;
    while (!candidate.isEmpty()) {
        if (QTimeZone::isTimeZoneIdAvailable(candidate))
            return QTimeZone(candidate);
        const qsizetype slash = candidate.indexOf('/');
        if (slash < 0)
            break;
        // Each round removes at least the slash, so the loop ends even for a name that starts with
        // one or holds several in a row.
        candidate = candidate.mid(slash + 1);
    }
    // The Windows lookup needs the full original name, not the shortened candidate: "W. Europe
    // Standard Time" maps to "Europe/Berlin".
    const QByteArray iana = QTimeZone::windowsIdToDefaultIanaId(tzid);
    if (!iana.isEmpty())
        return QTimeZone(iana);
    // An invalid zone tells convert() to look for a definition in the calendar itself.
    return {};
}

// Turns Qt times into libical ones and remembers which zones they used. One Writer must serve all
// the incidences of a calendar, so that addZones() can define each zone once.
struct Writer
{
    // IANA names of the zones that written times refer to; a set, so a zone used by many times
    // appears once.
    QSet<QByteArray> zones;
    // Earliest local date written in a named zone, shared by all zones; it stays invalid while no
    // such time has been written.
    QDate earliest;

    // Gives a plain date, a UTC time, a time in a named zone or a floating time. Only the
    // named-zone case adds to zones and earliest.
    icaltimetype toIcal(const QDateTime &dt, bool dateOnly)
    {
        icaltimetype t = icaltime_null_time();
        if (dateOnly) {
            const QDate date = dt.date();
            t.year = date.year();
            t.month = date.month();
            t.day = date.day();
            t.is_date = 1;
            // Returns before the zone handling: a date has no zone, so an all-day incidence alone
            // brings no zone definition into the calendar.
            return t;
        }
        QDateTime value = dt;
        const QByteArray zone = dt.timeSpec() == Qt::TimeZone ? dt.timeZone().id() : QByteArray();
        // "UTC" is ruled out here so that it takes the UTC path below and needs no zone
        // definition. Any other zone must be one that libical can define, since the calendar has
        // to carry that definition.
        const bool usableZone = !zone.isEmpty() && zone != "UTC" && icaltimezone_get_builtin_timezone(zone.constData());
        // A fixed offset has no zone name to refer to, and an unknown zone has no definition to
        // send, so both are written as the same instant in UTC. 10:00 at +02:00 becomes 08:00 UTC.
        // Qt::LocalTime is left alone and ends up without a zone, as a floating time.
        if (dt.timeSpec() == Qt::UTC || (dt.timeSpec() == Qt::OffsetFromUTC) || (dt.timeSpec() == Qt::TimeZone && !usableZone))
            value = dt.toUTC();
        const QDate date = value.date();
        const QTime time = value.time();
        t.year = date.year();
        t.month = date.month();
        t.day = date.day();
        t.hour = time.hour();
        t.minute = time.minute();
        t.second = time.second();
        if (value.timeSpec() == Qt::UTC) {
            t.zone = icaltimezone_get_utc_timezone();
        } else if (usableZone) {
            t.zone = icaltimezone_get_builtin_timezone(zone.constData());
            // Recording the zone together with the time ensures that addZones() later supplies the
            // definition this time needs.
            zones.insert(zone);
            if (!earliest.isValid() || date < earliest)
                earliest = date;
        }
        return t;
    }

    /** Adds the TZID parameter that a zoned time needs. */
    static void addTzid(icalproperty *prop, const QDateTime &dt, const icaltimetype &t)
    {
        // Dates, floating times and UTC times take no TZID. The UTC test relies on toIcal() having
        // set the library's own UTC zone pointer.
        if (t.is_date || !t.zone || t.zone == icaltimezone_get_utc_timezone())
            return;
        // Uses the name from dt, so dt must be the value that t was made from; it is the same
        // plain name that zoneComponent() puts into the definition.
        icalproperty_add_parameter(prop, icalparameter_new_tzid(dt.timeZone().id().constData()));
    }

    // An invalid time adds nothing, so callers can pass optional times such as a missing due date
    // without checking first.
    void addTime(icalcomponent *comp, icalproperty_kind kind, const QDateTime &dt, bool dateOnly)
    {
        if (!dt.isValid())
            return;
        const icaltimetype t = toIcal(dt, dateOnly);
        icalproperty *prop = icalproperty_new(kind);
        icalvalue *value = t.is_date ? icalvalue_new_date(t) : icalvalue_new_datetime(t);
        // The property takes over the value, and the component takes over the property below, so
        // neither is freed here.
        icalproperty_set_value(prop, value);
        addTzid(prop, dt, t);
        icalcomponent_add_property(comp, prop);
    }

    // Must run after the last incidence has been written, because the zones and the earliest date
    // are complete only then.
    void addZones(icalcomponent *calendar)
    {
        // A QSet has no fixed order; sorting makes the same incidences list their zones in the
        // same order each time.
        QList<QByteArray> sorted(zones.begin(), zones.end());
        std::sort(sorted.begin(), sorted.end());
        // Starts one year early because the offset in force in January usually began with a change
        // in the year before. With an earliest date of 10 January 2024, the rules are kept from
        // 2023 on, which covers the change in autumn 2023.
        const int fromYear = earliest.isValid() ? earliest.year() - 1 : 1970;
        for (const QByteArray &id : sorted) {
            if (icalcomponent *vtz = zoneComponent(id, fromYear))
                icalcomponent_add_component(calendar, vtz);
        }
    }

    /**
     * A copy of the built-in definition of zone @p id, named by its plain
     * IANA name and cut to the rules from @p fromYear on. Cutting is slow,
     * so the cut definitions are kept for the life of the process.
     */
    static icalcomponent *zoneComponent(const QByteArray &id, int fromYear)
    {
        // The stored components belong to this cache, which frees them when the process ends. A
        // null entry records a zone without a definition, so the lookup is not repeated.
        struct Cache {
            std::mutex mutex;
            QHash<QPair<QByteArray, int>, icalcomponent *> zones;
            ~Cache()
            {
                for (icalcomponent *vtz : std::as_const(zones)) {
                    if (vtz)
                        icalcomponent_free(vtz);
                }
            }
        };
        static Cache store;
        // Held until the return, so it also covers the cloning of the stored component; several
        // ICalFormat objects may be writing in different threads.
        std::lock_guard<std::mutex> lock(store.mutex);
        auto &cache = store.zones;
        // The year is part of the key because the same zone cut at 2010 and at 2023 gives
        // different definitions.
        const auto key = qMakePair(id, fromYear);
        auto it = cache.constFind(key);
        if (it == cache.constEnd()) {
            icaltimezone *zone = icaltimezone_get_builtin_timezone(id.constData());
            icalcomponent *source = zone ? icaltimezone_get_component(zone) : nullptr;
            icalcomponent *vtz = nullptr;
            if (source) {
                // Works on a clone, since renaming and cutting the source would change libical's
                // own built-in zone for every later use.
                vtz = icalcomponent_new_clone(source);
                // The built-in zones carry a vendor prefix in their TZID; the
                // times refer to the plain IANA name, so the zone must carry it.
                if (icalproperty *tzidProp = icalcomponent_get_first_property(vtz, ICAL_TZID_PROPERTY))
                    icalproperty_set_tzid(tzidProp, id.constData());
                icaltimetype start = icaltime_null_time();
                start.year = fromYear;
                start.month = 1;
                start.day = 1;
                start.is_date = 1;
                icaltimezone_truncate_vtimezone(vtz, start, icaltime_null_time(), 1);
            }
            it = cache.insert(key, vtz);
        }
        // Hands out another clone: the calendar takes ownership of what it is given and frees it,
        // while the cached one must survive.
        return it.value() ? icalcomponent_new_clone(it.value()) : nullptr;
    }
};

// There is no default branch, so a compiler can point out an enumerator that is added later; the
// return after the switch catches a value outside the enum.
icalproperty_status toIcalStatus(Incidence::Status s)
{
    switch (s) {
    case Incidence::StatusNone: return ICAL_STATUS_NONE;
    case Incidence::StatusTentative: return ICAL_STATUS_TENTATIVE;
    case Incidence::StatusConfirmed: return ICAL_STATUS_CONFIRMED;
    case Incidence::StatusCompleted: return ICAL_STATUS_COMPLETED;
    case Incidence::StatusNeedsAction: return ICAL_STATUS_NEEDSACTION;
    case Incidence::StatusCanceled: return ICAL_STATUS_CANCELLED;
    case Incidence::StatusInProcess: return ICAL_STATUS_INPROCESS;
    case Incidence::StatusDraft: return ICAL_STATUS_DRAFT;
    case Incidence::StatusFinal: return ICAL_STATUS_FINAL;
    }
    return ICAL_STATUS_NONE;
}

// Values without a counterpart become StatusNone, which writeIncidence() leaves out when writing.
Incidence::Status fromIcalStatus(icalproperty_status s)
{
    switch (s) {
    case ICAL_STATUS_TENTATIVE: return Incidence::StatusTentative;
    case ICAL_STATUS_CONFIRMED: return Incidence::StatusConfirmed;
    case ICAL_STATUS_COMPLETED: return Incidence::StatusCompleted;
    case ICAL_STATUS_NEEDSACTION: return Incidence::StatusNeedsAction;
    case ICAL_STATUS_CANCELLED: return Incidence::StatusCanceled;
    case ICAL_STATUS_INPROCESS: return Incidence::StatusInProcess;
    case ICAL_STATUS_DRAFT: return Incidence::StatusDraft;
    case ICAL_STATUS_FINAL: return Incidence::StatusFinal;
    default: return Incidence::StatusNone;
    }
}

icalparameter_partstat toIcalPartStat(Attendee::PartStat s)
{
    switch (s) {
    case Attendee::None: return ICAL_PARTSTAT_NONE;
    case Attendee::NeedsAction: return ICAL_PARTSTAT_NEEDSACTION;
    case Attendee::Accepted: return ICAL_PARTSTAT_ACCEPTED;
    case Attendee::Declined: return ICAL_PARTSTAT_DECLINED;
    case Attendee::Tentative: return ICAL_PARTSTAT_TENTATIVE;
    case Attendee::Delegated: return ICAL_PARTSTAT_DELEGATED;
    case Attendee::Completed: return ICAL_PARTSTAT_COMPLETED;
    case Attendee::InProcess: return ICAL_PARTSTAT_INPROCESS;
    }
    return ICAL_PARTSTAT_NONE;
}

// An unrecognised status is read as None, for which writeIncidence() writes no PARTSTAT.
Attendee::PartStat fromIcalPartStat(icalparameter_partstat s)
{
    switch (s) {
    case ICAL_PARTSTAT_NEEDSACTION: return Attendee::NeedsAction;
    case ICAL_PARTSTAT_ACCEPTED: return Attendee::Accepted;
    case ICAL_PARTSTAT_DECLINED: return Attendee::Declined;
    case ICAL_PARTSTAT_TENTATIVE: return Attendee::Tentative;
    case ICAL_PARTSTAT_DELEGATED: return Attendee::Delegated;
    case ICAL_PARTSTAT_COMPLETED: return Attendee::Completed;
    case ICAL_PARTSTAT_INPROCESS: return Attendee::InProcess;
    default: return Attendee::None;
    }
}

icalparameter_role toIcalRole(Attendee::Role r)
{
    switch (r) {
    case Attendee::ReqParticipant: return ICAL_ROLE_REQPARTICIPANT;
    case Attendee::OptParticipant: return ICAL_ROLE_OPTPARTICIPANT;
    case Attendee::NonParticipant: return ICAL_ROLE_NONPARTICIPANT;
    case Attendee::Chair: return ICAL_ROLE_CHAIR;
    }
    // A required participant is also what iCalendar assumes when ROLE is absent, and
    // fromIcalRole() falls back to the same value.
    return ICAL_ROLE_REQPARTICIPANT;
}

Attendee::Role fromIcalRole(icalparameter_role r)
{
    switch (r) {
    case ICAL_ROLE_OPTPARTICIPANT: return Attendee::OptParticipant;
    case ICAL_ROLE_NONPARTICIPANT: return Attendee::NonParticipant;
    case ICAL_ROLE_CHAIR: return Attendee::Chair;
    default: return Attendee::ReqParticipant;
    }
}

QByteArray mailto(const QString &email)
{
    return "mailto:" + utf8(email);
}

// The prefix is matched in any letter case, as in "MAILTO:", and its seven characters are cut off.
// A value without the prefix is returned unchanged, and null gives an empty string.
QString stripMailto(const char *value)
{
    QString v = text(value);
    if (v.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive))
        v = v.mid(7);
    return v;
}

// Weekdays: ours run 1 (Monday) to 7 (Sunday); the library's 1 (Sunday) to 7 (Saturday).
short encodeDay(int pos, int day)
{
    // Monday, 1, becomes 2 and Sunday, 7, becomes 1.
    const int weekday = (day % 7) + 1;
    // libical packs position and weekday into one number, with the weekday as the remainder of a
    // division by 8. The last Friday (pos -1, day 5) gives 1 * 8 + 6 = 14 and is stored as -14; a
    // plain Friday (pos 0) is just 6.
    const int magnitude = std::abs(pos) * 8 + weekday;
    return short(pos < 0 ? -magnitude : magnitude);
}

// Undoes the weekday part of encodeDay(): -14 yields the library's 6 and so our 5, Friday. The
// position is read separately by the caller.
int decodeWeekday(short encoded)
{
    const int weekday = int(icalrecurrencetype_day_day_of_week(encoded));
    // 0 is outside our 1 to 7, so callers can use it as the mark for an unusable entry.
    if (weekday < 1 || weekday > 7)
        return 0;
    return weekday == 1 ? 7 : weekday - 1;
}

template<size_t N>
void fillArray(short (&array)[N], const QList<int> &values)
{
    size_t i = 0;
    for (int v : values) {
        // Keeps the last slot free for the end marker. An array of 4 takes at most 3 values, and
        // further ones are dropped.
        if (i + 1 >= N)
            break;
        array[i++] = short(v);
    }
    // Written for an empty list too; the marker in slot 0 then says that this part of the rule is
    // not set.
    array[i] = ICAL_RECURRENCE_ARRAY_MAX;
}

template<size_t N>
QList<int> readArray(const short (&array)[N])
{
    QList<int> values;
    // The check against N comes first, so an array that is full and has no end marker is not read
    // past its end.
    for (size_t i = 0; i < N && array[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i)
        values << array[i];
    return values;
}

class Reader
{
public:
    // The calendar whose own zone definitions may be consulted. It is borrowed from parseAll() and
    // must stay alive while reading; null when the text is a bare event or to-do.
    icalcomponent *calendar = nullptr;

    /** A time property's value as a QDateTime; @p isDate tells whether it was a DATE. */
    QDateTime readTime(icalproperty *prop, bool *isDate = nullptr)
    {
        // Cleared before any early return, so the caller never sees an old value; convert() only
        // ever sets it to true.
        if (isDate)
            *isDate = false;
        if (!prop)
            return {};
        icalvalue *value = icalproperty_get_value(prop);
        if (!value)
            return {};
        icaltimetype t;
        const icalvalue_kind kind = icalvalue_isa(value);
        if (kind == ICAL_DATE_VALUE)
            t = icalvalue_get_date(value);
        else if (kind == ICAL_DATETIME_VALUE || kind == ICAL_DATETIMEDATE_VALUE)
            t = icalvalue_get_datetime(value);
        else
            return {};
        // A value that is missing or out of range is returned as an invalid QDateTime, which
        // callers treat as an absent property.
        if (icaltime_is_null_time(t) || !icaltime_is_valid_time(t))
            return {};
        QByteArray tzid;
        if (icalparameter *param = icalproperty_get_first_parameter(prop, ICAL_TZID_PARAMETER))
            tzid = icalparameter_get_tzid(param);
        return convert(t, tzid, isDate);
    }

    // Also called directly, with an empty TZID, for rule ends and alarm triggers, whose times do
    // not come as a property value of their own. The result is a local midnight for a date,
    // otherwise a UTC, zoned or floating time.
    QDateTime convert(icaltimetype t, const QByteArray &tzid, bool *isDate = nullptr)
    {
        const QDate date(t.year, t.month, t.day);
        if (!date.isValid())
            return {};
        if (t.is_date) {
            if (isDate)
                *isDate = true;
            return QDateTime(date, QTime(0, 0));
        }
        // QTime accepts seconds only up to 59, so a leap second, 23:59:60, is read as 23:59:59
        // instead of giving an invalid time.
        const QTime time(qBound(0, t.hour, 23), qBound(0, t.minute, 59), qBound(0, t.second, 59));
        // Tested before the TZID, so a time marked as UTC stays UTC whatever the parameter says.
        if (icaltime_is_utc(t))
            return QDateTime(date, time, Qt::UTC);
        if (!tzid.isEmpty()) {
            const QTimeZone zone = zoneForTzid(tzid);
            if (zone.isValid())
                return QDateTime(date, time, zone);
            // A zone only this calendar defines: let its VTIMEZONE give the UTC time.
            icaltimezone *vtz = calendar ? icalcomponent_get_timezone(calendar, tzid.constData()) : nullptr;
            if (vtz) {
                // The result is kept as UTC: the instant is right, but the calendar's private zone
                // name is not carried into the model. Writing the incidence again therefore gives
                // a UTC time.
                icaltimetype local = t;
                local.zone = vtz;
                const icaltimetype utc = icaltime_convert_to_zone(local, icaltimezone_get_utc_timezone());
                const QDate d(utc.year, utc.month, utc.day);
                if (d.isValid())
                    return QDateTime(d, QTime(qBound(0, utc.hour, 23), qBound(0, utc.minute, 59), qBound(0, utc.second, 59)), Qt::UTC);
            }
            qCWarning(ALMANAC_LOG) << "unknown time zone" << tzid << "- time read as floating";
        }
        // Qt::LocalTime is the model's form of a floating time, and toIcal() writes it back
        // without a zone.
        return QDateTime(date, time);
    }
};

// Adds the RRULE and the excluded dates. It reads the rule from RecurrencePrivate directly and
// needs the incidence's start and all-day flag to choose the form of the end and the exclusions.
void writeRecurrence(icalcomponent *comp, const Incidence &incidence, Writer &writer)
{
    const Recurrence *r = incidence.recurrence();
    // Exclusions are skipped as well, since they only have meaning for a series.
    if (!r->recurs())
        return;
    const RecurrencePrivate *d = RecurrencePrivate::get(r);
    icalrecurrencetype rule;
    // Must come before any field is set: it puts every part into the "not set" state, and the
    // local struct starts out uninitialised.
    icalrecurrencetype_clear(&rule);
    switch (d->frequency) {
    case RecurrencePrivate::NoFrequency: return;
    case RecurrencePrivate::Secondly: rule.freq = ICAL_SECONDLY_RECURRENCE; break;
    case RecurrencePrivate::Minutely: rule.freq = ICAL_MINUTELY_RECURRENCE; break;
    case RecurrencePrivate::Hourly: rule.freq = ICAL_HOURLY_RECURRENCE; break;
    case RecurrencePrivate::Daily: rule.freq = ICAL_DAILY_RECURRENCE; break;
    case RecurrencePrivate::Weekly: rule.freq = ICAL_WEEKLY_RECURRENCE; break;
    case RecurrencePrivate::Monthly: rule.freq = ICAL_MONTHLY_RECURRENCE; break;
    case RecurrencePrivate::Yearly: rule.freq = ICAL_YEARLY_RECURRENCE; break;
    }
    // The library holds the interval in a short. The bound stops a large value from wrapping round
    // to a negative one, and raises 0 to 1.
    rule.interval = short(qBound(1, d->interval, 32767));
    // The same shift as in encodeDay(): a week starting on Monday, 1, becomes 2, and on Sunday, 7,
    // becomes 1.
    rule.week_start = icalrecurrencetype_weekday((d->weekStart % 7) + 1);

    QList<int> byDay;
    if (d->frequency == RecurrencePrivate::Weekly) {
        for (int i = 0; i < 7; ++i) {
            // Bit 0 is Monday, while encodeDay() counts from 1. Position 0 means every such
            // weekday, not a numbered one.
            if (d->days.testBit(i))
                byDay << encodeDay(0, i + 1);
        }
    }
    for (const Recurrence::WeekdayPosition &p : d->positions)
        byDay << encodeDay(p.pos, p.day);
    fillArray(rule.by_day, byDay);
    fillArray(rule.by_month_day, d->monthDays);
    fillArray(rule.by_year_day, d->yearDays);
    fillArray(rule.by_month, d->months);

    // COUNT and UNTIL exclude each other in a rule. A positive duration is a count, 0 means that
    // the end time decides, and a negative one, used for an endless series, writes neither.
    if (d->duration > 0) {
        rule.count = d->duration;
    } else if (d->duration == 0 && d->endDateTime.isValid()) {
        if (incidence.allDay()) {
            // An all-day start is a DATE, and UNTIL must have the same value type as the start.
            rule.until = writer.toIcal(d->endDateTime, true);
        } else {
            // A timed rule ends at a UTC time; an end given as a date keeps
            // the occurrence on that day at the start's time of day.
            QDateTime end = d->endDateTime;
            if (d->endIsDate && incidence.dtStart().isValid()) {
                // Starts from a copy of dtStart so that time of day and zone are kept and only the
                // date changes. A series at 09:30 in Europe/Berlin ending on 10 March gives 10
                // March 09:30, written as 08:30 UTC. Midnight of that day would cut off its last
                // occurrence.
                QDateTime startOnEnd = incidence.dtStart();
                startOnEnd.setDate(d->endDateTime.date());
                end = startOnEnd;
            }
            rule.until = writer.toIcal(end.toUTC(), false);
        }
    }
    icalcomponent_add_property(comp, icalproperty_new_rrule(rule));

    const bool dateOnly = incidence.allDay();
    for (const QDate &date : d->exDates) {
        icalproperty *prop = icalproperty_new(ICAL_EXDATE_PROPERTY);
        icaltimetype t = writer.toIcal(date.startOfDay(), true);
        // An exclusion removes an occurrence only if it equals that occurrence's start, so a timed
        // series needs the start's time of day and zone. With a start at 09:30, excluding 5 March
        // is written as 5 March 09:30.
        if (!dateOnly && incidence.dtStart().isValid()) {
            QDateTime dt = incidence.dtStart();
            dt.setDate(date);
            t = writer.toIcal(dt, false);
            icalproperty_set_value(prop, icalvalue_new_datetime(t));
            Writer::addTzid(prop, dt, t);
        } else {
            // Here t is still the plain date from above, as an all-day series or one without a
            // start needs.
            icalproperty_set_value(prop, icalvalue_new_date(t));
        }
        icalcomponent_add_property(comp, prop);
    }
    for (const QDateTime &dt : d->exDateTimes)
        writer.addTime(comp, ICAL_EXDATE_PROPERTY, dt, false);
}

// Needs the start and the all-day flag to be set already, since both decide how the rule's end and
// the exclusions are stored.
void readRecurrence(icalcomponent *comp, Incidence &incidence, Reader &reader)
{
    icalproperty *prop = icalcomponent_get_first_property(comp, ICAL_RRULE_PROPERTY);
    Recurrence *r = incidence.recurrence();
    if (prop) {
        const icalrecurrencetype rule = icalproperty_get_rrule(prop);
        // A missing or nonsensical interval counts as 1.
        const int interval = rule.interval > 0 ? rule.interval : 1;
        RecurrencePrivate *d = RecurrencePrivate::get(r);
        bool known = true;
        switch (rule.freq) {
        case ICAL_SECONDLY_RECURRENCE: d->reset(); d->frequency = RecurrencePrivate::Secondly; d->interval = interval; break;
        case ICAL_MINUTELY_RECURRENCE: r->setMinutely(interval); break;
        case ICAL_HOURLY_RECURRENCE: r->setHourly(interval); break;
        case ICAL_DAILY_RECURRENCE: r->setDaily(interval); break;
        case ICAL_WEEKLY_RECURRENCE: r->setWeekly(interval); break;
        case ICAL_MONTHLY_RECURRENCE: r->setMonthly(interval); break;
        case ICAL_YEARLY_RECURRENCE: r->setYearly(interval); break;
        default: known = false; break;
        }
        if (known) {
            // Converts the library's weekday back to ours: Sunday, 1, becomes 7 and Monday, 2,
            // becomes 1. Outside that range the week start is left as it is.
            if (rule.week_start >= ICAL_SUNDAY_WEEKDAY && rule.week_start <= ICAL_SATURDAY_WEEKDAY)
                r->setWeekStart(rule.week_start == ICAL_SUNDAY_WEEKDAY ? 7 : int(rule.week_start) - 1);
            QBitArray days(7);
            for (int encoded : readArray(rule.by_day)) {
                const int day = decodeWeekday(short(encoded));
                if (day == 0)
                    continue;
                const int pos = icalrecurrencetype_day_position(short(encoded));
                // A weekly rule is a set of weekdays, so MO,WE sets bits 0 and 2. In a monthly or
                // yearly rule the position counts: 2TU, encoded as 19, is stored as {2, 2}, and a
                // plain MO as {0, 1}.
                if (rule.freq == ICAL_WEEKLY_RECURRENCE || (pos == 0 && rule.freq < ICAL_MONTHLY_RECURRENCE))
                    days.setBit(day - 1);
                else
                    d->positions.append({pos, day});
            }
            d->days = days;
            for (int day : readArray(rule.by_month_day))
                r->addMonthlyDate(day);
            for (int day : readArray(rule.by_year_day))
                r->addYearlyDay(day);
            for (int month : readArray(rule.by_month))
                r->addYearlyMonth(month);
            // A count wins if the rule holds both a count and an end.
            if (rule.count > 0) {
                r->setDuration(rule.count);
            } else if (!icaltime_is_null_time(rule.until)) {
                if (rule.until.is_date) {
                    r->setEndDate(QDate(rule.until.year, rule.until.month, rule.until.day));
                } else {
                    QDateTime until = reader.convert(rule.until, QByteArray());
                    const QDateTime start = incidence.dtStart();
                    // UNTIL normally comes in UTC; moving it to the start's clock makes its date
                    // the local one. An end of 10 March 23:30 UTC is 11 March 00:30 in
                    // Europe/Berlin. The instant does not change. A start in UTC or at a fixed
                    // offset leaves the end as it was read.
                    if (until.isValid() && start.isValid() && start.timeSpec() == Qt::TimeZone)
                        until = until.toTimeZone(start.timeZone());
                    else if (until.isValid() && start.isValid() && start.timeSpec() == Qt::LocalTime)
                        until = until.toLocalTime();
                    r->setEndDateTime(until);
                }
            } else {
                // -1 marks a series without an end, for which writeRecurrence() writes neither
                // COUNT nor UNTIL.
                r->setDuration(-1);
            }
        } else {
            // Only the rule is skipped; the exclusions below are still read.
            qCWarning(ALMANAC_LOG) << "recurrence rule without a usable frequency ignored";
        }
    }
    for (icalproperty *ex = icalcomponent_get_first_property(comp, ICAL_EXDATE_PROPERTY); ex;
         ex = icalcomponent_get_next_property(comp, ICAL_EXDATE_PROPERTY)) {
        bool isDate = false;
        const QDateTime dt = reader.readTime(ex, &isDate);
        // An unreadable exclusion is passed over, and the others still count.
        if (!dt.isValid())
            continue;
        if (isDate)
            r->addExDate(dt.date());
        else if (incidence.allDay())
            r->addExDate(dt.date());
        else
            r->addExDateTime(dt);
    }
}

// Returns a new component that the caller must attach to a parent or free. The incidence supplies
// the texts and the recipient that the alarm itself does not hold.
icalcomponent *writeAlarm(const Alarm &alarm, const Incidence &incidence, Writer &writer)
{
    icalcomponent *valarm = icalcomponent_new(ICAL_VALARM_COMPONENT);
    icalproperty_action action = ICAL_ACTION_DISPLAY;
    switch (alarm.type()) {
    case Alarm::Display: action = ICAL_ACTION_DISPLAY; break;
    case Alarm::Audio: action = ICAL_ACTION_AUDIO; break;
    case Alarm::Email: action = ICAL_ACTION_EMAIL; break;
    case Alarm::Procedure: action = ICAL_ACTION_PROCEDURE; break;
    }
    icalcomponent_add_property(valarm, icalproperty_new_action(action));
    QString description = alarm.text();
    // Display and e-mail alarms must have a DESCRIPTION in iCalendar. The alarm's own text comes
    // first, then the summary, then a fixed word; an audio or procedure alarm without a text gets
    // none.
    if (description.isEmpty() && (alarm.type() == Alarm::Display || alarm.type() == Alarm::Email))
        description = incidence.summary().isEmpty() ? QStringLiteral("Reminder") : incidence.summary();
    if (!description.isEmpty())
        icalcomponent_add_property(valarm, icalproperty_new_description(utf8(description).constData()));
    if (alarm.type() == Alarm::Email) {
        icalcomponent_add_property(valarm, icalproperty_new_summary(utf8(incidence.summary()).constData()));
        const QString to = incidence.organizer().email();
        if (!to.isEmpty())
            icalcomponent_add_property(valarm, icalproperty_new_attendee(mailto(to).constData()));
    }
    icaltriggertype trigger;
    // Both halves are cleared first, because libical writes the trigger as a time or as a duration
    // depending on which half is set.
    trigger.time = icaltime_null_time();
    trigger.duration = icaldurationtype_null_duration();
    icalproperty *triggerProp = nullptr;
    if (alarm.hasTime()) {
        trigger.time = writer.toIcal(alarm.time().toUTC(), false);
        triggerProp = icalproperty_new_trigger(trigger);
        // A TRIGGER is taken as a duration unless VALUE says otherwise, so an absolute time has to
        // be labelled.
        icalproperty_add_parameter(triggerProp, icalparameter_new_value(ICAL_VALUE_DATETIME));
    } else {
        // A negative offset lies before the reference point: -900 is written as -PT15M. An alarm
        // without any trigger reports a start offset of 0 and is therefore written as due at the
        // start.
        trigger.duration = icaldurationtype_from_int(int(alarm.hasEndOffset() ? alarm.endOffset() : alarm.startOffset()));
        triggerProp = icalproperty_new_trigger(trigger);
        // Only END is named, because a relative trigger counts from the start when RELATED is
        // missing; readAlarm() applies the same default.
        if (alarm.hasEndOffset())
            icalproperty_add_parameter(triggerProp, icalparameter_new_related(ICAL_RELATED_END));
    }
    icalcomponent_add_property(valarm, triggerProp);
    // REPEAT and DURATION must appear together or not at all.
    if (alarm.repeatCount() > 0) {
        icalcomponent_add_property(valarm, icalproperty_new_repeat(alarm.repeatCount()));
        icalcomponent_add_property(valarm, icalproperty_new_duration(icaldurationtype_from_int(int(alarm.snoozeTime()))));
    }
    if (!alarm.enabled()) {
        icalproperty *x = icalproperty_new_x("FALSE");
        icalproperty_set_x_name(x, DisabledAlarmProperty);
        icalcomponent_add_property(valarm, x);
    }
    return valarm;
}

// Starts from a default Alarm and changes only what the component states, so an alarm without a
// TRIGGER keeps no trigger.
Alarm readAlarm(icalcomponent *valarm, Reader &reader)
{
    Alarm alarm;
    if (icalproperty *p = icalcomponent_get_first_property(valarm, ICAL_ACTION_PROPERTY)) {
        switch (icalproperty_get_action(p)) {
        case ICAL_ACTION_AUDIO: alarm.setType(Alarm::Audio); break;
        case ICAL_ACTION_EMAIL: alarm.setType(Alarm::Email); break;
        case ICAL_ACTION_PROCEDURE: alarm.setType(Alarm::Procedure); break;
        // An unknown action becomes a display alarm, so the reminder is not lost.
        default: alarm.setType(Alarm::Display); break;
        }
    }
    if (icalproperty *p = icalcomponent_get_first_property(valarm, ICAL_DESCRIPTION_PROPERTY))
        alarm.setText(text(icalproperty_get_description(p)));
    if (icalproperty *p = icalcomponent_get_first_property(valarm, ICAL_TRIGGER_PROPERTY)) {
        const icaltriggertype trigger = icalproperty_get_trigger(p);
        // libical fills either the time or the duration. A null time therefore means a relative
        // trigger, including one with a duration of 0, which fires exactly at its reference point.
        if (!icaltime_is_null_time(trigger.time)) {
            alarm.setTime(reader.convert(trigger.time, QByteArray()));
        } else {
            const int seconds = icaldurationtype_as_int(trigger.duration);
            icalparameter *related = icalproperty_get_first_parameter(p, ICAL_RELATED_PARAMETER);
            if (related && icalparameter_get_related(related) == ICAL_RELATED_END)
                alarm.setEndOffset(seconds);
            else
                alarm.setStartOffset(seconds);
        }
    }
    // Both values are collected first because setRepetition() takes them together; it drops the
    // interval when there is no repeat count.
    int repeat = 0;
    qint64 interval = 0;
    if (icalproperty *p = icalcomponent_get_first_property(valarm, ICAL_REPEAT_PROPERTY))
        repeat = icalproperty_get_repeat(p);
    if (icalproperty *p = icalcomponent_get_first_property(valarm, ICAL_DURATION_PROPERTY))
        interval = icaldurationtype_as_int(icalproperty_get_duration(p));
    alarm.setRepetition(repeat, interval);
    for (icalproperty *p = icalcomponent_get_first_property(valarm, ICAL_X_PROPERTY); p;
         p = icalcomponent_get_next_property(valarm, ICAL_X_PROPERTY)) {
        // The name is compared without regard to case, and only the value FALSE, in any case and
        // with surrounding blanks, switches the alarm off.
        if (qstricmp(icalproperty_get_x_name(p), DisabledAlarmProperty) == 0)
            alarm.setEnabled(QByteArray(icalproperty_get_x(p)).trimmed().toUpper() != "FALSE");
    }
    return alarm;
}

// Builds the whole component, including its alarms, and records the zones used in the writer. The
// caller owns the result. Properties with an empty or default value are mostly left out, because
// readIncidence() starts from an object with defaults.
icalcomponent *writeIncidence(const Incidence &incidence, Writer &writer)
{
    const bool isEvent = incidence.type() == Incidence::IncidenceType::Event;
    icalcomponent *comp = icalcomponent_new(isEvent ? ICAL_VEVENT_COMPONENT : ICAL_VTODO_COMPONENT);
    icalcomponent_add_property(comp, icalproperty_new_uid(utf8(incidence.uid()).constData()));
    // DTSTAMP is mandatory. Using the modification time keeps the text of an unchanged incidence
    // the same between calls; without one, the current time is used and the text differs each
    // time.
    const QDateTime stamp = incidence.lastModified().isValid() ? incidence.lastModified() : QDateTime::currentDateTimeUtc();
    icalcomponent_add_property(comp, icalproperty_new_dtstamp(writer.toIcal(stamp.toUTC(), false)));
    if (incidence.created().isValid())
        icalcomponent_add_property(comp, icalproperty_new_created(writer.toIcal(incidence.created().toUTC(), false)));
    if (incidence.lastModified().isValid())
        icalcomponent_add_property(comp, icalproperty_new_lastmodified(writer.toIcal(incidence.lastModified().toUTC(), false)));
    if (incidence.revision() > 0)
        icalcomponent_add_property(comp, icalproperty_new_sequence(incidence.revision()));
    if (!incidence.summary().isEmpty())
        icalcomponent_add_property(comp, icalproperty_new_summary(utf8(incidence.summary()).constData()));
    if (!incidence.description().isEmpty())
        icalcomponent_add_property(comp, icalproperty_new_description(utf8(incidence.description()).constData()));
    if (!incidence.location().isEmpty())
        icalcomponent_add_property(comp, icalproperty_new_location(utf8(incidence.location()).constData()));
    for (const QString &category : incidence.categories()) {
        if (!category.isEmpty())
            icalcomponent_add_property(comp, icalproperty_new_categories(utf8(category).replace(',', CommaStandIn).constData()));
    }
    if (incidence.status() != Incidence::StatusNone)
        icalcomponent_add_property(comp, icalproperty_new_status(toIcalStatus(incidence.status())));
    // Public is what iCalendar assumes when CLASS is missing.
    if (incidence.secrecy() != Incidence::SecrecyPublic) {
        icalcomponent_add_property(comp, icalproperty_new_class(incidence.secrecy() == Incidence::SecrecyPrivate ? ICAL_CLASS_PRIVATE : ICAL_CLASS_CONFIDENTIAL));
    }
    if (incidence.priority() > 0)
        icalcomponent_add_property(comp, icalproperty_new_priority(incidence.priority()));

    writer.addTime(comp, ICAL_DTSTART_PROPERTY, incidence.dtStart(), incidence.allDay());
    if (isEvent) {
        const auto &event = static_cast<const Event &>(incidence);
        if (event.hasEndDate()) {
            // DTEND of a DATE event is the day after its last day.
            const QDateTime end = incidence.allDay() ? event.dtEnd().addDays(1) : event.dtEnd();
            // An all-day event whose last day is 5 March is written with DTEND 6 March;
            // readIncidence() takes the day off again.
            writer.addTime(comp, ICAL_DTEND_PROPERTY, end, incidence.allDay());
        }
        if (event.transparency() == Event::Transparent)
            icalcomponent_add_property(comp, icalproperty_new_transp(ICAL_TRANSP_TRANSPARENT));
    } else {
        const auto &todo = static_cast<const Todo &>(incidence);
        // The due date of an all-day to-do is written as it stands, without the extra day that
        // DTEND gets.
        writer.addTime(comp, ICAL_DUE_PROPERTY, todo.dtDue(), incidence.allDay());
        if (todo.isCompleted()) {
            if (todo.hasCompletedDate())
                icalcomponent_add_property(comp, icalproperty_new_completed(writer.toIcal(todo.completed().toUTC(), false)));
            if (incidence.status() != Incidence::StatusCompleted)
                icalcomponent_add_property(comp, icalproperty_new_status(ICAL_STATUS_COMPLETED));
        }
        if (todo.percentComplete() > 0)
            icalcomponent_add_property(comp, icalproperty_new_percentcomplete(todo.percentComplete()));
    }

    const Person organizer = incidence.organizer();
    // The address is the value of ORGANIZER, so a name alone is not enough to write one.
    if (!organizer.email().isEmpty()) {
        icalproperty *prop = icalproperty_new_organizer(mailto(organizer.email()).constData());
        if (!organizer.name().isEmpty())
            icalproperty_add_parameter(prop, icalparameter_new_cn(utf8(organizer.name()).constData()));
        icalcomponent_add_property(comp, prop);
    }
    for (const Attendee &attendee : incidence.attendees()) {
        icalproperty *prop = icalproperty_new_attendee(mailto(attendee.email()).constData());
        if (!attendee.name().isEmpty())
            icalproperty_add_parameter(prop, icalparameter_new_cn(utf8(attendee.name()).constData()));
        if (attendee.status() != Attendee::None)
            icalproperty_add_parameter(prop, icalparameter_new_partstat(toIcalPartStat(attendee.status())));
        icalproperty_add_parameter(prop, icalparameter_new_role(toIcalRole(attendee.role())));
        if (attendee.RSVP())
            icalproperty_add_parameter(prop, icalparameter_new_rsvp(ICAL_RSVP_TRUE));
        icalcomponent_add_property(comp, prop);
    }

    // Comes after the start only for readability of the text; the rule takes its start from the
    // incidence, not from comp.
    writeRecurrence(comp, incidence, writer);

    const QMap<QByteArray, QString> customs = incidence.customProperties();
    for (auto it = customs.begin(); it != customs.end(); ++it) {
        // Only names starting with X- are free for private use in iCalendar; custom properties
        // under other names are not written.
        if (!it.key().startsWith("X-"))
            continue;
        icalproperty *prop = icalproperty_new_x(utf8(it.value()).constData());
        icalproperty_set_x_name(prop, it.key().constData());
        icalcomponent_add_property(comp, prop);
    }
    for (const Alarm &alarm : incidence.alarms())
        icalcomponent_add_component(comp, writeAlarm(alarm, incidence, writer));
    return comp;
}

// Returns null for a component that is neither an event nor a to-do. The new object holds copies
// of all values, so it stays usable after the component is freed.
Incidence::Ptr readIncidence(icalcomponent *comp, Reader &reader)
{
    const icalcomponent_kind kind = icalcomponent_isa(comp);
    Incidence::Ptr incidence;
    if (kind == ICAL_VEVENT_COMPONENT)
        incidence = Incidence::Ptr(new Event);
    else if (kind == ICAL_VTODO_COMPONENT)
        incidence = Incidence::Ptr(new Todo);
    else
        return {};

    // This pass takes the properties that can be read in any order. Times that depend on each
    // other, the rule and the alarms follow after it.
    for (icalproperty *p = icalcomponent_get_first_property(comp, ICAL_ANY_PROPERTY); p;
         p = icalcomponent_get_next_property(comp, ICAL_ANY_PROPERTY)) {
        switch (icalproperty_isa(p)) {
        case ICAL_UID_PROPERTY: incidence->setUid(text(icalproperty_get_uid(p))); break;
        case ICAL_SUMMARY_PROPERTY: incidence->setSummary(text(icalproperty_get_summary(p))); break;
        case ICAL_DESCRIPTION_PROPERTY: incidence->setDescription(text(icalproperty_get_description(p))); break;
        case ICAL_LOCATION_PROPERTY: incidence->setLocation(text(icalproperty_get_location(p))); break;
        case ICAL_CATEGORIES_PROPERTY: {
            // Appends to the list read so far, because a component may hold several CATEGORIES
            // properties, as writeIncidence() produces.
            QStringList categories = incidence->categories();
            const QString value = text(icalproperty_get_categories(p));
            if (!value.isEmpty())
                categories << value;
            incidence->setCategories(categories);
            break;
        }
        case ICAL_STATUS_PROPERTY: incidence->setStatus(fromIcalStatus(icalproperty_get_status(p))); break;
        case ICAL_CLASS_PROPERTY: {
            const icalproperty_class c = icalproperty_get_class(p);
            // A class other than private or confidential is read as public.
            incidence->setSecrecy(c == ICAL_CLASS_PRIVATE ? Incidence::SecrecyPrivate
                                  : c == ICAL_CLASS_CONFIDENTIAL ? Incidence::SecrecyConfidential
                                                                 : Incidence::SecrecyPublic);
            break;
        }
        case ICAL_PRIORITY_PROPERTY: incidence->setPriority(icalproperty_get_priority(p)); break;
        case ICAL_CREATED_PROPERTY: incidence->setCreated(reader.readTime(p)); break;
        case ICAL_LASTMODIFIED_PROPERTY: incidence->setLastModified(reader.readTime(p)); break;
        case ICAL_SEQUENCE_PROPERTY: incidence->setRevision(icalproperty_get_sequence(p)); break;
        case ICAL_ORGANIZER_PROPERTY: {
            Person organizer(QString(), stripMailto(icalproperty_get_organizer(p)));
            if (icalparameter *cn = icalproperty_get_first_parameter(p, ICAL_CN_PARAMETER))
                organizer.setName(text(icalparameter_get_cn(cn)));
            incidence->setOrganizer(organizer);
            break;
        }
        case ICAL_ATTENDEE_PROPERTY: {
            Attendee attendee(QString(), stripMailto(icalproperty_get_attendee(p)));
            if (icalparameter *cn = icalproperty_get_first_parameter(p, ICAL_CN_PARAMETER))
                attendee.setName(text(icalparameter_get_cn(cn)));
            if (icalparameter *ps = icalproperty_get_first_parameter(p, ICAL_PARTSTAT_PARAMETER))
                attendee.setStatus(fromIcalPartStat(icalparameter_get_partstat(ps)));
            if (icalparameter *role = icalproperty_get_first_parameter(p, ICAL_ROLE_PARAMETER))
                attendee.setRole(fromIcalRole(icalparameter_get_role(role)));
            if (icalparameter *rsvp = icalproperty_get_first_parameter(p, ICAL_RSVP_PARAMETER))
                attendee.setRSVP(icalparameter_get_rsvp(rsvp) == ICAL_RSVP_TRUE);
            incidence->addAttendee(attendee);
            break;
        }
        case ICAL_X_PROPERTY: {
            const char *name = icalproperty_get_x_name(p);
            if (name && *name)
                incidence->setCustomProperty(QByteArray(name), text(icalproperty_get_x(p)));
            break;
        }
        default: break;
        }
    }

    bool startIsDate = false;
    const QDateTime start = reader.readTime(icalcomponent_get_first_property(comp, ICAL_DTSTART_PROPERTY), &startIsDate);
    // The start alone decides here whether the incidence is all-day: a DATE value makes it so,
    // while a missing start does not.
    incidence->setAllDay(start.isValid() && startIsDate);
    incidence->setDtStart(start);

    if (kind == ICAL_VEVENT_COMPONENT) {
        auto event = incidence.staticCast<Event>();
        bool endIsDate = false;
        QDateTime end = reader.readTime(icalcomponent_get_first_property(comp, ICAL_DTEND_PROPERTY), &endIsDate);
        if (!end.isValid()) {
            // An event may give a duration instead of an end. For an all-day start on 5 March and
            // P1D this yields 6 March, which is exclusive like a DTEND date and is corrected below
            // to 5 March.
            if (icalproperty *duration = icalcomponent_get_first_property(comp, ICAL_DURATION_PROPERTY)) {
                const int seconds = icaldurationtype_as_int(icalproperty_get_duration(duration));
                if (start.isValid())
                    end = start.addSecs(seconds);
                endIsDate = startIsDate;
            }
        }
        if (end.isValid() && incidence->allDay()) {
            // DTEND of a DATE event is exclusive; the model keeps the last day.
            end = QDateTime(end.date().addDays(-1), QTime(0, 0));
            // Text with DTEND equal to DTSTART, say both 5 March, would end on 4 March after the
            // correction; the end is raised to the start, giving a one-day event.
            if (end < start)
                end = start;
        }
        event->setDtEnd(end);
        if (icalproperty *t = icalcomponent_get_first_property(comp, ICAL_TRANSP_PROPERTY))
            event->setTransparency(icalproperty_get_transp(t) == ICAL_TRANSP_TRANSPARENT ? Event::Transparent : Event::Opaque);
    } else {
        auto todo = incidence.staticCast<Todo>();
        bool dueIsDate = false;
        todo->setDtDue(reader.readTime(icalcomponent_get_first_property(comp, ICAL_DUE_PROPERTY), &dueIsDate));
        // Without a start, the due date takes over the decision whether the to-do is all-day.
        if (!start.isValid() && todo->dtDue().isValid())
            todo->setAllDay(dueIsDate);
        // Saved before setCompleted() is called and set again afterwards, so that the status from
        // the text has the last word.
        const Incidence::Status status = todo->status();
        const QDateTime completed = reader.readTime(icalcomponent_get_first_property(comp, ICAL_COMPLETED_PROPERTY));
        int percent = 0;
        if (icalproperty *p = icalcomponent_get_first_property(comp, ICAL_PERCENTCOMPLETE_PROPERTY))
            percent = icalproperty_get_percentcomplete(p);
        // A completion time is the stronger sign and is used whatever the status says; a bare
        // status of completed marks the to-do as done without a time.
        if (completed.isValid())
            todo->setCompleted(completed);
        else if (status == Incidence::StatusCompleted)
            todo->setCompleted(true);
        todo->setStatus(status);
        // A completed to-do whose text has no percentage keeps the value that setCompleted() gave
        // it, instead of being put back to 0.
        if (!todo->isCompleted() || percent > 0)
            todo->setPercentComplete(percent);
    }

    // Placed after the start and the all-day flag have been set, because readRecurrence() relies
    // on both.
    readRecurrence(comp, *incidence, reader);

    for (icalcomponent *valarm = icalcomponent_get_first_component(comp, ICAL_VALARM_COMPONENT); valarm;
         valarm = icalcomponent_get_next_component(comp, ICAL_VALARM_COMPONENT)) {
        incidence->addAlarm(readAlarm(valarm, reader));
    }
    return incidence;
}

} // namespace

class ICalFormatPrivate
{
public:
    // Reason for the last failed read, or empty after a successful one.
    QString errorText;
};

ICalFormat::ICalFormat()
    : d(std::make_unique<ICalFormatPrivate>())
{
    initialiseLibrary();
}

ICalFormat::~ICalFormat() = default;

// A null incidence is skipped by the list version, so the result is then a calendar without any
// event or to-do, not an empty string.
QString ICalFormat::toICal(const Incidence::Ptr &incidence)
{
    return toICal(Incidence::List{incidence});
}

QString ICalFormat::toICal(const Incidence::List &incidences)
{
    Writer writer;
    icalcomponent *calendar = icalcomponent_new(ICAL_VCALENDAR_COMPONENT);
    icalcomponent_add_property(calendar, icalproperty_new_prodid(ProductId));
    icalcomponent_add_property(calendar, icalproperty_new_version("2.0"));
    // The components are held back in this list so that the zone definitions, known only after all
    // of them are built, can stand before them in the text.
    QList<icalcomponent *> components;
    for (const Incidence::Ptr &incidence : incidences) {
        if (incidence)
            components << writeIncidence(*incidence, writer);
    }
    writer.addZones(calendar);
    for (icalcomponent *comp : components)
        icalcomponent_add_component(calendar, comp);
    // The _r variant returns a buffer that belongs to the caller, hence the free() after the bytes
    // have been copied.
    char *textBuffer = icalcomponent_as_ical_string_r(calendar);
    QByteArray bytes(textBuffer ? textBuffer : "");
    free(textBuffer);
    // Done on the finished text, after libical has done its own escaping; earlier, the added
    // backslash would itself be open to change.
    bytes.replace(CommaStandIn, "\\,");
    const QString result = QString::fromUtf8(bytes);
    icalcomponent_free(calendar);
    return result;
}

Incidence::Ptr ICalFormat::fromICal(const QString &text)
{
    return fromICal(text.toUtf8());
}

// Shared by the reading methods. It returns an empty list and sets errorText on failure, and
// leaves errorText empty on success.
static Incidence::List parseAll(const QByteArray &utf8, QString &errorText, bool firstOnly)
{
    initialiseLibrary();
    // Cleared first, so that a message from an earlier call does not outlast a successful one.
    errorText.clear();
    Incidence::List result;
    if (utf8.trimmed().isEmpty()) {
        errorText = i18ndc("strova_almanac", "@info", "The calendar text is empty");
        return result;
    }
    icalcomponent *root = icalparser_parse_string(utf8.constData());
    if (!root) {
        errorText = i18ndc("strova_almanac", "@info", "The text is not iCalendar data");
        qCWarning(ALMANAC_LOG) << "unreadable iCalendar text of" << utf8.size() << "bytes";
        return result;
    }
    Reader reader;
    const icalcomponent_kind kind = icalcomponent_isa(root);
    // A bare event or to-do without a surrounding calendar is accepted. The reader then has no
    // calendar to search, so a zone name unknown to Qt leads to a floating time.
    if (kind == ICAL_VEVENT_COMPONENT || kind == ICAL_VTODO_COMPONENT) {
        if (Incidence::Ptr incidence = readIncidence(root, reader))
            result << incidence;
    } else {
        // Must be set before the first readIncidence(), which may need the calendar's own zone
        // definitions.
        reader.calendar = root;
        for (icalcomponent *comp = icalcomponent_get_first_component(root, ICAL_ANY_COMPONENT); comp;
             comp = icalcomponent_get_next_component(root, ICAL_ANY_COMPONENT)) {
            const icalcomponent_kind k = icalcomponent_isa(comp);
            // Zone definitions and other component kinds are passed over here; the zones are
            // looked up by name when a time needs them.
            if (k != ICAL_VEVENT_COMPONENT && k != ICAL_VTODO_COMPONENT)
                continue;
            if (Incidence::Ptr incidence = readIncidence(comp, reader))
                result << incidence;
            if (firstOnly)
                break;
        }
    }
    // Everything needed has been copied into the incidences by now; the reader's calendar pointer
    // must not be used after this.
    icalcomponent_free(root);
    // Text that parses but holds nothing usable counts as a failure too, with its own message.
    if (result.isEmpty()) {
        errorText = i18ndc("strova_almanac", "@info", "The calendar text holds no event or to-do");
        qCWarning(ALMANAC_LOG) << "iCalendar text without an event or to-do";
    }
    return result;
}

// Stops after the first event or to-do. A null result means failure, and errorText() then gives
// the reason.
Incidence::Ptr ICalFormat::fromICal(const QByteArray &utf8)
{
    const Incidence::List list = parseAll(utf8, d->errorText, true);
    return list.isEmpty() ? Incidence::Ptr() : list.first();
}

Incidence::List ICalFormat::fromICalAll(const QString &text)
{
    return parseAll(text.toUtf8(), d->errorText, false);
}

// Refers to the latest fromICal() or fromICalAll() call; toICal() does not touch it.
QString ICalFormat::errorText() const
{
    return d->errorText;
}

} // namespace Almanac
