/*
 * Builds a repeat rule in two steps: a type setter such as setMonthly() wipes the previous rule
 * parts through start(), then the add methods fill in days, months or positions. The order
 * matters, since a later type setter empties what was added. type() stores nothing of its own but
 * derives its answer from the frequency and from which lists are filled. The end is one of three
 * states held in duration: -1 for no end, 0 for an end date or time, and a positive number for a
 * count.
 */
#include "almanacrecurrence.h"
#include "recurrence_p.h"

namespace Almanac {

using F = RecurrencePrivate::Frequency;

Recurrence::Recurrence()
    : d(new RecurrencePrivate)
{
}

Recurrence::Recurrence(const Recurrence &other) = default;
Recurrence &Recurrence::operator=(const Recurrence &other) = default;
Recurrence::~Recurrence() = default;

bool Recurrence::recurs() const { return d->frequency != F::NoFrequency; }

// When several lists are filled, positions win over year days, and year days over months. A yearly
// rule with month 3 and position {2, 2} is therefore YearlyByPos, and one with no lists at all
// falls back to YearlyByMonth.
Recurrence::Type Recurrence::type() const
{
    switch (d->frequency) {
    case F::NoFrequency: return None;
    case F::Secondly: return Other;
    case F::Minutely: return Minutely;
    case F::Hourly: return Hourly;
    case F::Daily: return Daily;
    case F::Weekly: return Weekly;
    case F::Monthly: return d->positions.isEmpty() ? MonthlyByDay : MonthlyByPos;
    case F::Yearly:
        if (!d->positions.isEmpty())
            return YearlyByPos;
        if (!d->yearDays.isEmpty())
            return YearlyByDay;
        return YearlyByMonth;
    }
    return None;
}

// Takes a fresh private object, so the end and the exceptions go too, unlike a change of type
// through start().
void Recurrence::clear()
{
    d = new RecurrencePrivate;
}

// Common first step of the type setters. An interval below 1 becomes 1, and the week start returns
// to 1.
static void start(RecurrencePrivate *d, F frequency, int interval)
{
    // Saved by value before reset(), which empties these same fields.
    const QList<QDate> exDates = d->exDates;
    const QList<QDateTime> exDateTimes = d->exDateTimes;
    const int duration = d->duration;
    const QDateTime end = d->endDateTime;
    const bool endIsDate = d->endIsDate;
    d->reset();
    d->frequency = frequency;
    d->interval = qMax(1, interval);
    // The end and the exceptions stay when the rule type changes.
    d->exDates = exDates;
    d->exDateTimes = exDateTimes;
    d->duration = duration;
    d->endDateTime = end;
    d->endIsDate = endIsDate;
}

void Recurrence::setMinutely(int frequency) { start(d.data(), F::Minutely, frequency); }
void Recurrence::setHourly(int frequency) { start(d.data(), F::Hourly, frequency); }
void Recurrence::setDaily(int frequency) { start(d.data(), F::Daily, frequency); }

void Recurrence::setWeekly(int frequency, const QBitArray &days, int weekStart)
{
    start(d.data(), F::Weekly, frequency);
    // Bounded by both sizes: a shorter mask, such as the empty default, leaves the remaining days
    // unset, and bits past the seventh are ignored.
    for (int i = 0; i < 7 && i < days.size(); ++i)
        d->days.setBit(i, days.testBit(i));
    // Has to follow start(), whose reset would overwrite it.
    setWeekStart(weekStart);
}

void Recurrence::setMonthly(int frequency) { start(d.data(), F::Monthly, frequency); }

void Recurrence::addMonthlyDate(int day)
{
    // Negative days count from the end of the month, so -1 is its last day. Zero, values beyond 31
    // either way and duplicates are dropped silently.
    if (day == 0 || day > 31 || day < -31 || d->monthDays.contains(day))
        return;
    d->monthDays.append(day);
}

static bool validPosition(int pos, int day)
{
    // The limit is 53 because yearly positions pass through the same check, and a weekday can fall
    // 53 times in a year.
    return day >= 1 && day <= 7 && pos >= -53 && pos <= 53;
}

void Recurrence::addMonthlyPos(int pos, int day)
{
    if (!validPosition(pos, day) || d->positions.contains(WeekdayPosition{pos, day}))
        return;
    d->positions.append({pos, day});
}

void Recurrence::setYearly(int frequency) { start(d.data(), F::Yearly, frequency); }

void Recurrence::addYearlyMonth(int month)
{
    if (month < 1 || month > 12 || d->months.contains(month))
        return;
    d->months.append(month);
}

void Recurrence::addYearlyDay(int day)
{
    // 366 admits the last day of a leap year; -1 means the last day of whichever year it is.
    if (day == 0 || day > 366 || day < -366 || d->yearDays.contains(day))
        return;
    d->yearDays.append(day);
}

// Monthly and yearly rules keep positions in one list; the frequency decides whether
// monthPositions() or yearPositions() shows them.
void Recurrence::addYearlyPos(int pos, int day) { addMonthlyPos(pos, day); }
void Recurrence::addYearlyDate(int day) { addMonthlyDate(day); }

// The stored interval is at least 1 even without a rule, so 0 here tells callers that nothing
// recurs.
int Recurrence::frequency() const { return recurs() ? d->interval : 0; }
void Recurrence::setFrequency(int frequency) { d->interval = qMax(1, frequency); }
int Recurrence::weekStart() const { return d->weekStart; }

void Recurrence::setWeekStart(int day)
{
    d->weekStart = (day >= 1 && day <= 7) ? day : 1;
}

QBitArray Recurrence::days() const { return d->days; }
QList<int> Recurrence::monthDays() const { return d->monthDays; }
QList<Recurrence::WeekdayPosition> Recurrence::monthPositions() const { return d->frequency == F::Monthly ? d->positions : QList<WeekdayPosition>(); }
QList<int> Recurrence::yearMonths() const { return d->months; }
QList<int> Recurrence::yearDays() const { return d->yearDays; }
QList<Recurrence::WeekdayPosition> Recurrence::yearPositions() const { return d->frequency == F::Yearly ? d->positions : QList<WeekdayPosition>(); }

int Recurrence::duration() const { return d->duration; }

void Recurrence::setDuration(int count)
{
    // Any negative count is stored as -1. A nonzero count replaces an earlier end date, while 0
    // keeps it: setEndDate() followed by setDuration(0) still ends on that date.
    d->duration = count < 0 ? -1 : count;
    if (count != 0) {
        d->endDateTime = QDateTime();
        d->endIsDate = false;
    }
}

QDate Recurrence::endDate() const { return d->duration == 0 ? d->endDateTime.date() : QDate(); }
QDateTime Recurrence::endDateTime() const { return d->duration == 0 ? d->endDateTime : QDateTime(); }

void Recurrence::setEndDate(const QDate &date)
{
    // An invalid date means the rule runs without end.
    if (!date.isValid()) {
        d->duration = -1;
        d->endDateTime = QDateTime();
        return;
    }
    d->duration = 0;
    // Stored as local midnight; endIsDate records that just the day was given.
    d->endDateTime = date.startOfDay();
    d->endIsDate = true;
}

void Recurrence::setEndDateTime(const QDateTime &dateTime)
{
    if (!dateTime.isValid()) {
        d->duration = -1;
        d->endDateTime = QDateTime();
        return;
    }
    d->duration = 0;
    d->endDateTime = dateTime;
    d->endIsDate = false;
}

QList<QDate> Recurrence::exDates() const { return d->exDates; }
void Recurrence::setExDates(const QList<QDate> &dates) { d->exDates = dates; }

void Recurrence::addExDate(const QDate &date)
{
    // Adding filters out invalid dates and duplicates, whereas setExDates() stores its list as
    // given.
    if (date.isValid() && !d->exDates.contains(date))
        d->exDates.append(date);
}

QList<QDateTime> Recurrence::exDateTimes() const { return d->exDateTimes; }
void Recurrence::setExDateTimes(const QList<QDateTime> &dateTimes) { d->exDateTimes = dateTimes; }

void Recurrence::addExDateTime(const QDateTime &dateTime)
{
    if (dateTime.isValid() && !d->exDateTimes.contains(dateTime))
        d->exDateTimes.append(dateTime);
}

bool Recurrence::operator==(const Recurrence &other) const
{
    // Two copies that still share one private object are equal without comparing fields.
    return d == other.d || *d == *other.d;
}

} // namespace Almanac
