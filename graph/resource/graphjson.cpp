/*
 * Translates between Graph's JSON and the program's own objects: events, tasks and contacts in
 * both directions, messages as an envelope on the way in and as read and flag state on the way
 * out. The readers share the hand-written time parser and the list helpers, the writers
 * dateTimeToJson(); events and tasks also share the recurrence pair. Missing or mistyped JSON
 * members read as empty values, so the readers test for emptiness instead of reporting errors. The
 * two directions mirror each other in several places, such as the all-day end and the weekday
 * order, and have to be changed together.
 */
#include "graphjson.h"
#include "graphlogging.h"

#include <QBitArray>
#include <QHash>
#include <QJsonArray>
#include <QTimeZone>

#include <messageflags.h>
#include <mimeformmessage.h>

using namespace Qt::Literals::StringLiterals;

namespace GraphJson {

namespace {

// The order is used in both directions: position i is bit i of a weekly rule's day array and also
// QDate::dayOfWeek() - 1, which counts Monday as 1. Reordering the names would shift weekdays on
// reading and on writing.
constexpr QLatin1StringView WeekdayNames[7] = {
    "monday"_L1, "tuesday"_L1, "wednesday"_L1, "thursday"_L1, "friday"_L1, "saturday"_L1, "sunday"_L1,
};

// Index 0 is Monday. Built once; read-only afterwards.
const QHash<QString, int> &weekdayIndex()
{
    static const QHash<QString, int> index = [] {
        QHash<QString, int> h;
        for (int i = 0; i < 7; ++i) {
            h.insert(QString(WeekdayNames[i]), i);
        }
        return h;
    }();
    return index;
}

// Fraction digits added to the times written; parseWallClock() cuts them off again when such a
// value is read.
const QString SevenZeros = u".0000000"_s;
const QString AllDayTime = u"T00:00:00.0000000"_s;

// Reads count decimal digits as a number, or gives -1 when another character is among them, so
// "07" gives 7 and "7:" gives -1. The range is not checked against the text: the caller has to
// know that from + count lies within it.
int digits(QStringView text, qsizetype from, qsizetype count)
{
    int value = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9') {
            return -1;
        }
        value = value * 10 + (c - u'0');
    }
    return value;
}

// The wall-clock part of a Graph "dateTime", "yyyy-MM-ddTHH:mm:ss": the
// fraction is dropped. A trailing "Z" without a fraction names UTC, which the
// readers assume anyway. Parsed by hand: this runs for every event and task
// of a delta page, and the general format parser costs fifty times more.
QDateTime parseWallClock(const QString &value)
{
    if (value.isEmpty()) {
        return {};
    }
    QStringView text(value);
    // A fraction of any length goes, and whatever follows it: "2024-03-05T14:30:00.0000000" has
    // its dot at position 19 and keeps the 19 characters before it.
    const qsizetype dot = text.indexOf(u'.');
    if (dot >= 0) {
        text = text.left(dot);
    } else if (text.endsWith(u'Z')) {
        text.chop(1);
    }
    // The exact length is tested first, because at() and digits() below read fixed positions and
    // must not run past the end. Text with an offset such as "+01:00" is longer than 19 and is
    // refused.
    if (text.size() != 19 || text.at(4) != u'-' || text.at(7) != u'-' || text.at(10) != u'T' || text.at(13) != u':'
        || text.at(16) != u':') {
        return {};
    }
    const int year = digits(text, 0, 4);
    const int month = digits(text, 5, 2);
    const int day = digits(text, 8, 2);
    const int hour = digits(text, 11, 2);
    const int minute = digits(text, 14, 2);
    const int second = digits(text, 17, 2);
    // Must come before the date and time are built: -1 marks a field that is not a number. Ranges
    // such as month 13 or hour 25 are left to isValid() below.
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0) {
        return {};
    }
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    if (!date.isValid() || !time.isValid()) {
        return {};
    }
    return QDateTime(date, time);
}

// Whether a "timeZone" value has the shape of a zone identifier: components of
// letters, digits and "._+-:" separated by single slashes, none of them "." or
// "..", none starting with "-". The system looks a zone up as a file below its
// zone database, so a name from the server must not be able to step outside it.
bool isZoneIdShape(QStringView name)
{
    if (name.isEmpty() || name.size() > 64) {
        return false;
    }
    for (QStringView part : name.tokenize(u'/')) {
        // A leading, trailing or doubled slash shows up as an empty component, so "/etc/x" fails
        // at its first part and "../x" at "..", while "Europe/Berlin" passes.
        if (part.isEmpty() || part == "."_L1 || part == ".."_L1 || part.startsWith(u'-')) {
            return false;
        }
        for (const QChar c : part) {
            const char16_t u = c.unicode();
            // Only ASCII counts; QChar::isLetter() would let letters of other scripts through. A
            // space fails as well, and taskDateTimeFromJson() then stays with UTC.
            const bool ok = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_'
                || u == u'-' || u == u'+' || u == u'.' || u == u':';
            if (!ok) {
                return false;
            }
        }
    }
    return true;
}

// A value that is not an array gives an empty list. An element that is not a string reads as
// empty, and skipEmpty decides whether it is dropped or keeps its place as an empty entry.
QStringList stringList(const QJsonValue &value, bool skipEmpty)
{
    QStringList out;
    const QJsonArray array = value.toArray();
    out.reserve(array.size());
    for (const QJsonValue &v : array) {
        const QString s = v.toString();
        if (skipEmpty && s.isEmpty()) {
            continue;
        }
        out.append(s);
    }
    return out;
}

QJsonArray toArray(const QStringList &list)
{
    QJsonArray array;
    for (const QString &s : list) {
        array.append(s);
    }
    return array;
}

} // namespace

// Reads an event's start or end as UTC without looking at the object's "timeZone", so events must
// be requested in UTC. A missing or unreadable "dateTime" comes back as an invalid value, which
// callers can test with isValid().
QDateTime eventDateTimeFromJson(const QJsonObject &dateTime, bool allDay)
{
    QDateTime dt = parseWallClock(dateTime.value("dateTime"_L1).toString());
    if (!dt.isValid()) {
        return dt;
    }
    dt = QDateTime(dt.date(), dt.time(), QTimeZone::utc());
    if (allDay) {
        // An all-day date names a calendar day, not a moment. It is put at local midnight without
        // conversion, so 5 March stays 5 March; converting from UTC would make it 4 March anywhere
        // west of Greenwich.
        return QDateTime(dt.date(), QTime(0, 0), Qt::LocalTime);
    }
    return dt;
}

// Unlike event times, task times are read in the zone they name: 09:00 with "Europe/Berlin" is
// 09:00 in Berlin, not 09:00 UTC.
QDateTime taskDateTimeFromJson(const QJsonObject &dateTime)
{
    const QDateTime wallClock = parseWallClock(dateTime.value("dateTime"_L1).toString());
    if (!wallClock.isValid()) {
        return {};
    }
    const QString zoneName = dateTime.value("timeZone"_L1).toString();
    // UTC stays in force when the name is empty, has the wrong shape or is unknown to the system.
    // The shape test has to come before the QTimeZone constructor, which does the lookup.
    QTimeZone zone = QTimeZone::utc();
    if (isZoneIdShape(zoneName)) {
        const QTimeZone named(zoneName.toUtf8());
        if (named.isValid()) {
            zone = named;
        }
    }
    return QDateTime(wallClock.date(), wallClock.time(), zone);
}

// The counterpart of both readers. The zone written is always UTC, so a timed value is converted
// first: 10:00 at UTC+2 goes out as "T08:00:00.0000000".
QJsonObject dateTimeToJson(const QDateTime &dateTime, bool allDay)
{
    QString text;
    if (allDay) {
        // Only the date is used, without toUTC(): local midnight of 5 March at UTC+1 would
        // otherwise become 23:00 on 4 March and move the event by a day.
        text = dateTime.date().toString(Qt::ISODate) + AllDayTime;
    } else if (dateTime.isValid()) {
        text = dateTime.toUTC().toString(u"yyyy-MM-ddTHH:mm:ss"_s) + SevenZeros;
    }
    return QJsonObject{{"dateTime"_L1, text}, {"timeZone"_L1, "UTC"_L1}};
}

// Fills the incidence's own recurrence rule in place, the pattern first and then the range. A
// missing pattern or an unsupported type returns before anything is set, so the incidence stays
// without a rule instead of getting a range that belongs to no pattern.
void recurrenceFromJson(const QJsonObject &recurrence, const Almanac::Incidence::Ptr &incidence)
{
    if (!incidence) {
        return;
    }
    const QJsonObject pattern = recurrence.value("pattern"_L1).toObject();
    if (pattern.isEmpty()) {
        return;
    }
    const QString type = pattern.value("type"_L1).toString();
    // A rule needs a positive interval; Graph never sends less than 1.
    const int interval = qMax(1, pattern.value("interval"_L1).toInt(1));
    Almanac::Recurrence *rule = incidence->recurrence();
    if (type == "daily"_L1) {
        rule->setDaily(interval);
    } else if (type == "weekly"_L1) {
        // One bit per weekday, Monday first: ["monday", "friday"] sets bits 0 and 4. Names are
        // compared exactly, in lower case, and an unknown one is passed over.
        QBitArray days(7);
        const QHash<QString, int> &index = weekdayIndex();
        const QJsonArray names = pattern.value("daysOfWeek"_L1).toArray();
        for (const QJsonValue &name : names) {
            const auto it = index.constFind(name.toString());
            if (it != index.constEnd()) {
                days.setBit(it.value());
            }
        }
        rule->setWeekly(interval, days, 1);
    } else if (type == "absoluteMonthly"_L1 || type == "relativeMonthly"_L1) {
        rule->setMonthly(interval);
    } else if (type == "absoluteYearly"_L1 || type == "relativeYearly"_L1) {
        rule->setYearly(interval);
    } else {
        qCWarning(GRAPH_LOG).noquote() << "unsupported recurrence pattern type" << type;
        return;
    }

    const QJsonObject range = recurrence.value("range"_L1).toObject();
    const QString rangeType = range.value("type"_L1).toString();
    if (rangeType == "endDate"_L1) {
        const QDate end = QDate::fromString(range.value("endDate"_L1).toString(), Qt::ISODate);
        // An end date that cannot be read is not set; the pattern stays in place.
        if (end.isValid()) {
            rule->setEndDate(end);
        }
    } else if (rangeType == "numbered"_L1) {
        rule->setDuration(range.value("numberOfOccurrences"_L1).toInt(0));
    }
}

// Gives an empty object when there is nothing Graph could take: no incidence, no recurrence, or a
// rule type without a pattern. Both callers test for this and then leave the "recurrence" key out.
QJsonObject recurrenceToJson(const Almanac::Incidence::Ptr &incidence)
{
    if (!incidence || !incidence->recurs()) {
        return {};
    }
    const Almanac::Recurrence *rule = incidence->recurrence();
    const QDate start = incidence->dtStart().date();
    // A frequency below 1 is raised to 1, the same lower limit recurrenceFromJson() applies on
    // reading.
    QJsonObject pattern{{"interval"_L1, qMax(1, rule->frequency())}};
    switch (rule->type()) {
    case Almanac::Recurrence::Daily:
        pattern.insert("type"_L1, "daily"_L1);
        break;
    case Almanac::Recurrence::Weekly: {
        pattern.insert("type"_L1, "weekly"_L1);
        QJsonArray names;
        const QBitArray days = rule->days();
        // The size test keeps testBit() inside the array, in case the rule holds fewer than seven
        // bits.
        for (int i = 0; i < 7 && i < days.size(); ++i) {
            if (days.testBit(i)) {
                names.append(QString(WeekdayNames[i]));
            }
        }
        // With no day set, the weekday of the start stands in: a start on a Wednesday has
        // dayOfWeek() 3 and takes index 2, "wednesday". The validity test matters because an
        // invalid date has dayOfWeek() 0, which would index at -1.
        if (names.isEmpty() && start.isValid()) {
            names.append(QString(WeekdayNames[start.dayOfWeek() - 1]));
        }
        pattern.insert("daysOfWeek"_L1, names);
        break;
    }
    case Almanac::Recurrence::MonthlyByDay: {
        pattern.insert("type"_L1, "absoluteMonthly"_L1);
        const QList<int> monthDays = rule->monthDays();
        // The pattern holds a single number. A rule without month days takes the day of the start,
        // so a start on 15 March gives 15.
        pattern.insert("dayOfMonth"_L1, monthDays.isEmpty() ? start.day() : monthDays.first());
        break;
    }
    case Almanac::Recurrence::YearlyByMonth:
        pattern.insert("type"_L1, "absoluteYearly"_L1);
        pattern.insert("dayOfMonth"_L1, start.day());
        pattern.insert("month"_L1, start.month());
        break;
    default:
        // Minutely, hourly, by position, by day number: Graph has no such pattern.
        return {};
    }

    QJsonObject range{
        {"startDate"_L1, start.toString(Qt::ISODate)},
        {"recurrenceTimeZone"_L1, "UTC"_L1},
    };
    // A duration of 1 or more is a count, 10 giving "numbered" with 10 occurrences. Zero means
    // that the end date decides, if it is valid. What is left, a negative duration or zero without
    // a valid end date, is written as endless.
    if (rule->duration() >= 1) {
        range.insert("type"_L1, "numbered"_L1);
        range.insert("numberOfOccurrences"_L1, rule->duration());
    } else if (rule->duration() == 0 && rule->endDate().isValid()) {
        range.insert("type"_L1, "endDate"_L1);
        range.insert("endDate"_L1, rule->endDate().toString(Qt::ISODate));
    } else {
        range.insert("type"_L1, "noEnd"_L1);
    }
    return QJsonObject{{"pattern"_L1, pattern}, {"range"_L1, range}};
}

// Gives a null pointer for an object without an id, so callers have to test the result before
// using it. Other missing members only leave their field empty or at its default.
Almanac::Event::Ptr eventFromJson(const QJsonObject &json)
{
    const QString id = json.value("id"_L1).toString();
    if (id.isEmpty()) {
        return {};
    }
    auto event = Almanac::Event::Ptr::create();
    const QString iCalUid = json.value("iCalUId"_L1).toString();
    // "iCalUId" is preferred as the uid; Graph's own id steps in only when it is empty.
    event->setUid(iCalUid.isEmpty() ? id : iCalUid);
    event->setSummary(json.value("subject"_L1).toString());

    const QJsonObject body = json.value("body"_L1).toObject();
    // Only a plain-text body is taken as it is. For HTML, or with no body at all, the description
    // falls back to Graph's short text preview, so that no markup ends up in it.
    if (body.value("contentType"_L1).toString() == "text"_L1) {
        event->setDescription(body.value("content"_L1).toString());
    } else {
        event->setDescription(json.value("bodyPreview"_L1).toString());
    }

    const bool allDay = json.value("isAllDay"_L1).toBool(false);
    event->setAllDay(allDay);
    event->setDtStart(eventDateTimeFromJson(json.value("start"_L1).toObject(), allDay));
    // Read like the start and then moved back for all-day events: a one-day event on 5 March
    // arrives with the end 6 March 00:00 and is stored as 5 March. eventToJson() adds the day
    // again.
    QDateTime end = eventDateTimeFromJson(json.value("end"_L1).toObject(), allDay);
    if (allDay && end.isValid()) {
        // Graph's all-day end is the exclusive next midnight; ours is the last day.
        end = end.addDays(-1);
    }
    event->setDtEnd(end);

    event->setLocation(json.value("location"_L1).toObject().value("displayName"_L1).toString());

    const QJsonObject organizer = json.value("organizer"_L1).toObject().value("emailAddress"_L1).toObject();
    if (!organizer.isEmpty()) {
        event->setOrganizer(Almanac::Person(organizer.value("name"_L1).toString(), organizer.value("address"_L1).toString()));
    }

    const QJsonArray attendees = json.value("attendees"_L1).toArray();
    for (const QJsonValue &value : attendees) {
        const QJsonObject attendee = value.toObject();
        const QJsonObject address = attendee.value("emailAddress"_L1).toObject();
        // An attendee without an "emailAddress" object is left out; one that has only a name in it
        // is kept.
        if (address.isEmpty()) {
            continue;
        }
        Almanac::Attendee a(address.value("name"_L1).toString(), address.value("address"_L1).toString(), false,
                            Almanac::Attendee::None, Almanac::Attendee::ReqParticipant);
        // Responses other than these three, "none" among them, leave the status None given above.
        const QString response = attendee.value("status"_L1).toObject().value("response"_L1).toString();
        if (response == "accepted"_L1) {
            a.setStatus(Almanac::Attendee::Accepted);
        } else if (response == "declined"_L1) {
            a.setStatus(Almanac::Attendee::Declined);
        } else if (response == "tentativelyAccepted"_L1) {
            a.setStatus(Almanac::Attendee::Tentative);
        }
        event->addAttendee(a);
    }

    event->setCategories(stringList(json.value("categories"_L1), false));

    // Only "free" changes anything; all other values keep the event's default transparency.
    if (json.value("showAs"_L1).toString() == "free"_L1) {
        event->setTransparency(Almanac::Event::Transparent);
    }
    const QString sensitivity = json.value("sensitivity"_L1).toString();
    if (sensitivity == "private"_L1) {
        event->setSecrecy(Almanac::Incidence::SecrecyPrivate);
    } else if (sensitivity == "confidential"_L1) {
        event->setSecrecy(Almanac::Incidence::SecrecyConfidential);
    }

    const QJsonObject recurrence = json.value("recurrence"_L1).toObject();
    // A single event carries null here, which toObject() turns into an empty object.
    if (!recurrence.isEmpty()) {
        recurrenceFromJson(recurrence, event);
    }
    return event;
}

// Accepts any incidence, since both writers share the base pointer type. A null one gives an empty
// object. Members found only in events are reached through the cast, which is null for other kinds
// and therefore tested before use.
QJsonObject eventToJson(const Almanac::Incidence::Ptr &incidence)
{
    QJsonObject json;
    if (!incidence) {
        return json;
    }
    const auto event = incidence.dynamicCast<Almanac::Event>();
    const bool allDay = incidence->allDay();
    json.insert("subject"_L1, incidence->summary());
    json.insert("body"_L1, QJsonObject{{"contentType"_L1, "text"_L1}, {"content"_L1, incidence->description()}});
    json.insert("isAllDay"_L1, allDay);
    json.insert("start"_L1, dateTimeToJson(incidence->dtStart(), allDay));
    const QDateTime end = event ? event->dtEnd() : QDateTime();
    // Turns the inclusive last day back into Graph's exclusive end: 5 March goes out as
    // "2024-03-06T00:00:00.0000000". Without the extra day a one-day event would start and end at
    // the same moment.
    json.insert("end"_L1, allDay ? dateTimeToJson(end.addDays(1), true) : dateTimeToJson(end, false));
    if (!incidence->location().isEmpty()) {
        json.insert("location"_L1, QJsonObject{{"displayName"_L1, incidence->location()}});
    }
    if (!incidence->categories().isEmpty()) {
        json.insert("categories"_L1, toArray(incidence->categories()));
    }
    const bool transparent = event && event->transparency() == Almanac::Event::Transparent;
    json.insert("showAs"_L1, transparent ? "free"_L1 : "busy"_L1);
    const QJsonObject recurrence = recurrenceToJson(incidence);
    if (!recurrence.isEmpty()) {
        json.insert("recurrence"_L1, recurrence);
    }
    return json;
}

// Gives a null pointer without an id, as eventFromJson() does. The task's uid is the Graph id
// itself.
Almanac::Todo::Ptr taskFromJson(const QJsonObject &json)
{
    const QString id = json.value("id"_L1).toString();
    if (id.isEmpty()) {
        return {};
    }
    auto todo = Almanac::Todo::Ptr::create();
    todo->setUid(id);
    todo->setSummary(json.value("title"_L1).toString());

    const QJsonObject body = json.value("body"_L1).toObject();
    // There is no preview to fall back on here, so a body of another type leaves the description
    // empty.
    if (body.value("contentType"_L1).toString() == "text"_L1) {
        todo->setDescription(body.value("content"_L1).toString());
    }

    // Dates are set only when they can be read, so a task without a start or due date keeps that
    // field unset.
    const QDateTime start = taskDateTimeFromJson(json.value("startDateTime"_L1).toObject());
    if (start.isValid()) {
        todo->setDtStart(start);
    }
    const QDateTime due = taskDateTimeFromJson(json.value("dueDateTime"_L1).toObject());
    if (due.isValid()) {
        todo->setDtDue(due);
    }

    const QString status = json.value("status"_L1).toString();
    if (status == "inProgress"_L1) {
        todo->setStatus(Almanac::Incidence::StatusInProcess);
    } else if (status == "completed"_L1) {
        // The status decides, not the time: a task marked completed whose time is missing or
        // unreadable still counts as completed, only without a moment of completion.
        const QDateTime completed = taskDateTimeFromJson(json.value("completedDateTime"_L1).toObject());
        if (completed.isValid()) {
            todo->setCompleted(completed);
        } else {
            todo->setCompleted(true);
        }
    }

    // The two ends of the scale are used, 1 for high and 9 for low, and anything else keeps the
    // default priority. taskToJson() maps both numbers back to the same words, so a change here
    // has to fit its ranges.
    const QString importance = json.value("importance"_L1).toString();
    if (importance == "high"_L1) {
        todo->setPriority(1);
    } else if (importance == "low"_L1) {
        todo->setPriority(9);
    }

    // A reminder needs the switch and a readable time; with only one of them no alarm is added.
    if (json.value("isReminderOn"_L1).toBool(false)) {
        const QDateTime reminder = taskDateTimeFromJson(json.value("reminderDateTime"_L1).toObject());
        if (reminder.isValid()) {
            Almanac::Alarm alarm;
            alarm.setType(Almanac::Alarm::Display);
            // Uses the summary set further up, so the title has to be read before this step.
            alarm.setText(todo->summary());
            alarm.setTime(reminder);
            alarm.setEnabled(true);
            todo->addAlarm(alarm);
        }
    }

    todo->setCategories(stringList(json.value("categories"_L1), false));

    const QJsonObject recurrence = json.value("recurrence"_L1).toObject();
    if (!recurrence.isEmpty()) {
        recurrenceFromJson(recurrence, todo);
    }
    return todo;
}

// Writes a task from any incidence; the due date, completion and percentage are used only when the
// cast to a to-do succeeds. Start, due date and description are left out when they are not set.
QJsonObject taskToJson(const Almanac::Incidence::Ptr &incidence)
{
    QJsonObject json;
    if (!incidence) {
        return json;
    }
    const auto todo = incidence.dynamicCast<Almanac::Todo>();
    json.insert("title"_L1, incidence->summary());
    if (!incidence->description().isEmpty()) {
        json.insert("body"_L1, QJsonObject{{"contentType"_L1, "text"_L1}, {"content"_L1, incidence->description()}});
    }
    if (incidence->dtStart().isValid()) {
        json.insert("startDateTime"_L1, dateTimeToJson(incidence->dtStart(), false));
    }
    if (todo && todo->dtDue().isValid()) {
        json.insert("dueDateTime"_L1, dateTimeToJson(todo->dtDue(), false));
    }

    // The order matters: a completed task also has progress and would match the second test. A
    // task at 40 percent goes out as "inProgress" even if its status was never set.
    if (todo && todo->isCompleted()) {
        json.insert("status"_L1, "completed"_L1);
    } else if (incidence->status() == Almanac::Incidence::StatusInProcess || (todo && todo->percentComplete() >= 1)) {
        json.insert("status"_L1, "inProgress"_L1);
    } else {
        json.insert("status"_L1, "notStarted"_L1);
    }

    const int priority = incidence->priority();
    // 1 to 3 are high and 7 upwards low. What lies between is normal, and so is 0, the value for
    // no priority in iCalendar.
    if (priority >= 1 && priority <= 3) {
        json.insert("importance"_L1, "high"_L1);
    } else if (priority >= 7) {
        json.insert("importance"_L1, "low"_L1);
    } else {
        json.insert("importance"_L1, "normal"_L1);
    }

    bool reminderOn = false;
    const QList<Almanac::Alarm> alarms = incidence->alarms();
    // Graph keeps one reminder per task, so the first enabled alarm with a time of its own is
    // taken and the search stops there. Without one, "isReminderOn" is still written, as false,
    // which switches off a reminder set at the service.
    for (const Almanac::Alarm &alarm : alarms) {
        if (alarm.enabled() && alarm.hasTime()) {
            reminderOn = true;
            json.insert("reminderDateTime"_L1, dateTimeToJson(alarm.time(), false));
            break;
        }
    }
    json.insert("isReminderOn"_L1, reminderOn);

    if (!incidence->categories().isEmpty()) {
        json.insert("categories"_L1, toArray(incidence->categories()));
    }
    const QJsonObject recurrence = recurrenceToJson(incidence);
    if (!recurrence.isEmpty()) {
        json.insert("recurrence"_L1, recurrence);
    }
    return json;
}

// The type is not part of the JSON object; the caller knows it from the key the address was found
// under. Missing members become empty strings.
Cardfile::Address addressFromJson(const QJsonObject &json, Cardfile::Address::Type type)
{
    Cardfile::Address address(type);
    address.setStreet(json.value("street"_L1).toString());
    address.setLocality(json.value("city"_L1).toString());
    address.setRegion(json.value("state"_L1).toString());
    address.setPostalCode(json.value("postalCode"_L1).toString());
    address.setCountry(json.value("countryOrRegion"_L1).toString());
    return address;
}

QJsonObject addressToJson(const Cardfile::Address &address)
{
    return QJsonObject{
        {"street"_L1, address.street()},
        {"city"_L1, address.locality()},
        {"state"_L1, address.region()},
        {"postalCode"_L1, address.postalCode()},
        {"countryOrRegion"_L1, address.country()},
    };
}

Cardfile::Addressee contactFromJson(const QJsonObject &json)
{
    Cardfile::Addressee a;
    a.setGivenName(json.value("givenName"_L1).toString());
    a.setFamilyName(json.value("surname"_L1).toString());
    a.setAdditionalName(json.value("middleName"_L1).toString());
    // The names cross over here: Graph's "title" is the form of address and goes to the prefix,
    // while the title of the addressee comes from "jobTitle" below. contactToJson() makes the same
    // exchange in reverse.
    a.setPrefix(json.value("title"_L1).toString());
    a.setNickName(json.value("nickName"_L1).toString());
    a.setFormattedName(json.value("displayName"_L1).toString());

    QList<Cardfile::Email> emails;
    const QJsonArray addresses = json.value("emailAddresses"_L1).toArray();
    for (qsizetype i = 0; i < addresses.size(); ++i) {
        const QString mail = addresses.at(i).toObject().value("address"_L1).toString();
        // Entries without an address are passed over, so the list may be shorter than the array.
        if (mail.isEmpty()) {
            continue;
        }
        Cardfile::Email email(mail);
        email.setPreferred(i == 0);
        emails.append(email);
    }
    a.setEmailList(emails);

    QList<Cardfile::PhoneNumber> phones;
    // In JSON the kind of a number is given by the key it stands under, so each source is read
    // separately and tagged. Empty strings are skipped, as they would become numbers without
    // digits.
    for (const QString &number : stringList(json.value("businessPhones"_L1), true)) {
        phones.append(Cardfile::PhoneNumber(number, Cardfile::PhoneNumber::Work));
    }
    for (const QString &number : stringList(json.value("homePhones"_L1), true)) {
        phones.append(Cardfile::PhoneNumber(number, Cardfile::PhoneNumber::Home));
    }
    const QString mobile = json.value("mobilePhone"_L1).toString();
    if (!mobile.isEmpty()) {
        phones.append(Cardfile::PhoneNumber(mobile, Cardfile::PhoneNumber::Cell));
    }
    a.setPhoneNumbers(phones);

    a.setTitle(json.value("jobTitle"_L1).toString());
    a.setOrganization(json.value("companyName"_L1).toString());
    a.setDepartment(json.value("department"_L1).toString());
    a.setNote(json.value("personalNotes"_L1).toString());

    QList<Cardfile::Address> postal;
    const QJsonObject business = json.value("businessAddress"_L1).toObject();
    if (!business.isEmpty() && business.contains("street"_L1)) {
        postal.append(addressFromJson(business, Cardfile::Address::Work));
    }
    const QJsonObject home = json.value("homeAddress"_L1).toObject();
    if (!home.isEmpty() && home.contains("street"_L1)) {
        postal.append(addressFromJson(home, Cardfile::Address::Home));
    }
    a.setAddresses(postal);

    const QString birthday = json.value("birthday"_L1).toString();
    if (!birthday.isEmpty()) {
        // Only the date part is kept, with no change to local time: "1980-05-17T11:59:00Z" gives
        // 17 May wherever the program runs.
        const QDateTime dt = QDateTime::fromString(birthday, Qt::ISODate);
        if (dt.isValid()) {
            a.setBirthday(dt.date());
        }
    }
    a.setCategories(stringList(json.value("categories"_L1), true));
    return a;
}

// Builds the contact from its plain text fields, then adds the lists and addresses. The text
// fields, e-mail addresses, business and home numbers and categories are written even when empty;
// the mobile number and the two postal addresses only when there is something to write.
QJsonObject contactToJson(const Cardfile::Addressee &a)
{
    QJsonObject json{
        {"givenName"_L1, a.givenName()},
        {"surname"_L1, a.familyName()},
        {"middleName"_L1, a.additionalName()},
        {"title"_L1, a.prefix()},
        {"nickName"_L1, a.nickName()},
        {"displayName"_L1, a.formattedName()},
        {"jobTitle"_L1, a.title()},
        {"companyName"_L1, a.organization()},
        {"department"_L1, a.department()},
        {"personalNotes"_L1, a.note()},
    };
    QJsonArray emails;
    for (const Cardfile::Email &email : a.emailList()) {
        emails.append(QJsonObject{{"address"_L1, email.mail()}});
    }
    json.insert("emailAddresses"_L1, emails);

    QJsonArray business;
    QJsonArray home;
    QString mobile;
    bool haveMobile = false;
    for (const Cardfile::PhoneNumber &number : a.phoneNumbers()) {
        // The type is a set of bits and the order of the tests settles overlaps: a number marked
        // both Cell and Home goes out as the mobile one. Whatever is neither Cell nor Home counts
        // as a business number.
        if (number.type() & Cardfile::PhoneNumber::Cell) {
            mobile = number.number(); // the last cell number wins
            haveMobile = true;
        } else if (number.type() & Cardfile::PhoneNumber::Home) {
            home.append(number.number());
        } else {
            business.append(number.number());
        }
    }
    json.insert("businessPhones"_L1, business);
    json.insert("homePhones"_L1, home);
    if (haveMobile) {
        json.insert("mobilePhone"_L1, mobile);
    }
    json.insert("categories"_L1, toArray(a.categories()));

    const Cardfile::Address work = a.address(Cardfile::Address::Work);
    if (!work.isEmpty()) {
        json.insert("businessAddress"_L1, addressToJson(work));
    }
    const Cardfile::Address homeAddress = a.address(Cardfile::Address::Home);
    if (!homeAddress.isEmpty()) {
        json.insert("homeAddress"_L1, addressToJson(homeAddress));
    }
    return json;
}

// Both states are written in either case, so taking a flag away reaches the service too: an
// unread, unflagged item gives false and "notFlagged".
QJsonObject messageFlagsToJson(const Strova::Item &item)
{
    const bool seen = item.hasFlag(Strova::MessageFlags::Seen);
    const bool flagged = item.hasFlag(Strova::MessageFlags::Flagged);
    return QJsonObject{
        {"isRead"_L1, seen},
        {"flag"_L1, QJsonObject{{"flagStatus"_L1, flagged ? "flagged"_L1 : "notFlagged"_L1}}},
    };
}

namespace {

// One mailbox from a Graph recipient, or an empty one when it has no address.
Mimeform::Mailbox mailboxFromJson(const QJsonObject &recipient)
{
    const QJsonObject address = recipient.value("emailAddress"_L1).toObject();
    const QString mail = address.value("address"_L1).toString();
    if (mail.isEmpty()) {
        return {};
    }
    return Mimeform::Mailbox(mail.toUtf8(), address.value("name"_L1).toString());
}

QList<Mimeform::Mailbox> mailboxesFromJson(const QJsonValue &recipients)
{
    QList<Mimeform::Mailbox> list;
    const QJsonArray array = recipients.toArray();
    list.reserve(array.size());
    for (const QJsonValue &value : array) {
        Mimeform::Mailbox mailbox = mailboxFromJson(value.toObject());
        // The address has to be tested before std::move() hands the mailbox over. Recipients
        // without one come back empty from mailboxFromJson() and are left out.
        if (!mailbox.address().isEmpty()) {
            list.append(std::move(mailbox));
        }
    }
    return list;
}

} // namespace

// Builds a message from list data alone: headers but no body, wrapped in an item that carries the
// remote id, the parent and the two flags. An object without an "id" still gives an item, with an
// empty remote id.
Strova::Item messageFromEnvelope(const QJsonObject &json, const Strova::Collection &parent)
{
    Strova::Item item(Mimeform::Message::mimeType());
    item.setRemoteId(json.value("id"_L1).toString());
    item.setParentCollection(parent);
    if (json.value("isRead"_L1).toBool(false)) {
        item.setFlag(Strova::MessageFlags::Seen);
    }
    if (json.value("flag"_L1).toObject().value("flagStatus"_L1).toString() == "flagged"_L1) {
        item.setFlag(Strova::MessageFlags::Flagged);
    }

    auto message = Mimeform::MessagePtr::create();
    message->setSubject(json.value("subject"_L1).toString());
    const Mimeform::Mailbox from = mailboxFromJson(json.value("from"_L1).toObject());
    // Sender and recipient headers are set only when there is an address to put in them, so a
    // draft without recipients gets no empty To or Cc.
    if (!from.address().isEmpty()) {
        message->setFrom(from);
    }
    const QList<Mimeform::Mailbox> to = mailboxesFromJson(json.value("toRecipients"_L1));
    if (!to.isEmpty()) {
        message->setTo(to);
    }
    const QList<Mimeform::Mailbox> cc = mailboxesFromJson(json.value("ccRecipients"_L1));
    if (!cc.isEmpty()) {
        message->setCc(cc);
    }
    // The time of receipt serves as the message date; if it cannot be read, no date is set.
    const QDateTime received = QDateTime::fromString(json.value("receivedDateTime"_L1).toString(), Qt::ISODate);
    if (received.isValid()) {
        message->setDate(received);
    }
    const QString messageId = json.value("internetMessageId"_L1).toString();
    if (!messageId.isEmpty()) {
        // Message ids are ASCII by standard, so the conversion to Latin-1 loses nothing for a
        // well-formed one.
        message->setMessageID(messageId.toLatin1());
    }
    // Comes after the last setter and before the message becomes the payload; a new header belongs
    // above this line.
    message->assemble();
    item.setPayload(message);
    return item;
}

} // namespace GraphJson
