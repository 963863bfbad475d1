/*
 * Checks MessageStatus through its three outside forms: the stored integer, the letter string and
 * the set of flag names. The table-driven tests pair a _data slot, which fills the rows, with a
 * slot that QTest runs once per row and that fetches the columns by name. The two parsing tests
 * start from a status that already holds a state, so they also show that the old value is
 * replaced, and then read the written form back. The last two tests have no table: one goes
 * through states that displace each other, the other sends an integer with extra bits through.
 */
#include <messagestatus.h>

#include <QTest>

using Strova::MessageStatus;

Q_DECLARE_METATYPE(QSet<QByteArray>)

class MessageStatusTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void storedEncoding_data();
    void storedEncoding();
    void fromStatusString_data();
    void fromStatusString();
    void flags_data();
    void flags();
    void exclusions();
    void unknownBitsSurvive();
};

using Setter = void (MessageStatus::*)(bool);
using Getter = bool (MessageStatus::*)() const;
// Pointers to members travel as column values, so one test body can drive a different setter and
// getter for each row.
Q_DECLARE_METATYPE(Setter)
Q_DECLARE_METATYPE(Getter)

void MessageStatusTest::storedEncoding_data()
{
    QTest::addColumn<Setter>("setter");
    QTest::addColumn<Getter>("getter");
    QTest::addColumn<quint32>("bits");
    QTest::addColumn<QString>("letter");
    QTest::addColumn<QByteArray>("flag");

    // The bit values are the stored form, so changing one would give existing data another
    // meaning. They are not contiguous: 0x8, 0x10000 and 0x40000 have no row.
    QTest::newRow("new") << &MessageStatus::setNew << &MessageStatus::isNew << 0x1u << "N" << QByteArray();
    QTest::newRow("unread") << &MessageStatus::setUnread << &MessageStatus::isUnread << 0x2u << "U" << QByteArray();
    QTest::newRow("read") << &MessageStatus::setRead << &MessageStatus::isRead << 0x4u << "R" << QByteArray("\\SEEN");
    QTest::newRow("deleted") << &MessageStatus::setDeleted << &MessageStatus::isDeleted << 0x10u << "D" << QByteArray("\\DELETED");
    QTest::newRow("replied") << &MessageStatus::setReplied << &MessageStatus::isReplied << 0x20u << "A" << QByteArray("\\ANSWERED");
    QTest::newRow("forwarded") << &MessageStatus::setForwarded << &MessageStatus::isForwarded << 0x40u << "F" << QByteArray("$FORWARDED");
    QTest::newRow("queued") << &MessageStatus::setQueued << &MessageStatus::isQueued << 0x80u << "Q" << QByteArray("$QUEUED");
    QTest::newRow("sent") << &MessageStatus::setSent << &MessageStatus::isSent << 0x100u << "S" << QByteArray("$SENT");
    QTest::newRow("important") << &MessageStatus::setImportant << &MessageStatus::isImportant << 0x200u << "G" << QByteArray("\\FLAGGED");
    QTest::newRow("watched") << &MessageStatus::setWatched << &MessageStatus::isWatched << 0x400u << "W" << QByteArray("$WATCHED");
    QTest::newRow("ignored") << &MessageStatus::setIgnored << &MessageStatus::isIgnored << 0x800u << "I" << QByteArray("$IGNORED");
    QTest::newRow("to act") << &MessageStatus::setToAct << &MessageStatus::isToAct << 0x1000u << "K" << QByteArray("$TODO");
    QTest::newRow("spam") << &MessageStatus::setSpam << &MessageStatus::isSpam << 0x2000u << "P" << QByteArray("$JUNK");
    QTest::newRow("ham") << &MessageStatus::setHam << &MessageStatus::isHam << 0x4000u << "H" << QByteArray("$NOTJUNK");
    QTest::newRow("attachment") << &MessageStatus::setHasAttachment << &MessageStatus::hasAttachment << 0x8000u << "T" << QByteArray("$ATTACHMENT");
    QTest::newRow("invitation") << &MessageStatus::setHasInvitation << &MessageStatus::hasInvitation << 0x20000u << "V" << QByteArray("$INVITATION");
    QTest::newRow("signed") << &MessageStatus::setSigned << &MessageStatus::isSigned << 0x80000u << "X" << QByteArray("$SIGNED");
    QTest::newRow("encrypted") << &MessageStatus::setEncrypted << &MessageStatus::isEncrypted << 0x100000u << "E" << QByteArray("$ENCRYPTED");
    QTest::newRow("error") << &MessageStatus::setHasError << &MessageStatus::hasError << 0x200000u << "Y" << QByteArray("$ERROR");
}

// Switches one state on and off again on a single status and checks each form in between. The
// comparison with bits is exact, so a setter that touched a second bit would fail. For example,
// setReplied gives 0x20, letter A and flag \ANSWERED, and each of the three reads back as an equal
// status.
void MessageStatusTest::storedEncoding()
{
    QFETCH(Setter, setter);
    QFETCH(Getter, getter);
    QFETCH(quint32, bits);
    QFETCH(QString, letter);
    QFETCH(QByteArray, flag);

    MessageStatus status;
    QVERIFY(status.isOfUnknownStatus());
    QVERIFY(!(status.*getter)());
    (status.*setter)(true);
    QVERIFY((status.*getter)());
    QVERIFY(!status.isOfUnknownStatus());
    QCOMPARE(quint32(status.toQInt32()), bits);
    QCOMPARE(MessageStatus::fromQInt32(qint32(bits)), status);
    QCOMPARE(status.statusString(), letter);
    QCOMPARE(MessageStatus::fromStatusString(letter), status);
    // An empty flag column stands for a state without a flag name, here new and unread. The
    // expected set is then empty, not a set holding one empty string.
    QCOMPARE(status.statusFlags(), flag.isEmpty() ? QSet<QByteArray>() : QSet<QByteArray>{flag});
    if (!flag.isEmpty()) {
        QCOMPARE(MessageStatus::fromFlags({flag}), status);
    }
    (status.*setter)(false);
    QVERIFY(!(status.*getter)());
    // With its only bit cleared the status counts as unknown again, like a default-constructed
    // one.
    QVERIFY(status.isOfUnknownStatus());
}

void MessageStatusTest::fromStatusString_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("letters");

    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("several") << QStringLiteral("RAF") << QStringLiteral("RAF");
    // Letters are written in a fixed order whatever the input order was, so SQGR comes back as
    // RQSG.
    QTest::newRow("any order") << QStringLiteral("SQGR") << QStringLiteral("RQSG");
    // Read and unread exclude each other and the letters take effect from left to right, so UR
    // ends as R and RU in the next row as U.
    QTest::newRow("later letter wins: read") << QStringLiteral("UR") << QStringLiteral("R");
    QTest::newRow("later letter wins: unread") << QStringLiteral("RU") << QStringLiteral("U");
    QTest::newRow("spam then ham") << QStringLiteral("PH") << QStringLiteral("H");
    // White space ends the parse instead of being skipped: the D after the blank has no effect and
    // RA remains. A zero character does the same two rows down.
    QTest::newRow("stops at white space") << QStringLiteral("RA D") << QStringLiteral("RA");
    QTest::newRow("stops at a line break") << QStringLiteral("G\nD") << QStringLiteral("G");
    QTest::newRow("stops at zero") << QStringLiteral("S") + QChar(0) + QStringLiteral("D") << QStringLiteral("S");
    QTest::newRow("leading blank gives nothing") << QStringLiteral(" RD") << QString();
    // Characters that are no status letter are passed over without ending the parse. Of r, -, A,
    // é, Z and 9 just the A counts.
    QTest::newRow("other characters skipped") << QStringLiteral("r-A\u00e9Z9") << QStringLiteral("A");
    QTest::newRow("lower case is not a letter") << QStringLiteral("rad") << QString();
}

void MessageStatusTest::fromStatusString()
{
    QFETCH(QString, text);
    QFETCH(QString, letters);
    // Starts as deleted so that leftovers would show. If parsing only added states, RAF would come
    // back with a D, and the empty text would not give an empty string.
    MessageStatus status = MessageStatus::statusDeleted();
    status.setStatusFromStr(text);
    QCOMPARE(status.statusString(), letters);
    QCOMPARE(MessageStatus::fromStatusString(letters), status);
}

void MessageStatusTest::flags_data()
{
    QTest::addColumn<QSet<QByteArray>>("flags");
    QTest::addColumn<QString>("letters");
    QTest::addColumn<QSet<QByteArray>>("written");

    QTest::newRow("none") << QSet<QByteArray>() << QString() << QSet<QByteArray>();
    QTest::newRow("seen and answered") << QSet<QByteArray>{"\\SEEN", "\\ANSWERED"} << QStringLiteral("RA") << QSet<QByteArray>{"\\SEEN", "\\ANSWERED"};
    // Matching ignores case while writing uses one spelling: \Seen goes in and \SEEN comes out.
    QTest::newRow("case does not matter") << QSet<QByteArray>{"\\Seen", "$forwarded", "\\Flagged"} << QStringLiteral("RFG")
                                          << QSet<QByteArray>{"\\SEEN", "$FORWARDED", "\\FLAGGED"};
    // Three of the four names, the empty one included, match no state and leave nothing behind in
    // the letters or in the flags written back.
    QTest::newRow("unknown flags skipped") << QSet<QByteArray>{"$LABEL1", "\\RECENT", "", "\\DELETED"} << QStringLiteral("D")
                                           << QSet<QByteArray>{"\\DELETED"};
    QTest::newRow("junk and not junk") << QSet<QByteArray>{"$JUNK"} << QStringLiteral("P") << QSet<QByteArray>{"$JUNK"};
    QTest::newRow("queued and sent") << QSet<QByteArray>{"$QUEUED", "$SENT"} << QStringLiteral("QS") << QSet<QByteArray>{"$QUEUED", "$SENT"};
}

void MessageStatusTest::flags()
{
    QFETCH(QSet<QByteArray>, flags);
    QFETCH(QString, letters);
    QFETCH(QSet<QByteArray>, written);
    // Queued beforehand for the same reason as in fromStatusString(): the row without flags must
    // end with no Q.
    MessageStatus status = MessageStatus::statusQueued();
    status.setStatusFromFlags(flags);
    QCOMPARE(status.statusString(), letters);
    QCOMPARE(status.statusFlags(), written);
    QCOMPARE(MessageStatus::fromFlags(written), status);
}

void MessageStatusTest::exclusions()
{
    MessageStatus status = MessageStatus::statusUnread();
    status.setNew();
    // Read displaces both new and unread, since the string must be exactly R. Setting unread
    // afterwards displaces read in turn.
    status.setRead();
    QCOMPARE(status.statusString(), QStringLiteral("R"));
    QVERIFY(!status.isUnread());
    status.setUnread();
    QCOMPARE(status.statusString(), QStringLiteral("U"));
    QVERIFY(!status.isRead());

    status.setSpam();
    status.setHam();
    QVERIFY(status.isHam() && !status.isSpam());
    status.setWatched();
    status.setIgnored();
    QVERIFY(status.isIgnored() && !status.isWatched());

    // set() merges another status under the same exclusions: unread displaces read, whereas
    // replied is added beside unread and gives UA.
    MessageStatus sum = MessageStatus::statusRead();
    sum.set(MessageStatus::statusUnread());
    QCOMPARE(sum, MessageStatus::statusUnread());
    sum.set(MessageStatus::statusReplied());
    QCOMPARE(sum.statusString(), QStringLiteral("UA"));
    sum.clear();
    QVERIFY(sum.isOfUnknownStatus());
}

void MessageStatusTest::unknownBitsSurvive()
{
    // The value is 0x80400004: two bits that have no row in storedEncoding_data(), one of them the
    // sign bit, and the read bit 0x4. Masking out unknown bits on reading would lose them when the
    // status is stored again.
    const qint32 bits = qint32(0x80000000u | 0x00400000u | 0x4);
    const MessageStatus status = MessageStatus::fromQInt32(bits);
    QCOMPARE(status.toQInt32(), bits);
    QVERIFY(status.isRead());
    QCOMPARE(status.statusString(), QStringLiteral("R"));
    QCOMPARE(status.statusFlags(), QSet<QByteArray>{"\\SEEN"});
}

QTEST_GUILESS_MAIN(MessageStatusTest)
#include "tst_messagestatus.moc"
