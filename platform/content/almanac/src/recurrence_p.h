/*
 * Defines the reference-counted data behind Recurrence. The rule parts, the end and the exceptions
 * sit side by side as plain fields, and the frequency decides which lists count. The fields check
 * nothing themselves; the range checks are in the setters of Recurrence.
 */
#pragma once

#include "almanacrecurrence.h"

#include <QSharedData>

namespace Almanac {

class RecurrencePrivate : public QSharedData
{
public:
    enum Frequency { NoFrequency, Secondly, Minutely, Hourly, Daily, Weekly, Monthly, Yearly };

    Frequency frequency = NoFrequency;
    int interval = 1;
    int weekStart = 1;
    // Bit 0 is day 1 and bit 6 is day 7.
    QBitArray days = QBitArray(7);
    QList<int> monthDays;
    QList<Recurrence::WeekdayPosition> positions;
    QList<int> months;
    QList<int> yearDays;
    // -1 means no end, 0 means that endDateTime holds the end, and a positive value is a count.
    int duration = -1;
    QDateTime endDateTime;
    bool endIsDate = false;
    QList<QDate> exDates;
    QList<QDateTime> exDateTimes;

    /** Back to no rule, keeping nothing. */
    void reset()
    {
        // These values repeat the member initializers above; the two must change together.
        frequency = NoFrequency;
        interval = 1;
        weekStart = 1;
        days = QBitArray(7);
        monthDays.clear();
        positions.clear();
        months.clear();
        yearDays.clear();
        duration = -1;
        endDateTime = QDateTime();
        endIsDate = false;
        exDates.clear();
        exDateTimes.clear();
    }

    bool operator==(const RecurrencePrivate &o) const
    {
        return frequency == o.frequency && interval == o.interval && weekStart == o.weekStart && days == o.days
            && monthDays == o.monthDays && positions == o.positions && months == o.months && yearDays == o.yearDays
            && duration == o.duration && endDateTime == o.endDateTime && endIsDate == o.endIsDate && exDates == o.exDates
            && exDateTimes == o.exDateTimes;
    }

    static RecurrencePrivate *get(Recurrence *r) { return r->d.data(); }
    static const RecurrencePrivate *get(const Recurrence *r) { return r->d.constData(); }
};

} // namespace Almanac
