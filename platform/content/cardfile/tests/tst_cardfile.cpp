/*
 * Checks that contacts survive being written as vCard text or to a binary stream and read back,
 * and that cards can be exchanged with a Python vobject peer. fullContact() supplies the richly
 * filled contact that the broad tests write and then compare, while other tests feed hand-written
 * cards, damaged data or cut-off streams straight to the readers. A slot whose name ends in _data
 * fills the table for the slot of the same name, which runs once per row. Each test builds its own
 * contacts, so none depends on the order in which they run.
 */
#include "cardfileaddressee.h"
#include "cardfilevcardconverter.h"
#include "contentpeer.h"

#include <QBuffer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QDataStream>
#include <QImage>
#include <QTest>

using namespace Cardfile;

// Several tests hard-code what this contact holds, so a change here must be carried into their
// expectations: the exact ORG and NOTE lines, two e-mails, three phones, two addresses and the
// values the peer reports. The text is chosen to need escaping (comma, semicolon, backslash, line
// feed) and to contain non-ASCII letters.
static Addressee fullContact()
{
    Addressee a;
    a.setUid(QStringLiteral("uid-42"));
    a.setGivenName(QStringLiteral("Jürgen"));
    a.setFamilyName(QStringLiteral("Müller-Lüdenscheidt"));
    a.setAdditionalName(QStringLiteral("Karl"));
    a.setPrefix(QStringLiteral("Dr."));
    a.setSuffix(QStringLiteral("Jr."));
    a.setFormattedName(QStringLiteral("Dr. Jürgen Karl Müller-Lüdenscheidt Jr."));
    a.setNickName(QStringLiteral("Jü"));
    a.setTitle(QStringLiteral("Head of R&D"));
    a.setOrganization(QStringLiteral("Acme; Sons, Ltd."));
    a.setDepartment(QStringLiteral("Research"));
    a.setNote(QStringLiteral("Line one\nLine two, with comma; and semicolon \\ backslash"));
    a.setBirthday(QDate(1975, 4, 12));
    a.setCategories({QStringLiteral("Friends"), QStringLiteral("Work, mostly")});
    // The preferred address goes in first; the expected PREF=1 line and the order of the e-mails
    // seen by the peer rest on it.
    a.insertEmail(QStringLiteral("juergen@example.test"), true);
    a.insertEmail(QStringLiteral("jm@example.org"));
    a.insertPhoneNumber(PhoneNumber(QStringLiteral("+49 30 1234"), PhoneNumber::Work));
    a.insertPhoneNumber(PhoneNumber(QStringLiteral("+49 170 5678"), PhoneNumber::Cell));
    // Two flags on one number check that a combined type is written as a list; the peer reports it
    // as "home,work".
    a.insertPhoneNumber(PhoneNumber(QStringLiteral("+49 30 9999"), PhoneNumber::Home | PhoneNumber::Work));
    Address home(Address::Home);
    home.setStreet(QStringLiteral("Hauptstraße 1"));
    home.setLocality(QStringLiteral("Köln"));
    home.setRegion(QStringLiteral("NRW"));
    home.setPostalCode(QStringLiteral("50667"));
    home.setCountry(QStringLiteral("Deutschland"));
    a.insertAddress(home);
    Address work(Address::Work);
    work.setStreet(QStringLiteral("1 Main St; Suite 5"));
    work.setLocality(QStringLiteral("Springfield"));
    work.setCountry(QStringLiteral("USA"));
    a.insertAddress(work);
    Picture photo;
    QByteArray bytes;
    // 300 bytes run through every byte value once and then repeat 0 to 43, so NUL, CR, LF and
    // bytes above 127 all occur. In base64 they become 400 characters, far beyond one 75-octet
    // line, so the photo also exercises folding.
    for (int i = 0; i < 300; ++i)
        bytes.append(char(i % 256));
    photo.setRawData(bytes, QStringLiteral("png"));
    a.setPhoto(photo);
    return a;
}

/** Runs the Python vobject peer with @p args. */
static PeerRun runVobjectPeer(const QStringList &args)
{
    // Both macros must expand to string literals, since QStringLiteral does not accept a run-time
    // value; they have to be defined when this file is compiled.
    return runPeer(QStringLiteral(PEER_PYTHON), QStringLiteral(PEER_SCRIPT), args);
}

// Qt Test finds the tests through the meta-object and runs the private slots, so a new test has to
// be declared there. The class has no fields, hence nothing carries over from one test to the
// next.
class CardfileTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void mimeType()
    {
        QCOMPARE(Addressee::mimeType(), QStringLiteral("text/directory"));
    }

    void vcardRoundTrip()
    {
        const Addressee a = fullContact();
        const QByteArray card = VCardConverter::createVCard(a);
        const Addressee back = VCardConverter::parseVCard(card);
        // The single fields are compared first because QCOMPARE then reports which one differs;
        // the closing comparison of whole contacts covers what operator== looks at beyond them.
        QCOMPARE(back.givenName(), a.givenName());
        QCOMPARE(back.familyName(), a.familyName());
        QCOMPARE(back.note(), a.note());
        QCOMPARE(back.organization(), a.organization());
        QCOMPARE(back.categories(), a.categories());
        QCOMPARE(back.emailList(), a.emailList());
        QCOMPARE(back.phoneNumbers(), a.phoneNumbers());
        QCOMPARE(back.addresses(), a.addresses());
        QCOMPARE(back.photo(), a.photo());
        QVERIFY(back == a);
    }

    // Pins the exact bytes of the written form. The searches below work on the folded card because
    // each searched text fits on one physical line: the NOTE line, for instance, is 65 octets with
    // its escapes, under the limit of 75.
    void vcardFormIsVersion4()
    {
        const QByteArray card = VCardConverter::createVCard(fullContact());
        QVERIFY(card.startsWith("BEGIN:VCARD\r\nVERSION:4.0\r\n"));
        QVERIFY(card.endsWith("END:VCARD\r\n"));
        // Every line ends in CRLF and is at most 75 octets long.
        const QList<QByteArray> lines = card.split('\n');
        // The card ends in a line feed, so split() yields a last empty piece; stopping one short
        // keeps it out of the CR check.
        for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
            QVERIFY2(lines.at(i).endsWith('\r'), lines.at(i).constData());
            // The piece still carries its CR, which does not count towards the 75 octets, hence
            // the minus one. The UTF-8 check below works because fromUtf8() replaces a broken
            // sequence with U+FFFD, which encodes to different bytes than the line had.
            QVERIFY2(lines.at(i).size() - 1 <= 75, lines.at(i).constData());
            // A fold never splits a UTF-8 sequence: each physical line is valid UTF-8.
            QVERIFY(QString::fromUtf8(lines.at(i)).toUtf8() == lines.at(i));
        }
        QVERIFY(card.contains("PHOTO:data:image/png;base64,"));
        QVERIFY(card.contains("EMAIL;PREF=1:juergen@example.test"));
        QVERIFY(card.contains("ORG:Acme\\; Sons\\, Ltd.;Research"));
        QVERIFY(card.contains("NOTE:Line one\\nLine two\\, with comma\\; and semicolon \\\\ backslash"));
    }

    // Each note needs several folds: 400 octets of ASCII, 200 times 2, 90 times 4, and 40 times 12
    // once the escapes are added. With four-byte characters the first line cannot be filled:
    // "NOTE:" and 17 characters make 5 + 68 = 73 octets, and one more would reach 77.
    void foldingKeepsLongValues_data()
    {
        QTest::addColumn<QString>("note");
        QTest::newRow("ascii") << QString(QLatin1Char('x')).repeated(400);
        QTest::newRow("two-byte") << QString(QChar(0x00FC)).repeated(200);
        QTest::newRow("four-byte") << QString::fromUtf8("\xF0\x9F\x98\x80").repeated(90);
        // Eight characters, four of which gain a backslash when escaped, repeated so that folds
        // fall at varying places around the escape pairs. Unfolding must therefore come before
        // unescaping, or a pair cut by a fold would be misread.
        QTest::newRow("escapes at the fold") << QStringLiteral("a,b;c\\d\n").repeated(40);
    }

    void foldingKeepsLongValues()
    {
        QFETCH(QString, note);
        Addressee a;
        a.setFormattedName(QStringLiteral("Folded"));
        a.setNote(note);
        const QByteArray card = VCardConverter::createVCard(a);
        // The limit is 76 here because splitting at the line feed leaves the CR on each piece: 75
        // octets of content plus one.
        for (const QByteArray &line : card.split('\n'))
            QVERIFY(line.size() <= 76);
        QCOMPARE(VCardConverter::parseVCard(card).note(), note);
    }

    void parametersRoundTrip_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QStringList>("emailTypes");
        QTest::addColumn<QByteArray>("expectedLine");
        QTest::newRow("plain label") << QStringLiteral("Home") << QStringList{QStringLiteral("home")} << QByteArray("LABEL=Home");
        // Comma, semicolon and colon would otherwise end the parameter value or the parameter
        // list, so the label has to be put in double quotes.
        QTest::newRow("separators quoted") << QStringLiteral("Hauptstraße 1, Köln; NRW: DE") << QStringList{QStringLiteral("work"), QStringLiteral("x-other")}
                                           << QByteArray("LABEL=\"Hauptstraße 1, Köln; NRW: DE\"");
        // A double quote cannot appear inside a parameter value, so it becomes ^', a line feed ^n
        // and a caret ^^. Nothing in this label is a separator, so the result stays unquoted. The
        // empty type list also covers an e-mail without types.
        QTest::newRow("quotes, caret and line ends as RFC 6868 writes them")
            << QStringLiteral("c/o \"Acme\"\n^2nd floor") << QStringList() << QByteArray("LABEL=c/o ^'Acme^'^n^^2nd floor");
    }

    void parametersRoundTrip()
    {
        QFETCH(QString, label);
        QFETCH(QStringList, emailTypes);
        QFETCH(QByteArray, expectedLine);
        Addressee a;
        a.setFormattedName(QStringLiteral("Params"));
        Address adr(Address::Home);
        adr.setStreet(QStringLiteral("Hauptstraße 1"));
        adr.setLabel(label);
        a.insertAddress(adr);
        Email email(QStringLiteral("p@example.test"));
        email.setTypes(emailTypes);
        // addEmail() takes a whole Email object, so the types set on it are kept; insertEmail() as
        // used elsewhere here passes just an address and the preferred flag.
        a.addEmail(email);
        const QByteArray card = VCardConverter::createVCard(a);
        QByteArray unfolded = card;
        // A fold may fall inside the label, so CR LF and the space after it are removed before the
        // search. The parser below still gets the folded card.
        unfolded.replace("\r\n ", "");
        QVERIFY2(unfolded.contains(expectedLine), card.constData());
        const Addressee back = VCardConverter::parseVCard(card);
        // value(0) gives a default object when the list is empty, so a lost address or e-mail
        // shows up as a failed comparison and not as an out-of-range access.
        QCOMPARE(back.addresses().value(0).label(), label);
        QCOMPARE(back.addresses().value(0).street(), adr.street());
        QCOMPARE(back.emailList().value(0).types(), emailTypes);
        QCOMPARE(back, a);
    }

    void photoByReference()
    {
        // A photo kept elsewhere is written as its URI and read back as one.
        Addressee a;
        a.setFormattedName(QStringLiteral("Linked"));
        // The %20 must come back as written: the URI is carried as it stands, neither decoded nor
        // escaped a second time.
        a.setPhoto(Picture(QStringLiteral("https://example.test/photos/a%20b.jpg?size=96")));
        const QByteArray card = VCardConverter::createVCard(a);
        QVERIFY(card.contains("PHOTO:https://example.test/photos/a%20b.jpg?size=96\r\n"));
        const Addressee back = VCardConverter::parseVCard(card);
        QVERIFY(!back.photo().isIntern());
        QCOMPARE(back.photo().url(), a.photo().url());
        QVERIFY(back.photo().rawData().isEmpty());
        // A data URI without base64 is percent-decoded.
        const Addressee inline_ = VCardConverter::parseVCard("BEGIN:VCARD\r\nVERSION:4.0\r\nFN:x\r\nPHOTO:data:image/gif,GIF89a%00%01\r\nEND:VCARD\r\n");
        QVERIFY(inline_.photo().isIntern());
        QCOMPARE(inline_.photo().type(), QStringLiteral("gif"));
        // Six letters and the two decoded bytes 00 and 01 make 8. The length is given because a
        // QByteArray built from a plain C string would stop at the NUL.
        QCOMPARE(inline_.photo().rawData(), QByteArray("GIF89a\x00\x01", 8));
    }

    // Every row holds one e-mail and one phone number, since the test expects exactly one of each.
    // The phone type is kept as an int so that combined flags compare as one number.
    void readsOtherForms_data()
    {
        QTest::addColumn<QByteArray>("card");
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("email");
        QTest::addColumn<bool>("preferred");
        QTest::addColumn<int>("phoneType");
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QByteArray>("photo");
        QTest::addColumn<QDate>("birthday");

        QTest::newRow("4.0 with LF ends and folding")
            << QByteArray("BEGIN:VCARD\nVERSION:4.0\nFN:Ann\nN:Lee;Ann;;;\nEMAIL;TYPE=work;PREF=1:ann@exa\n mple.test\n"
                          "TEL;VALUE=uri;TYPE=\"voice,cell\":tel:+1-555-0100\nBDAY:1980-02-29\nEND:VCARD\n")
            << "Ann" << "ann@example.test" << true << int(PhoneNumber::Cell | PhoneNumber::Voice) << "+1-555-0100" << QByteArray() << QDate(1980, 2, 29);
        // The preference is one of the TYPE values here and not a PREF parameter. AAEC is base64
        // for the bytes 00 01 02, and the birthday is in the compact form with a time, of which
        // just the date is kept.
        QTest::newRow("3.0 with base64 photo and TYPE=pref")
            << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Doe;John\r\nFN:John Doe\r\nEMAIL;TYPE=INTERNET,PREF:j@d.test\r\n"
                          "TEL;TYPE=HOME:123\r\nPHOTO;ENCODING=b;TYPE=JPEG:AAEC\r\nBDAY:19700101T000000Z\r\nEND:VCARD\r\n")
            << "John" << "j@d.test" << true << int(PhoneNumber::Home) << "123" << QByteArray("\x00\x01\x02", 3) << QDate(1970, 1, 1);
        // In quoted-printable an equals sign at the line end joins the next line, which has no
        // leading space as a vCard fold would. Here it splits a character: C3 and BC together are
        // the UTF-8 form of ü, so the lines must be joined and the bytes decoded before the text
        // is.
        QTest::newRow("2.1 with bare types and quoted-printable")
            << QByteArray("BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:M=C3=BCller;J=C3=\r\n=BCrgen\r\n"
                          "EMAIL;INTERNET:x@y.test\r\nTEL;WORK;FAX:555\r\nEND:VCARD\r\n")
            << QString::fromUtf8("Jürgen") << "x@y.test" << false << int(PhoneNumber::Work | PhoneNumber::Fax) << "555" << QByteArray() << QDate();
        // The data stops inside the TEL line, without a line end or END:VCARD; what was read up to
        // there, that last number included, must still be returned.
        QTest::newRow("no end line")
            << QByteArray("BEGIN:VCARD\r\nVERSION:4.0\r\nN:Cut;Off\r\nEMAIL:c@o.test\r\nTEL;TYPE=cell:1")
            << "Off" << "c@o.test" << false << int(PhoneNumber::Cell) << "1" << QByteArray() << QDate();
    }

    void readsOtherForms()
    {
        QFETCH(QByteArray, card);
        QFETCH(QString, given);
        QFETCH(QString, email);
        QFETCH(bool, preferred);
        QFETCH(int, phoneType);
        QFETCH(QString, phone);
        QFETCH(QByteArray, photo);
        QFETCH(QDate, birthday);
        // The expected message has to be registered before the parser runs. Qt Test also fails the
        // row if the warning never comes, so this checks the warning as well as keeping it out of
        // the log.
        if (QByteArray(QTest::currentDataTag()) == "no end line")
            QTest::ignoreMessage(QtWarningMsg, "vCard data ends inside a card; kept what was read");
        const Addressee a = VCardConverter::parseVCard(card);
        QCOMPARE(a.givenName(), given);
        QCOMPARE(a.emailList().size(), 1);
        QCOMPARE(a.emailList().first().mail(), email);
        QCOMPARE(a.emailList().first().isPreferred(), preferred);
        QCOMPARE(a.phoneNumbers().size(), 1);
        QCOMPARE(int(a.phoneNumbers().first().type().toInt()), phoneType);
        QCOMPARE(a.phoneNumbers().first().number(), phone);
        QCOMPARE(a.photo().rawData(), photo);
        QCOMPARE(a.birthday(), birthday);
    }

    // Properties without a field of their own, URL among them, are kept in customs(). The group
    // prefix, the parameters and the escaped comma must come out exactly as they went in; escaping
    // the value again would add a backslash on each pass.
    void unknownPropertiesSurvive()
    {
        const QByteArray card = "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:X\r\nitem1.X-ABLABEL;TYPE=pref:Custom\\, value\r\n"
                                "URL:https://example.test/\r\nEND:VCARD\r\n";
        const Addressee a = VCardConverter::parseVCard(card);
        QCOMPARE(a.customs().size(), 2);
        const QByteArray again = VCardConverter::createVCard(a);
        QVERIFY(again.contains("item1.X-ABLABEL;TYPE=pref:Custom\\, value\r\n"));
        QVERIFY(again.contains("URL:https://example.test/\r\n"));
        QCOMPARE(VCardConverter::parseVCard(again), a);
    }

    void customValuesCannotBreakTheCard()
    {
        // A value set in code with line ends stays one property: the card
        // around it must not end early or gain properties.
        Addressee a;
        a.setFormattedName(QStringLiteral("Custom"));
        // The value mixes all three kinds of line end: LF, CR LF and a lone CR. Each must turn
        // into one escaped \n, so CR LF may not count twice.
        a.setCustoms({{QStringLiteral("X-NOTE"), QStringLiteral("one\nEND:VCARD\r\nBEGIN:VCARD\rFN:Injected")},
                      {QStringLiteral("X-BAD\nNAME"), QStringLiteral("v")}});
        const QByteArray card = VCardConverter::createVCard(a);
        const Addressee::List list = VCardConverter::parseVCards(card);
        QCOMPARE(list.size(), 1);
        QCOMPARE(list.first().formattedName(), QStringLiteral("Custom"));
        QCOMPARE(list.first().customs().size(), 2);
        QCOMPARE(list.first().customs().at(0).first, QStringLiteral("X-NOTE"));
        // Custom values are handed back in their escaped form, so the result holds a backslash and
        // an n where the value set above had a line end; it is not equal to what was set.
        QCOMPARE(list.first().customs().at(0).second, QStringLiteral("one\\nEND:VCARD\\nBEGIN:VCARD\\nFN:Injected"));
        // A property name has no escape for a line end, so the line feed is dropped and the two
        // halves join.
        QCOMPARE(list.first().customs().at(1).first, QStringLiteral("X-BADNAME"));

        // The same for a photo's URI and image type.
        Addressee linked;
        linked.setFormattedName(QStringLiteral("Linked"));
        linked.setPhoto(Picture(QStringLiteral("https://example.test/a\nEND:VCARD")));
        Addressee typed;
        typed.setFormattedName(QStringLiteral("Typed"));
        Picture picture;
        picture.setRawData("\x89PNG", QStringLiteral("png;x\r\nEND:VCARD"));
        typed.setPhoto(picture);
        const Addressee::List photos = VCardConverter::parseVCards(VCardConverter::createVCards({linked, typed}));
        QCOMPARE(photos.size(), 2);
        // In a URI the line feed is percent-encoded as %0A, which keeps the rest of the text
        // within the same value.
        QCOMPARE(photos.at(0).photo().url(), QStringLiteral("https://example.test/a%0AEND:VCARD"));
        // The image type is reduced to its letters in lower case: semicolon, colon, CR and LF
        // vanish, so "png;x", the line end and "END:VCARD" run together. The image bytes are
        // unaffected.
        QCOMPARE(photos.at(1).photo().type(), QStringLiteral("pngxendvcard"));
        QCOMPARE(photos.at(1).photo().rawData(), QByteArray("\x89PNG"));
    }

    void severalCards()
    {
        Addressee one;
        one.setFormattedName(QStringLiteral("One"));
        Addressee two;
        two.setFormattedName(QStringLiteral("Two"));
        two.insertEmail(QStringLiteral("two@x.test"));
        const Addressee::List list = VCardConverter::parseVCards(VCardConverter::createVCards({one, two}));
        QCOMPARE(list.size(), 2);
        QCOMPARE(list.at(0), one);
        QCOMPARE(list.at(1), two);
    }

    // The second column is the warning a row must produce. Rows without one register no expected
    // message, so they do not prove that the parser stays silent.
    void badInputNeverCrashes_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("warning");
        const QString unreadable = QStringLiteral("skipped 1 unreadable vCard lines");
        const QString truncated = QStringLiteral("vCard data ends inside a card; kept what was read");
        QTest::newRow("empty") << QByteArray() << QString();
        // The explicit length of 17 is needed because the data starts with a NUL, at which a plain
        // C string would end.
        QTest::newRow("garbage") << QByteArray("\x00\xff\xfe:;;;\\\\\"\"\r\n \r\n\t", 17) << QString();
        QTest::newRow("only begin") << QByteArray("BEGIN:VCARD") << truncated;
        // The quote is never closed, so the colon after abc belongs to the parameter and the line
        // has no value.
        QTest::newRow("unterminated quote") << QByteArray("BEGIN:VCARD\nEMAIL;TYPE=\"abc:x@y\nEND:VCARD\n") << unreadable;
        // The data URI lacks the comma that separates its header from the data.
        QTest::newRow("broken data uri") << QByteArray("BEGIN:VCARD\nPHOTO:data:image/png;base64\nEND:VCARD\n") << QString();
        // Starts with a folded line that has no line before it to continue, and then has a name
        // whose value is a lone backslash.
        QTest::newRow("lone continuation") << QByteArray(" continuation\nBEGIN:VCARD\nN:\\\nEND:VCARD\n") << unreadable;
        QTest::newRow("trailing backslash") << QByteArray("BEGIN:VCARD\nNOTE:abc\\\nEND:VCARD\n") << QString();
    }

    void badInputNeverCrashes()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, warning);
        if (!warning.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
        const Addressee::List list = VCardConverter::parseVCards(data);
        // Whatever the parser accepted must also be writable as a complete card, even if nearly
        // all its fields are empty.
        for (const Addressee &a : list)
            QVERIFY(VCardConverter::createVCard(a).endsWith("END:VCARD\r\n"));
        QVERIFY(list.size() <= 1);
    }

    void binaryStreamRoundTrip()
    {
        const Addressee a = fullContact();
        QByteArray bytes;
        {
            // The inner scope destroys the writing stream, which works on the array itself, before
            // the bytes are read.
            QDataStream out(&bytes, QIODevice::WriteOnly);
            out << a;
        }
        QDataStream in(bytes);
        Addressee back;
        in >> back;
        QCOMPARE(in.status(), QDataStream::Ok);
        QCOMPARE(back, a);
    }

    // A positive cut is the number of bytes kept, a negative one is counted from the end. 4 bytes
    // are just the leading quint32. 40 bytes end among the strings: in the layout written by
    // binaryStreamHugeCount(), 13 strings need at least 4 bytes each for their length, so they
    // reach at least byte 56.
    void binaryStreamTruncated_data()
    {
        QTest::addColumn<int>("cut");
        QTest::newRow("format only") << 4;
        QTest::newRow("inside names") << 40;
        QTest::newRow("inside photo") << -20;
    }

    void binaryStreamTruncated()
    {
        QFETCH(int, cut);
        QByteArray bytes;
        {
            QDataStream out(&bytes, QIODevice::WriteOnly);
            out << fullContact();
        }
        bytes.truncate(cut >= 0 ? cut : bytes.size() + cut);
        QDataStream in(bytes);
        Addressee back;
        // A value set beforehand shows that a failed read clears the target; without it, isEmpty()
        // would also hold for a reader that never touched the contact.
        back.setGivenName(QStringLiteral("stale"));
        in >> back;
        QVERIFY(in.status() != QDataStream::Ok);
        QVERIFY(back.isEmpty());
    }

    void binaryStreamHugeCount()
    {
        // A damaged count must not make the reader allocate for it.
        QByteArray bytes;
        {
            QDataStream out(&bytes, QIODevice::WriteOnly);
            // Builds the stream by hand in the order the reader expects: format number, 13
            // strings, birthday, then a list count. The count is 4294967280 with no entries behind
            // it, so the reader has to notice the end of the data. A change to the stream layout
            // must be repeated here, or the count lands in another field.
            out << quint32(1);
            for (int i = 0; i < 13; ++i)
                out << QString();
            out << QDate() << quint32(0xfffffff0);
        }
        QDataStream in(bytes);
        Addressee back;
        in >> back;
        QVERIFY(in.status() != QDataStream::Ok);
        QVERIFY(back.isEmpty());
    }

    void lookups()
    {
        Addressee a = fullContact();
        QCOMPARE(a.preferredEmail(), QStringLiteral("juergen@example.test"));
        QCOMPARE(a.phoneNumber(PhoneNumber::Cell).number(), QStringLiteral("+49 170 5678"));
        QCOMPARE(a.address(Address::Work).locality(), QStringLiteral("Springfield"));
        QVERIFY(a.address(Address::Postal).isEmpty());
        // A lookup that finds nothing still returns an address carrying the requested type, so a
        // caller can fill it in and insert it.
        QCOMPARE(a.address(Address::Postal).type(), Address::Type(Address::Postal));
        // Inserting an address of a type already present replaces it.
        Address newHome(Address::Home);
        newHome.setStreet(QStringLiteral("Elsewhere 2"));
        a.insertAddress(newHome);
        QCOMPARE(a.addresses().size(), 2);
        QCOMPARE(a.address(Address::Home).street(), QStringLiteral("Elsewhere 2"));
        // A preferred address moves to the front; re-adding does not duplicate.
        a.insertEmail(QStringLiteral("jm@example.org"), true);
        QCOMPARE(a.emails(), QStringList({QStringLiteral("jm@example.org"), QStringLiteral("juergen@example.test")}));
    }

    void peerReadsWhatIsWritten()
    {
        const Addressee a = fullContact();
        QTemporaryDir dir;
        // The directory is declared before the file, so it is removed last and exists for as long
        // as the peer needs it.
        QFile file(dir.filePath(QStringLiteral("card.vcf")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(VCardConverter::createVCard(a));
        // Closing writes out buffered data; the peer is another process and could otherwise find a
        // short file.
        file.close();
        const PeerRun run = runVobjectPeer({QStringLiteral("read"), file.fileName()});
        // Checked before the output is parsed, so that a peer that could not run is reported with
        // its own failure text and not as missing values.
        QVERIFY2(run.ok, qPrintable(run.failure));
        const QJsonObject peer = run.json().object();
        QCOMPARE(peer.value(QStringLiteral("fn")).toString(), a.formattedName());
        QCOMPARE(peer.value(QStringLiteral("n")).toArray(),
                 QJsonArray({a.familyName(), a.givenName(), a.additionalName(), a.prefix(), a.suffix()}));
        QCOMPARE(peer.value(QStringLiteral("note")).toString(), a.note());
        QCOMPARE(peer.value(QStringLiteral("org")).toArray(), QJsonArray({a.organization(), a.department()}));
        QCOMPARE(peer.value(QStringLiteral("categories")).toArray(), QJsonArray::fromStringList(a.categories()));
        const QJsonArray emails = peer.value(QStringLiteral("emails")).toArray();
        QCOMPARE(emails.size(), 2);
        // The peer gives each e-mail as a pair of address and PREF value, and each phone number as
        // a pair of number and types.
        QCOMPARE(emails.at(0).toArray(), QJsonArray({QStringLiteral("juergen@example.test"), QStringLiteral("1")}));
        const QJsonArray tels = peer.value(QStringLiteral("tels")).toArray();
        QCOMPARE(tels.size(), 3);
        QCOMPARE(tels.at(1).toArray(), QJsonArray({QStringLiteral("+49 170 5678"), QStringLiteral("cell")}));
        QCOMPARE(tels.at(2).toArray().at(1).toString(), QStringLiteral("home,work"));
        const QJsonArray adrs = peer.value(QStringLiteral("adrs")).toArray();
        QCOMPARE(adrs.size(), 2);
        QCOMPARE(adrs.at(0).toArray(), QJsonArray({QStringLiteral("Hauptstraße 1"), QStringLiteral("Köln"), QStringLiteral("NRW"),
                                                    QStringLiteral("50667"), QStringLiteral("Deutschland"), QStringLiteral("home")}));
        // The semicolon in the street is also the separator between address parts; it stays in one
        // part just because it was escaped.
        QCOMPARE(adrs.at(1).toArray().at(0).toString(), QStringLiteral("1 Main St; Suite 5"));
        // The peer keeps vCard 3 rules for PHOTO and stops its value at the
        // data URI's comma; it still sees a data URI of the right type.
        QVERIFY(peer.value(QStringLiteral("photo")).toString().startsWith(QStringLiteral("data:image/png")));
    }

    // The expected values repeat what the peer script writes, so the two have to be changed
    // together.
    void readsWhatPeerWrites()
    {
        const PeerRun run = runVobjectPeer({QStringLiteral("write")});
        QVERIFY2(run.ok, qPrintable(run.failure));
        const QByteArray written = run.output;
        const Addressee a = VCardConverter::parseVCard(written);
        QCOMPARE(a.uid(), QStringLiteral("peer-card-1"));
        QCOMPARE(a.formattedName(), QStringLiteral("Dr. Jürgen K. Müller"));
        QCOMPARE(a.familyName(), QStringLiteral("Müller"));
        QCOMPARE(a.givenName(), QStringLiteral("Jürgen"));
        QCOMPARE(a.additionalName(), QStringLiteral("K."));
        QCOMPARE(a.prefix(), QStringLiteral("Dr."));
        QCOMPARE(a.note(), QStringLiteral("Zeile eins\nZeile zwei, mit Komma; und Semikolon"));
        QCOMPARE(a.organization(), QStringLiteral("Acme, Inc."));
        QCOMPARE(a.department(), QStringLiteral("Research"));
        QCOMPARE(a.categories(), QStringList({QStringLiteral("Friends"), QStringLiteral("Work")}));
        QCOMPARE(a.birthday(), QDate(1975, 4, 12));
        QCOMPARE(a.emailList().size(), 1);
        QVERIFY(a.emailList().first().isPreferred());
        QCOMPARE(a.phoneNumbers().size(), 2);
        QCOMPARE(a.phoneNumbers().at(0).type(), PhoneNumber::Type(PhoneNumber::Work | PhoneNumber::Voice));
        QCOMPARE(a.phoneNumbers().at(1).type(), PhoneNumber::Type(PhoneNumber::Cell));
        QCOMPARE(a.address(Address::Home).locality(), QStringLiteral("Köln"));
        QCOMPARE(a.address(Address::Home).street(), QStringLiteral("Hauptstraße 1"));
        QByteArray bytes;
        // 200 different byte values, 0 to 199, include many that are not valid text, so a photo
        // passed through a string conversion would not match.
        for (int i = 0; i < 200; ++i)
            bytes.append(char(i));
        QCOMPARE(a.photo().rawData(), bytes);
        QCOMPARE(a.photo().type(), QStringLiteral("png"));
    }

    // PNG is lossless, so the pixel read back after encoding, base64 and parsing must be exactly
    // red; a lossy format would not allow this comparison.
    void pictureFromImage()
    {
        QImage image(4, 3, QImage::Format_RGB32);
        image.fill(Qt::red);
        Picture p(image);
        QCOMPARE(p.type(), QStringLiteral("png"));
        QVERIFY(p.rawData().startsWith("\x89PNG"));
        QCOMPARE(p.data().size(), QSize(4, 3));
        Addressee a;
        a.setFormattedName(QStringLiteral("Pic"));
        a.setPhoto(p);
        const Addressee back = VCardConverter::parseVCard(VCardConverter::createVCard(a));
        QCOMPARE(back.photo().data().pixelColor(1, 1), QColor(Qt::red));
    }
};

// Starts a QCoreApplication, which needs no display; QImage works without a GUI application, so
// the picture test can run here too.
QTEST_GUILESS_MAIN(CardfileTest)
#include "tst_cardfile.moc"
