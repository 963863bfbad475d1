/*
 * Checks the GraphJson functions that convert between Microsoft Graph JSON and the program's
 * events, tasks, contacts and mail items. Readers are fed JSON literals and their results compared
 * field by field; writers are given objects built in memory and their keys and values compared.
 * Round-trip tests chain a writer and its reader, which shows what survives and what is left out
 * on purpose. The small helpers ahead of the class build the fixtures, and the class holds no data
 * members, so the tests share no state and do not depend on their order. A last test feeds the
 * readers randomly malformed objects from a fixed seed.
 */
#include "graphjson.h"

#include <messageflags.h>
#include <mimeformmessage.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTest>
#include <QTimeZone>

using namespace Qt::Literals::StringLiterals;

namespace {

// A syntax error aborts the whole run through qFatal, since the empty object that would otherwise
// come back is a valid input for many readers and a typo in a fixture could pass unnoticed.
// Well-formed JSON whose root is not an object still gives an empty object, without a message.
QJsonObject parse(const char *json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(json), &error);
    if (error.error != QJsonParseError::NoError) {
        qFatal("bad fixture: %s", qPrintable(error.errorString()));
    }
    return doc.object();
}

// Builds the pair of date text and zone name that Graph uses for points in time. Both values end
// up as JSON strings, so a default QString gives an empty string and not a JSON null; rows that
// need null or a number go through parse() instead.
QJsonObject dt(const QString &value, const QString &zone = u"UTC"_s)
{
    return QJsonObject{{"dateTime"_L1, value}, {"timeZone"_L1, zone}};
}

// Fills what events and tasks share, including fields that are not carried
// (UID, location, organizer, attendees, secrecy), so that a writer that lets
// one through shows it.
void fillIncidence(const Almanac::Incidence::Ptr &incidence, int priority)
{
    incidence->setUid(u"uid-1"_s);
    incidence->setSummary(u"S"_s);
    incidence->setLocation(u"L"_s);
    incidence->setCategories({u"C"_s});
    incidence->setOrganizer(Almanac::Person(u"O"_s, u"o@example.test"_s));
    incidence->addAttendee(Almanac::Attendee(u"A"_s, u"a@example.test"_s));
    incidence->setSecrecy(Almanac::Incidence::SecrecyPrivate);
    // The caller picks the priority: 1 for the event, where it must leave no trace in the output,
    // and 8 for the task, where it must come out as low importance.
    incidence->setPriority(priority);
    Almanac::Alarm alarm;
    // An enabled alarm with an absolute time is the kind the task writer turns into a reminder, so
    // the same alarm must show up in a task's JSON and be absent from an event's.
    alarm.setTime(QDateTime(QDate(2024, 6, 3), QTime(8, 45), QTimeZone::utc()));
    alarm.setEnabled(true);
    incidence->addAlarm(alarm);
    // The daily rule makes the recurrence key appear in both lists of expected keys.
    incidence->recurrence()->setDaily(1);
}

// Lets a test compare the whole key set with one literal list, so that a missing key and an extra
// key both fail the same comparison. The expected lists must be written in ascending order to
// match.
QStringList sortedKeys(const QJsonObject &json)
{
    QStringList keys = json.keys();
    keys.sort();
    return keys;
}

} // namespace

// Qt Test finds the tests through the meta-object, which is why they are private slots. For a slot
// with a partner of the same name plus _data, the partner runs first to build the table, then the
// slot runs once per row. QFETCH looks columns up by name and needs exactly the type given to
// addColumn, so a renamed or retyped column must be changed in both places.
class TestGraphJson : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Pins how an event's date text is read: a fraction and a trailing Z are accepted and dropped,
    // the zone name has no effect, and text of another shape gives an invalid QDateTime. Timed
    // values come out in UTC and all-day values in local time.
    void eventDateTime_data()
    {
        QTest::addColumn<QJsonObject>("json");
        QTest::addColumn<bool>("allDay");
        QTest::addColumn<QDateTime>("expected");
        const QDateTime nineUtc(QDate(2024, 3, 10), QTime(9, 30), QTimeZone::utc());
        QTest::newRow("seven-digit fraction") << dt(u"2024-03-10T09:30:00.0000000"_s) << false << nineUtc;
        QTest::newRow("no fraction") << dt(u"2024-03-10T09:30:00"_s) << false << nineUtc;
        QTest::newRow("trailing Z") << dt(u"2024-03-10T09:30:00Z"_s) << false << nineUtc;
        // QDateTime compares down to milliseconds, so a reader that kept the fraction would give
        // 09:30:00.123 and fail against the expected 09:30:00.000.
        QTest::newRow("fraction and Z") << dt(u"2024-03-10T09:30:00.1234567Z"_s) << false << nineUtc;
        // The clock value stays 09:30 and is labelled UTC. If the zone were applied, the result
        // would be 16:30 UTC, as Pacific daylight time starts on this very day.
        QTest::newRow("Windows zone name is not read") << dt(u"2024-03-10T09:30:00.0000000"_s, u"Pacific Standard Time"_s) << false << nineUtc;
        QTest::newRow("all-day gives local midnight")
            << dt(u"2024-03-10T00:00:00.0000000"_s) << true << QDateTime(QDate(2024, 3, 10), QTime(0, 0), Qt::LocalTime);
        QTest::newRow("empty") << dt(QString()) << false << QDateTime();
        QTest::newRow("garbage") << dt(u"yesterday"_s) << false << QDateTime();
        QTest::newRow("null dateTime") << parse(R"({"dateTime":null,"timeZone":"UTC"})") << false << QDateTime();
        QTest::newRow("impossible date") << dt(u"2024-02-30T09:30:00"_s) << false << QDateTime();
        // Hour 24 is rejected here and not rolled over to 00:30 on the next day.
        QTest::newRow("impossible time") << dt(u"2024-02-03T24:30:00"_s) << false << QDateTime();
        // A bare date is not completed with midnight, not even for a reader whose all-day form
        // needs the date alone; the time part must be there.
        QTest::newRow("date only") << dt(u"2024-02-03"_s) << false << QDateTime();
        // A numeric offset is not converted. Z is the one suffix after the seconds that these rows
        // show being accepted besides a fraction.
        QTest::newRow("trailing text") << dt(u"2024-02-03T09:30:00+01:00"_s) << false << QDateTime();
        QTest::newRow("number dateTime") << parse(R"({"dateTime":12,"timeZone":"UTC"})") << false << QDateTime();
    }
    void eventDateTime()
    {
        QFETCH(QJsonObject, json);
        QFETCH(bool, allDay);
        QFETCH(QDateTime, expected);
        const QDateTime result = GraphJson::eventDateTimeFromJson(json, allDay);
        // Validity is compared first, and for rows that expect an invalid result it is the whole
        // check. The details below make sense for valid values only.
        QCOMPARE(result.isValid(), expected.isValid());
        if (expected.isValid()) {
            QCOMPARE(result, expected);
            // Equality of QDateTime means the same instant, so on a machine running in UTC a local
            // midnight and a UTC midnight would compare equal. The time spec tells the two apart.
            QCOMPARE(result.timeSpec(), expected.timeSpec());
        }
    }

    // Unlike for events, the zone name counts for tasks: a known IANA name is attached to the
    // clock value, and a name that is empty, null or unknown falls back to UTC. In both cases the
    // clock value itself stays as written.
    void taskDateTime_data()
    {
        QTest::addColumn<QJsonObject>("json");
        QTest::addColumn<QDateTime>("expected");
        const QTimeZone berlin("Europe/Berlin");
        // Midnight on 1 May in Berlin is 22:00 UTC on 30 April. Keeping the zone keeps the
        // calendar day, whereas a conversion to UTC would move the task to the day before.
        QTest::newRow("IANA zone keeps wall clock")
            << dt(u"2024-05-01T00:00:00.0000000"_s, u"Europe/Berlin"_s) << QDateTime(QDate(2024, 5, 1), QTime(0, 0), berlin);
        QTest::newRow("unknown zone is UTC")
            << dt(u"2024-05-01T00:00:00.0000000"_s, u"Nowhere/Atlantis"_s) << QDateTime(QDate(2024, 5, 1), QTime(0, 0), QTimeZone::utc());
        QTest::newRow("empty zone is UTC")
            << dt(u"2024-05-01T00:00:00"_s, QString()) << QDateTime(QDate(2024, 5, 1), QTime(0, 0), QTimeZone::utc());
        QTest::newRow("Windows zone name is UTC")
            << dt(u"2024-05-01T00:00:00.0000000"_s, u"Pacific Standard Time"_s) << QDateTime(QDate(2024, 5, 1), QTime(0, 0), QTimeZone::utc());
        QTest::newRow("null zone is UTC")
            << parse(R"({"dateTime":"2024-05-01T00:00:00.0000000","timeZone":null})") << QDateTime(QDate(2024, 5, 1), QTime(0, 0), QTimeZone::utc());
        // The expected value is built from the same name, so these rows rely on the time zone data
        // of the machine that runs them. The trailing Z in the text does not override the zone:
        // the result is midnight in US/Pacific and not midnight UTC.
        QTest::newRow("zone alias is known")
            << dt(u"2024-05-01T00:00:00Z"_s, u"US/Pacific"_s) << QDateTime(QDate(2024, 5, 1), QTime(0, 0), QTimeZone("US/Pacific"));
        // Names of this form contain a plus sign and digits, so a check on the characters of a
        // zone name must let them through. The sign is reversed by convention: Etc/GMT+5 lies five
        // hours behind UTC. The fraction is dropped here as well.
        QTest::newRow("Etc zone with a sign")
            << dt(u"2024-05-01T07:15:00.1234567"_s, u"Etc/GMT+5"_s) << QDateTime(QDate(2024, 5, 1), QTime(7, 15), QTimeZone("Etc/GMT+5"));
        // This row and the next use names that would lead to a real zone file if they were taken
        // as file paths. They must count as unknown identifiers, so the expected zone is UTC and
        // not Berlin.
        QTest::newRow("path out of the zone database is UTC")
            << dt(u"2024-05-01T00:00:00.0000000"_s, u"../../share/zoneinfo/Europe/Berlin"_s)
            << QDateTime(QDate(2024, 5, 1), QTime(0, 0), QTimeZone::utc());
        QTest::newRow("absolute path is UTC")
            << dt(u"2024-05-01T00:00:00.0000000"_s, u"/usr/share/zoneinfo/Europe/Berlin"_s)
            << QDateTime(QDate(2024, 5, 1), QTime(0, 0), QTimeZone::utc());
        // A good zone does not rescue a bad date: without a time part the result is invalid as a
        // whole, and the fallback to UTC does not come into play.
        QTest::newRow("unparsable") << dt(u"2024-05-01"_s, u"UTC"_s) << QDateTime();
        QTest::newRow("null dateTime") << parse(R"({"dateTime":null,"timeZone":"Europe/Berlin"})") << QDateTime();
    }
    void taskDateTime()
    {
        QFETCH(QJsonObject, json);
        QFETCH(QDateTime, expected);
        const QDateTime result = GraphJson::taskDateTimeFromJson(json);
        QCOMPARE(result.isValid(), expected.isValid());
        if (expected.isValid()) {
            QCOMPARE(result, expected);
            QCOMPARE(result.time(), expected.time()); // the clock value is not shifted
            // Two values in different zones are equal when they mean the same instant, so the
            // comparison of the instants would let through a result that was converted to another
            // zone. Comparing the zones closes that gap.
            QCOMPARE(result.timeZone(), expected.timeZone());
        }
    }

    // Pins the writer's two paths: a timed value is converted to UTC first, an all-day value
    // contributes its calendar date unchanged. Both end in a fixed fraction of seven zeros.
    void dateTimeToJson_data()
    {
        QTest::addColumn<QDateTime>("value");
        QTest::addColumn<bool>("allDay");
        QTest::addColumn<QString>("expected");
        // The offset is given in seconds, so 3600 is one hour ahead of UTC and 09:30 is written as
        // 08:30.
        QTest::newRow("timed, one hour ahead of UTC")
            << QDateTime(QDate(2024, 3, 10), QTime(9, 30), QTimeZone(3600)) << false << u"2024-03-10T08:30:00.0000000"_s;
        // The 250 milliseconds do not reach the text: 09:30:05.250 is written with seconds 05 and
        // a fraction of zeros.
        QTest::newRow("sub-second precision dropped")
            << QDateTime(QDate(2024, 3, 10), QTime(9, 30, 5, 250), QTimeZone::utc()) << false << u"2024-03-10T09:30:05.0000000"_s;
        // Midnight ten hours ahead of UTC is 14:00 UTC on 9 March. Converting it would move the
        // event to the previous day, so the date is taken from the value's own zone.
        QTest::newRow("all-day keeps its date")
            << QDateTime(QDate(2024, 3, 10), QTime(0, 0), QTimeZone(3600 * 10)) << true << u"2024-03-10T00:00:00.0000000"_s;
        QTest::newRow("invalid all-day") << QDateTime() << true << u"T00:00:00.0000000"_s;
        QTest::newRow("invalid timed") << QDateTime() << false << QString();
    }
    void dateTimeToJson()
    {
        QFETCH(QDateTime, value);
        QFETCH(bool, allDay);
        QFETCH(QString, expected);
        const QJsonObject json = GraphJson::dateTimeToJson(value, allDay);
        QCOMPARE(json.value("dateTime"_L1).toString(), expected);
        QCOMPARE(json.value("timeZone"_L1).toString(), u"UTC"_s);
        // The pair must hold nothing beyond dateTime and timeZone, and the zone is UTC for timed,
        // all-day and invalid values alike.
        QCOMPARE(json.size(), 2);
    }

    // Graph gives the end of an all-day event as the midnight after its last day, while the event
    // object stores the last day itself. The reader therefore moves the end one day back and the
    // writer moves it one day forward.
    void allDayEventRoundTrip()
    {
        const QJsonObject json = parse(R"({"id":"AAMk1","subject":"Holiday","isAllDay":true,
            "start":{"dateTime":"2024-03-10T00:00:00.0000000","timeZone":"UTC"},
            "end":{"dateTime":"2024-03-11T00:00:00.0000000","timeZone":"UTC"}})");
        const auto event = GraphJson::eventFromJson(json);
        QVERIFY(event);
        QVERIFY(event->allDay());
        QCOMPARE(event->dtStart().date(), QDate(2024, 3, 10));
        // The JSON says 11 March, and the one-day event must both start and end on 10 March.
        // Without the shift it would cover two days.
        QCOMPARE(event->dtEnd().date(), QDate(2024, 3, 10));
        const QJsonObject out = GraphJson::eventToJson(event);
        QCOMPARE(out.value("start"_L1).toObject().value("dateTime"_L1).toString(), u"2024-03-10T00:00:00.0000000"_s);
        // The shift is undone on writing: the stored last day, 10 March, becomes 11 March again.
        // If just one direction shifted, an event would grow or shrink by a day with each trip.
        QCOMPARE(out.value("end"_L1).toObject().value("dateTime"_L1).toString(), u"2024-03-11T00:00:00.0000000"_s);
        QCOMPARE(out.value("isAllDay"_L1).toBool(), true);

        // Without an end there is nothing to shift back.
        const auto open = GraphJson::eventFromJson(parse(R"({"id":"AAMk2","isAllDay":true,
            "start":{"dateTime":"2024-03-10T00:00:00.0000000","timeZone":"UTC"},"end":{}})"));
        QVERIFY(open);
        QCOMPARE(open->dtStart().date(), QDate(2024, 3, 10));
        QVERIFY(!open->dtEnd().isValid());
    }

    // Covers the fields for which the reader has to choose: the identifier, the source of the
    // description, the enumerations and the people. Enumerations travel through the table as int
    // and are cast back to int for the comparison.
    void eventFields_data()
    {
        QTest::addColumn<QJsonObject>("json");
        QTest::addColumn<QString>("uid");
        QTest::addColumn<QString>("description");
        QTest::addColumn<int>("transparency");
        QTest::addColumn<int>("secrecy");
        QTest::addColumn<QStringList>("attendees"); // "name <address> status", in order
        QTest::addColumn<QString>("organizer");       // full name, empty for none

        // When both identifiers are present, iCalUId wins over id, and a body of type text wins
        // over bodyPreview. Of the showAs values in this table, the exact word free is the one
        // that makes an event transparent.
        QTest::newRow("text body, iCalUId")
            << parse(R"({"id":"x1","iCalUId":"040000008200E0","body":{"contentType":"text","content":"plain"},"bodyPreview":"preview","showAs":"free","sensitivity":"private"})")
            << u"040000008200E0"_s << u"plain"_s << int(Almanac::Event::Transparent) << int(Almanac::Incidence::SecrecyPrivate) << QStringList() << QString();
        // An empty iCalUId counts as missing, so the uid is the plain id. Markup is not stripped
        // from an html body; the preview text is used in its place. Tentative still blocks time
        // and so reads as opaque.
        QTest::newRow("html body uses bodyPreview, no iCalUId")
            << parse(R"({"id":"x2","iCalUId":"","body":{"contentType":"html","content":"<p>rich</p>"},"bodyPreview":"rich","showAs":"tentative","sensitivity":"confidential"})")
            << u"x2"_s << u"rich"_s << int(Almanac::Event::Opaque) << int(Almanac::Incidence::SecrecyConfidential) << QStringList() << QString();
        // The capital letter makes Free an unknown word, which falls back to opaque. The
        // sensitivity personal is not mapped either and falls back to public.
        QTest::newRow("showAs is case-sensitive, unknown sensitivity")
            << parse(R"({"id":"x3","showAs":"Free","sensitivity":"personal"})")
            << u"x3"_s << QString() << int(Almanac::Event::Opaque) << int(Almanac::Incidence::SecrecyPublic) << QStringList() << QString();
        // Of the four entries, the second has an empty address object and the third has none, so
        // two attendees remain, in their JSON order. The number at the end of each expected string
        // is the status value: 2 for accepted and 0 for none. An empty address object likewise
        // gives no organizer.
        QTest::newRow("attendees without address object skipped, empty organizer")
            << parse(R"({"id":"x4","organizer":{"emailAddress":{}},"attendees":[
                 {"emailAddress":{"name":"A","address":"a@example.test"},"status":{"response":"accepted"}},
                 {"emailAddress":{}},{"status":{"response":"declined"}},
                 {"emailAddress":{"name":"B","address":"b@example.test"},"status":{"response":"none"}}]})")
            << u"x4"_s << QString() << int(Almanac::Event::Opaque) << int(Almanac::Incidence::SecrecyPublic)
            << QStringList{u"A <a@example.test> 2"_s, u"B <b@example.test> 0"_s} << QString();
        // A name that merely repeats the address is kept as a name, so the full name shows the
        // address twice.
        QTest::newRow("organizer with name equal to address")
            << parse(R"({"id":"x5","organizer":{"emailAddress":{"name":"o@example.test","address":"o@example.test"}}})")
            << u"x5"_s << QString() << int(Almanac::Event::Opaque) << int(Almanac::Incidence::SecrecyPublic) << QStringList()
            << u"o@example.test <o@example.test>"_s;
        QTest::newRow("no body uses bodyPreview")
            << parse(R"({"id":"x6","bodyPreview":"only preview"})")
            << u"x6"_s << u"only preview"_s << int(Almanac::Event::Opaque) << int(Almanac::Incidence::SecrecyPublic) << QStringList() << QString();
        // With a capital T the type is not recognised as text, and the body is passed over in
        // favour of the preview, as it is for html.
        QTest::newRow("contentType is case-sensitive")
            << parse(R"({"id":"x7","body":{"contentType":"Text","content":"full"},"bodyPreview":"short"})")
            << u"x7"_s << u"short"_s << int(Almanac::Event::Opaque) << int(Almanac::Incidence::SecrecyPublic) << QStringList() << QString();
        // A JSON null must act like a missing key for strings, objects, arrays and booleans alike,
        // so the reader cannot rely on a key's presence to mean that it has a value.
        QTest::newRow("nulls read as defaults")
            << parse(R"({"id":"x8","iCalUId":null,"subject":null,"body":null,"bodyPreview":null,"isAllDay":null,"start":null,"end":null,
                 "location":null,"organizer":null,"attendees":null,"categories":null,"showAs":null,"sensitivity":null,"recurrence":null})")
            << u"x8"_s << QString() << int(Almanac::Event::Opaque) << int(Almanac::Incidence::SecrecyPublic) << QStringList() << QString();
        // An attendee without a status object is kept and reads as 0, the same as a response of
        // none. The 4 in the second string stands for tentative.
        QTest::newRow("attendee named like its address, no status")
            << parse(R"({"id":"x9","attendees":[{"emailAddress":{"name":"c@example.test","address":"c@example.test"}},
                 {"emailAddress":{"name":"D","address":"d@example.test"},"status":{"response":"tentativelyAccepted"}}]})")
            << u"x9"_s << QString() << int(Almanac::Event::Opaque) << int(Almanac::Incidence::SecrecyPublic)
            << QStringList{u"c@example.test <c@example.test> 0"_s, u"D <d@example.test> 4"_s} << QString();
    }
    void eventFields()
    {
        QFETCH(QJsonObject, json);
        QFETCH(QString, uid);
        QFETCH(QString, description);
        QFETCH(int, transparency);
        QFETCH(int, secrecy);
        QFETCH(QStringList, attendees);
        QFETCH(QString, organizer);
        const auto event = GraphJson::eventFromJson(json);
        // The reader reports a refused object with a null pointer. QVERIFY leaves the slot when it
        // fails, so the lines below are not reached with a null event.
        QVERIFY(event);
        QCOMPARE(event->uid(), uid);
        QCOMPARE(event->description(), description);
        QCOMPARE(int(event->transparency()), transparency);
        QCOMPARE(int(event->secrecy()), secrecy);
        QStringList read;
        for (const Almanac::Attendee &a : event->attendees()) {
            // Folding name, address and status into one string lets a single list comparison check
            // the number of attendees, their order and their details. The format must match the
            // strings in the table.
            read.append(Almanac::Person(a.name(), a.email()).fullName() + u' ' + QString::number(int(a.status())));
        }
        QCOMPARE(read, attendees);
        QCOMPARE(event->organizer().fullName(), organizer);
        // For rows without a subject, or with null, toString() gives a null string, and QString
        // treats null and empty as equal. The check therefore holds for those rows as well.
        QCOMPARE(event->summary(), json.value("subject"_L1).toString());
        // No row sets an all-day flag, a start or a rule, so these last checks show that the
        // reader leaves the defaults alone and does not make up a date. A row that carries one of
        // them needs a column of its own.
        QCOMPARE(event->allDay(), false);
        QVERIFY(!event->dtStart().isValid());
        QVERIFY(!event->recurs());
    }

    // Lists the response words that map to a status. The word organizer says who the person is and
    // not that they accepted, so it reads as None, just like notResponded.
    void attendeeStatus_data()
    {
        QTest::addColumn<QString>("response");
        QTest::addColumn<int>("status");
        QTest::newRow("accepted") << u"accepted"_s << int(Almanac::Attendee::Accepted);
        QTest::newRow("declined") << u"declined"_s << int(Almanac::Attendee::Declined);
        QTest::newRow("tentative") << u"tentativelyAccepted"_s << int(Almanac::Attendee::Tentative);
        QTest::newRow("organizer") << u"organizer"_s << int(Almanac::Attendee::None);
        QTest::newRow("notResponded") << u"notResponded"_s << int(Almanac::Attendee::None);
    }
    void attendeeStatus()
    {
        QFETCH(QString, response);
        QFETCH(int, status);
        const QJsonObject json{{"id"_L1, "e"_L1},
                               {"attendees"_L1, QJsonArray{QJsonObject{{"emailAddress"_L1, QJsonObject{{"name"_L1, "N"_L1}, {"address"_L1, "n@example.test"_L1}}},
                                                                       {"status"_L1, QJsonObject{{"response"_L1, response}}}}}}};
        const auto event = GraphJson::eventFromJson(json);
        // The size is checked before first() is called, because taking the first element of an
        // empty list is not allowed.
        QCOMPARE(event->attendees().size(), 1);
        const Almanac::Attendee a = event->attendees().first();
        QCOMPARE(int(a.status()), status);
        QCOMPARE(a.name(), u"N"_s);
        QCOMPARE(a.email(), u"n@example.test"_s);
        // The JSON above holds nothing about role or reply request, so these are the values an
        // attendee gets by default. graphShapedEvent shows that the role stays the same when the
        // entry says optional.
        QCOMPARE(a.RSVP(), false);
        QCOMPARE(int(a.role()), int(Almanac::Attendee::ReqParticipant));
    }

    void timedEventRoundTrip()
    {
        auto event = Almanac::Event::Ptr::create();
        event->setSummary(u"Planning"_s);
        event->setDescription(u"Agenda\nline two"_s);
        event->setLocation(u"Room 4"_s);
        event->setCategories({u"Work"_s, u"Blue"_s});
        // The start lies one hour ahead of UTC, so the writer must give 08:30 for 09:30. The zone
        // itself is not carried.
        event->setDtStart(QDateTime(QDate(2024, 6, 3), QTime(9, 30), QTimeZone(3600)));
        event->setDtEnd(QDateTime(QDate(2024, 6, 3), QTime(10, 45), QTimeZone(3600)));
        event->setTransparency(Almanac::Event::Transparent);
        // In the day mask, bit 0 is Monday and bit 4 is Friday, so the rule runs on Mondays and
        // Fridays of every second week. The lambda is there because a QBitArray of chosen bits
        // cannot be written as a single expression.
        event->recurrence()->setWeekly(2, [] { QBitArray b(7); b.setBit(0); b.setBit(4); return b; }());
        // A positive duration is a count of occurrences, which the JSON range carries as its
        // numbered form. It must come back as 6, and not as an end date.
        event->recurrence()->setDuration(6);

        QJsonObject json = GraphJson::eventToJson(event);
        QCOMPARE(json.value("start"_L1).toObject().value("dateTime"_L1).toString(), u"2024-06-03T08:30:00.0000000"_s);
        QCOMPARE(json.value("showAs"_L1).toString(), u"free"_s);
        QVERIFY(!json.contains("organizer"_L1));
        QVERIFY(!json.contains("attendees"_L1));
        QVERIFY(!json.contains("sensitivity"_L1));
        // The writer puts no id into its output, and the reader refuses an object without one. The
        // test has to add an id before reading back, much as the server does when it stores an
        // event.
        json.insert("id"_L1, "AAMkRT"_L1);
        const auto back = GraphJson::eventFromJson(json);
        QVERIFY(back);
        QCOMPARE(back->summary(), event->summary());
        QCOMPARE(back->description(), event->description());
        QCOMPARE(back->location(), event->location());
        QCOMPARE(back->categories(), event->categories());
        // The event read back is in UTC while the first one is at an offset of one hour. The
        // comparison still holds because 09:30 at +01:00 and 08:30 UTC are the same instant.
        QCOMPARE(back->dtStart(), event->dtStart());
        QCOMPARE(back->dtEnd(), event->dtEnd());
        QCOMPARE(back->transparency(), event->transparency());
        QCOMPARE(back->recurrence()->type(), Almanac::Recurrence::Weekly);
        QCOMPARE(back->recurrence()->frequency(), 2);
        QCOMPARE(back->recurrence()->days(), event->recurrence()->days());
        QCOMPARE(back->recurrence()->duration(), 6);
    }

    // An event as Graph sends it: Windows zone names, seven-digit fractions,
    // keys that are not read, a server-filled recurrence.
    void graphShapedEvent()
    {
        const QJsonObject json = parse(R"({
            "@odata.etag":"W/ZlnW4RIAV06KYYwlrfNZvQAALfZeRQ==",
            "id":"AAMkAGI1AAAt9AHjAAA=","createdDateTime":"2024-01-02T17:51:54.4893463Z",
            "changeKey":"ZlnW4RIAV06KYYwlrfNZvQAALfZeRQ==","categories":["Red category"],
            "originalStartTimeZone":"Pacific Standard Time","originalEndTimeZone":"Pacific Standard Time",
            "iCalUId":"040000008200E00074C5B7101A82E00800000000D3D70B8A","reminderMinutesBeforeStart":15,
            "isReminderOn":true,"hasAttachments":false,"subject":"Weekly sync","bodyPreview":"Let us sync.",
            "importance":"high","sensitivity":"normal","isAllDay":false,"isCancelled":false,"isOrganizer":true,
            "responseRequested":true,"seriesMasterId":null,"showAs":"busy","type":"seriesMaster","webLink":null,
            "onlineMeetingUrl":null,"responseStatus":{"response":"organizer","time":"0001-01-01T00:00:00Z"},
            "body":{"contentType":"html","content":"<html><body>Let us sync.</body></html>"},
            "start":{"dateTime":"2024-01-02T17:00:00.0000000","timeZone":"Pacific Standard Time"},
            "end":{"dateTime":"2024-01-02T17:30:00.0000000","timeZone":"Pacific Standard Time"},
            "location":{"displayName":"","locationType":"default","uniqueIdType":"unknown","address":{},"coordinates":{}},
            "locations":[],
            "recurrence":{"pattern":{"type":"weekly","interval":1,"month":0,"dayOfMonth":0,"daysOfWeek":["tuesday"],
                                     "firstDayOfWeek":"sunday","index":"first"},
                          "range":{"type":"noEnd","startDate":"2024-01-02","endDate":"0001-01-01",
                                   "recurrenceTimeZone":"Pacific Standard Time","numberOfOccurrences":0}},
            "attendees":[{"type":"required","status":{"response":"none","time":"0001-01-01T00:00:00Z"},
                          "emailAddress":{"name":"Adele Vance","address":"AdeleV@contoso.example"}},
                         {"type":"optional","status":{"response":"accepted","time":"2024-01-03T09:00:00Z"},
                          "emailAddress":{"name":"alex@contoso.example","address":"alex@contoso.example"}}],
            "organizer":{"emailAddress":{"name":"Megan Bowen","address":"MeganB@contoso.example"}}})");
        const auto event = GraphJson::eventFromJson(json);
        QVERIFY(event);
        QCOMPARE(event->uid(), u"040000008200E00074C5B7101A82E00800000000D3D70B8A"_s);
        QCOMPARE(event->summary(), u"Weekly sync"_s);
        QCOMPARE(event->description(), u"Let us sync."_s);
        // The start and end carry a Windows zone name that the event reader does not apply, so
        // 17:00 is expected as 17:00 UTC.
        QCOMPARE(event->dtStart(), QDateTime(QDate(2024, 1, 2), QTime(17, 0), QTimeZone::utc()));
        QCOMPARE(event->dtEnd(), QDateTime(QDate(2024, 1, 2), QTime(17, 30), QTimeZone::utc()));
        QCOMPARE(event->location(), QString());
        QCOMPARE(event->categories(), QStringList{u"Red category"_s});
        QCOMPARE(event->organizer().fullName(), u"Megan Bowen <MeganB@contoso.example>"_s);
        QCOMPARE(event->attendees().size(), 2);
        QCOMPARE(int(event->attendees().at(0).status()), int(Almanac::Attendee::None));
        QCOMPARE(int(event->attendees().at(0).role()), int(Almanac::Attendee::ReqParticipant)); // "type" is not read
        QCOMPARE(event->attendees().at(1).name(), u"alex@contoso.example"_s);
        QCOMPARE(int(event->attendees().at(1).status()), int(Almanac::Attendee::Accepted));
        QCOMPARE(int(event->attendees().at(1).role()), int(Almanac::Attendee::ReqParticipant));
        QCOMPARE(int(event->secrecy()), int(Almanac::Incidence::SecrecyPublic));
        QCOMPARE(int(event->transparency()), int(Almanac::Event::Opaque));
        // Importance and reminders are not read from events.
        QCOMPARE(event->priority(), 0);
        QVERIFY(event->alarms().isEmpty());
        const Almanac::Recurrence *rule = event->recurrence();
        QCOMPARE(rule->type(), Almanac::Recurrence::Weekly);
        // The pattern names sunday as the first day of the week, yet the rule's week starts on day
        // 1, Monday. The JSON value is not carried over.
        QCOMPARE(rule->weekStart(), 1);
        // A duration of -1 means that the rule has no end. The range also holds an end date in the
        // year 1 and a count of 0, which are fillers: its type is noEnd, and the type decides
        // which of the fields is read.
        QCOMPARE(rule->duration(), -1);
        QVERIFY(!rule->endDate().isValid());
        QBitArray tuesday(7);
        // Monday is bit 0, so Tuesday is bit 1.
        tuesday.setBit(1);
        QCOMPARE(rule->days(), tuesday);
    }

    // Only the carried keys are written, whatever else the event holds.
    void eventWrittenKeys()
    {
        auto event = Almanac::Event::Ptr::create();
        // Fills in the uid, people, secrecy, priority and alarm, none of which may reach the JSON.
        // The event thus has something to leak for each key that is expected to be absent.
        fillIncidence(event, 1);
        event->setDtStart(QDateTime(QDate(2024, 6, 3), QTime(9, 0), QTimeZone::utc()));
        event->setDtEnd(QDateTime(QDate(2024, 6, 3), QTime(10, 0), QTimeZone::utc()));
        const QJsonObject json = GraphJson::eventToJson(event);
        // The list is the full set of keys for an event that has a location, a category and a
        // rule. A new key in the writer must be added here in its sorted place.
        QCOMPARE(sortedKeys(json), QStringList({u"body"_s, u"categories"_s, u"end"_s, u"isAllDay"_s, u"location"_s, u"recurrence"_s,
                                    u"showAs"_s, u"start"_s, u"subject"_s}));
        // An event without a description still gets a body, of type text with empty content; a
        // task without one gets no body key at all. The parentheses around the object keep the
        // commas inside its braces from being taken as separators between macro arguments.
        QCOMPARE(json.value("body"_L1).toObject(), (QJsonObject{{"contentType"_L1, "text"_L1}, {"content"_L1, ""_L1}}));
        // Compares with a JSON value and not through toBool(), which would return false for a
        // missing key as well.
        QCOMPARE(json.value("isAllDay"_L1), QJsonValue(false));
        QCOMPARE(json.value("end"_L1).toObject().value("dateTime"_L1).toString(), u"2024-06-03T10:00:00.0000000"_s);
    }

    // The counterpart of eventWrittenKeys: location, categories and recurrence are left out when
    // they are empty, while subject, body and showAs are written even for an event that has just a
    // start.
    void eventWithoutOptionalKeys()
    {
        auto event = Almanac::Event::Ptr::create();
        event->setDtStart(QDateTime(QDate(2024, 6, 3), QTime(9, 0), QTimeZone::utc()));
        const QJsonObject json = GraphJson::eventToJson(event);
        QVERIFY(!json.contains("location"_L1));
        QVERIFY(!json.contains("categories"_L1));
        QVERIFY(!json.contains("recurrence"_L1));
        // An event whose transparency was not set is written as busy, the same word an opaque one
        // gets.
        QCOMPARE(json.value("showAs"_L1).toString(), u"busy"_s);
        QCOMPARE(json.value("body"_L1).toObject().value("contentType"_L1).toString(), u"text"_s);
        QVERIFY(json.contains("subject"_L1));
        QCOMPARE(json.value("end"_L1).toObject().value("dateTime"_L1).toString(), QString()); // invalid end
    }

    // An id that is missing, empty or null makes both readers return a null pointer, so callers
    // must test the result before using it. For an event this holds although it may take its uid
    // from iCalUId when that is present.
    void missingId()
    {
        QVERIFY(!GraphJson::eventFromJson(parse(R"({"subject":"no id"})")));
        QVERIFY(!GraphJson::eventFromJson(parse(R"({"id":""})")));
        QVERIFY(!GraphJson::taskFromJson(parse(R"({"title":"no id"})")));
        QVERIFY(!GraphJson::taskFromJson(parse(R"({"id":null})")));
    }

    // Each row gives a pattern and a range and the rule they must produce. In the duration column,
    // -1 stands for no end, a positive number for a count of occurrences, and 0 goes with an end
    // date where the range supplies one. Rows of type None use the other columns as filler, which
    // the test does not compare.
    void recurrenceFromJson_data()
    {
        QTest::addColumn<QJsonObject>("json");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("frequency");
        QTest::addColumn<QString>("days"); // seven 0/1 characters, Monday first
        QTest::addColumn<int>("duration");
        QTest::addColumn<QDate>("endDate");

        QTest::newRow("daily numbered")
            << parse(R"({"pattern":{"type":"daily","interval":3},"range":{"type":"numbered","numberOfOccurrences":4}})")
            << int(Almanac::Recurrence::Daily) << 3 << QString() << 4 << QDate();
        QTest::newRow("missing interval is 1, noEnd")
            << parse(R"({"pattern":{"type":"daily"},"range":{"type":"noEnd"}})")
            << int(Almanac::Recurrence::Daily) << 1 << QString() << -1 << QDate();
        // Three names are given and one day results: Friday fails on its capital letter and funday
        // is no day, so just the Monday bit is set. Unknown names are skipped and do not void the
        // rule.
        QTest::newRow("weekly names are case-sensitive")
            << parse(R"({"pattern":{"type":"weekly","interval":1,"daysOfWeek":["monday","Friday","funday"],"firstDayOfWeek":"sunday"},"range":{"type":"endDate","endDate":"2024-12-31"}})")
            << int(Almanac::Recurrence::Weekly) << 1 << u"1000000"_s << 0 << QDate(2024, 12, 31);
        // The date is not in ISO form and cannot be read, so the rule runs on without an end, as
        // -1 shows, and does not stop at once.
        QTest::newRow("unparsable end date leaves no end")
            << parse(R"({"pattern":{"type":"weekly","daysOfWeek":["sunday"]},"range":{"type":"endDate","endDate":"31.12.2024"}})")
            << int(Almanac::Recurrence::Weekly) << 1 << u"0000001"_s << -1 << QDate();
        // Interval 2 gives the frequency. The index is present though it has no meaning for this
        // type, and it must not turn the rule into one by position.
        QTest::newRow("absoluteMonthly reads the interval only")
            << parse(R"({"pattern":{"type":"absoluteMonthly","interval":2,"dayOfMonth":15,"month":0,"index":"first"},"range":{"type":"noEnd"}})")
            << int(Almanac::Recurrence::MonthlyByDay) << 2 << QString() << -1 << QDate();
        // The JSON asks for the second Tuesday of each month, but the rule becomes plain monthly,
        // and the position is not kept.
        QTest::newRow("relativeMonthly is plain monthly")
            << parse(R"({"pattern":{"type":"relativeMonthly","interval":1,"daysOfWeek":["tuesday"],"index":"second"},"range":{"type":"noEnd"}})")
            << int(Almanac::Recurrence::MonthlyByDay) << 1 << QString() << -1 << QDate();
        QTest::newRow("absoluteYearly")
            << parse(R"({"pattern":{"type":"absoluteYearly","interval":1,"month":5,"dayOfMonth":4},"range":{"type":"numbered","numberOfOccurrences":10}})")
            << int(Almanac::Recurrence::YearlyByMonth) << 1 << QString() << 10 << QDate();
        QTest::newRow("relativeYearly is plain yearly")
            << parse(R"({"pattern":{"type":"relativeYearly","interval":2,"month":3,"daysOfWeek":["sunday"],"index":"last","firstDayOfWeek":"sunday"},"range":{"type":"noEnd"}})")
            << int(Almanac::Recurrence::YearlyByMonth) << 2 << QString() << -1 << QDate();
        // Graph fills in fields that do not belong to the pattern, such as month 0, day 0 and an
        // end date in the year 1. The types weekly and noEnd select what is read, so the result is
        // Tuesday and Thursday, 0101000, without an end.
        QTest::newRow("server-filled weekly, noEnd with placeholder end date")
            << parse(R"({"pattern":{"type":"weekly","interval":1,"month":0,"dayOfMonth":0,"daysOfWeek":["tuesday","thursday"],"firstDayOfWeek":"sunday","index":"first"},
                 "range":{"type":"noEnd","startDate":"2024-01-02","endDate":"0001-01-01","recurrenceTimeZone":"Pacific Standard Time","numberOfOccurrences":0}})")
            << int(Almanac::Recurrence::Weekly) << 1 << u"0101000"_s << -1 << QDate();
        // An interval of 0 is raised to 1, as is a missing or a null one, so a rule that is read
        // has a usable step.
        QTest::newRow("interval 0 reads as 1")
            << parse(R"({"pattern":{"type":"daily","interval":0},"range":{"type":"numbered","numberOfOccurrences":2}})")
            << int(Almanac::Recurrence::Daily) << 1 << QString() << 2 << QDate();
        QTest::newRow("null interval is 1, missing range has no end")
            << parse(R"({"pattern":{"type":"daily","interval":null}})")
            << int(Almanac::Recurrence::Daily) << 1 << QString() << -1 << QDate();
        QTest::newRow("numbered without a count")
            << parse(R"({"pattern":{"type":"daily","interval":1},"range":{"type":"numbered"}})")
            << int(Almanac::Recurrence::Daily) << 1 << QString() << 0 << QDate();
        // The count of 7 is present but the range type is endDate, so it is not read: the duration
        // stays 0 and the date alone ends the rule.
        QTest::newRow("endDate type reads only endDate")
            << parse(R"({"pattern":{"type":"daily","interval":1},"range":{"type":"endDate","endDate":"2024-02-01","numberOfOccurrences":7}})")
            << int(Almanac::Recurrence::Daily) << 1 << QString() << 0 << QDate(2024, 2, 1);
        QTest::newRow("weekly type is case-sensitive")
            << parse(R"({"pattern":{"type":"Weekly","interval":1,"daysOfWeek":["monday"]},"range":{"type":"noEnd"}})")
            << int(Almanac::Recurrence::None) << 0 << QString() << 0 << QDate();
        QTest::newRow("unsupported type")
            << parse(R"({"pattern":{"type":"hourly","interval":1},"range":{"type":"numbered","numberOfOccurrences":3}})")
            << int(Almanac::Recurrence::None) << 0 << QString() << 0 << QDate();
        // Without a type there is nothing to report, so an empty pattern leaves the event without
        // a rule and the test expects no warning. This differs from a type that is present but
        // unknown.
        QTest::newRow("empty pattern does nothing")
            << parse(R"({"pattern":{},"range":{"type":"numbered","numberOfOccurrences":3}})")
            << int(Almanac::Recurrence::None) << 0 << QString() << 0 << QDate();
    }
    void recurrenceFromJson()
    {
        QFETCH(QJsonObject, json);
        QFETCH(int, type);
        QFETCH(int, frequency);
        QFETCH(QString, days);
        QFETCH(int, duration);
        QFETCH(QDate, endDate);
        auto event = Almanac::Event::Ptr::create();
        event->setDtStart(QDateTime(QDate(2024, 1, 1), QTime(9, 0), QTimeZone::utc()));
        const QString patternType = json.value("pattern"_L1).toObject().value("type"_L1).toString();
        if (type == Almanac::Recurrence::None && !patternType.isEmpty()) {
            // Must be registered before the reader runs. It does more than hide the text: Qt Test
            // fails the row if the announced message does not appear, so the exact wording of the
            // warning is pinned here too.
            QTest::ignoreMessage(QtWarningMsg, qPrintable(u"unsupported recurrence pattern type "_s + patternType));
        }
        GraphJson::recurrenceFromJson(json, event);
        const Almanac::Recurrence *rule = event->recurrence();
        QCOMPARE(int(rule->type()), type);
        if (type == Almanac::Recurrence::None) {
            QVERIFY(!event->recurs());
            // With no rule set, the frequency, duration and end date mean nothing, so the
            // comparison ends here.
            return;
        }
        QCOMPARE(rule->frequency(), frequency);
        // The weekly rows fill this column and the others leave it empty, which skips the day mask
        // for rules that have none.
        if (!days.isEmpty()) {
            const QBitArray mask = rule->days();
            for (int i = 0; i < 7; ++i) {
                // Position i in the string and bit i in the mask both count from Monday, so
                // 0000001 means that bit 6, Sunday, is set.
                QCOMPARE(mask.testBit(i), days.at(i) == u'1');
            }
            QCOMPARE(rule->weekStart(), 1);
        }
        QCOMPARE(rule->duration(), duration);
        QCOMPARE(rule->endDate(), endDate);
    }

    // The kind column is an index into the switch in recurrenceToJson, where the rule is built; a
    // new row needs a matching case. Expected JSON is given as compact text with the keys in
    // alphabetical order, because that is the order in which Qt writes them.
    void recurrenceToJson_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("pattern"); // compact JSON of the expected pattern, empty for no recurrence
        QTest::addColumn<QString>("range");
        // Start: Wednesday 2024-01-17.
        QTest::newRow("daily, interval 0 written as 1") << 0 << uR"({"interval":1,"type":"daily"})"_s
                                                         << uR"({"recurrenceTimeZone":"UTC","startDate":"2024-01-17","type":"noEnd"})"_s;
        // A weekly rule without days relies on the start for its weekday. The JSON pattern names
        // its days, so the writer takes the name from the start date, here wednesday.
        QTest::newRow("weekly without days uses the start's weekday")
            << 1 << uR"({"daysOfWeek":["wednesday"],"interval":1,"type":"weekly"})"_s
            << uR"({"numberOfOccurrences":5,"recurrenceTimeZone":"UTC","startDate":"2024-01-17","type":"numbered"})"_s;
        QTest::newRow("weekly with days, Monday first") << 2 << uR"({"daysOfWeek":["monday","saturday","sunday"],"interval":2,"type":"weekly"})"_s
                                                        << uR"({"endDate":"2024-06-30","recurrenceTimeZone":"UTC","startDate":"2024-01-17","type":"endDate"})"_s;
        // The rule lists day 20 and then day 5, while a Graph pattern holds one day of the month.
        // The first one listed is written, not the smallest, and the other is dropped.
        QTest::newRow("monthly by day, first listed day") << 3 << uR"({"dayOfMonth":20,"interval":1,"type":"absoluteMonthly"})"_s
                                                          << uR"({"recurrenceTimeZone":"UTC","startDate":"2024-01-17","type":"noEnd"})"_s;
        // With no day listed, the day of the month comes from the start on the 17th.
        QTest::newRow("monthly by day, none listed") << 4 << uR"({"dayOfMonth":17,"interval":3,"type":"absoluteMonthly"})"_s
                                                     << uR"({"recurrenceTimeZone":"UTC","startDate":"2024-01-17","type":"noEnd"})"_s;
        // The month comes from the rule and the day from the start: month 1 and day 17.
        QTest::newRow("yearly by month") << 5 << uR"({"dayOfMonth":17,"interval":1,"month":1,"type":"absoluteYearly"})"_s
                                         << uR"({"recurrenceTimeZone":"UTC","startDate":"2024-01-17","type":"noEnd"})"_s;
        // Rules by position, by hour and by day of the year are not written in some reduced form.
        // The result is empty, since a simplified rule would place the event on other dates.
        QTest::newRow("monthly by position is not written") << 6 << QString() << QString();
        QTest::newRow("hourly is not written") << 7 << QString() << QString();
        QTest::newRow("yearly by day number is not written") << 8 << QString() << QString();
        QTest::newRow("no rule") << 9 << QString() << QString();
    }
    void recurrenceToJson()
    {
        QFETCH(int, kind);
        QFETCH(QString, pattern);
        QFETCH(QString, range);
        auto event = Almanac::Event::Ptr::create();
        event->setDtStart(QDateTime(QDate(2024, 1, 17), QTime(9, 0), QTimeZone::utc()));
        Almanac::Recurrence *rule = event->recurrence();
        switch (kind) {
        // The frequency is set to 0 after the rule was made, so the writer has to raise it to 1 by
        // itself.
        case 0: rule->setDaily(1); rule->setFrequency(0); break;
        case 1: rule->setWeekly(1); rule->setDuration(5); break;
        case 2: {
            QBitArray days(7);
            // Bits 0, 5 and 6 are Monday, Saturday and Sunday, and the expected names follow in
            // that order.
            days.setBit(0); days.setBit(5); days.setBit(6);
            rule->setWeekly(2, days);
            rule->setEndDate(QDate(2024, 6, 30));
            break;
        }
        case 3: rule->setMonthly(1); rule->addMonthlyDate(20); rule->addMonthlyDate(5); break;
        case 4: rule->setMonthly(3); break;
        case 5: rule->setYearly(1); rule->addYearlyMonth(1); break;
        case 6: rule->setMonthly(1); rule->addMonthlyPos(2, 2); break;
        case 7: rule->setHourly(2); break;
        case 8: rule->setYearly(1); rule->addYearlyDay(100); break;
        default: break;
        }
        const QJsonObject json = GraphJson::recurrenceToJson(event);
        // The rule is also written through the whole event, which shows that the event carries the
        // very same object, or no recurrence key at all when the object is empty.
        const QJsonObject eventJson = GraphJson::eventToJson(event);
        if (pattern.isEmpty()) {
            QVERIFY(json.isEmpty());
            QVERIFY(!eventJson.contains("recurrence"_L1));
            return;
        }
        // Comparing text and not objects makes a failing row print the two JSON strings in full.
        const auto compact = [](const QJsonObject &o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); };
        QCOMPARE(compact(json.value("pattern"_L1).toObject()), pattern);
        QCOMPARE(compact(json.value("range"_L1).toObject()), range);
        QCOMPARE(eventJson.value("recurrence"_L1).toObject(), json);
    }

    // A status of -1 is a marker of this table and not a library value: it tells the test to skip
    // the status, and completion is checked through its own columns. The alarms column holds the
    // expected number of alarms.
    void taskFields_data()
    {
        QTest::addColumn<QJsonObject>("json");
        QTest::addColumn<int>("priority");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("completed");
        QTest::addColumn<QDateTime>("completedAt");
        QTest::addColumn<int>("alarms");
        QTest::addColumn<QString>("description");
        // High importance reads as priority 1. The html body gives an empty description, and
        // unlike an event the task has no preview text here to fall back on.
        QTest::newRow("high, in progress, html body")
            << parse(R"({"id":"t1","title":"T","importance":"high","status":"inProgress","body":{"contentType":"html","content":"<b>x</b>"}})")
            << 1 << int(Almanac::Incidence::StatusInProcess) << false << QDateTime() << 0 << QString();
        QTest::newRow("low, completed with time, text body")
            << parse(R"({"id":"t2","title":"T","importance":"low","status":"completed","body":{"contentType":"text","content":"note"},
                 "completedDateTime":{"dateTime":"2024-02-01T10:00:00.0000000","timeZone":"UTC"}})")
            << 9 << -1 << true << QDateTime(QDate(2024, 2, 1), QTime(10, 0), QTimeZone::utc()) << 0 << u"note"_s;
        // An empty completion time does not undo the status: the task is completed but has no
        // completion date.
        QTest::newRow("completed without time")
            << parse(R"({"id":"t3","status":"completed","completedDateTime":{"dateTime":"","timeZone":"UTC"}})")
            << 0 << -1 << true << QDateTime() << 0 << QString();
        QTest::newRow("normal, not started, reminder on")
            << parse(R"({"id":"t4","title":"Call","importance":"normal","status":"notStarted","isReminderOn":true,
                 "reminderDateTime":{"dateTime":"2024-02-01T08:00:00.0000000","timeZone":"UTC"}})")
            << 0 << int(Almanac::Incidence::StatusNone) << false << QDateTime() << 1 << QString();
        // The reminder time is valid, but the switch is off, so no alarm is made. With importance
        // and status missing, the priority is 0 and the status None.
        QTest::newRow("reminder off is ignored")
            << parse(R"({"id":"t5","isReminderOn":false,"reminderDateTime":{"dateTime":"2024-02-01T08:00:00.0000000","timeZone":"UTC"}})")
            << 0 << int(Almanac::Incidence::StatusNone) << false << QDateTime() << 0 << QString();
        // The switch alone is not enough either: an alarm needs a time that can be read.
        QTest::newRow("reminder on, unparsable time")
            << parse(R"({"id":"t6","isReminderOn":true,"reminderDateTime":{"dateTime":"soon","timeZone":"UTC"}})")
            << 0 << int(Almanac::Incidence::StatusNone) << false << QDateTime() << 0 << QString();
        QTest::newRow("unknown enumerations")
            << parse(R"({"id":"t7","importance":"urgent","status":"waitingOnOthers"})")
            << 0 << int(Almanac::Incidence::StatusNone) << false << QDateTime() << 0 << QString();
    }
    void taskFields()
    {
        QFETCH(QJsonObject, json);
        QFETCH(int, priority);
        QFETCH(int, status);
        QFETCH(bool, completed);
        QFETCH(QDateTime, completedAt);
        QFETCH(int, alarms);
        QFETCH(QString, description);
        const auto todo = GraphJson::taskFromJson(json);
        QVERIFY(todo);
        QCOMPARE(todo->uid(), json.value("id"_L1).toString());
        QCOMPARE(todo->priority(), priority);
        if (status >= 0) {
            QCOMPARE(int(todo->status()), status);
        }
        QCOMPARE(todo->isCompleted(), completed);
        QCOMPARE(todo->hasCompletedDate(), completedAt.isValid());
        if (completedAt.isValid()) {
            QCOMPARE(todo->completed(), completedAt);
        }
        QCOMPARE(todo->alarms().size(), alarms);
        // Text and time are fixed for all rows, so a new row with a reminder must use 1 February
        // 2024, 08:00 UTC, or the table needs another column. The alarm's text is taken from the
        // task's title.
        if (alarms) {
            const Almanac::Alarm alarm = todo->alarms().first();
            QCOMPARE(alarm.text(), todo->summary());
            QVERIFY(alarm.enabled());
            QCOMPARE(alarm.time(), QDateTime(QDate(2024, 2, 1), QTime(8, 0), QTimeZone::utc()));
        }
        QCOMPARE(todo->description(), description);
    }

    // Nine priority levels are reduced to three words, and the rows sit at the edges of the bands:
    // 3 is high and 4 normal, 6 is normal and 7 low. Priority 0 means undefined and is written as
    // normal.
    void taskToJson_data()
    {
        QTest::addColumn<int>("priority");
        QTest::addColumn<QString>("importance");
        QTest::newRow("0 undefined") << 0 << u"normal"_s;
        QTest::newRow("1") << 1 << u"high"_s;
        QTest::newRow("3") << 3 << u"high"_s;
        QTest::newRow("4") << 4 << u"normal"_s;
        QTest::newRow("5") << 5 << u"normal"_s;
        QTest::newRow("6") << 6 << u"normal"_s;
        QTest::newRow("7") << 7 << u"low"_s;
        QTest::newRow("9") << 9 << u"low"_s;
    }
    void taskToJson()
    {
        QFETCH(int, priority);
        QFETCH(QString, importance);
        auto todo = Almanac::Todo::Ptr::create();
        todo->setPriority(priority);
        const QJsonObject json = GraphJson::taskToJson(todo);
        QCOMPARE(json.value("importance"_L1).toString(), importance);
        QCOMPARE(json.value("status"_L1).toString(), u"notStarted"_s);
        // The default of true is chosen so that a missing key fails: isReminderOn must be written,
        // as false, when there is no reminder.
        QCOMPARE(json.value("isReminderOn"_L1).toBool(true), false);
        QVERIFY(!json.contains("reminderDateTime"_L1));
        // Dates, body and categories are left out when unset, and the title is written even when
        // empty.
        QVERIFY(!json.contains("body"_L1));
        QVERIFY(!json.contains("startDateTime"_L1));
        QVERIFY(!json.contains("dueDateTime"_L1));
        QVERIFY(!json.contains("categories"_L1));
        QVERIFY(json.contains("title"_L1));
    }

    void taskStatusAndReminder()
    {
        auto todo = Almanac::Todo::Ptr::create();
        todo->setSummary(u"Report"_s);
        // The task has no explicit status. Partial progress alone is enough for it to be written
        // as inProgress.
        todo->setPercentComplete(10);
        Almanac::Alarm disabled;
        disabled.setTime(QDateTime(QDate(2024, 3, 1), QTime(7, 0), QTimeZone::utc()));
        disabled.setEnabled(false);
        Almanac::Alarm offset;
        // This alarm is placed 900 seconds, or 15 minutes, before the start and has no time of its
        // own. The task has no start date to count from, and the JSON needs a fixed time, so the
        // writer must pass over it.
        offset.setStartOffset(-900);
        offset.setEnabled(true);
        Almanac::Alarm second;
        second.setTime(QDateTime(QDate(2024, 3, 1), QTime(9, 15), QTimeZone(7200)));
        second.setEnabled(true);
        // The order matters: the alarm that can be written comes last, so a writer that looked at
        // the first alarm alone, or stopped at the first enabled one, would fail.
        todo->setAlarms({disabled, offset, second});
        QJsonObject json = GraphJson::taskToJson(todo);
        QCOMPARE(json.value("status"_L1).toString(), u"inProgress"_s);
        QCOMPARE(json.value("isReminderOn"_L1).toBool(), true);
        // The offset is 7200 seconds, so 09:15 is 07:15 UTC.
        QCOMPARE(json.value("reminderDateTime"_L1).toObject().value("dateTime"_L1).toString(), u"2024-03-01T07:15:00.0000000"_s);

        // Completion outranks the progress that gave inProgress before, on the same object.
        todo->setCompleted(true);
        json = GraphJson::taskToJson(todo);
        QCOMPARE(json.value("status"_L1).toString(), u"completed"_s);
    }

    void taskRoundTrip()
    {
        auto todo = Almanac::Todo::Ptr::create();
        todo->setSummary(u"Pay bills"_s);
        todo->setDescription(u"before Friday"_s);
        todo->setDtStart(QDateTime(QDate(2024, 4, 1), QTime(8, 0), QTimeZone::utc()));
        todo->setDtDue(QDateTime(QDate(2024, 4, 5), QTime(17, 0), QTimeZone::utc()));
        todo->setPriority(1);
        todo->setStatus(Almanac::Incidence::StatusInProcess);
        todo->setCategories({u"Home"_s});
        Almanac::Alarm alarm;
        alarm.setTime(QDateTime(QDate(2024, 4, 5), QTime(9, 0), QTimeZone::utc()));
        alarm.setEnabled(true);
        alarm.setText(u"Pay bills"_s);
        todo->addAlarm(alarm);
        todo->recurrence()->setDaily(2);

        QJsonObject json = GraphJson::taskToJson(todo);
        // As with events, the output has no id and the reader refuses to work without one.
        json.insert("id"_L1, "AQMkTask"_L1);
        const auto back = GraphJson::taskFromJson(json);
        QVERIFY(back);
        QCOMPARE(back->summary(), todo->summary());
        QCOMPARE(back->description(), todo->description());
        QCOMPARE(back->dtStart(), todo->dtStart());
        QCOMPARE(back->dtDue(), todo->dtDue());
        // Priority 1 is one of the values that survive the trip, because high reads back as 1.
        // Priority 3 would also be written as high and would return as 1.
        QCOMPARE(back->priority(), 1);
        QCOMPARE(back->status(), Almanac::Incidence::StatusInProcess);
        QCOMPARE(back->categories(), todo->categories());
        QCOMPARE(back->alarms().size(), 1);
        QCOMPARE(back->alarms().first().time(), alarm.time());
        QCOMPARE(back->recurrence()->type(), Almanac::Recurrence::Daily);
        QCOMPARE(back->recurrence()->frequency(), 2);
    }

    void taskDates_data()
    {
        QTest::addColumn<QJsonObject>("json");
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<QDateTime>("due");
        QTest::addColumn<QDateTime>("reminder");
        // Used for the start in the first row, where the zone is compared as well as the instant.
        const QTimeZone berlin("Europe/Berlin");
        // The shape of a To Do task as Graph sends it.
        QTest::newRow("Graph task")
            << parse(R"({"@odata.etag":"W/xzyPKP0BiUGgld+lMKXwbQAAgdhkVw==","importance":"normal","isReminderOn":true,
                 "status":"notStarted","title":"Shop for dinner","createdDateTime":"2024-04-02T07:42:05.8135587Z",
                 "lastModifiedDateTime":"2024-04-02T07:42:05.8978447Z","hasAttachments":false,"categories":[],
                 "id":"AlMKXwbQAAAJws6wcAAAA=","body":{"content":"","contentType":"text"},
                 "startDateTime":{"dateTime":"2024-04-05T08:00:00.0000000","timeZone":"Europe/Berlin"},
                 "dueDateTime":{"dateTime":"2024-04-06T00:00:00.0000000","timeZone":"UTC"},
                 "reminderDateTime":{"dateTime":"2024-04-05T07:00:00.0000000","timeZone":"UTC"},
                 "completedDateTime":null,"recurrence":null,"linkedResources":[]})")
            << QDateTime(QDate(2024, 4, 5), QTime(8, 0), berlin) << QDateTime(QDate(2024, 4, 6), QTime(0, 0), QTimeZone::utc())
            << QDateTime(QDate(2024, 4, 5), QTime(7, 0), QTimeZone::utc());
        // None of these names is an IANA identifier, so the clock values stay and the zone becomes
        // UTC: 08:00 remains 08:00. The third name even contains brackets and spaces.
        QTest::newRow("Windows zone names read as UTC")
            << parse(R"({"id":"t","isReminderOn":true,
                 "startDateTime":{"dateTime":"2024-04-05T08:00:00.0000000","timeZone":"W. Europe Standard Time"},
                 "dueDateTime":{"dateTime":"2024-04-06T00:00:00","timeZone":"Pacific Standard Time"},
                 "reminderDateTime":{"dateTime":"2024-04-05T07:00:00.0000000Z","timeZone":"(UTC) Coordinated Universal Time"}})")
            << QDateTime(QDate(2024, 4, 5), QTime(8, 0), QTimeZone::utc()) << QDateTime(QDate(2024, 4, 6), QTime(0, 0), QTimeZone::utc())
            << QDateTime(QDate(2024, 4, 5), QTime(7, 0), QTimeZone::utc());
        QTest::newRow("unparsable dates are left unset")
            << parse(R"({"id":"t","isReminderOn":true,"startDateTime":{"dateTime":"soon","timeZone":"UTC"},
                 "dueDateTime":{"dateTime":"","timeZone":"UTC"},"reminderDateTime":{"dateTime":null,"timeZone":"UTC"}})")
            << QDateTime() << QDateTime() << QDateTime();
        // The switch is the string "true" and not a boolean, so it reads as off and the valid
        // reminder time is not used. A plain string or an array in place of a date object reads as
        // an empty object, which leaves the date unset.
        QTest::newRow("missing and mistyped dates")
            << parse(R"({"id":"t","isReminderOn":"true","startDateTime":"2024-04-05T08:00:00","dueDateTime":[],
                 "reminderDateTime":{"dateTime":"2024-04-05T07:00:00","timeZone":"UTC"}})")
            << QDateTime() << QDateTime() << QDateTime();
    }
    void taskDates()
    {
        QFETCH(QJsonObject, json);
        QFETCH(QDateTime, start);
        QFETCH(QDateTime, due);
        QFETCH(QDateTime, reminder);
        const auto todo = GraphJson::taskFromJson(json);
        QVERIFY(todo);
        QCOMPARE(todo->dtStart().isValid(), start.isValid());
        QCOMPARE(todo->dtDue().isValid(), due.isValid());
        if (start.isValid()) {
            QCOMPARE(todo->dtStart(), start);
            // The instant alone would not show whether the zone was kept, so it is compared on its
            // own.
            QCOMPARE(todo->dtStart().timeZone(), start.timeZone());
        }
        if (due.isValid()) {
            QCOMPARE(todo->dtDue(), due);
            QCOMPARE(todo->dtDue().timeZone(), due.timeZone());
        }
        QCOMPARE(todo->alarms().size(), reminder.isValid() ? 1 : 0);
        if (reminder.isValid()) {
            QCOMPARE(todo->alarms().first().time(), reminder);
            QCOMPARE(int(todo->alarms().first().type()), int(Almanac::Alarm::Display));
        }
        // No row describes a completed or repeating task or one with a category. These checks make
        // sure that null and empty values do not produce one.
        QVERIFY(!todo->isCompleted());
        QVERIFY(!todo->recurs());
        QVERIFY(todo->categories().isEmpty());
    }

    // Only the carried keys are written, whatever else the task holds.
    void taskWrittenKeys()
    {
        auto todo = Almanac::Todo::Ptr::create();
        // Priority 8 lies inside the low band and is not the value that low reads back as, which
        // makes the loss of detail visible further down.
        fillIncidence(todo, 8);
        todo->setDescription(u"D"_s);
        todo->setDtStart(QDateTime(QDate(2024, 6, 3), QTime(9, 0), QTimeZone("Europe/Berlin")));
        todo->setDtDue(QDateTime(QDate(2024, 6, 4), QTime(0, 0), QTimeZone::utc()));
        // Completed with a time, yet the list of keys below has no completedDateTime: the status
        // is the one thing that tells Graph the task is done.
        todo->setCompleted(QDateTime(QDate(2024, 6, 3), QTime(12, 0), QTimeZone::utc()));
        const QJsonObject json = GraphJson::taskToJson(todo);
        QCOMPARE(sortedKeys(json), QStringList({u"body"_s, u"categories"_s, u"dueDateTime"_s, u"importance"_s, u"isReminderOn"_s,
                                    u"recurrence"_s, u"reminderDateTime"_s, u"startDateTime"_s, u"status"_s, u"title"_s}));
        // Berlin is two hours ahead of UTC in June, so 09:00 is written as 07:00. The writer
        // converts, although the reader could keep a named zone.
        QCOMPARE(json.value("startDateTime"_L1).toObject().value("dateTime"_L1).toString(), u"2024-06-03T07:00:00.0000000"_s);
        QCOMPARE(json.value("status"_L1).toString(), u"completed"_s);
        QCOMPARE(json.value("importance"_L1).toString(), u"low"_s);

        // Read back: completed, low priority.
        QJsonObject withId = json;
        withId.insert("id"_L1, "AQMk2"_L1);
        const auto back = GraphJson::taskFromJson(withId);
        QVERIFY(back);
        QVERIFY(back->isCompleted());
        // Priority 8 was written as low, and low reads as 9, so the exact number is lost while the
        // band is kept.
        QCOMPARE(back->priority(), 9);
        QCOMPARE(back->dtStart(), todo->dtStart());
        QCOMPARE(back->dtDue(), todo->dtDue());
        QCOMPARE(back->alarms().size(), 1);
        // The alarm had no text of its own; the reader takes it from the title, which is S.
        QCOMPARE(back->alarms().first().text(), u"S"_s);
    }

    void contactFromJson()
    {
        const QJsonObject json = parse(R"({"id":"AAMkC","givenName":"Jürgen","surname":"Müller","middleName":"K","title":"Dr.",
            "nickName":"Jogi","displayName":"Dr. Jürgen K Müller","jobTitle":"Engineer","companyName":"Example AG",
            "department":"R&D","personalNotes":"likes tea",
            "emailAddresses":[{"address":"j@example.test","name":"j@example.test"},{"address":"","name":"x"},{"address":"jm@example.test"}],
            "businessPhones":["+49 1","",null],"homePhones":["+49 2"],"mobilePhone":"+49 3",
            "businessAddress":{"street":"Hauptstr. 1","city":"Köln","state":"NRW","postalCode":"50667","countryOrRegion":"Germany"},
            "homeAddress":{},"otherAddress":{"street":"ignored"},
            "birthday":"1974-01-01T11:59:00Z","categories":["Friends","",null]})");
        const Cardfile::Addressee a = GraphJson::contactFromJson(json);
        // The id of the JSON object does not become the contact's uid. This differs from events
        // and tasks, and no error follows from it.
        QCOMPARE(a.uid(), QString());
        QCOMPARE(a.givenName(), u"Jürgen"_s);
        QCOMPARE(a.familyName(), u"Müller"_s);
        QCOMPARE(a.additionalName(), u"K"_s);
        // The names cross over: the JSON title is the form of address before the name, and the
        // JSON jobTitle is what the contact object calls title. Mapping them by name would swap
        // the two.
        QCOMPARE(a.prefix(), u"Dr."_s);
        QCOMPARE(a.nickName(), u"Jogi"_s);
        QCOMPARE(a.formattedName(), u"Dr. Jürgen K Müller"_s);
        QCOMPARE(a.title(), u"Engineer"_s);
        QCOMPARE(a.organization(), u"Example AG"_s);
        QCOMPARE(a.department(), u"R&D"_s);
        QCOMPARE(a.note(), u"likes tea"_s);
        // The middle entry has a name but an empty address and is dropped.
        QCOMPARE(a.emails(), QStringList({u"j@example.test"_s, u"jm@example.test"_s}));
        // The first address in the JSON array becomes the preferred one.
        QVERIFY(a.emailList().at(0).isPreferred());
        QVERIFY(!a.emailList().at(1).isPreferred());
        // The business list holds one number, an empty string and a null. The last two are
        // dropped, which leaves one number each for work, home and mobile.
        QCOMPARE(a.phoneNumbers().size(), 3);
        QCOMPARE(a.phoneNumber(Cardfile::PhoneNumber::Work).number(), u"+49 1"_s);
        QCOMPARE(a.phoneNumber(Cardfile::PhoneNumber::Home).number(), u"+49 2"_s);
        QCOMPARE(a.phoneNumber(Cardfile::PhoneNumber::Cell).number(), u"+49 3"_s);
        // An empty home address makes no entry and otherAddress is not read, so the work address
        // is the one that remains.
        QCOMPARE(a.addresses().size(), 1);
        const Cardfile::Address work = a.address(Cardfile::Address::Work);
        QCOMPARE(work.street(), u"Hauptstr. 1"_s);
        QCOMPARE(work.locality(), u"Köln"_s);
        QCOMPARE(work.region(), u"NRW"_s);
        QCOMPARE(work.postalCode(), u"50667"_s);
        QCOMPARE(work.country(), u"Germany"_s);
        // The date is taken as written and the time of day is dropped. Converting to local time
        // could move it: in a zone 13 hours ahead, 11:59 UTC is already 00:59 on 2 January.
        QCOMPARE(a.birthday(), QDate(1974, 1, 1));
        QCOMPARE(a.categories(), QStringList{u"Friends"_s});
    }

    // Covers the preferred mark and the dropping of incomplete entries. The count column is the
    // number of addresses that are left after entries without an address are removed.
    void contactPreferredEmail_data()
    {
        QTest::addColumn<QJsonObject>("json");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("anyPreferred");
        // The mark belongs to the first position in the JSON array, not to the first address that
        // is kept. Here that position is dropped, so b is kept and no address is preferred.
        QTest::newRow("first element without address") << parse(R"({"emailAddresses":[{"address":""},{"address":"b@example.test"}]})") << 1 << false;
        QTest::newRow("first element with address") << parse(R"({"emailAddresses":[{"address":"a@example.test"},{"address":"b@example.test"}]})") << 2 << true;
        // A city alone does not make an address: without a street the entry is dropped.
        QTest::newRow("address without street is dropped") << parse(R"({"homeAddress":{"city":"Bonn"}})") << 0 << false;
        QTest::newRow("empty address objects and nulls")
            << parse(R"({"givenName":null,"emailAddresses":null,"businessPhones":null,"mobilePhone":null,"homeAddress":{},
                 "businessAddress":null,"birthday":null,"categories":null})") << 0 << false;
        QTest::newRow("e-mail named like its address")
            << parse(R"({"emailAddresses":[{"name":"a@example.test","address":"a@example.test"}],"homeAddress":{}})") << 1 << true;
    }
    void contactPreferredEmail()
    {
        QFETCH(QJsonObject, json);
        QFETCH(int, count);
        QFETCH(bool, anyPreferred);
        const Cardfile::Addressee a = GraphJson::contactFromJson(json);
        QCOMPARE(a.emailList().size(), count);
        bool preferred = false;
        for (const Cardfile::Email &e : a.emailList()) {
            preferred = preferred || e.isPreferred();
        }
        QCOMPARE(preferred, anyPreferred);
        // Each row that has a home address gives one that must be dropped. A new row with a street
        // would need a different expectation here.
        if (json.contains("homeAddress"_L1)) {
            QVERIFY(a.addresses().isEmpty());
        }
        for (const Cardfile::Email &e : a.emailList()) {
            QVERIFY(!e.mail().isEmpty());
        }
    }

    void contactToJson()
    {
        Cardfile::Addressee a;
        a.setGivenName(u"Ann"_s);
        a.insertEmail(u"ann@example.test"_s, true);
        // Covers numbers with more than one type, since Graph sorts numbers into a single mobile
        // field, a home list and a business list. Cell is looked at before Home and Home before
        // Work, and a number lands in one place only.
        a.setPhoneNumbers({
            Cardfile::PhoneNumber(u"111"_s, Cardfile::PhoneNumber::Cell),
            Cardfile::PhoneNumber(u"222"_s, Cardfile::PhoneNumber::Home | Cardfile::PhoneNumber::Work),
            Cardfile::PhoneNumber(u"333"_s, Cardfile::PhoneNumber::Work),
            Cardfile::PhoneNumber(u"444"_s, Cardfile::PhoneNumber::Cell | Cardfile::PhoneNumber::Home),
            Cardfile::PhoneNumber(u"555"_s, Cardfile::PhoneNumber::Fax),
        });
        Cardfile::Address home(Cardfile::Address::Home);
        // Just the city is set. The writer still writes the address, although the reader would
        // drop it for its missing street.
        home.setLocality(u"Bonn"_s);
        a.setAddresses({home});
        a.setBirthday(QDate(1980, 2, 3));
        const QJsonObject json = GraphJson::contactToJson(a);
        // There is room for one mobile number, and the later cell number, 444, replaces 111. As it
        // is also a home number, its absence from homePhones below shows that it is not written
        // twice.
        QCOMPARE(json.value("mobilePhone"_L1).toString(), u"444"_s);
        QCOMPARE(json.value("homePhones"_L1).toArray(), QJsonArray{u"222"_s});
        // The fax number is neither cell nor home, so it falls into the business list after 333.
        const QJsonArray business{u"333"_s, u"555"_s};
        QCOMPARE(json.value("businessPhones"_L1).toArray(), business);
        // The address is written without a name key, and the preferred mark is not written: the
        // reader derives it from the position.
        const QJsonArray emails{QJsonObject{{"address"_L1, "ann@example.test"_L1}}};
        QCOMPARE(json.value("emailAddresses"_L1).toArray(), emails);
        QVERIFY(!json.contains("businessAddress"_L1));
        const QJsonObject homeJson = json.value("homeAddress"_L1).toObject();
        // All five parts of an address are written once the address exists, the empty ones as
        // well.
        QCOMPARE(homeJson.size(), 5);
        QCOMPARE(homeJson.value("city"_L1).toString(), u"Bonn"_s);
        QCOMPARE(homeJson.value("street"_L1).toString(), QString());
        // The birthday is read from Graph but not written to it, so a contact that is sent back
        // does not change it.
        QVERIFY(!json.contains("birthday"_L1));
        // Text fields and categories are written even when the contact leaves them unset. Passing
        // the key as the message makes a failure name the one that is missing.
        for (const char *key : {"givenName", "surname", "middleName", "title", "nickName", "displayName", "jobTitle",
                                "companyName", "department", "personalNotes", "categories"}) {
            QVERIFY2(json.contains(QLatin1StringView(key)), key);
        }
        // An empty contact has no mobilePhone key at all, while emailAddresses reads as an empty
        // array.
        Cardfile::Addressee noCell;
        QVERIFY(!GraphJson::contactToJson(noCell).contains("mobilePhone"_L1));
        QCOMPARE(GraphJson::contactToJson(noCell).value("emailAddresses"_L1).toArray().size(), 0);
    }

    void contactRoundTrip()
    {
        Cardfile::Addressee a;
        a.setGivenName(u"Zoë"_s);
        a.setFamilyName(u"Ørsted"_s);
        a.setAdditionalName(u"M"_s);
        a.setPrefix(u"Ms"_s);
        a.setNickName(u"Z"_s);
        a.setFormattedName(u"Zoë Ørsted"_s);
        a.setTitle(u"CTO"_s);
        a.setOrganization(u"Org"_s);
        a.setDepartment(u"Dept"_s);
        a.setNote(u"multi\nline"_s);
        a.setCategories({u"VIP"_s, u"Work"_s});
        // The preferred address stands first because the reader marks the first position. The
        // lambda builds it in place, as the mark needs a call after construction.
        a.setEmailList({[] { Cardfile::Email e(u"z@example.test"_s); e.setPreferred(true); return e; }(), Cardfile::Email(u"z2@example.test"_s)});
        // Each number has a single type, since one marked as both home and work would come back as
        // home. They stand in the order work, home, cell, and the lists are compared as wholes, so
        // the reader's order counts too.
        a.setPhoneNumbers({Cardfile::PhoneNumber(u"1"_s, Cardfile::PhoneNumber::Work), Cardfile::PhoneNumber(u"2"_s, Cardfile::PhoneNumber::Home),
                           Cardfile::PhoneNumber(u"3"_s, Cardfile::PhoneNumber::Cell)});
        Cardfile::Address work(Cardfile::Address::Work);
        work.setStreet(u"1 Road"_s);
        work.setLocality(u"Town"_s);
        work.setRegion(u"R"_s);
        work.setPostalCode(u"12345"_s);
        work.setCountry(u"Land"_s);
        Cardfile::Address home(Cardfile::Address::Home);
        // A street is needed for the address to survive the reader. City, region and postal code
        // stay empty and must come back empty.
        home.setStreet(u"2 Lane"_s);
        home.setCountry(u"Elsewhere"_s);
        a.setAddresses({work, home});
        a.setBirthday(QDate(1990, 5, 6)); // not carried
        const Cardfile::Addressee back = GraphJson::contactFromJson(GraphJson::contactToJson(a));
        QCOMPARE(back.givenName(), a.givenName());
        QCOMPARE(back.familyName(), a.familyName());
        QCOMPARE(back.additionalName(), a.additionalName());
        QCOMPARE(back.prefix(), a.prefix());
        QCOMPARE(back.nickName(), a.nickName());
        QCOMPARE(back.formattedName(), a.formattedName());
        QCOMPARE(back.title(), a.title());
        QCOMPARE(back.organization(), a.organization());
        QCOMPARE(back.department(), a.department());
        QCOMPARE(back.note(), a.note());
        QCOMPARE(back.categories(), a.categories());
        QCOMPARE(back.emails(), a.emails());
        QCOMPARE(back.phoneNumbers(), a.phoneNumbers());
        QCOMPARE(back.address(Cardfile::Address::Work), work);
        QCOMPARE(back.address(Cardfile::Address::Home), home);
        // The birthday set above is missing from the JSON, so it comes back invalid and not as
        // some default date.
        QVERIFY(!back.birthday().isValid());
    }

    void messageFromEnvelope_data()
    {
        QTest::addColumn<QJsonObject>("json");
        QTest::addColumn<bool>("seen");
        QTest::addColumn<bool>("flagged");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QStringList>("to");
        QTest::addColumn<QStringList>("cc");
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<QByteArray>("messageId");
        // The second recipient has a name but an empty address and is dropped, and the one after
        // it is kept. The copied recipient has an address without a name, which is enough.
        QTest::newRow("full envelope")
            << parse(R"({"id":"AAMkM1","isRead":true,"flag":{"flagStatus":"flagged"},"subject":"Grüße aus Köln",
                 "from":{"emailAddress":{"name":"Jürgen Müller","address":"juergen@example.test"}},
                 "toRecipients":[{"emailAddress":{"name":"Ann","address":"ann@example.test"}},{"emailAddress":{"name":"nobody","address":""}},
                                 {"emailAddress":{"name":"bob@example.test","address":"bob@example.test"}}],
                 "ccRecipients":[{"emailAddress":{"name":"","address":"cc@example.test"}}],
                 "receivedDateTime":"2024-03-10T08:15:00Z","internetMessageId":"<abc123@example.test>"})")
            << true << true << u"juergen@example.test"_s << QStringList{u"ann@example.test"_s, u"bob@example.test"_s}
            << QStringList{u"cc@example.test"_s} << QDateTime(QDate(2024, 3, 10), QTime(8, 15), QTimeZone::utc())
            << QByteArray("<abc123@example.test>");
        // A sender with a name but no address gives no From at all. The flag status complete does
        // not count as flagged, and an unreadable date leaves the message without one.
        QTest::newRow("no from address, unread, complete flag")
            << parse(R"({"id":"AAMkM2","isRead":false,"flag":{"flagStatus":"complete"},"subject":"",
                 "from":{"emailAddress":{"name":"Ghost"}},"receivedDateTime":"not a date"})")
            << false << false << QString() << QStringList() << QStringList() << QDateTime() << QByteArray();
        QTest::newRow("nulls everywhere")
            << parse(R"({"id":"AAMkM3","isRead":null,"flag":null,"subject":null,"from":null,"toRecipients":null,"receivedDateTime":null,"internetMessageId":null})")
            << false << false << QString() << QStringList() << QStringList() << QDateTime() << QByteArray();
    }
    void messageFromEnvelope()
    {
        QFETCH(QJsonObject, json);
        QFETCH(bool, seen);
        QFETCH(bool, flagged);
        QFETCH(QString, from);
        QFETCH(QStringList, to);
        QFETCH(QStringList, cc);
        QFETCH(QDateTime, date);
        QFETCH(QByteArray, messageId);
        // The number is arbitrary; the test just checks that the item reports the collection it
        // was given.
        Strova::Collection parent(42);
        const Strova::Item item = GraphJson::messageFromEnvelope(json, parent);
        QCOMPARE(item.remoteId(), json.value("id"_L1).toString());
        QCOMPARE(item.mimeType(), Mimeform::Message::mimeType());
        QCOMPARE(item.parentCollection().id(), parent.id());
        QCOMPARE(item.hasFlag(Strova::MessageFlags::Seen), seen);
        QCOMPARE(item.hasFlag(Strova::MessageFlags::Flagged), flagged);
        // Adds the two booleans as 0 or 1, so the total proves that no flag besides Seen and
        // Flagged was set.
        QCOMPARE(item.flags().size(), int(seen) + int(flagged));

        // What the store keeps is the assembled text; read it back from there.
        auto message = Mimeform::MessagePtr::create();
        message->setContent(item.payloadData());
        // setContent() hands over the raw text, and parse() is what makes the headers readable, so
        // it must come before the first comparison.
        message->parse();
        // The subject of the first row has letters outside ASCII, which must survive being encoded
        // into the header and decoded again.
        QCOMPARE(message->subject(), json.value("subject"_L1).toString());
        const auto addresses = [](const QList<Mimeform::Mailbox> &list) {
            QStringList out;
            for (const Mimeform::Mailbox &m : list) {
                out.append(QString::fromUtf8(m.address()));
            }
            return out;
        };
        QCOMPARE(addresses(message->from()), from.isEmpty() ? QStringList() : QStringList{from});
        if (!from.isEmpty()) {
            // The expected name is fixed, so a further row with a sender address would have to use
            // the same name or bring a column of its own. It also checks non-ASCII text in an
            // address header.
            QCOMPARE(message->from().first().name(), u"Jürgen Müller"_s);
        }
        QCOMPARE(addresses(message->to()), to);
        // Display names come through as Graph gives them, also when the name is the address.
        const QJsonArray toJson = json.value("toRecipients"_L1).toArray();
        for (const Mimeform::Mailbox &m : message->to()) {
            for (const QJsonValue &r : toJson) {
                const QJsonObject address = r.toObject().value("emailAddress"_L1).toObject();
                // Matches by address and not by position, because dropped recipients shift the
                // list: the third entry in the JSON is the second in the message.
                if (address.value("address"_L1).toString() == QString::fromUtf8(m.address())) {
                    QCOMPARE(m.name(), address.value("name"_L1).toString());
                }
            }
        }
        QCOMPARE(addresses(message->cc()), cc);
        QCOMPARE(message->date().isValid(), date.isValid());
        if (date.isValid()) {
            QCOMPARE(message->date(), date);
        }
        QCOMPARE(message->messageID(), messageId);
        // An envelope carries headers alone. Trimming allows for line breaks that the assembled
        // text may hold after them.
        QVERIFY(message->body().trimmed().isEmpty());
    }

    void messageFlagsToJson_data()
    {
        QTest::addColumn<QList<QByteArray>>("flags");
        QTest::addColumn<bool>("isRead");
        QTest::addColumn<QString>("flagStatus");
        QTest::newRow("none") << QList<QByteArray>{} << false << u"notFlagged"_s;
        QTest::newRow("seen") << QList<QByteArray>{Strova::MessageFlags::Seen} << true << u"notFlagged"_s;
        QTest::newRow("flagged") << QList<QByteArray>{Strova::MessageFlags::Flagged} << false << u"flagged"_s;
        // Answered has no counterpart in this JSON and must not change the result or add a key.
        QTest::newRow("both and others") << QList<QByteArray>{Strova::MessageFlags::Seen, Strova::MessageFlags::Flagged, Strova::MessageFlags::Answered}
                                         << true << u"flagged"_s;
    }
    void messageFlagsToJson()
    {
        QFETCH(QList<QByteArray>, flags);
        QFETCH(bool, isRead);
        QFETCH(QString, flagStatus);
        Strova::Item item(Mimeform::Message::mimeType());
        for (const QByteArray &flag : flags) {
            item.setFlag(flag);
        }
        const QJsonObject json = GraphJson::messageFlagsToJson(item);
        // The two keys are isRead and flag. Nothing else of the item may be written, because this
        // object serves to update the flags alone.
        QCOMPARE(json.size(), 2);
        // The default is the opposite of the expected value, so a missing or mistyped key fails
        // for both true and false.
        QCOMPARE(json.value("isRead"_L1).toBool(!isRead), isRead);
        QCOMPARE(json.value("flag"_L1).toObject().value("flagStatus"_L1).toString(), flagStatus);
    }

    // Whatever the shape of the input, the readers return and never crash.
    void oddJsonCorpus()
    {
        // Mixes values of the wrong type with objects that are right on the outside and wrong
        // within: a negative interval, a list given as a string, a number beyond the range of int
        // and strings of 100000 characters. One zone name points to a device file that has no end,
        // so opening it as zone data would hang the test. Inserting the undefined value removes
        // the key.
        const QList<QJsonValue> oddValues = {
            QJsonValue(), QJsonValue(QJsonValue::Undefined), QJsonValue(true), QJsonValue(-1), QJsonValue(1e308),
            QJsonValue(u""_s), QJsonValue(QString(100000, u'x')), QJsonValue(QJsonArray{1, u"a"_s, QJsonValue()}),
            QJsonValue(QJsonObject{}), QJsonValue(QJsonObject{{"dateTime"_L1, 5}, {"timeZone"_L1, QJsonArray{}}}),
            QJsonValue(QJsonObject{{"pattern"_L1, u"weekly"_s}, {"range"_L1, 3}}),
            QJsonValue(QJsonObject{{"pattern"_L1, QJsonObject{{"type"_L1, "weekly"_L1}, {"interval"_L1, -5}, {"daysOfWeek"_L1, "monday"_L1}}}}),
            QJsonValue(QJsonObject{{"emailAddress"_L1, QJsonArray{}}}),
            QJsonValue(QJsonObject{{"dateTime"_L1, "2024-01-01T00:00:00"_L1}, {"timeZone"_L1, QString(100000, u'x')}}),
            QJsonValue(QJsonObject{{"dateTime"_L1, "2024-01-01T00:00:00"_L1}, {"timeZone"_L1, "../../../dev/zero"_L1}}),
            QJsonValue(QJsonObject{{"dateTime"_L1, QString(100000, u'9')}, {"timeZone"_L1, "Europe/Berlin"_L1}}),
        };
        const QStringList keys = {u"id"_s, u"iCalUId"_s, u"subject"_s, u"title"_s, u"body"_s, u"bodyPreview"_s, u"isAllDay"_s,
                                  u"start"_s, u"end"_s, u"startDateTime"_s, u"dueDateTime"_s, u"completedDateTime"_s,
                                  u"reminderDateTime"_s, u"isReminderOn"_s, u"status"_s, u"importance"_s, u"location"_s,
                                  u"organizer"_s, u"attendees"_s, u"categories"_s, u"showAs"_s, u"sensitivity"_s,
                                  u"recurrence"_s, u"emailAddresses"_s, u"businessPhones"_s, u"homePhones"_s,
                                  u"mobilePhone"_s, u"businessAddress"_s, u"homeAddress"_s, u"birthday"_s, u"givenName"_s,
                                  u"isRead"_s, u"flag"_s, u"from"_s, u"toRecipients"_s, u"ccRecipients"_s,
                                  u"receivedDateTime"_s, u"internetMessageId"_s};
        // The fixed seed gives the same sequence in each run, so a failing round can be
        // reproduced. Changing the values, the keys or the order of the calls to the generator
        // changes what later rounds contain.
        QRandomGenerator rng(20261231);
        for (int round = 0; round < 400; ++round) {
            QJsonObject json;
            // Four rounds out of five start with a usable id, since without one the event and task
            // readers return at once and the other fields would go untested. The key list contains
            // id as well, so the loop below can still replace it.
            json.insert("id"_L1, round % 5 ? QJsonValue(u"id"_s) : oddValues.at(rng.bounded(oddValues.size())));
            for (const QString &key : keys) {
                // Each key is set with a chance of one in three, which gives varied mixes of
                // missing and odd fields.
                if (rng.bounded(3) == 0) {
                    json.insert(key, oddValues.at(rng.bounded(oddValues.size())));
                }
            }
            const auto event = GraphJson::eventFromJson(json);
            // A null result is a valid answer when the id is odd. The events that are accepted are
            // also written, so that odd values that got through the reader reach the writer too.
            if (event) {
                GraphJson::eventToJson(event);
            }
            const auto todo = GraphJson::taskFromJson(json);
            if (todo) {
                GraphJson::taskToJson(todo);
            }
            GraphJson::contactToJson(GraphJson::contactFromJson(json));
            GraphJson::messageFromEnvelope(json, Strova::Collection());
            // The whole object is passed where a date object is expected. It has no dateTime key,
            // so this tests the path for a missing one, with the all-day flag changing from round
            // to round.
            GraphJson::eventDateTimeFromJson(json, round % 2);
            GraphJson::taskDateTimeFromJson(json);
        }
        // The braces make a null pointer here, and the writers must answer it with an empty object
        // and not follow it.
        QVERIFY(GraphJson::eventToJson({}).isEmpty());
        QVERIFY(GraphJson::taskToJson({}).isEmpty());
        QVERIFY(GraphJson::recurrenceToJson({}).isEmpty());
    }
};

// Supplies main() with a QCoreApplication, so the test runs without a display. The moc file
// included after it is needed because the class with Q_OBJECT is defined in a source file and not
// in a header.
QTEST_GUILESS_MAIN(TestGraphJson)
#include "tst_graphjson.moc"
