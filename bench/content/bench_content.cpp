// Figures for the content models: 10,000 typical messages parsed, the
// address lists of 10,000 messages read, 10,000 headers-only envelopes built, 10,000 events and contacts written and read.
#include "almanacevent.h"
#include "almanacicalformat.h"
#include "cardfilevcardconverter.h"
#include "mimeformmessage.h"

#include <QDataStream>
#include <QIODevice>
#include <QTimeZone>

#include <benchmark/benchmark.h>

namespace {

// Measures eight operations on content models with Google Benchmark: parsing mail, reading address
// lists, building envelopes, and writing and reading events and contacts. The benchmarks that need
// ready input build it before their state loop, and since the library times only that loop, the
// cost of the samples stays out of the figures. The sample builders derive their output from the
// index alone, so each run works on the same data. Count is both the size of a pass and the factor
// in the item rates, so a loop that handled another number would report a wrong rate.
constexpr int Count = 10000;

/** A multipart/alternative message of about 5 KB with encoded words in its headers. */
QByteArray typicalMessage(int i)
{
    // Both bodies grow by whole lines until they reach their limit, so they end a little above it:
    // 23 lines of 79 bytes make 1817 bytes of text, and 12 bytes of opening tags with 40 lines of
    // 65 make 2612 bytes of HTML before the closing tags. The text is written already
    // quoted-printable, matching the header of its part, so a reader has real decoding to do.
    QByteArray text;
    while (text.size() < 1800)
        text += "Dies ist eine ganz normale Zeile Text in einer Nachricht, gr=C3=BC=C3=9F dich.\n";
    QByteArray html = "<html><body>";
    while (html.size() < 2600)
        html += "<p>Dies ist eine ganz normale Zeile Text in einer Nachricht.</p>\n";
    html += "</body></html>\n";
    // The index goes into the subject and the message id, so no two messages are equal. The blank
    // line after each group of headers ends it, and the delimiter lines must repeat the boundary
    // "alt" exactly, with two more dashes on the last one, or the parts would not be found.
    return "Return-Path: <sender@example.test>\n"
           "Received: from mail.example.test by mx.example.test; Sun, 10 Mar 2024 09:30:00 +0100\n"
           "From: =?UTF-8?B?SsO8cmdlbiBNw7xsbGVy?= <juergen@example.test>\n"
           "To: \"Smith, John\" <john@example.test>, =?ISO-8859-1?Q?Andr=E9?= <andre@example.test>\n"
           "Cc: team@example.test\n"
           "Subject: =?UTF-8?B?R3LDvMOfZQ==?= Nummer " + QByteArray::number(i) + "\n"
           "Date: Sun, 10 Mar 2024 09:30:00 +0100\n"
           "Message-ID: <" + QByteArray::number(i) + "@example.test>\n"
           "MIME-Version: 1.0\n"
           "Content-Type: multipart/alternative; boundary=\"alt\"\n\n"
           "--alt\nContent-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: quoted-printable\n\n"
        + text + "--alt\nContent-Type: text/html; charset=utf-8\n\n" + html + "--alt--\n";
}

void parseMessages(benchmark::State &state)
{
    QList<QByteArray> sources;
    qint64 bytes = 0;
    for (int i = 0; i < Count; ++i) {
        sources << typicalMessage(i);
        // Sums the size of one whole pass, for the average and for the byte rate below.
        bytes += sources.last().size();
    }
    for (auto _ : state) {
        for (const QByteArray &source : sources) {
            // A new object for each source keeps anything left from the previous message out of
            // the measurement. Its construction and destruction are therefore part of the time.
            Mimeform::Message message;
            message.setContent(source);
            message.parse();
            // The three reads belong to the measured work, so the figure covers getting at the
            // subject, the sender and the decoded body as well as parse(). DoNotOptimize keeps the
            // compiler from dropping results nobody uses.
            benchmark::DoNotOptimize(message.subject());
            benchmark::DoNotOptimize(message.from());
            benchmark::DoNotOptimize(message.mainBodyPart()->decodedText());
        }
    }
    state.counters["messages"] = Count;
    state.counters["avg_bytes"] = double(bytes) / Count;
    state.SetItemsProcessed(state.iterations() * Count);
    // The library divides these totals by the measured time. With three iterations that is 30,000
    // messages and three times the bytes of one pass.
    state.SetBytesProcessed(state.iterations() * bytes);
}

/** Address lists of parsed messages: encoded names, a quoted name, a group and international domains. */
void readAddresses(benchmark::State &state)
{
    QList<Mimeform::MessagePtr> messages;
    for (int i = 0; i < Count; ++i) {
        Mimeform::MessagePtr message(new Mimeform::Message);
        // From holds one mailbox, To three, and Cc a group of two followed by a single one. The
        // literal is split after \xbc because a hex escape takes every hex digit that follows, and
        // the c of "cher" is one.
        message->setContent("From: =?UTF-8?B?SsO8cmdlbiBNw7xsbGVy?= <juergen@example.test>\n"
                            "To: \"Smith, John\" <john@example.test>, =?ISO-8859-1?Q?Andr=E9?= <andre" + QByteArray::number(i)
                            + "@xn--bcher-kva.example>, b\xc3\xbc" "cher@b\xc3\xbc" "cher.example\n"
                              "Cc: team: a@example.test, b@example.test;, c@example.test\n"
                              "Subject: x\n\nbody\n");
        // Parsing happens here, ahead of the state loop, so only the calls to from(), to() and
        // cc() are timed.
        message->parse();
        messages << message;
    }
    qint64 addresses = 0;
    for (auto _ : state) {
        // Starts again for each pass, so the counter shows the addresses of one pass and not the
        // sum over the iterations.
        addresses = 0;
        for (const Mimeform::MessagePtr &message : messages) {
            const QList<Mimeform::Mailbox> from = message->from();
            const QList<Mimeform::Mailbox> to = message->to();
            const QList<Mimeform::Mailbox> cc = message->cc();
            addresses += from.size() + to.size() + cc.size();
            benchmark::DoNotOptimize(from);
            benchmark::DoNotOptimize(to);
            benchmark::DoNotOptimize(cc);
        }
    }
    state.counters["messages"] = Count;
    state.counters["addresses"] = double(addresses);
    state.SetItemsProcessed(state.iterations() * Count);
}

// Has no input to prepare: creating the message, filling its headers, assembling and encoding are
// all inside the timed loop.
void buildEnvelopes(benchmark::State &state)
{
    const QDateTime received(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);
    for (auto _ : state) {
        for (int i = 0; i < Count; ++i) {
            Mimeform::MessagePtr message(new Mimeform::Message);
            // The subject and the sender's name hold letters outside ASCII, so encoding them is
            // part of the work.
            message->setSubject(QStringLiteral("Status report Grüße %1").arg(i));
            message->setFrom(Mimeform::Mailbox("a@example.test", QStringLiteral("Änne Sender")));
            message->setTo({Mimeform::Mailbox("b@example.test", QStringLiteral("B Receiver")),
                            Mimeform::Mailbox("c@example.test", QStringLiteral("C Receiver"))});
            message->setCc({Mimeform::Mailbox("d@example.test", QString())});
            // One second apart, so every envelope has its own date: the last, for 9999, is
            // 14:46:39 UTC on the same day.
            message->setDate(received.addSecs(i));
            message->setMessageID("<AAMkAD" + QByteArray::number(i) + "@example.test>");
            // Comes after all the setters and before encodedContent(), so that what is read
            // includes every header set above.
            message->assemble();
            benchmark::DoNotOptimize(message->encodedContent());
        }
    }
    state.counters["messages"] = Count;
    state.SetItemsProcessed(state.iterations() * Count);
}

// Builds an event with a recurrence, an attendee and an alarm, so that its text has more than flat
// properties.
Almanac::Event::Ptr sampleEvent(int i)
{
    Almanac::Event::Ptr event(new Almanac::Event);
    event->setUid(QStringLiteral("event-%1@example.test").arg(i));
    // The comma here and the line breaks in the description have to be escaped in iCalendar text,
    // so the writer and the reader both go through their escaping.
    event->setSummary(QStringLiteral("Besprechung, Raum %1").arg(i));
    event->setDescription(QStringLiteral("Tagesordnung:\n1. Zahlen\n2. Planung"));
    event->setLocation(QStringLiteral("Gebäude B"));
    event->setCategories({QStringLiteral("Arbeit")});
    // The dates run over 300 days and then repeat: 299 gives 4 January 2025 and 300 is 11 March
    // 2024 again. The span crosses both clock changes in Berlin, so starts with either UTC offset
    // occur.
    const QDateTime start(QDate(2024, 3, 11).addDays(i % 300), QTime(9, 30), QTimeZone("Europe/Berlin"));
    event->setDtStart(start);
    event->setDtEnd(start.addSecs(3600));
    QBitArray days(7);
    days.setBit(0);
    days.setBit(2);
    event->recurrence()->setWeekly(1, days);
    event->recurrence()->setDuration(10);
    event->addAttendee(Almanac::Attendee(QStringLiteral("Ann"), QStringLiteral("ann@example.test"), true, Almanac::Attendee::Accepted));
    Almanac::Alarm alarm;
    alarm.setStartOffset(-900);
    event->addAlarm(alarm);
    return event;
}

Cardfile::Addressee sampleContact(int i)
{
    Cardfile::Addressee a;
    a.setUid(QStringLiteral("contact-%1").arg(i));
    a.setGivenName(QStringLiteral("Jürgen"));
    a.setFamilyName(QStringLiteral("Müller %1").arg(i));
    // Reads back the two names set above, so it must follow them: for 7 it gives "Jürgen Müller
    // 7".
    a.setFormattedName(a.givenName() + QLatin1Char(' ') + a.familyName());
    a.setOrganization(QStringLiteral("Acme, Inc."));
    a.setTitle(QStringLiteral("Engineer"));
    // The semicolon and the line break, like the comma in the organization, must be escaped in a
    // vCard.
    a.setNote(QStringLiteral("Met at the fair; likes tea.\nCall after 10."));
    a.insertEmail(QStringLiteral("j%1@example.test").arg(i), true);
    a.insertEmail(QStringLiteral("jm%1@example.org").arg(i));
    a.insertPhoneNumber(Cardfile::PhoneNumber(QStringLiteral("+49 30 %1").arg(i), Cardfile::PhoneNumber::Work));
    a.insertPhoneNumber(Cardfile::PhoneNumber(QStringLiteral("+49 170 %1").arg(i), Cardfile::PhoneNumber::Cell));
    Cardfile::Address home(Cardfile::Address::Home);
    home.setStreet(QStringLiteral("Hauptstraße %1").arg(i));
    home.setLocality(QStringLiteral("Köln"));
    home.setPostalCode(QStringLiteral("50667"));
    home.setCountry(QStringLiteral("Deutschland"));
    a.insertAddress(home);
    // Gives each contact its own birthday, from 1 January 1970 to 18 May 1997 for 9999.
    a.setBirthday(QDate(1970, 1, 1).addDays(i));
    return a;
}

void serialiseEvents(benchmark::State &state)
{
    Almanac::Incidence::List events;
    for (int i = 0; i < Count; ++i)
        events << sampleEvent(i);
    Almanac::ICalFormat format;
    qint64 bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        for (const auto &event : events) {
            const QString text = format.toICal(event);
            // Counts UTF-16 units of a QString and not encoded bytes, which is why the counter is
            // called avg_chars.
            bytes += text.size();
            benchmark::DoNotOptimize(text);
        }
    }
    state.counters["events"] = Count;
    state.counters["avg_chars"] = double(bytes) / Count;
    state.SetItemsProcessed(state.iterations() * Count);
}

void parseEvents(benchmark::State &state)
{
    Almanac::ICalFormat format;
    QStringList texts;
    for (int i = 0; i < Count; ++i)
        texts << format.toICal(sampleEvent(i));
    for (auto _ : state) {
        for (const QString &text : texts)
            benchmark::DoNotOptimize(format.fromICal(text));
    }
    state.counters["events"] = Count;
    state.SetItemsProcessed(state.iterations() * Count);
}

void serialiseContacts(benchmark::State &state)
{
    QList<Cardfile::Addressee> contacts;
    for (int i = 0; i < Count; ++i)
        contacts << sampleContact(i);
    for (auto _ : state) {
        for (const auto &contact : contacts)
            benchmark::DoNotOptimize(Cardfile::VCardConverter::createVCard(contact));
    }
    state.counters["contacts"] = Count;
    state.SetItemsProcessed(state.iterations() * Count);
}

void parseContacts(benchmark::State &state)
{
    // Cards are created ahead of the loop, so this figure is for reading alone and can be set
    // beside the one for writing.
    QList<QByteArray> cards;
    for (int i = 0; i < Count; ++i)
        cards << Cardfile::VCardConverter::createVCard(sampleContact(i));
    for (auto _ : state) {
        for (const QByteArray &card : cards)
            benchmark::DoNotOptimize(Cardfile::VCardConverter::parseVCard(card));
    }
    state.counters["contacts"] = Count;
    state.SetItemsProcessed(state.iterations() * Count);
}

// Times a full round trip: one item is a contact written to a buffer and read back into a new
// object.
void streamContacts(benchmark::State &state)
{
    QList<Cardfile::Addressee> contacts;
    for (int i = 0; i < Count; ++i)
        contacts << sampleContact(i);
    for (auto _ : state) {
        for (const auto &contact : contacts) {
            QByteArray bytes;
            {
                // The inner scope ends the writing stream before the buffer is read. Both streams
                // keep the default version, so they agree on the format.
                QDataStream out(&bytes, QIODevice::WriteOnly);
                out << contact;
            }
            QDataStream in(bytes);
            Cardfile::Addressee back;
            in >> back;
            benchmark::DoNotOptimize(back);
        }
    }
    state.counters["contacts"] = Count;
    state.SetItemsProcessed(state.iterations() * Count);
}

} // namespace

// A fixed iteration count stops the library from calling the function repeatedly to find one,
// which would build the 10,000 samples again each time.
BENCHMARK(parseMessages)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(readAddresses)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(buildEnvelopes)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(serialiseEvents)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(parseEvents)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(serialiseContacts)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(parseContacts)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(streamContacts)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
