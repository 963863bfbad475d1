/*
 * Builds a weekly event using just the installed-style headers, passes it through iCalendar text
 * and back, and exits with 0 if the summary and the count of 3 survive, otherwise with 1.
 */
#include <almanacevent.h>
#include <almanacicalformat.h>

#include <cstdio>

int main()
{
    Almanac::Event::Ptr event(new Almanac::Event);
    event->setUid(QStringLiteral("consumer"));
    event->setSummary(QStringLiteral("Weekly"));
    event->setDtStart(QDateTime(QDate(2024, 3, 11), QTime(9, 0), Qt::UTC));
    event->recurrence()->setWeekly(1);
    event->recurrence()->setDuration(3);
    Almanac::ICalFormat format;
    const Almanac::Incidence::Ptr back = format.fromICal(format.toICal(event));
    const bool ok = back && back->summary() == event->summary() && back->recurrence()->duration() == 3;
    std::puts(ok ? "ok" : "mismatch");
    return ok ? 0 : 1;
}
