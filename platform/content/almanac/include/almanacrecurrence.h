#pragma once

#include "strova_almanac_export.h"

#include <QBitArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QSharedDataPointer>

namespace Almanac {

class RecurrencePrivate;

/**
 * The repetition rule of an incidence (one RRULE, plus EXDATE exceptions).
 *
 * Days of the week are numbered 1 (Monday) to 7 (Sunday); a seven-day mask is
 * a QBitArray of size 7 with bit 0 Monday to bit 6 Sunday.
 *
 * duration(): -1 recurs forever, 0 ends at endDate()/endDateTime(), n > 0
 * means n occurrences (COUNT).
 */
class STROVA_ALMANAC_EXPORT Recurrence
{
public:
    enum Type {
        None,
        Minutely,
        Hourly,
        Daily,
        Weekly,
        MonthlyByDay, ///< by day of the month (BYMONTHDAY), or the start's day
        MonthlyByPos, ///< by weekday position ("second Tuesday")
        YearlyByMonth, ///< in given months (BYMONTH), or the start's month
        YearlyByDay, ///< by day number of the year (BYYEARDAY)
        YearlyByPos, ///< by weekday position within given months
        Other, ///< a rule this model keeps but cannot name (e.g. secondly)
    };

    /** A weekday with its position: pos 2 day 2 is "the second Tuesday", pos -1 "the last". pos 0 means every. */
    struct WeekdayPosition {
        int pos = 0;
        int day = 1;
        friend bool operator==(const WeekdayPosition &a, const WeekdayPosition &b) { return a.pos == b.pos && a.day == b.day; }
    };

    Recurrence();
    Recurrence(const Recurrence &other);
    Recurrence &operator=(const Recurrence &other);
    ~Recurrence();

    bool recurs() const;
    Type type() const;
    /** Removes the rule and the exceptions. */
    void clear();

    void setMinutely(int frequency);
    void setHourly(int frequency);
    void setDaily(int frequency);
    /** Weekly on the days of @p days (empty mask: the start's weekday), weeks starting on @p weekStart (1-7). */
    void setWeekly(int frequency, const QBitArray &days = QBitArray(), int weekStart = 1);
    /** Monthly; without further days it repeats on the start's day of month. */
    void setMonthly(int frequency);
    /** Adds a day of the month (1-31, or -1 for the last, and so on). */
    void addMonthlyDate(int day);
    /** Adds a weekday position, which makes the rule monthly by position. */
    void addMonthlyPos(int pos, int day);
    /** Yearly; without further data it repeats on the start's date. */
    void setYearly(int frequency);
    void addYearlyMonth(int month);
    /** Adds a day number of the year (1-366, negative counts from the end); makes the rule yearly by day number. */
    void addYearlyDay(int day);
    /** Adds a weekday position within the months of the rule; makes the rule yearly by position. */
    void addYearlyPos(int pos, int day);
    /** Adds a day of the month to a yearly by month rule (BYMONTHDAY). */
    void addYearlyDate(int day);

    int frequency() const;
    void setFrequency(int frequency);
    int weekStart() const;
    void setWeekStart(int day);
    /** The seven-day mask of a weekly rule (size 7, possibly all clear). */
    QBitArray days() const;
    QList<int> monthDays() const;
    QList<WeekdayPosition> monthPositions() const;
    QList<int> yearMonths() const;
    QList<int> yearDays() const;
    QList<WeekdayPosition> yearPositions() const;

    int duration() const;
    void setDuration(int count);
    QDate endDate() const;
    QDateTime endDateTime() const;
    /** Ends on that date (inclusive); duration becomes 0. */
    void setEndDate(const QDate &date);
    void setEndDateTime(const QDateTime &dateTime);

    QList<QDate> exDates() const;
    void setExDates(const QList<QDate> &dates);
    void addExDate(const QDate &date);
    QList<QDateTime> exDateTimes() const;
    void setExDateTimes(const QList<QDateTime> &dateTimes);
    void addExDateTime(const QDateTime &dateTime);

    bool operator==(const Recurrence &other) const;

private:
    QSharedDataPointer<RecurrencePrivate> d;
    friend class RecurrencePrivate;
};

} // namespace Almanac
