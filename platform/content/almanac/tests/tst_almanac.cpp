/*
 * Checks how events and to-dos are written as iCalendar text and read again. Several cases build
 * an object in code, send it through ICalFormat both ways and compare the getters, then hand the
 * same text to a Python icalendar script, so that an error made alike in writing and reading still
 * shows. Others feed in text written by hand or by that script. Slots ending in _data supply the
 * rows for the test of the same name, and the helpers in the unnamed namespace run the round trip
 * and the script.
 */
#include "almanacevent.h"
#include "almanacicalformat.h"
#include "almanactodo.h"
#include "contentpeer.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

using namespace Almanac;

// Lets the type be stored in a QVariant, which the test table needs for its column and for QFETCH.
Q_DECLARE_METATYPE(Recurrence::Type)

namespace {

// Turns day numbers 1 to 7 into the bits that setWeekly() expects: {1, 3} sets bits 0 and 2.
// Numbers outside that range have no bit.
QBitArray mask(std::initializer_list<int> days)
{
    QBitArray bits(7);
    for (int d : days)
        bits.setBit(d - 1);
    return bits;
}

/** Runs the Python icalendar peer with @p args. */
PeerRun runIcalendarPeer(const QStringList &args)
{
    // Both names are macros the build must define as string literals.
    return runPeer(QStringLiteral(PEER_PYTHON), QStringLiteral(PEER_SCRIPT), args);
}

/** What the peer reads from @p ical: its output is a JSON array of the components. */
PeerRun peerRead(const QString &ical)
{
    // The directory and the file in it are deleted when this function returns, so the script has
    // to be finished by then.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cal.ics"));
    QFile file(path);
    // A failure to prepare the file comes back as a PeerRun with a reason, so callers report it in
    // the same way as a failed script.
    if (!dir.isValid() || !file.open(QIODevice::WriteOnly) || file.write(ical.toUtf8()) < 0) {
        PeerRun failed;
        failed.failure = QStringLiteral("could not write %1 for the peer").arg(path);
        return failed;
    }
    // Closing flushes the buffered text; otherwise the script could see a short or empty file.
    file.close();
    return runIcalendarPeer({QStringLiteral("read"), path});
}

// Gives null both when the text cannot be read and when it yields something other than an event.
// The written text is handed out through the pointer, so that a test can examine exactly what was
// read back.
Event::Ptr roundTrip(const Event::Ptr &event, QString *text = nullptr)
{
    ICalFormat format;
    const QString ical = format.toICal(event);
    if (text)
        *text = ical;
    return format.fromICal(ical).dynamicCast<Event>();
}

} // namespace

// Qt Test runs the private slots as test cases and pairs each _data slot with its test by name, so
// the two must be renamed together.
class AlmanacTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void mimeTypes()
    {
        QCOMPARE(Event().mimeType(), QStringLiteral("application/x-vnd.strova.calendar.event"));
        QCOMPARE(Todo().mimeType(), QStringLiteral("application/x-vnd.strova.calendar.todo"));
        // Held through the base type on purpose: the casts below must tell a to-do from an event
        // by the object itself.
        const Incidence::Ptr incidence(new Todo);
        QVERIFY(incidence.dynamicCast<Todo>());
        QVERIFY(!incidence.dynamicCast<Event>());
    }

    void recurrenceRoundTrip_data()
    {
        // The name selects the branch in recurrenceRoundTrip() that builds the rule. A new row
        // needs a matching branch, or its event is written without a rule.
        QTest::addColumn<QString>("name");
        QTest::addColumn<Recurrence::Type>("type");
        QTest::addColumn<QString>("rruleFreq");
        QTest::addColumn<int>("endKind"); // 0 count, 1 end date, 2 forever
        QTest::addColumn<QString>("peerParts"); // rule parts the peer must read, "KEY=a,b;KEY=c"

        QTest::newRow("minutely, count") << "minutely" << Recurrence::Minutely << "MINUTELY" << 0 << "INTERVAL=15";
        QTest::newRow("hourly, forever") << "hourly" << Recurrence::Hourly << "HOURLY" << 2 << "INTERVAL=3";
        QTest::newRow("daily, end date") << "daily" << Recurrence::Daily << "DAILY" << 1 << "INTERVAL=2";
        // Days 1, 3, 5 and 7 of the mask must come out as MO, WE, FR and SU, and week start 7 as
        // SU.
        QTest::newRow("weekly, mask and week start, count") << "weekly" << Recurrence::Weekly << "WEEKLY" << 0 << "INTERVAL=2;BYDAY=MO,WE,FR,SU;WKST=SU";
        // With no rule parts listed, the peer check covers the frequency and the presence of an
        // end.
        QTest::newRow("weekly, empty mask, end date") << "weekly-empty" << Recurrence::Weekly << "WEEKLY" << 1 << "";
        QTest::newRow("monthly by day of month, end date") << "monthly-day" << Recurrence::MonthlyByDay << "MONTHLY" << 1 << "BYMONTHDAY=12,-1";
        // No day is added, so this rule has an empty list and still counts as MonthlyByDay.
        QTest::newRow("monthly on the start's day, forever") << "monthly-plain" << Recurrence::MonthlyByDay << "MONTHLY" << 2 << "INTERVAL=3";
        QTest::newRow("monthly by position, count") << "monthly-pos" << Recurrence::MonthlyByPos << "MONTHLY" << 0 << "BYDAY=2TU,-1FR";
        QTest::newRow("yearly by month, count") << "yearly-month" << Recurrence::YearlyByMonth << "YEARLY" << 0 << "BYMONTH=3,9";
        // Like the plain monthly row: no month is listed, and YearlyByMonth is the fallback type.
        QTest::newRow("yearly on the start's date, forever") << "yearly-plain" << Recurrence::YearlyByMonth << "YEARLY" << 2 << "INTERVAL=2";
        QTest::newRow("yearly by day number, end date") << "yearly-day" << Recurrence::YearlyByDay << "YEARLY" << 1 << "BYYEARDAY=72,-1";
        // Month and position are combined; the position decides the type, but the month must
        // survive as well.
        QTest::newRow("yearly by position, count") << "yearly-pos" << Recurrence::YearlyByPos << "YEARLY" << 0 << "BYMONTH=3;BYDAY=2TU";
    }

    void recurrenceRoundTrip()
    {
        QFETCH(QString, name);
        QFETCH(Recurrence::Type, type);
        QFETCH(QString, rruleFreq);
        QFETCH(int, endKind);
        QFETCH(QString, peerParts);

        Event::Ptr event(new Event);
        event->setUid(QStringLiteral("rule-") + name);
        event->setSummary(name);
        // This day is the second Tuesday of March 2024 and day 72 of the year (31 + 29 + 12), so
        // the rules by month day, by position and by day number include the start itself.
        event->setDtStart(QDateTime(QDate(2024, 3, 12), QTime(9, 0), QTimeZone("America/New_York")));
        event->setDtEnd(event->dtStart().addSecs(3600));
        Recurrence *r = event->recurrence();
        if (name == "minutely") {
            r->setMinutely(15);
        } else if (name == "hourly") {
            r->setHourly(3);
        } else if (name == "daily") {
            r->setDaily(2);
        } else if (name == "weekly") {
            r->setWeekly(2, mask({1, 3, 5, 7}), 7);
        } else if (name == "weekly-empty") {
            r->setWeekly(1);
        } else if (name == "monthly-day") {
            r->setMonthly(1);
            r->addMonthlyDate(12);
            r->addMonthlyDate(-1);
        } else if (name == "monthly-plain") {
            r->setMonthly(3);
        } else if (name == "monthly-pos") {
            r->setMonthly(1);
            r->addMonthlyPos(2, 2);
            r->addMonthlyPos(-1, 5);
        } else if (name == "yearly-month") {
            r->setYearly(1);
            r->addYearlyMonth(3);
            r->addYearlyMonth(9);
        } else if (name == "yearly-plain") {
            r->setYearly(2);
        } else if (name == "yearly-day") {
            r->setYearly(1);
            r->addYearlyDay(72);
            r->addYearlyDay(-1);
        } else if (name == "yearly-pos") {
            r->setYearly(1);
            r->addYearlyMonth(3);
            // Position 2 and day 2 mean the second Tuesday, written as 2TU.
            r->addYearlyPos(2, 2);
        }
        // Kind 2 matches neither branch and keeps the -1 of a new rule, which means no end.
        if (endKind == 0)
            r->setDuration(7);
        else if (endKind == 1)
            r->setEndDate(QDate(2024, 12, 31));
        // Checked before anything is written, so that a wrong type in the model is not mistaken
        // for a format error.
        QCOMPARE(r->type(), type);

        QString ical;
        const Event::Ptr back = roundTrip(event, &ical);
        // Stops here on a failed read, before the null pointer would be used.
        QVERIFY(back);
        const Recurrence *b = back->recurrence();
        QCOMPARE(b->type(), type);
        // Lists that the rule does not use are compared too, so a part invented while reading
        // would show up as a difference.
        QCOMPARE(b->frequency(), r->frequency());
        QCOMPARE(b->days(), r->days());
        QCOMPARE(b->weekStart(), r->weekStart());
        QCOMPARE(b->monthDays(), r->monthDays());
        QCOMPARE(b->monthPositions(), r->monthPositions());
        QCOMPARE(b->yearMonths(), r->yearMonths());
        QCOMPARE(b->yearDays(), r->yearDays());
        QCOMPARE(b->yearPositions(), r->yearPositions());
        QCOMPARE(b->duration(), r->duration());
        // For rules with a count or without an end, both sides are invalid dates, which compare
        // equal.
        QCOMPARE(b->endDate(), r->endDate());
        QCOMPARE(back->dtStart(), event->dtStart());

        const PeerRun read = peerRead(ical);
        QVERIFY2(read.ok, qPrintable(read.failure));
        const QJsonArray peer = read.json().array();
        QCOMPARE(peer.size(), 1);
        // The script gives the rule as an object whose keys are the rule parts and whose values
        // are arrays, even for a single value.
        const QJsonObject rule = peer.at(0).toObject().value(QStringLiteral("rrule")).toObject();
        QCOMPARE(rule.value(QStringLiteral("FREQ")).toArray().at(0).toString(), rruleFreq);
        if (endKind == 0)
            QCOMPARE(rule.value(QStringLiteral("COUNT")).toArray().at(0).toString(), QStringLiteral("7"));
        // Checks both directions: a rule with an end date must have UNTIL, and one with a count or
        // no end must not.
        QCOMPARE(rule.contains(QStringLiteral("UNTIL")), endKind == 1);
        // For "BYMONTH=3;BYDAY=2TU" the loop runs twice, first with key BYMONTH and values {3},
        // then with BYDAY and {2TU}. The order of values matters, since the lists are compared as
        // they stand.
        for (const QString &part : peerParts.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QString key = part.section(QLatin1Char('='), 0, 0);
            const QStringList values = part.section(QLatin1Char('='), 1).split(QLatin1Char(','));
            QStringList seen;
            for (const QJsonValue &v : rule.value(key).toArray())
                seen << v.toString();
            QCOMPARE(seen, values);
        }
        // The start must be written with its zone name, not converted to UTC.
        QCOMPARE(peer.at(0).toObject().value(QStringLiteral("dtstart")).toObject().value(QStringLiteral("tz")).toString(),
                 QStringLiteral("America/New_York"));
    }

    void untilOfTimedRule()
    {
        // The end date of a timed rule is written as a UTC time on that day
        // and read back as the same day in the start's zone.
        Event::Ptr event(new Event);
        // Late evening on the west coast is already the next day in UTC, which is what makes this
        // case able to catch a date taken in the wrong zone.
        event->setDtStart(QDateTime(QDate(2024, 1, 5), QTime(22, 30), QTimeZone("America/Los_Angeles")));
        event->recurrence()->setDaily(1);
        event->recurrence()->setEndDate(QDate(2024, 1, 10));
        QString ical;
        const Event::Ptr back = roundTrip(event, &ical);
        // The end takes the start's time of day: 22:30 on 10 January at eight hours behind UTC is
        // 06:30 on the 11th.
        QVERIFY(ical.contains(QStringLiteral("UNTIL=20240111T063000Z")));
        // Taken directly from the UTC text, the date would be the 11th.
        QCOMPARE(back->recurrence()->endDate(), QDate(2024, 1, 10));
        QCOMPARE(back->recurrence()->endDateTime().timeZone().id(), QByteArray("America/Los_Angeles"));
    }

    void exceptions()
    {
        Event::Ptr event(new Event);
        event->setDtStart(QDateTime(QDate(2024, 1, 1), QTime(8, 0), QTimeZone("Europe/Berlin")));
        event->recurrence()->setDaily(1);
        // An exception given as a date in a timed rule is written with the start's time, so it
        // returns as a date and time, 3 January 08:00 in Berlin.
        event->recurrence()->addExDate(QDate(2024, 1, 3));
        // 07:00 UTC is 08:00 in Berlin in January, so this names the occurrence of that day from
        // another zone.
        event->recurrence()->addExDateTime(QDateTime(QDate(2024, 1, 5), QTime(7, 0), Qt::UTC));
        const Event::Ptr back = roundTrip(event);
        const QList<QDateTime> ex = back->recurrence()->exDateTimes();
        // Both kinds end up in this one list, with the one given as a date first.
        QCOMPARE(ex.size(), 2);
        QCOMPARE(ex.at(0), QDateTime(QDate(2024, 1, 3), QTime(8, 0), QTimeZone("Europe/Berlin")));
        QCOMPARE(ex.at(1), QDateTime(QDate(2024, 1, 5), QTime(7, 0), Qt::UTC));

        Event::Ptr allDay(new Event);
        allDay->setAllDay(true);
        allDay->setDtStart(QDate(2024, 1, 1).startOfDay());
        allDay->recurrence()->setWeekly(1);
        // One week after the start, hence the second occurrence. For an all-day rule the exception
        // stays a date and comes back through exDates().
        allDay->recurrence()->addExDate(QDate(2024, 1, 8));
        QString ical;
        const Event::Ptr backAllDay = roundTrip(allDay, &ical);
        QVERIFY(ical.contains(QStringLiteral("EXDATE;VALUE=DATE:20240108")));
        QCOMPARE(backAllDay->recurrence()->exDates(), QList<QDate>{QDate(2024, 1, 8)});
    }

    void allDayEvent()
    {
        Event::Ptr event(new Event);
        event->setUid(QStringLiteral("all-day"));
        event->setSummary(QStringLiteral("Holiday"));
        event->setAllDay(true);
        event->setDtStart(QDate(2024, 3, 10).startOfDay());
        // In the model the end is the last day itself, so a one-day event starts and ends on the
        // same date.
        event->setDtEnd(QDate(2024, 3, 10).startOfDay());
        QString ical;
        const Event::Ptr back = roundTrip(event, &ical);
        QVERIFY(ical.contains(QStringLiteral("DTSTART;VALUE=DATE:20240310")));
        // DTEND of a DATE event names the day after the last.
        QVERIFY(ical.contains(QStringLiteral("DTEND;VALUE=DATE:20240311")));
        QVERIFY(back->allDay());
        QCOMPARE(back->dtStart().date(), QDate(2024, 3, 10));
        // Reading has to take off the day that writing added, or the event would grow by a day on
        // each pass.
        QCOMPARE(back->dtEnd().date(), QDate(2024, 3, 10));
        QCOMPARE(*back, *event);

        const PeerRun read = peerRead(ical);
        QVERIFY2(read.ok, qPrintable(read.failure));
        const QJsonArray peer = read.json().array();
        const QJsonObject item = peer.at(0).toObject();
        QCOMPARE(item.value(QStringLiteral("dtstart")).toObject().value(QStringLiteral("value")).toString(), QStringLiteral("2024-03-10"));
        QCOMPARE(item.value(QStringLiteral("dtend")).toObject().value(QStringLiteral("value")).toString(), QStringLiteral("2024-03-11"));
        // The script reports "date" in place of a zone when the value has no time.
        QCOMPARE(item.value(QStringLiteral("dtend")).toObject().value(QStringLiteral("tz")).toString(), QStringLiteral("date"));
    }

    // The expected text is the start line as written; one row for each way a QDateTime can carry
    // its zone.
    void timeZones_data()
    {
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<QString>("expected");
        QTest::newRow("utc") << QDateTime(QDate(2024, 7, 1), QTime(9, 30), Qt::UTC) << "DTSTART:20240701T093000Z";
        QTest::newRow("berlin summer") << QDateTime(QDate(2024, 7, 1), QTime(9, 30), QTimeZone("Europe/Berlin"))
                                       << "DTSTART;TZID=Europe/Berlin:20240701T093000";
        QTest::newRow("new york winter") << QDateTime(QDate(2024, 1, 15), QTime(18, 0), QTimeZone("America/New_York"))
                                         << "DTSTART;TZID=America/New_York:20240115T180000";
        QTest::newRow("kolkata") << QDateTime(QDate(2024, 1, 15), QTime(18, 0), QTimeZone("Asia/Kolkata"))
                                 << "DTSTART;TZID=Asia/Kolkata:20240115T180000";
        // The line end is part of the expected text, because without it a wrongly added Z after
        // the time would still match.
        QTest::newRow("floating") << QDateTime(QDate(2024, 1, 15), QTime(18, 0)) << "DTSTART:20240115T180000\r\n";
        // 18:00 at one hour ahead is 17:00 UTC. An offset has no zone name to write, so the moment
        // is kept and the offset is lost.
        QTest::newRow("fixed offset becomes utc") << QDateTime(QDate(2024, 1, 15), QTime(18, 0), Qt::OffsetFromUTC, 3600)
                                                  << "DTSTART:20240115T170000Z";
    }

    void timeZones()
    {
        QFETCH(QDateTime, start);
        QFETCH(QString, expected);
        Event::Ptr event(new Event);
        event->setUid(QStringLiteral("tz"));
        event->setDtStart(start);
        event->setDtEnd(start.addSecs(5400));
        QString ical;
        const Event::Ptr back = roundTrip(event, &ical);
        QVERIFY2(ical.contains(expected), qPrintable(ical));
        // QDateTime equality compares moments, not zones, so the zone is checked separately below.
        QCOMPARE(back->dtStart(), start);
        QCOMPARE(back->dtStart().toUTC(), start.toUTC());
        if (start.timeSpec() == Qt::TimeZone) {
            QCOMPARE(back->dtStart().timeZone().id(), start.timeZone().id());
            // The zone's definition travels with the event, under the same name.
            QVERIFY(ical.contains(QStringLiteral("BEGIN:VTIMEZONE\r\nTZID:") + QString::fromLatin1(start.timeZone().id()) + QStringLiteral("\r\n")));
        } else {
            QVERIFY(!ical.contains(QStringLiteral("VTIMEZONE")));
            // A fixed offset returns as UTC; UTC and floating times keep their kind.
            QCOMPARE(back->dtStart().timeSpec(), start.timeSpec() == Qt::OffsetFromUTC ? Qt::UTC : start.timeSpec());
        }
        QCOMPARE(back->dtEnd(), event->dtEnd());
    }

    // Zone names as other programs write them, each with the moment or zone that 10:00 on 1
    // February must be read as.
    void readsForeignZoneNames_data()
    {
        QTest::addColumn<QByteArray>("tzid");
        QTest::addColumn<QByteArray>("vtimezone");
        QTest::addColumn<QDateTime>("expected");
        // A zone with one constant offset of five and a half hours; the %1 is replaced by the
        // row's zone name.
        const QByteArray customZone = "BEGIN:VTIMEZONE\r\nTZID:%1\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\n"
                                      "TZOFFSETFROM:+0530\r\nTZOFFSETTO:+0530\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";
        // No zone definition comes with this row or the next, so the zone has to be recognised by
        // its name alone.
        QTest::newRow("vendor prefix") << QByteArray("/freeassociation.sourceforge.net/Europe/Berlin") << QByteArray()
                                       << QDateTime(QDate(2024, 2, 1), QTime(10, 0), QTimeZone("Europe/Berlin"));
        QTest::newRow("windows name") << QByteArray("W. Europe Standard Time") << QByteArray()
                                      << QDateTime(QDate(2024, 2, 1), QTime(10, 0), QTimeZone("Europe/Berlin"));
        // The name means nothing outside this calendar, so its own definition must be used: 10:00
        // minus 5:30 is 04:30 UTC.
        QTest::newRow("only in this calendar") << QByteArray("My Office Zone") << customZone
                                               << QDateTime(QDate(2024, 2, 1), QTime(4, 30), Qt::UTC);
    }

    void readsForeignZoneNames()
    {
        QFETCH(QByteArray, tzid);
        QFETCH(QByteArray, vtimezone);
        QFETCH(QDateTime, expected);
        QByteArray zone = vtimezone;
        // Does nothing for the rows without a definition.
        zone.replace("%1", tzid);
        // The zone name stands in quotes on the start line but without them in the definition, and
        // the two must still be matched.
        const QByteArray ical = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\n" + zone
            + "BEGIN:VEVENT\r\nUID:z\r\nDTSTAMP:20240101T000000Z\r\nDTSTART;TZID=\"" + tzid
            + "\":20240201T100000\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
        ICalFormat format;
        const Incidence::Ptr incidence = format.fromICal(ical);
        QVERIFY2(incidence, qPrintable(format.errorText()));
        QCOMPARE(incidence->dtStart(), expected);
        // Equality alone would accept the right moment in another kind of time; a zone defined
        // just in the calendar has to arrive as UTC.
        QCOMPARE(incidence->dtStart().timeSpec(), expected.timeSpec());
    }

    void alarms()
    {
        Event::Ptr event(new Event);
        event->setSummary(QStringLiteral("With alarms"));
        event->setDtStart(QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC));
        event->setDtEnd(QDateTime(QDate(2024, 5, 1), QTime(11, 0), Qt::UTC));
        Alarm before;
        before.setText(QStringLiteral("In 15 minutes"));
        // Offsets are in seconds and negative before the start: -15 * 60 is -900.
        before.setStartOffset(-15 * 60);
        // Two repeats, 300 seconds apart.
        before.setRepetition(2, 300);
        Alarm atTime;
        atTime.setText(QStringLiteral("Absolute"));
        atTime.setTime(QDateTime(QDate(2024, 4, 30), QTime(18, 0), QTimeZone("Europe/Berlin")));
        // Gets no text, to check what reading puts in its place.
        Alarm disabled;
        disabled.setTime(QDateTime(QDate(2024, 4, 30), QTime(8, 0), Qt::UTC));
        disabled.setEnabled(false);
        Alarm afterEnd;
        afterEnd.setType(Alarm::Audio);
        afterEnd.setEndOffset(600);
        // The checks below go by index, so they also require that the order is kept.
        event->setAlarms({before, atTime, disabled, afterEnd});

        QString ical;
        const Event::Ptr back = roundTrip(event, &ical);
        const QList<Alarm> alarms = back->alarms();
        QCOMPARE(alarms.size(), 4);
        QCOMPARE(alarms.at(0).type(), Alarm::Display);
        QVERIFY(alarms.at(0).hasStartOffset());
        QCOMPARE(alarms.at(0).startOffset(), -900);
        QCOMPARE(alarms.at(0).repeatCount(), 2);
        QCOMPARE(alarms.at(0).snoozeTime(), 300);
        QCOMPARE(alarms.at(0).text(), QStringLiteral("In 15 minutes"));
        QVERIFY(alarms.at(1).hasTime());
        QCOMPARE(alarms.at(1).time(), atTime.time());
        QVERIFY(alarms.at(1).enabled());
        QVERIFY(!alarms.at(2).enabled());
        // A display alarm without text shows the summary.
        QCOMPARE(alarms.at(2).text(), QStringLiteral("With alarms"));
        QCOMPARE(alarms.at(3).type(), Alarm::Audio);
        QVERIFY(alarms.at(3).hasEndOffset());
        QCOMPARE(alarms.at(3).endOffset(), 600);

        const PeerRun read = peerRead(ical);
        QVERIFY2(read.ok, qPrintable(read.failure));
        const QJsonArray peer = read.json().array();
        const QJsonArray triggers = peer.at(0).toObject().value(QStringLiteral("alarms")).toArray();
        // The disabled alarm is counted too: it has to be written, not left out.
        QCOMPARE(triggers.size(), 4);
        // 900 seconds come out as 15 minutes.
        QCOMPARE(triggers.at(0).toString(), QStringLiteral("-PT15M"));
        // 18:00 in Berlin is 16:00 UTC under summer time, so an absolute trigger is written in
        // UTC.
        QCOMPARE(triggers.at(1).toString(), QStringLiteral("20240430T160000Z"));
    }

    void eventFields()
    {
        Event::Ptr event(new Event);
        event->setUid(QStringLiteral("fields@example.test"));
        // Comma, semicolon and backslash have a meaning in iCalendar text and must be escaped; the
        // umlauts take two bytes each in UTF-8.
        event->setSummary(QStringLiteral("Grüße, Köln; \"Planung\" \\ Q3"));
        // The long run of one letter forces the line to be folded, and the line breaks must
        // survive as part of the value.
        event->setDescription(QStringLiteral("Erste Zeile\nZweite Zeile mit Umlaut ä\n") + QString(QLatin1Char('x')).repeated(200));
        event->setLocation(QStringLiteral("Raum 1.23, Gebäude B"));
        // The comma inside the second category must not split it in two, although commas also
        // separate the categories.
        event->setCategories({QStringLiteral("Arbeit"), QStringLiteral("Planung, Q3"), QStringLiteral("Ünicode")});
        event->setStatus(Incidence::StatusTentative);
        event->setSecrecy(Incidence::SecrecyConfidential);
        event->setPriority(3);
        event->setTransparency(Event::Transparent);
        event->setDtStart(QDateTime(QDate(2024, 9, 1), QTime(14, 0), Qt::UTC));
        event->setDtEnd(QDateTime(QDate(2024, 9, 1), QTime(15, 0), Qt::UTC));
        event->setOrganizer(Person(QStringLiteral("Jürgen"), QStringLiteral("j@example.test")));
        // Here the comma is in a parameter, where quoting is used in place of a backslash.
        event->addAttendee(Attendee(QStringLiteral("Ann, A."), QStringLiteral("ann@example.test"), true, Attendee::Accepted));
        event->addAttendee(Attendee(QStringLiteral("Bob"), QStringLiteral("bob@example.test"), false, Attendee::None, Attendee::OptParticipant));
        // An attendee without a name must come back with the name still empty.
        event->addAttendee(Attendee(QString(), QStringLiteral("c@example.test"), false, Attendee::Declined, Attendee::Chair));
        event->setCreated(QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC));
        event->setLastModified(QDateTime(QDate(2024, 2, 1), QTime(0, 0), Qt::UTC));
        event->setRevision(4);
        event->setCustomProperty("X-STROVA-COLOR", QStringLiteral("#ff0000"));

        QString ical;
        const Event::Ptr back = roundTrip(event, &ical);
        QCOMPARE(back->categories(), event->categories());
        QCOMPARE(back->attendees(), event->attendees());
        QCOMPARE(back->organizer(), event->organizer());
        QCOMPARE(back->customProperty("X-STROVA-COLOR"), QStringLiteral("#ff0000"));
        // Catches the fields not compared one by one, such as status, priority, revision and the
        // two time stamps.
        QCOMPARE(*back, *event);
        for (const QString &line : ical.split(QStringLiteral("\r\n")))
            QVERIFY(line.toUtf8().size() <= 75);

        const PeerRun read = peerRead(ical);
        QVERIFY2(read.ok, qPrintable(read.failure));
        const QJsonArray peer = read.json().array();
        const QJsonObject item = peer.at(0).toObject();
        // Shows that another reader undoes the escaping and folding in the same way.
        QCOMPARE(item.value(QStringLiteral("summary")).toString(), event->summary());
        QCOMPARE(item.value(QStringLiteral("description")).toString(), event->description());
        const QJsonArray attendees = item.value(QStringLiteral("attendees")).toArray();
        QCOMPARE(attendees.size(), 3);
        // In the script's attendee arrays, index 1 is the name and index 2 the answer.
        QCOMPARE(attendees.at(0).toArray().at(1).toString(), QStringLiteral("Ann, A."));
        QCOMPARE(attendees.at(0).toArray().at(2).toString(), QStringLiteral("ACCEPTED"));
    }

    void valuesCannotBreakTheCalendar()
    {
        // Line ends and separators in texts set in code stay inside their property.
        Event::Ptr event(new Event);
        event->setUid(QStringLiteral("inject\nEND:VEVENT"));
        event->setSummary(QStringLiteral("one\r\nEND:VEVENT\nBEGIN:VEVENT\nUID:two"));
        event->setLocation(QStringLiteral("a;b,c\\d"));
        event->setDtStart(QDateTime(QDate(2024, 9, 1), QTime(14, 0), Qt::UTC));
        event->setOrganizer(Person(QStringLiteral("Org\nEND:VCALENDAR"), QStringLiteral("o@example.test")));
        event->setCustomProperty("X-STROVA-NOTE", QStringLiteral("x\nEND:VEVENT\ny"));
        ICalFormat format;
        const QString ical = format.toICal(event);
        // Splitting at the real line ends means that a line break leaking out of a value would
        // produce one more END:VEVENT line and raise the counts below.
        const QStringList lines = ical.split(QStringLiteral("\r\n"));
        QCOMPARE(lines.count(QStringLiteral("BEGIN:VEVENT")), 1);
        QCOMPARE(lines.count(QStringLiteral("END:VEVENT")), 1);
        QCOMPARE(lines.count(QStringLiteral("END:VCALENDAR")), 1);
        // After the split no single CR or LF may be left, since some readers end a line at either.
        for (const QString &line : lines)
            QVERIFY2(!line.contains(QLatin1Char('\n')) && !line.contains(QLatin1Char('\r')), qPrintable(line));
        // Reads all incidences, so that a second event made from the summary would be counted.
        const Incidence::List all = format.fromICalAll(ical);
        QCOMPARE(all.size(), 1);
        QCOMPARE(all.first()->uid(), event->uid());
        // Escaped text has one form for a line break, so the CR LF in the summary returns as a
        // plain LF.
        QCOMPARE(all.first()->summary(), QStringLiteral("one\nEND:VEVENT\nBEGIN:VEVENT\nUID:two"));
        QCOMPARE(all.first()->location(), event->location());
        QCOMPARE(all.first()->organizer().name(), event->organizer().name());
        QCOMPARE(all.first()->customProperty("X-STROVA-NOTE"), event->customProperty("X-STROVA-NOTE"));
    }

    // The status is given separately from the flag, so that the rows also cover a to-do that is
    // under way but not done.
    void todoFields_data()
    {
        QTest::addColumn<bool>("completed");
        QTest::addColumn<QDateTime>("completedAt");
        QTest::addColumn<int>("percent");
        QTest::addColumn<Incidence::Status>("status");
        QTest::newRow("open") << false << QDateTime() << 0 << Incidence::StatusNone;
        QTest::newRow("in process") << false << QDateTime() << 40 << Incidence::StatusInProcess;
        // The time is optional: the to-do is done, but nobody recorded when.
        QTest::newRow("completed without time") << true << QDateTime() << 100 << Incidence::StatusCompleted;
        QTest::newRow("completed at a time") << true << QDateTime(QDate(2024, 3, 30), QTime(12, 0), Qt::UTC) << 100 << Incidence::StatusCompleted;
    }

    void todoFields()
    {
        QFETCH(bool, completed);
        QFETCH(QDateTime, completedAt);
        QFETCH(int, percent);
        QFETCH(Incidence::Status, status);
        Todo::Ptr todo(new Todo);
        todo->setUid(QStringLiteral("todo-1"));
        todo->setSummary(QStringLiteral("Steuererklärung"));
        todo->setDtStart(QDateTime(QDate(2024, 3, 1), QTime(9, 0), QTimeZone("Europe/Berlin")));
        todo->setDtDue(QDateTime(QDate(2024, 3, 31), QTime(0, 0), QTimeZone("Europe/Berlin")));
        todo->setPriority(1);
        // Set before completion, which overrides both with 100 and StatusCompleted. In the open
        // rows neither branch below runs, so the values of the row stay.
        todo->setPercentComplete(percent);
        todo->setStatus(status);
        // A time implies completion. The second branch leaves the time invalid, which the row
        // without a time depends on.
        if (completedAt.isValid())
            todo->setCompleted(completedAt);
        else if (completed)
            todo->setCompleted(true);
        Alarm reminder;
        reminder.setText(todo->summary());
        reminder.setTime(QDateTime(QDate(2024, 3, 30), QTime(8, 0), Qt::UTC));
        todo->addAlarm(reminder);
        // Checks what setCompleted() did to the object before the format is involved.
        QCOMPARE(todo->isCompleted(), completed);
        QCOMPARE(todo->percentComplete(), percent);

        ICalFormat format;
        const QString ical = format.toICal(todo);
        QVERIFY(ical.contains(QStringLiteral("BEGIN:VTODO")));
        const Todo::Ptr back = format.fromICal(ical).dynamicCast<Todo>();
        QVERIFY(back);
        QCOMPARE(back->isCompleted(), completed);
        QCOMPARE(back->hasCompletedDate(), completedAt.isValid());
        // Without a time both sides are invalid and compare equal.
        QCOMPARE(back->completed(), completedAt);
        QCOMPARE(back->percentComplete(), percent);
        QCOMPARE(back->status(), status);
        QCOMPARE(back->dtDue(), todo->dtDue());
        QCOMPARE(back->dtStart(), todo->dtStart());
        QCOMPARE(*back, *todo);

        const PeerRun read = peerRead(ical);
        QVERIFY2(read.ok, qPrintable(read.failure));
        const QJsonArray peer = read.json().array();
        const QJsonObject item = peer.at(0).toObject();
        QCOMPARE(item.value(QStringLiteral("kind")).toString(), QStringLiteral("VTODO"));
        QCOMPARE(item.value(QStringLiteral("due")).toObject().value(QStringLiteral("tz")).toString(), QStringLiteral("Europe/Berlin"));
        QCOMPARE(item.value(QStringLiteral("percent")).toInt(), percent);
        // No time may be made up for a to-do that was completed without one, so the property must
        // be absent.
        QCOMPARE(item.contains(QStringLiteral("completed")), completedAt.isValid());
        if (completedAt.isValid())
            QCOMPARE(item.value(QStringLiteral("completed")).toObject().value(QStringLiteral("value")).toString(), QStringLiteral("2024-03-30T12:00:00"));
    }

    void allDayTodo()
    {
        // A to-do with dates only: start and due are DATE values.
        Todo::Ptr todo(new Todo);
        todo->setUid(QStringLiteral("todo-date"));
        todo->setSummary(QStringLiteral("Whole day"));
        todo->setAllDay(true);
        todo->setDtStart(QDate(2024, 4, 1).startOfDay());
        todo->setDtDue(QDate(2024, 4, 3).startOfDay());
        ICalFormat format;
        const QString ical = format.toICal(todo);
        QVERIFY2(ical.contains(QStringLiteral("DTSTART;VALUE=DATE:20240401\r\n")), qPrintable(ical));
        // Unlike the end of an all-day event, the due date is written as it is, with no day added.
        // The line end in the expected text rules out a time after the date.
        QVERIFY2(ical.contains(QStringLiteral("DUE;VALUE=DATE:20240403\r\n")), qPrintable(ical));
        const Todo::Ptr back = format.fromICal(ical).dynamicCast<Todo>();
        QVERIFY(back);
        QVERIFY(back->allDay());
        QCOMPARE(back->dtStart().date(), QDate(2024, 4, 1));
        QCOMPARE(back->dtDue().date(), QDate(2024, 4, 3));
        QCOMPARE(*back, *todo);

        const PeerRun read = peerRead(ical);
        QVERIFY2(read.ok, qPrintable(read.failure));
        const QJsonArray peer = read.json().array();
        const QJsonObject due = peer.at(0).toObject().value(QStringLiteral("due")).toObject();
        // The same marker for a value without a time as in allDayEvent().
        QCOMPARE(due.value(QStringLiteral("tz")).toString(), QStringLiteral("date"));
        QCOMPARE(due.value(QStringLiteral("value")).toString(), QStringLiteral("2024-04-03"));
    }

    void readsWhatPeerWrites()
    {
        // In this mode the script takes no file and its output is the calendar text.
        const PeerRun run = runIcalendarPeer({QStringLiteral("write")});
        QVERIFY2(run.ok, qPrintable(run.failure));
        const QByteArray written = run.output;
        ICalFormat format;
        const Incidence::List list = format.fromICalAll(QString::fromUtf8(written));
        // One event and one to-do, in the order in which they stand in the text.
        QCOMPARE(list.size(), 2);
        const Event::Ptr event = list.at(0).dynamicCast<Event>();
        QVERIFY(event);
        QCOMPARE(event->uid(), QStringLiteral("peer-1@example.test"));
        QCOMPARE(event->summary(), QStringLiteral("Peer, written; by Python – Grüße"));
        QCOMPARE(event->description(), QStringLiteral("two\nlines"));
        QCOMPARE(event->dtStart(), QDateTime(QDate(2024, 3, 11), QTime(9, 30), QTimeZone("Europe/Berlin")));
        // The end is compared in UTC: 09:00 there is 10:00 in Berlin in March, half an hour after
        // the start.
        QCOMPARE(event->dtEnd().toUTC(), QDateTime(QDate(2024, 3, 11), QTime(9, 0), Qt::UTC));
        QCOMPARE(event->recurrence()->type(), Recurrence::MonthlyByPos);
        // The extra parentheses keep the macro from taking the commas inside the braces as
        // separators between its arguments.
        QCOMPARE(event->recurrence()->monthPositions(), (QList<Recurrence::WeekdayPosition>{{2, 2}}));
        QCOMPARE(event->recurrence()->duration(), 5);
        QCOMPARE(event->categories(), QStringList({QStringLiteral("One"), QStringLiteral("Two")}));
        QCOMPARE(event->attendees().size(), 1);
        QCOMPARE(event->attendees().first().status(), Attendee::Tentative);
        QCOMPARE(event->alarms().size(), 1);
        // Half an hour before the start, in seconds.
        QCOMPARE(event->alarms().first().startOffset(), -1800);
        const Todo::Ptr todo = list.at(1).dynamicCast<Todo>();
        QVERIFY(todo);
        QVERIFY(todo->isCompleted());
        QCOMPARE(todo->completed(), QDateTime(QDate(2024, 3, 30), QTime(12, 0), Qt::UTC));
        QCOMPARE(todo->dtDue().date(), QDate(2024, 4, 1));
        // The due value has no time, and that is enough to make the to-do an all-day one.
        QVERIFY(todo->allDay());
    }

    // An empty error means that the text has to be accepted; a warning is the log message the
    // reader must give.
    void badInput_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("warning");
        QTest::newRow("empty") << QByteArray() << "The calendar text is empty" << QString();
        // The length is passed because the text begins with a zero byte, where the constructor
        // would otherwise stop. The warning names the same 16 bytes.
        QTest::newRow("garbage") << QByteArray("\x00\x01\xff garbage ;:\r\n", 16) << "The text is not iCalendar data"
                                 << "unreadable iCalendar text of 16 bytes";
        QTest::newRow("journal only") << QByteArray("BEGIN:VCALENDAR\r\nBEGIN:VJOURNAL\r\nUID:j\r\nEND:VJOURNAL\r\nEND:VCALENDAR\r\n")
                                      << "The calendar text holds no event or to-do" << "iCalendar text without an event or to-do";
        // The structure is sound but the start, rule, priority and trigger are not, so the event
        // has to be kept without them.
        QTest::newRow("bad values") << QByteArray("BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:b\r\nDTSTART:2024-99-99\r\nRRULE:FREQ=NEVER;COUNT=x\r\n"
                                                  "PRIORITY:high\r\nBEGIN:VALARM\r\nTRIGGER:soon\r\nEND:VALARM\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n")
                                    << QString() << QString();
    }

    void badInput()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, error);
        QFETCH(QString, warning);
        ICalFormat format;
        if (!warning.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
        const Incidence::Ptr incidence = format.fromICal(data);
        QCOMPARE(format.errorText(), error);
        // Null and an error text belong together: a result comes without an error, and no result
        // comes with a reason.
        QCOMPARE(incidence.isNull(), !error.isEmpty());
        if (incidence) {
            // Unreadable values leave their fields unset.
            QCOMPARE(incidence->uid(), QStringLiteral("b"));
            QVERIFY(!incidence->dtStart().isValid());
            QVERIFY(!incidence->recurs());
            QCOMPARE(incidence->priority(), 0);
            // An event with fields left unset must still be writable.
            QVERIFY(!format.toICal(incidence).isEmpty());
        }
    }

    void truncatedText()
    {
        // Every cut of a full calendar reads without crashing and gives
        // either nothing (with a reason) or an incidence that writes again.
        Event::Ptr event(new Event);
        event->setUid(QStringLiteral("cut"));
        event->setSummary(QStringLiteral("Cut me"));
        event->setDtStart(QDateTime(QDate(2024, 3, 11), QTime(9, 30), QTimeZone("Europe/Berlin")));
        // A zone, a rule with days and count, and an alarm give the cuts nested blocks and long
        // values to fall into.
        event->recurrence()->setWeekly(1, mask({1, 3}));
        event->recurrence()->setDuration(4);
        Alarm alarm;
        alarm.setStartOffset(-600);
        event->addAlarm(alarm);
        ICalFormat format;
        const QByteArray full = format.toICal(event).toUtf8();
        // Cuts that cannot be read log warnings, and this handler drops them so they do not flood
        // the test output.
        QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
        int read = 0;
        // Starts with the empty text and moves on by 7 bytes, so the cuts fall at varying places
        // within lines. The complete text is not among them.
        for (qsizetype cut = 0; cut < full.size(); cut += 7) {
            const Incidence::Ptr incidence = format.fromICal(full.left(cut));
            if (incidence) {
                ++read;
                QVERIFY(!format.toICal(incidence).isEmpty());
            } else {
                QVERIFY(!format.errorText().isEmpty());
            }
        }
        qInstallMessageHandler(previous);
        // Without this the test would also pass if every cut were refused and the writing branch
        // never ran.
        QVERIFY(read > 0);
    }
};

// Runs the tests without a GUI application. The include below is needed because the Q_OBJECT class
// is defined in a source file, not in a header.
QTEST_GUILESS_MAIN(AlmanacTest)
#include "tst_almanac.moc"
