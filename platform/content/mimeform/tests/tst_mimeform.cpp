/*
 * Exercises the message classes from outside: messages are read from literal sources or built
 * through setters, written, read again and compared. For several written messages Python's email
 * package acts as a second reader, run as a separate process, so that a mistake shared by the
 * library's writer and reader would still show. Slots whose names end in _data supply the rows for
 * the slot of the same name, which runs once per row and picks up its values with QFETCH. Line
 * ends are spelled out in the sources because many checks compare exact bytes.
 */
#include "mimeformmessage.h"
#include "contentpeer.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTest>

using namespace Mimeform;

// Shared source for the reading tests. It mixes encoded words in two charsets, a quoted name with
// a comma, an address group, a folded header, a preamble before the first boundary and a binary
// attachment. Several tests compare literal values from it, so a change here has to be carried
// over to them.
static const QByteArray MultipartSource =
    "From: =?UTF-8?B?SsO8cmdlbiBNw7xsbGVy?= <juergen@example.test>\n"
    "To: \"Smith, John\" <john@example.test>, =?ISO-8859-1?Q?Andr=E9?= <andre@example.test>\n"
    "Cc: team: a@example.test, b@example.test;\n"
    "Subject: =?UTF-8?B?R3LDvMOfZQ==?= aus =?ISO-8859-1?Q?K=F6ln?=\n"
    "Date: Sun, 10 Mar 2024 09:30:00 +0100\n"
    "Message-ID: <id1@example.test>\n"
    "In-Reply-To: <parent@example.test>\n"
    "References: <root@example.test>\n <parent@example.test>\n"
    "MIME-Version: 1.0\n"
    "Content-Type: multipart/mixed; boundary=\"b1\"\n"
    "\n"
    "This is a multi-part message.\n"
    "--b1\n"
    "Content-Type: text/plain; charset=utf-8\n"
    "Content-Transfer-Encoding: 8bit\n"
    "\n"
    "Hallo Welt, grüß dich.\n"
    "--b1\n"
    "Content-Type: application/octet-stream; name=\"data.bin\"\n"
    "Content-Disposition: attachment; filename=\"data.bin\"\n"
    "Content-Transfer-Encoding: base64\n"
    "\n"
    "AAECA/+A\n"
    "--b1--\n";

// Loads the source and reads it. setContent alone just hands over the bytes; parse builds the
// structure that the getters look at.
static MessagePtr parsed(const QByteArray &source)
{
    MessagePtr m(new Message);
    m->setContent(source);
    m->parse();
    return m;
}

// The slots do not depend on each other, as each makes its own messages.
class MimeformTest : public QObject
{
    Q_OBJECT

private:
    /** What Python's email package reads from @p raw: a JSON object of headers and parts. */
    static PeerRun peerRead(const QByteArray &raw)
    {
        // The directory and the file are removed when this function returns, so the result has to
        // carry all that the tests look at.
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("message.eml")));
        // A short write counts as a failure too; otherwise the peer would report defects that come
        // from the disk and not from the message.
        if (!dir.isValid() || !file.open(QIODevice::WriteOnly) || file.write(raw) != raw.size()) {
            PeerRun failed;
            failed.failure = QStringLiteral("could not write %1 for the peer").arg(file.fileName());
            return failed;
        }
        // Closing flushes the buffered bytes, so the peer finds the whole message.
        file.close();
        return runPeer(QStringLiteral(PEER_PYTHON), QStringLiteral(PEER_SCRIPT), {file.fileName()});
    }

private Q_SLOTS:
    void mimeType()
    {
        QCOMPARE(Message::mimeType(), QStringLiteral("message/rfc822"));
    }

    void crlfToLf_data()
    {
        QTest::addColumn<QByteArray>("in");
        QTest::addColumn<QByteArray>("out");
        QTest::newRow("empty") << QByteArray() << QByteArray();
        QTest::newRow("crlf") << QByteArray("a\r\nb\r\n") << QByteArray("a\nb\n");
        QTest::newRow("lf stays") << QByteArray("a\nb\n") << QByteArray("a\nb\n");
        QTest::newRow("lone cr stays") << QByteArray("a\rb\r") << QByteArray("a\rb\r");
        // Just the CR directly before the LF goes; the first one stays and now forms a CRLF pair
        // of its own.
        QTest::newRow("cr cr lf") << QByteArray("a\r\r\nb") << QByteArray("a\r\nb");
        QTest::newRow("mixed") << QByteArray("a\r\nb\nc\r\n\r\n") << QByteArray("a\nb\nc\n\n");
    }

    void crlfToLf()
    {
        QFETCH(QByteArray, in);
        QFETCH(QByteArray, out);
        QCOMPARE(Mimeform::crlfToLf(in), out);
        // The way back is checked only for outputs without CR. The output of "cr cr lf" holds a
        // CRLF itself and would be shortened by another pass.
        if (!out.contains('\r'))
            QCOMPARE(Mimeform::crlfToLf(Mimeform::lfToCrlf(out)), out);
    }

    // Compares each header getter with the value in the shared source, decoded where the header is
    // encoded.
    void readsEncodedHeaders()
    {
        const MessagePtr m = parsed(MultipartSource);
        QCOMPARE(m->subject(), QStringLiteral("Grüße aus Köln"));
        QCOMPARE(m->from(), QList<Mailbox>{Mailbox("juergen@example.test", QStringLiteral("Jürgen Müller"))});
        const QList<Mailbox> to = m->to();
        QCOMPARE(to.size(), 2);
        // The comma inside the quotes must not split the name into two addresses.
        QCOMPARE(to.at(0).name(), QStringLiteral("Smith, John"));
        QCOMPARE(to.at(1).name(), QStringLiteral("André"));
        QCOMPARE(to.at(1).address(), QByteArray("andre@example.test"));
        // Group members count as addresses.
        QCOMPARE(m->cc().size(), 2);
        // 09:30 at +0100 is 08:30 UTC. Comparing two QDateTime values compares the instants only,
        // so the offset is checked on its own below.
        QCOMPARE(m->date(), QDateTime(QDate(2024, 3, 10), QTime(8, 30), Qt::UTC));
        QCOMPARE(m->date().offsetFromUtc(), 3600);
        QCOMPARE(m->messageID(), QByteArray("<id1@example.test>"));
        QCOMPARE(m->inReplyTo(), QByteArray("<parent@example.test>"));
        // The header is folded over two lines in the source, and both ids must still be found in
        // order.
        QCOMPARE(m->references(), (QList<QByteArray>{"<root@example.test>", "<parent@example.test>"}));
        QCOMPARE(m->headerAsString("Subject"), QStringLiteral("Grüße aus Köln"));
        // The raw getter leaves the encoded words as they are, while headerAsString decodes them.
        QCOMPARE(m->rawHeader("Subject"), QByteArray("=?UTF-8?B?R3LDvMOfZQ==?= aus =?ISO-8859-1?Q?K=F6ln?="));
        // Lookup ignores case, as the source spells it Content-Type.
        QVERIFY(m->hasHeader("content-type"));
        QVERIFY(!m->hasHeader("Bcc"));
        QVERIFY(m->bcc().isEmpty());
    }

    void readsParts()
    {
        const MessagePtr m = parsed(MultipartSource);
        QVERIFY(m->isMultipart());
        QCOMPARE(m->mimeTypeOfContent(), QByteArray("multipart/mixed"));
        const QList<ContentPtr> parts = m->contents();
        QCOMPARE(parts.size(), 2);
        QCOMPARE(parts.at(0)->mimeTypeOfContent(), QByteArray("text/plain"));
        // The line break before a boundary belongs to the boundary, so the text has no newline at
        // its end.
        QCOMPARE(parts.at(0)->decodedText(), QStringLiteral("Hallo Welt, grüß dich."));
        QCOMPARE(parts.at(0)->transferEncoding(), TransferEncoding::EightBit);
        // The length is given because the data begins with a zero byte, where a plain literal
        // would end.
        QCOMPARE(parts.at(1)->decodedContent(), QByteArray("\x00\x01\x02\x03\xff\x80", 6));
        QCOMPARE(parts.at(1)->transferEncoding(), TransferEncoding::Base64);
        QCOMPARE(parts.at(1)->fileName(), QStringLiteral("data.bin"));
        const QList<ContentPtr> attachments = m->attachments();
        // Of the two parts just the one with an attachment disposition counts.
        QCOMPARE(attachments.size(), 1);
        QCOMPARE(attachments.first()->fileName(), QStringLiteral("data.bin"));
        // The search for the main text takes the first part and leaves the attachment alone.
        QCOMPARE(m->mainBodyPart()->decodedText(), QStringLiteral("Hallo Welt, grüß dich."));
        // The body is the encoded text, boundaries included, not the decoded content.
        QVERIFY(m->body().contains("--b1--"));
        QVERIFY(m->head().startsWith("From: "));
        // The head ends before the blank line that separates it from the body.
        QVERIFY(!m->head().contains("\n\n"));
    }

    void unchangedMessageWritesBackAsRead()
    {
        const MessagePtr m = parsed(MultipartSource);
        // An untouched message must come back byte for byte, with its preamble, its folding and
        // its mixed encoded words.
        QCOMPARE(m->encodedContent(), MultipartSource);
        const QByteArray crlf = m->encodedContent(true);
        QCOMPARE(crlf, Mimeform::lfToCrlf(MultipartSource));
        // A doubled CR would show that the line ends had been converted twice.
        QVERIFY(!crlf.contains("\r\r"));
        QCOMPARE(Mimeform::crlfToLf(crlf), MultipartSource);
    }

    void crlfSourceAndRawUtf8Headers()
    {
        // Bytes as a server may hand them: CRLF line ends and unencoded UTF-8 in headers.
        const MessagePtr m = parsed("Subject: Gr\xc3\xbc\xc3\x9f" "e\r\nFrom: J\xc3\xbcrgen <j@example.test>\r\n"
                                    "Content-Type: text/plain\r\n\r\nline1\r\nline2\r\n");
        // The source literal is split after \x9f because the following e is a hex digit and would
        // be taken into the escape.
        QCOMPARE(m->subject(), QStringLiteral("Grüße"));
        QCOMPARE(m->from().value(0).name(), QStringLiteral("Jürgen"));
        // Line ends of the source do not decide those of the output; the argument does.
        const QByteArray lf = m->encodedContent(false);
        QVERIFY(!lf.contains('\r'));
        QVERIFY(lf.endsWith("\n\nline1\nline2\n"));
        const QByteArray crlf = m->encodedContent(true);
        // Equal counts mean that each LF has a CR in front of it.
        QCOMPARE(crlf.count("\r\n"), crlf.count('\n'));
    }

    // Each row gives one header value and the mailboxes it must read as. An empty expected list
    // stands for a value without a usable address.
    void readsAddressLists_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QList<Mailbox>>("expected");
        // Split for the same reason as above: the c of "cher" is a hex digit.
        const QByteArray idn = "b\xc3\xbc" "cher.example";
        QTest::newRow("bare address") << QByteArray("a@example.test") << QList<Mailbox>{Mailbox("a@example.test")};
        QTest::newRow("angle address only") << QByteArray("<only@example.test>") << QList<Mailbox>{Mailbox("only@example.test")};
        QTest::newRow("quoted name with comma and quotes")
            << QByteArray("\"Smith, \\\"J\\\"\" <john@example.test>, c@example.test")
            << QList<Mailbox>{Mailbox("john@example.test", QStringLiteral("Smith, \"J\"")), Mailbox("c@example.test")};
        QTest::newRow("encoded words, two charsets")
            << QByteArray("=?UTF-8?B?SsO8cmdlbg==?= <j@example.test>, =?ISO-8859-1?Q?Andr=E9?= <andre@example.test>")
            << QList<Mailbox>{Mailbox("j@example.test", QStringLiteral("Jürgen")), Mailbox("andre@example.test", QStringLiteral("André"))};
        QTest::newRow("adjacent encoded words join")
            << QByteArray("=?UTF-8?B?w4bDmMOF?= =?UTF-8?B?w6bDuMOl?= <two@example.test>")
            << QList<Mailbox>{Mailbox("two@example.test", QStringLiteral("ÆØÅæøå"))};
        QTest::newRow("raw UTF-8 name") << QByteArray("J\xc3\xbcrgen <j@example.test>") << QList<Mailbox>{Mailbox("j@example.test", QStringLiteral("Jürgen"))};
        QTest::newRow("name in a comment") << QByteArray("bare@example.test (Comment Name)")
                                           << QList<Mailbox>{Mailbox("bare@example.test", QStringLiteral("Comment Name"))};
        // Members of the group come first, in order, followed by the address after the semicolon;
        // the group name is lost.
        QTest::newRow("group members") << QByteArray("team: a@example.test, B <b@example.test>;, c@example.test")
                                       << QList<Mailbox>{Mailbox("a@example.test"), Mailbox("b@example.test", QStringLiteral("B")), Mailbox("c@example.test")};
        QTest::newRow("empty group") << QByteArray("undisclosed-recipients:;") << QList<Mailbox>{};
        // Domains are given in Unicode when read, so this row and the next expect the same form of
        // the domain from two spellings.
        QTest::newRow("ASCII form of an international domain")
            << QByteArray("Ann <ann@xn--bcher-kva.example>") << QList<Mailbox>{Mailbox("ann@" + idn, QStringLiteral("Ann"))};
        QTest::newRow("Unicode international domain")
            << QByteArray("Bob <bob@" + idn + ">") << QList<Mailbox>{Mailbox("bob@" + idn, QStringLiteral("Bob"))};
        QTest::newRow("domain literal") << QByteArray("user@[192.168.0.1]") << QList<Mailbox>{Mailbox("user@[192.168.0.1]")};
        // The gap between the two commas must not turn into an empty mailbox.
        QTest::newRow("empty entries skipped") << QByteArray("a@example.test, , b@example.test")
                                               << QList<Mailbox>{Mailbox("a@example.test"), Mailbox("b@example.test")};
        QTest::newRow("unreadable") << QByteArray("<<>>,,@") << QList<Mailbox>{};
    }

    void readsAddressLists()
    {
        QFETCH(QByteArray, header);
        QFETCH(QList<Mailbox>, expected);
        if (QByteArray(QTest::currentDataTag()) == "unreadable") {
            // Reported when the message is read, and again when its rewritten form is.
            const QRegularExpression report(QStringLiteral("^malformed MIME data of \\d+ bytes \\(invalid address list\\)"));
            // Registered once for each of the two parses in this test. The bad value stands in
            // three headers, yet a message logs it once. A registered message that does not turn
            // up fails the test, so the number matters.
            QTest::ignoreMessage(QtWarningMsg, report);
            QTest::ignoreMessage(QtWarningMsg, report);
        }
        // The same value goes into three headers, since each address type has its own list in the
        // message.
        const MessagePtr m = parsed("From: " + header + "\nTo: " + header + "\nCc: " + header + "\nSubject: x\n\nbody\n");
        QCOMPARE(m->from(), expected);
        QCOMPARE(m->to(), expected);
        QCOMPARE(m->cc(), expected);
        // The static parser works on the bare header value and must agree with what the message
        // gives.
        QCOMPARE(Mailbox::listFromHeader(header), expected);
        // What is read is what a rewritten header reads as, too.
        QCOMPARE(Mailbox::listFromHeader(Mailbox::listToHeader(expected)), expected);
        // Written without any change and read again, to see that the list survives the whole trip.
        const MessagePtr again = parsed(m->encodedContent());
        QCOMPARE(again->to(), expected);
    }

    // Each row sets one mailbox and gives the list it must read as, which may differ in form or be
    // empty.
    void addressesSetInCodeReadAsWritten_data()
    {
        QTest::addColumn<Mailbox>("mailbox");
        QTest::addColumn<QList<Mailbox>>("expected");
        const QByteArray idn = "b\xc3\xbc" "cher.example";
        QTest::newRow("plain") << Mailbox("a@example.test", QStringLiteral("A")) << QList<Mailbox>{Mailbox("a@example.test", QStringLiteral("A"))};
        // White space around the name is not kept by the header, so the getter must not show it
        // either.
        QTest::newRow("spaces around the name") << Mailbox("s@example.test", QStringLiteral("  Spaced  "))
                                                << QList<Mailbox>{Mailbox("s@example.test", QStringLiteral("Spaced"))};
        // The name goes into the header as it stands and is therefore decoded on reading.
        QTest::newRow("name that looks like an encoded word")
            << Mailbox("lit@example.test", QStringLiteral("=?UTF-8?B?w6k=?=")) << QList<Mailbox>{Mailbox("lit@example.test", QStringLiteral("é"))};
        QTest::newRow("ASCII form of an international domain") << Mailbox("ann@xn--bcher-kva.example")
                                                               << QList<Mailbox>{Mailbox("ann@" + idn)};
        // The setter stores this one because it has a name; reading the header text back is what
        // drops it.
        QTest::newRow("name without an address") << Mailbox(QByteArray(), QStringLiteral("Nobody")) << QList<Mailbox>{};
        // Brackets that are part of the address given must not end up doubled.
        QTest::newRow("address with angle brackets") << Mailbox("<angle@example.test>", QStringLiteral("X"))
                                                     << QList<Mailbox>{Mailbox("angle@example.test", QStringLiteral("X"))};
    }

    void addressesSetInCodeReadAsWritten()
    {
        // A list set in code reads as the written message will: what the
        // store keeps and what the caller sees must not differ.
        QFETCH(Mailbox, mailbox);
        QFETCH(QList<Mailbox>, expected);
        Message m;
        m.setFrom(mailbox);
        m.setTo({mailbox});
        // A plain mailbox comes first, so that the second addCc is seen to append and not replace.
        m.addCc(Mailbox("first@example.test"));
        m.addCc(mailbox);
        m.assemble();
        QCOMPARE(m.from(), expected);
        QCOMPARE(m.to(), expected);
        // In the row without an address the expected list is empty, and just the first mailbox
        // remains.
        QCOMPARE(m.cc(), QList<Mailbox>{Mailbox("first@example.test")} + expected);
        // The getters of the message as built must match those of the message as parsed from its
        // bytes.
        const MessagePtr back = parsed(m.encodedContent());
        QCOMPARE(back->from(), m.from());
        QCOMPARE(back->to(), m.to());
        QCOMPARE(back->cc(), m.cc());
        // The same holds for an enclosed message changed through its view.
        const MessagePtr outer = parsed("Content-Type: multipart/mixed; boundary=x\n\n--x\nContent-Type: message/rfc822\n\n"
                                        "To: old@example.test\n\ninner\n--x--\n");
        // The first contents() leads to the message/rfc822 part, the second to the message inside
        // it, which comes as a Message and can be cast.
        const auto inner = outer->contents().at(0)->contents().at(0).dynamicCast<Message>();
        QVERIFY(inner);
        inner->setTo({mailbox});
        // A second view made from scratch. It gives the cleaned list only because the mark for
        // edited lists is stored on the shared GMime message; a mark kept in the first view would
        // be lost here.
        const auto view = outer->contents().at(0)->contents().at(0).dynamicCast<Message>();
        QCOMPARE(view->to(), expected);
    }

    void dates_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QDateTime>("expected");
        QTest::addColumn<int>("offset");
        QTest::newRow("RFC 5322") << QByteArray("Date: Sun, 10 Mar 2024 09:30:00 +0100\n")
                                  << QDateTime(QDate(2024, 3, 10), QTime(8, 30), Qt::UTC) << 3600;
        // 23:05:09 at -0430 is 03:35:09 UTC on the next day, and the offset is -(4 * 3600 + 30 *
        // 60) = -16200 seconds.
        QTest::newRow("negative offset, no weekday") << QByteArray("Date: 1 Jul 2024 23:05:09 -0430\n")
                                                      << QDateTime(QDate(2024, 7, 2), QTime(3, 35, 9), Qt::UTC) << -16200;
        QTest::newRow("obsolete zone name") << QByteArray("Date: Mon, 11 Mar 2024 12:00:00 GMT\n")
                                            << QDateTime(QDate(2024, 3, 11), QTime(12, 0), Qt::UTC) << 0;
        // The row holds no header line at all, and the getter must give an invalid date.
        QTest::newRow("missing") << QByteArray() << QDateTime() << 0;
        QTest::newRow("unreadable") << QByteArray("Date: yesterday at noon\n") << QDateTime() << 0;
    }

    void dates()
    {
        QFETCH(QByteArray, header);
        QFETCH(QDateTime, expected);
        QFETCH(int, offset);
        // The row brings its own line end, so an empty one simply leaves the Date header out.
        const MessagePtr m = parsed("Subject: d\n" + header + "\nbody\n");
        QCOMPARE(m->date().isValid(), expected.isValid());
        // Without a valid date there is nothing to write back, so such rows end here.
        if (!expected.isValid())
            return;
        QCOMPARE(m->date(), expected);
        // Needed next to the instant, since 08:30 UTC and 09:30 +0100 would compare as equal.
        QCOMPARE(m->date().offsetFromUtc(), offset);
        // Written again, the date keeps its instant and its offset.
        Message copy;
        copy.setDate(m->date());
        const MessagePtr back = parsed(copy.encodedContent());
        QCOMPARE(back->date(), expected);
        QCOMPARE(back->date().offsetFromUtc(), offset);
        // Setting an invalid date must take the header away that was set a few lines above.
        copy.setDate(QDateTime());
        QVERIFY(!copy.hasHeader("Date"));
    }

    // Builds a message from Unicode values and checks it three ways: as bytes, through this
    // library's reader and through the Python peer.
    void writesEncodedWords()
    {
        Message m;
        m.setSubject(QStringLiteral("Neu: Grüße"));
        m.setFrom(Mailbox("juergen@example.test", QStringLiteral("Jürgen Müller")));
        m.addTo(Mailbox("john@example.test", QStringLiteral("Smith, John")));
        m.addTo(Mailbox("plain@example.test"));
        m.addTo(Mailbox("bob@b\xc3\xbc" "cher.example", QStringLiteral("Bob")));
        m.addCc(Mailbox("zoe@example.test", QStringLiteral("Zoë")));
        // On this day Berlin is still on winter time, so the header carries +0100.
        m.setDate(QDateTime(QDate(2024, 3, 10), QTime(9, 30), QTimeZone("Europe/Berlin")));
        // Given without brackets, which the setter has to add.
        m.setMessageID("new@example.test");
        m.setDecodedText(QStringLiteral("Text mit Umlauten: äöü\n"));
        m.assemble();
        const QByteArray raw = m.encodedContent();
        // Header text stays 7-bit: non-ASCII only in encoded words.
        const QByteArray head = m.head();
        // The cast matters where char is signed: there, bytes from 0x80 up would be negative and
        // pass the comparison.
        QVERIFY(std::all_of(head.begin(), head.end(), [](char c) { return uchar(c) < 0x80; }));
        // Only the part that needs it is encoded; the plain word at the start stays readable.
        QVERIFY(head.contains("Subject: Neu: =?UTF-8?"));
        QVERIFY(head.contains("\"Smith, John\" <john@example.test>"));
        // An international domain goes out in its ASCII form.
        QVERIFY2(head.contains("<bob@xn--bcher-kva.example>"), head.constData());
        QVERIFY(head.contains("Message-ID: <new@example.test>"));

        const MessagePtr back = parsed(raw);
        QCOMPARE(back->subject(), m.subject());
        QCOMPARE(back->from(), m.from());
        // This includes the international domain, which is written in ASCII form and read back in
        // Unicode.
        QCOMPARE(back->to(), m.to());
        QCOMPARE(back->cc(), m.cc());
        QCOMPARE(back->date(), m.date());
        QCOMPARE(back->messageID(), QByteArray("<new@example.test>"));
        QCOMPARE(back->decodedText(), QStringLiteral("Text mit Umlauten: äöü\n"));

        const PeerRun read = peerRead(raw);
        QVERIFY2(read.ok, qPrintable(read.failure));
        // The peer gives each address as a pair of name and address, so the last at(0) picks the
        // name and at(1) the address.
        const QJsonObject peer = read.json().object();
        QCOMPARE(peer.value(QStringLiteral("subject")).toString(), m.subject());
        QCOMPARE(peer.value(QStringLiteral("from")).toArray().at(0).toArray().at(0).toString(), QStringLiteral("Jürgen Müller"));
        QCOMPARE(peer.value(QStringLiteral("to")).toArray().at(0).toArray().at(0).toString(), QStringLiteral("Smith, John"));
        // The third recipient. The peer leaves the domain as it was sent, whereas this library
        // would show it in Unicode.
        QCOMPARE(peer.value(QStringLiteral("to")).toArray().at(2).toArray().at(1).toString(), QStringLiteral("bob@xn--bcher-kva.example"));
        QCOMPARE(peer.value(QStringLiteral("cc")).toArray().at(0).toArray().at(0).toString(), QStringLiteral("Zoë"));
        QCOMPARE(peer.value(QStringLiteral("messageId")).toString(), QStringLiteral("<new@example.test>"));
        QCOMPARE(peer.value(QStringLiteral("defects")).toInt(), 0);
        // The peer sends payloads as hex digits, which keeps arbitrary bytes intact inside JSON.
        QCOMPARE(QByteArray::fromHex(peer.value(QStringLiteral("parts")).toArray().at(0).toObject().value(QStringLiteral("payload")).toString().toLatin1()),
                 QStringLiteral("Text mit Umlauten: äöü\n").toUtf8());
    }

    void changeEncodingOfEveryPart_data()
    {
        QTest::addColumn<bool>("crlf");
        QTest::newRow("LF") << false;
        QTest::newRow("CRLF") << true;
    }

    void changeEncodingOfEveryPart()
    {
        // What the transport does before sending: Base64 for every direct sub-part.
        QFETCH(bool, crlf);
        const MessagePtr m = parsed(MultipartSource);
        // The decoded bytes are saved before anything changes, as the reference for the rest of
        // the test.
        const QByteArray text = m->contents().at(0)->decodedContent();
        const QByteArray binary = m->contents().at(1)->decodedContent();
        // The parts are views on the message, so changing them changes what the message writes;
        // nothing has to be put back.
        for (const ContentPtr &part : m->contents())
            part->changeEncoding(TransferEncoding::Base64);
        // Called after the last change and before writing.
        m->assemble();
        const QByteArray raw = m->encodedContent(crlf);
        if (crlf) {
            QVERIFY(!raw.contains("\r\r"));
            // Base64 lines are produced anew here, so this also covers line ends that were not in
            // the source.
            QCOMPARE(raw.count('\n'), raw.count("\r\n"));
        } else {
            QVERIFY(!raw.contains('\r'));
        }
        // Fetched through a new view, which shows that the change reached the message and not just
        // the earlier view.
        QCOMPARE(m->contents().at(0)->rawHeader("Content-Transfer-Encoding"), QByteArray("base64"));
        QVERIFY(!raw.contains("Hallo Welt"));
        // The old encoding header must be replaced, not left standing beside the new one.
        QVERIFY(!raw.contains("8bit"));

        // The CRLF form is brought back to LF before reading, so both rows go through the same
        // parse.
        const MessagePtr back = parsed(crlf ? Mimeform::crlfToLf(raw) : raw);
        QCOMPARE(back->contents().size(), 2);
        QCOMPARE(back->contents().at(0)->transferEncoding(), TransferEncoding::Base64);
        QCOMPARE(back->contents().at(0)->decodedContent(), text);
        // The attachment was Base64 already; encoding it again must not wrap the encoded text a
        // second time.
        QCOMPARE(back->contents().at(1)->decodedContent(), binary);

        // The peer gets the bytes exactly as written, with CRLF in the second row.
        const PeerRun read = peerRead(raw);
        QVERIFY2(read.ok, qPrintable(read.failure));
        const QJsonObject peer = read.json().object();
        const QJsonArray parts = peer.value(QStringLiteral("parts")).toArray();
        QCOMPARE(parts.size(), 2);
        for (const QJsonValue &part : parts)
            QCOMPARE(part.toObject().value(QStringLiteral("encoding")).toString(), QStringLiteral("base64"));
        QCOMPARE(QByteArray::fromHex(parts.at(0).toObject().value(QStringLiteral("payload")).toString().toLatin1()), text);
        QCOMPARE(QByteArray::fromHex(parts.at(1).toObject().value(QStringLiteral("payload")).toString().toLatin1()), binary);
        // The file name must survive a change that concerns only the encoding.
        QCOMPARE(parts.at(1).toObject().value(QStringLiteral("filename")).toString(), QStringLiteral("data.bin"));
        QCOMPARE(peer.value(QStringLiteral("subject")).toString(), QStringLiteral("Grüße aus Köln"));
    }

    void singlePartToBase64()
    {
        const MessagePtr m = parsed("Subject: x\nContent-Type: text/plain; charset=utf-8\n\nzeile eins\nzeile zwei\n");
        // A message with a single part has no sub-parts, so the encoding is changed on the message
        // itself.
        QVERIFY(m->contents().isEmpty());
        m->changeEncoding(TransferEncoding::Base64);
        m->assemble();
        // The header is found through the message although it describes the body.
        QCOMPARE(m->rawHeader("Content-Transfer-Encoding"), QByteArray("base64"));
        const MessagePtr back = parsed(m->encodedContent());
        QCOMPARE(back->decodedContent(), QByteArray("zeile eins\nzeile zwei\n"));
        // The text is 22 bytes long, which makes 8 groups of 4 characters, 32 in all and with two
        // padding signs at the end. Trimming removes line ends after them.
        QCOMPARE(back->body().trimmed(), QByteArray("emVpbGUgZWlucwp6ZWlsZSB6d2VpCg=="));
    }

    void envelopeWithoutBody()
    {
        // The shape of a message built from server metadata: headers only.
        MessagePtr m(new Message);
        m->setSubject(QStringLiteral("Status"));
        m->setFrom(Mailbox("a@example.test", QStringLiteral("A")));
        m->addTo(Mailbox("b@example.test", QStringLiteral("B")));
        m->setDate(QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC));
        m->setMessageID("<AAMk@example.test>");
        m->assemble();
        // Assembling must not invent a body.
        QVERIFY(m->body().isEmpty());
        QVERIFY(m->contents().isEmpty());
        const QByteArray raw = m->encodedContent();
        // The blank line that ends the headers is written even though nothing follows it.
        QVERIFY(raw.endsWith("\n\n"));
        // No empty text part was made along the way, as that would show up as a content type.
        QVERIFY(!raw.contains("Content-Type"));
        const MessagePtr back = parsed(raw);
        QCOMPARE(back->messageID(), QByteArray("<AAMk@example.test>"));
        QCOMPARE(back->date(), m->date());
        QVERIFY(back->body().isEmpty());
        // A headers-only source gets a single newline as body.
        back->setBody("\n");
        // The newline set above must last through assemble and not be taken for an empty body.
        back->assemble();
        QCOMPARE(back->body(), QByteArray("\n"));
        QCOMPARE(parsed(back->encodedContent())->subject(), QStringLiteral("Status"));
    }

    // setBody takes text that is already encoded. The header stays at Base64, so decodedContent
    // decodes the new text while body gives it back unchanged.
    void setBodyKeepsEncoding()
    {
        const MessagePtr m = parsed("Subject: x\nContent-Transfer-Encoding: base64\n\nAAAA\n");
        m->setBody("aGVsbG8=\n");
        QCOMPARE(m->decodedContent(), QByteArray("hello"));
        QCOMPARE(m->body(), QByteArray("aGVsbG8=\n"));
    }

    void setBodyOfMultipart()
    {
        const MessagePtr m = parsed(MultipartSource);
        // The new text must use the boundary b1 named in the header that is kept; with it the
        // parts are split afresh, three in place of two.
        m->setBody("--b1\nContent-Type: text/plain\n\nnew one\n--b1\nContent-Type: text/html\n\n<p>two</p>\n--b1\nContent-Type: text/plain\n\nthree\n--b1--\n");
        QCOMPARE(m->contents().size(), 3);
        QCOMPARE(m->contents().at(1)->mimeTypeOfContent(), QByteArray("text/html"));
        // The final line break goes with the boundary here as well.
        QCOMPARE(m->contents().at(1)->decodedContent(), QByteArray("<p>two</p>"));
    }

    // Starts from a plain text message and adds a file, which has to turn it into a multipart.
    void buildMultipart()
    {
        MessagePtr m(new Message);
        m->setSubject(QStringLiteral("With attachment"));
        m->setFrom(Mailbox("me@example.test"));
        // Set before the file is appended; this text must end up as the first part.
        m->setDecodedText(QStringLiteral("See the file.\n"));
        ContentPtr file(new Content);
        file->setMimeTypeOfContent("application/pdf");
        file->setFileName(QStringLiteral("Bericht März.pdf"));
        file->setContentDisposition("attachment");
        // Eight characters and three more bytes make 11. The length is needed because of the zero
        // byte.
        file->setDecodedContent(QByteArray("%PDF-1.4\x00\x01\x02", 11));
        file->changeEncoding(TransferEncoding::Base64);
        // The text set earlier is moved into a part of its own, which is why two parts are
        // expected below.
        m->appendContent(file);
        m->assemble();
        QVERIFY(m->isMultipart());
        QCOMPARE(m->contents().size(), 2);
        const MessagePtr back = parsed(m->encodedContent());
        QCOMPARE(back->contents().size(), 2);
        QCOMPARE(back->contents().at(0)->decodedText(), QStringLiteral("See the file.\n"));
        QCOMPARE(back->attachments().size(), 1);
        // The umlaut in the file name has to pass through the header encoding and back.
        QCOMPARE(back->attachments().at(0)->fileName(), QStringLiteral("Bericht März.pdf"));
        QCOMPARE(back->attachments().at(0)->decodedContent(), QByteArray("%PDF-1.4\x00\x01\x02", 11));
        // The part to remove is named by a view taken just now from the same message.
        QVERIFY(back->removeContent(back->contents().at(1)));
        QCOMPARE(back->contents().size(), 1);

        // Written from the message first built, which still has both parts; the removal above was
        // made in the copy read back.
        const PeerRun read = peerRead(m->encodedContent(true));
        QVERIFY2(read.ok, qPrintable(read.failure));
        const QJsonObject peer = read.json().object();
        const QJsonArray parts = peer.value(QStringLiteral("parts")).toArray();
        QCOMPARE(parts.size(), 2);
        QCOMPARE(parts.at(1).toObject().value(QStringLiteral("filename")).toString(), QStringLiteral("Bericht März.pdf"));
        // 22 hex digits for the 11 bytes, with the zero byte in its place.
        QCOMPARE(parts.at(1).toObject().value(QStringLiteral("payload")).toString(), QStringLiteral("255044462d312e34000102"));
    }

    void arbitraryHeaders()
    {
        Message m;
        m.setHeader("X-Mailer", QStringLiteral("Strova Test"));
        m.setHeader("X-Note", QStringLiteral("Überall"));
        // Appending keeps earlier headers of the same name, so there are two afterwards.
        m.appendHeader("Received", QStringLiteral("from a"));
        m.appendHeader("Received", QStringLiteral("from b"));
        m.setRawHeader("X-Raw", "=?UTF-8?Q?kept_as_is?=");
        QCOMPARE(m.headerAsString("X-Note"), QStringLiteral("Überall"));
        // The text header was encoded when it was set, while the getter before gave the readable
        // form.
        QVERIFY(m.rawHeader("X-Note").startsWith("=?"));
        // The raw setter stores the value as it is, and reading it as a string still decodes it.
        QCOMPARE(m.headerAsString("X-Raw"), QStringLiteral("kept as is"));
        QCOMPARE(m.rawHeader("X-Raw"), QByteArray("=?UTF-8?Q?kept_as_is?="));
        // A folded raw value is unfolded, its white space kept.
        m.setRawHeader("References", "<a@example.test>\r\n <b@example.test>\n\t<c@example.test>");
        // Just the line ends are removed: CRLF and space leave the space, LF and tab leave the
        // tab.
        QCOMPARE(m.rawHeader("References"), QByteArray("<a@example.test> <b@example.test>\t<c@example.test>"));
        // Both kinds of white space separate ids.
        QCOMPARE(m.references(), (QList<QByteArray>{"<a@example.test>", "<b@example.test>", "<c@example.test>"}));
        QCOMPARE(m.headerNames().count("Received"), 2);
        // One call removes both headers and reports it; the later call finds nothing and returns
        // false.
        QVERIFY(m.removeHeader("Received"));
        QVERIFY(!m.hasHeader("Received"));
        QVERIFY(!m.removeHeader("Received"));
        // An empty id means no header, and asking for that on a message without one does no harm.
        m.setMessageID(QByteArray());
        QVERIFY(!m.hasHeader("Message-ID"));
    }

    // Each row names the setter that is given the value with line ends.
    void headerValuesCannotAddHeaders_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("subject") << "subject";
        QTest::newRow("text header") << "text";
        QTest::newRow("raw header") << "raw";
        QTest::newRow("message id") << "id";
        QTest::newRow("in-reply-to") << "reply";
        QTest::newRow("display name") << "name";
    }

    void headerValuesCannotAddHeaders()
    {
        // Values from outside (a server's message id, a subject) may hold
        // line ends; they must not start headers of their own.
        QFETCH(QString, how);
        // The value tries two extra headers with different line ends, then a blank line that would
        // end the headers and start a body.
        const QString evil = QStringLiteral("x\r\nBcc: evil@example.test\nX-Injected: yes\r\n\r\nbody?");
        Message m;
        m.setFrom(Mailbox("a@example.test"));
        if (how == "subject")
            m.setSubject(evil);
        else if (how == "text")
            m.setHeader("X-Note", evil);
        else if (how == "raw")
            m.setRawHeader("X-Raw", evil.toUtf8());
        else if (how == "id")
            m.setMessageID(evil.toUtf8());
        else if (how == "reply")
            m.setInReplyTo(evil.toUtf8());
        else if (how == "name")
            m.setTo({Mailbox("b@example.test", evil)});
        m.assemble();
        // Judged by what a reader makes of the written bytes, not by how the setter stored the
        // value.
        const MessagePtr back = parsed(m.encodedContent());
        QVERIFY2(!back->hasHeader("Bcc"), m.encodedContent().constData());
        QVERIFY(!back->hasHeader("X-Injected"));
        // Text after the blank line inside the value must not have become a body.
        QVERIFY(back->body().isEmpty());
        // The header set before the value must still be there and unchanged.
        QCOMPARE(back->from(), m.from());
    }

    void messageInMessage()
    {
        const QByteArray source = "Subject: outer\nContent-Type: multipart/mixed; boundary=x\n\n--x\nContent-Type: text/plain\n\nouter text\n"
                                  "--x\nContent-Type: message/rfc822\n\nSubject: inner =?UTF-8?Q?=C3=BC?=\nFrom: i@example.test\n\ninner text\n--x--\n";
        const MessagePtr m = parsed(source);
        QCOMPARE(m->contents().size(), 2);
        // The enclosed message appears on two levels: the part that wraps it, and the message as
        // the single content of that part.
        const ContentPtr wrapper = m->contents().at(1);
        QCOMPARE(wrapper->mimeTypeOfContent(), QByteArray("message/rfc822"));
        // The wrapper counts as an attachment, which keeps the search for the main text from
        // taking the enclosed message for the body.
        QVERIFY(wrapper->isAttachment());
        const QList<ContentPtr> inner = wrapper->contents();
        QCOMPARE(inner.size(), 1);
        const auto innerMessage = inner.first().dynamicCast<Message>();
        QVERIFY(innerMessage);
        QCOMPARE(innerMessage->subject(), QStringLiteral("inner ü"));
        // The last line break belongs to the outer boundary.
        QCOMPARE(innerMessage->decodedContent(), QByteArray("inner text"));
    }

    void badInputNeverCrashes_data()
    {
        // Each row: the input and the warnings its reading logs, in order.
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QStringList>("warnings");
        // Builds the warning in the wording of the library's log line, so a change to that wording
        // has to be made here too.
        const auto malformed = [](int bytes, const char *faults) {
            return QStringList{QStringLiteral("malformed MIME data of %1 bytes (%2); kept what could be read").arg(bytes).arg(QLatin1String(faults))};
        };
        QTest::newRow("empty") << QByteArray() << QStringList();
        // Here nothing could be read, so the message reports it and the list of faults is not
        // used. The count of 11 takes in the zero byte that ends the literal.
        QTest::newRow("binary garbage") << QByteArray("\x00\x01garbage\xff", 11)
                                        << QStringList{QStringLiteral("unreadable message of 11 bytes; kept as an empty message")};
        // The headers stop without the blank line after them, which the parser calls truncated;
        // the count is the 13 bytes of the input.
        QTest::newRow("no body separator") << QByteArray("Subject: only") << malformed(13, "truncated message");
        QTest::newRow("unterminated multipart") << QByteArray("Content-Type: multipart/mixed; boundary=q\n\n--q\nContent-Type: text/plain\n\nabc")
                                                << malformed(76, "truncated message");
        QTest::newRow("multipart without boundary") << QByteArray("Content-Type: multipart/mixed\n\n--q\n\nabc\n--q--\n")
                                                    << malformed(46, "multipart without boundary");
        // Bad Base64 in a body is not a fault of structure, so reading logs nothing.
        QTest::newRow("broken base64") << QByteArray("Content-Transfer-Encoding: base64\n\n!!!@@@===\n") << QStringList();
        // The broken encoded words in the subject go unreported; just the address list is named.
        QTest::newRow("broken encoded word") << QByteArray("Subject: =?UTF-8?B?####?= =?x?\nFrom: <<>>,,@\n\nx")
                                             << malformed(47, "invalid address list");
        // Two different faults share one line, in the order in which they were first reported.
        QTest::newRow("nested deep") << QByteArray("Content-Type: multipart/mixed; boundary=a\n\n--a\nContent-Type: message/rfc822\n\nContent-Type: multipart/mixed; boundary=b\n\n--b\n")
                                     << malformed(124, "truncated message, malformed message");
        // Differing values under one name are reported, whereas the repeated equal ones in the
        // next row are not.
        QTest::newRow("two different subjects") << QByteArray("Subject: one\nSubject: two\n\nx\n") << malformed(29, "conflicting headers");
        // Tolerated forms are read as meant and not reported.
        QTest::newRow("raw 8-bit header, repeated header") << QByteArray("Subject: Gr\xc3\xbc\xc3\x9f" "e\nDate: Sun, 10 Mar 2024 09:30:00 +0100\n"
                                                                          "Date: Sun, 10 Mar 2024 09:30:00 +0100\nX-A: 1\nX-A: 1\n\nx\n")
                                                           << QStringList();
    }

    void badInputNeverCrashes()
    {
        QFETCH(QByteArray, data);
        QFETCH(QStringList, warnings);
        // Static because the handler is a plain function pointer, so the lambda cannot capture a
        // local variable.
        static QStringList seen;
        // The list outlives a row, so what an earlier one logged has to go first.
        seen.clear();
        const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &text) {
            // Other categories and levels are ignored, so unrelated output cannot upset the
            // comparison.
            if (type == QtWarningMsg && qstrcmp(context.category, "org.vesk.pim.mimeform") == 0)
                seen << text;
        });
        const MessagePtr m = parsed(data);
        // Copied now, because the steps below parse again and may add warnings that the row does
        // not list.
        const QStringList whileReading = seen;
        // The results are not looked at; the calls just have to cope with what the damaged input
        // left behind.
        m->subject();
        m->from();
        m->to();
        m->date();
        for (const ContentPtr &part : m->contents()) {
            part->decodedContent();
            // Changing the encoding makes the part decode its damaged content and encode it anew.
            part->changeEncoding(TransferEncoding::Base64);
            part->contents();
        }
        m->attachments();
        m->assemble();
        // Writing and reading once more is done while the handler is still installed, which keeps
        // repeated warnings out of the test log.
        const QByteArray again = m->encodedContent(true);
        const bool readsAgain = !parsed(Mimeform::crlfToLf(again)).isNull();
        // Restored before the checks, since a failing QCOMPARE returns at once and would leave the
        // handler in place for later tests.
        qInstallMessageHandler(previous);
        // Joined into one string, so that a mismatch shows the full text of the warnings.
        QCOMPARE(whileReading.join(QLatin1Char('\n')), warnings.join(QLatin1Char('\n')));
        QVERIFY(readsAgain);
    }
};

// Runs without a GUI application. The generated moc code is included below because the test class
// is declared in a source file.
QTEST_GUILESS_MAIN(MimeformTest)
#include "tst_mimeform.moc"
