// Converts many message envelopes and events and prints the rates.
//   bench_graphjson [envelopes] [events]     (defaults 100000 and 10000)
#include "graphjson.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>

#include <cstdio>
#include <sys/resource.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Builds mail envelopes and events as JSON in memory, then times three passes over them: envelope
// to item, envelope to item with its payload read, and event to object and back to JSON. All input
// exists before the timer starts, so the rates are for conversion alone. Each pass adds up a size
// from its results, which is printed beside the rate and keeps the work from being unused. The
// peak memory printed at the end includes the input lists, which live until the program ends.
QJsonObject envelope(int i)
{
    // The index varies the flags as well as the texts: every third envelope is read and every
    // seventh flagged, so 21 is both, 9 only read, 14 only flagged and 1 neither.
    return QJsonObject{
        {"id"_L1, u"AAMkAGI2TG93AAA%1="_s.arg(i)},
        {"isRead"_L1, i % 3 == 0},
        {"flag"_L1, QJsonObject{{"flagStatus"_L1, i % 7 == 0 ? "flagged"_L1 : "notFlagged"_L1}}},
        {"subject"_L1, u"Quarterly report %1 – Grüße"_s.arg(i)},
        {"from"_L1, QJsonObject{{"emailAddress"_L1, QJsonObject{{"name"_L1, "Jürgen Müller"_L1}, {"address"_L1, "juergen@example.test"_L1}}}}},
        {"toRecipients"_L1, QJsonArray{QJsonObject{{"emailAddress"_L1, QJsonObject{{"name"_L1, "Ann"_L1}, {"address"_L1, "ann@example.test"_L1}}}},
                                       QJsonObject{{"emailAddress"_L1, QJsonObject{{"name"_L1, "Bob"_L1}, {"address"_L1, "bob@example.test"_L1}}}}}},
        {"ccRecipients"_L1, QJsonArray{}},
        {"receivedDateTime"_L1, "2024-03-10T08:15:00Z"_L1},
        {"internetMessageId"_L1, u"<msg%1@example.test>"_s.arg(i)},
    };
}

QJsonObject event(int i)
{
    // Only every fourth event recurs, weekly on two days for ten occurrences. The others keep the
    // recurrence key with a null value, since a default QJsonValue is null, so the conversion
    // meets both cases: 8 has a rule, 9 has null.
    return QJsonObject{
        {"id"_L1, u"AAMkEv%1"_s.arg(i)},
        {"iCalUId"_L1, u"040000008200E00074C5B7101A82E008%1"_s.arg(i)},
        {"subject"_L1, u"Meeting %1"_s.arg(i)},
        {"body"_L1, QJsonObject{{"contentType"_L1, "text"_L1}, {"content"_L1, "Agenda"_L1}}},
        {"isAllDay"_L1, false},
        {"start"_L1, QJsonObject{{"dateTime"_L1, "2024-06-03T09:30:00.0000000"_L1}, {"timeZone"_L1, "UTC"_L1}}},
        {"end"_L1, QJsonObject{{"dateTime"_L1, "2024-06-03T10:30:00.0000000"_L1}, {"timeZone"_L1, "UTC"_L1}}},
        {"location"_L1, QJsonObject{{"displayName"_L1, "Room 4"_L1}}},
        {"attendees"_L1, QJsonArray{QJsonObject{{"emailAddress"_L1, QJsonObject{{"name"_L1, "Ann"_L1}, {"address"_L1, "ann@example.test"_L1}}},
                                                {"status"_L1, QJsonObject{{"response"_L1, "accepted"_L1}}}}}},
        {"showAs"_L1, "busy"_L1},
        {"recurrence"_L1, i % 4 ? QJsonValue() : QJsonValue(QJsonObject{
            {"pattern"_L1, QJsonObject{{"type"_L1, "weekly"_L1}, {"interval"_L1, 1}, {"daysOfWeek"_L1, QJsonArray{"monday"_L1, "thursday"_L1}}}},
            {"range"_L1, QJsonObject{{"type"_L1, "numbered"_L1}, {"numberOfOccurrences"_L1, 10}}}})},
    };
}

long peakRssKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives this in KiB. It is the highest value since the process started and does not fall
    // when memory is freed.
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // atoi gives 0 for text that does not begin with a number, which leaves that list empty.
    const int envelopes = argc > 1 ? atoi(argv[1]) : 100000;
    const int events = argc > 2 ? atoi(argv[2]) : 10000;

    QList<QJsonObject> mail;
    mail.reserve(envelopes);
    for (int i = 0; i < envelopes; ++i) {
        mail.append(envelope(i));
    }
    QList<QJsonObject> calendar;
    calendar.reserve(events);
    for (int i = 0; i < events; ++i) {
        calendar.append(event(i));
    }

    const Strova::Collection parent(1);
    QElapsedTimer timer;
    timer.start();
    qint64 remoteIds = 0;
    // as_const keeps the loop from detaching the list, which a range-for over a non-const Qt
    // container may do.
    for (const QJsonObject &json : std::as_const(mail)) {
        remoteIds += GraphJson::messageFromEnvelope(json, parent).remoteId().size();
    }
    const double convertSeconds = timer.nsecsElapsed() / 1e9;

    // restart() sets the clock back to zero, so each pass has its own time.
    timer.restart();
    qint64 bytes = 0;
    for (const QJsonObject &json : std::as_const(mail)) {
        // Converts the envelope again instead of keeping the items of the first pass. This time
        // therefore contains the first one's work, and the difference between the two is roughly
        // the cost of producing the payload.
        const Strova::Item item = GraphJson::messageFromEnvelope(json, parent);
        bytes += item.payloadData().size();
    }
    const double envelopeSeconds = timer.nsecsElapsed() / 1e9;

    timer.restart();
    qint64 written = 0;
    for (const QJsonObject &json : std::as_const(calendar)) {
        const auto e = GraphJson::eventFromJson(json);
        // Uses the object just read, so one counted event stands for a conversion in each
        // direction.
        written += GraphJson::eventToJson(e).size();
    }
    const double eventSeconds = timer.nsecsElapsed() / 1e9;

    std::printf("messageFromEnvelope: %d envelopes in %.3f s = %.0f envelopes/s (%lld remote id characters)\n",
                envelopes, convertSeconds, envelopes / convertSeconds, static_cast<long long>(remoteIds));
    std::printf("messageFromEnvelope and the payload as stored: %d envelopes in %.3f s = %.0f envelopes/s (%lld payload bytes)\n",
                envelopes, envelopeSeconds, envelopes / envelopeSeconds, static_cast<long long>(bytes));
    std::printf("eventFromJson + eventToJson: %d events in %.3f s = %.0f events/s (%lld keys written)\n",
                events, eventSeconds, events / eventSeconds, static_cast<long long>(written));
    std::printf("peak resident size: %ld KiB\n", peakRssKiB());
    return 0;
}
