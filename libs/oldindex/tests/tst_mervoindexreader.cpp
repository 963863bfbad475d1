/*
 * Checks the index reader against files that IndexWriter lays out byte by byte. Most cases write
 * such a file into a temporary directory, open a reader on it, call readIndex() and compare the
 * listed records, the two lookups and the logged warnings with what the bytes should give.
 * Functions ending in _data supply the rows for the test function of the same name. The cases
 * share the process-wide part buffer and the logging rules, which is why limits and rules are
 * reset after each one. A warning that a case has not announced fails it, so silence is tested as
 * well.
 */
#include "indexwriter.h"

#include <mervoindexreader.h>

#include "../src/partbuffer_p.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

using Strova::MessageStatus;

namespace
{
// One line per listed record: file name, uid, built or empty, status letters.
QStringList describe(const MervoIndexReader &reader)
{
    // A line looks like "1.mail|1|built|R". The word empty does not mean that nothing was read: a
    // record whose second part is damaged keeps the uid from its first and shows as "|4|empty|R".
    QStringList lines;
    for (const QSharedPointer<MervoIndexData> &r : reader.messages()) {
        lines << QStringLiteral("%1|%2|%3|%4")
                     .arg(r->fileName())
                     .arg(r->uid())
                     .arg(r->isEmpty() ? QStringLiteral("empty") : QStringLiteral("built"))
                     .arg(r->status().statusString());
    }
    return lines;
}

// One captured message. The defaulted comparison covers all three members, so comparing lists also
// catches a line with the right text but the wrong category or level.
struct LogLine {
    QString category;
    QtMsgType type;
    QString text;
    bool operator==(const LogLine &) const = default;
};

// Where captureMessage() stores its lines; null while nothing is captured. It does not own the
// list, which is a local of the running test, so it must be cleared before that list goes away.
QList<LogLine> *capturedLog = nullptr;

// Qt takes a plain function pointer as message handler, hence the global list instead of a
// capture. Messages are not passed on to the handler that was installed before, so QtTest does not
// see warnings while this one is active.
void captureMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (capturedLog) {
        capturedLog->append({QString::fromUtf8(context.category ? context.category : ""), type, text});
    }
}
} // namespace

namespace QTest
{
// Lets QCOMPARE print the differing line of two logs. QtTest releases the result with delete[], so
// the text has to come from an array allocation such as qstrdup() makes.
template<>
char *toString(const LogLine &line)
{
    return qstrdup(QStringLiteral("(%1, %2, %3)").arg(line.category).arg(int(line.type)).arg(line.text).toUtf8().constData());
}
} // namespace QTest

class MervoIndexReaderTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void readsWellFormedFiles_data();
    void readsWellFormedFiles();
    void keepsEveryPartByType_data();
    void keepsEveryPartByType();
    void statusFromParts_data();
    void statusFromParts();
    void edgeCases_data();
    void edgeCases();
    void textsKeepTheUnitsAfterAZero_data();
    void textsKeepTheUnitsAfterAZero();
    void readingTwiceReplacesResults();
    void lookupsOverManyRecords();
    void openFailures();
    void logLinesHaveTheirCategoryAndLevel_data();
    void logLinesHaveTheirCategoryAndLevel();
    void partBufferIsSharedAndOnlyGrows();
    void partBufferThatCannotGrowLeavesRecordEmpty();
    void readersKeepTheirOwnState();
    void fillPartsCacheDirectly();
    void fromOldIndexStringSetsStatus();
    void recordsOutliveTheReader();

private:
    QString writeFile(const QByteArray &bytes, const QString &name = QStringLiteral("index"));
    // Removed with its files when the test object is destroyed.
    QTemporaryDir m_dir;
    // Numbers the files, so that no two cases write to the same path through writeFile().
    int m_fileCount = 0;
};

// Runs before each data row. The warning rule has to be set here again and again because QtTest
// forgets it at the end of a test function.
void MervoIndexReaderTest::init()
{
    QVERIFY(m_dir.isValid());
    // Any warning a case does not expect is a failure.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
}

// Runs after a failed case too. A failed QVERIFY or QCOMPARE returns from the test function at
// once, so a case could not undo its own settings reliably. A buffer limit left behind would make
// later records come out empty, and debug rules left behind would add log lines.
void MervoIndexReaderTest::cleanup()
{
    QLoggingCategory::setFilterRules(QString());
    oldIndexSetPartBufferLimit(-1);
}

// Returns the path of a new file such as "index-1". The QFile is closed on return, so the bytes
// have reached the file before a reader opens it. A failed write ends the process: QVERIFY cannot
// be used in a function that returns a value.
QString MervoIndexReaderTest::writeFile(const QByteArray &bytes, const QString &name)
{
    const QString path = m_dir.filePath(QStringLiteral("%1-%2").arg(name).arg(++m_fileCount));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        qFatal("cannot write %s", qPrintable(path));
    }
    return path;
}

void MervoIndexReaderTest::readsWellFormedFiles_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<bool>("bigEndian");
    QTest::addColumn<int>("longSize");
    QTest::addColumn<quint32>("headerLength");

    QTest::newRow("1506 little-endian, long size 8") << 1506 << false << 8 << 8u;
    QTest::newRow("1506 big-endian, long size 8") << 1506 << true << 8 << 8u;
    QTest::newRow("1506 little-endian, long size 4") << 1506 << false << 4 << 8u;
    QTest::newRow("1506 big-endian, long size 4") << 1506 << true << 4 << 8u;
    // Of the 20 header bytes 8 have a meaning and 12 are filler. The records are found only if the
    // reader moves on by the stated header length rather than by what it understands.
    QTest::newRow("1506 big-endian, longer header") << 1506 << true << 4 << 20u;
    // A header below 8 bytes does not state a long size, so this row and the next two need
    // longSize 8, the value the reader is expected to assume by itself.
    QTest::newRow("1506 header with marker only") << 1506 << true << 8 << 4u;
    QTest::newRow("1506 empty header") << 1506 << false << 8 << 0u;
    QTest::newRow("1505 without header") << 1505 << false << 8 << 0u;
}

void MervoIndexReaderTest::readsWellFormedFiles()
{
    QFETCH(int, version);
    QFETCH(bool, bigEndian);
    QFETCH(int, longSize);
    QFETCH(quint32, headerLength);

    const IndexWriter w(bigEndian, longSize);
    QByteArray bytes = version == 1506 ? w.header1506(headerLength) : IndexWriter::magic(version);
    // Numbers above 32 bits only where they fit.
    const quint64 bigUid = longSize == 8 ? Q_UINT64_C(0x123456789abcdef0) : 0x9abcdef0u;
    bytes += w.message(QStringLiteral("1.mail"), 100, 1, 0x4 /* read */, QStringLiteral("work,home"));
    // With a long size of 4 this uid is 0x9abcdef0. Its top bit is set, so a reader that extended
    // the sign would return 0xffffffff9abcdef0 and the second expected line would not match.
    bytes += w.message(QStringLiteral("2-\u00e9\u4e2d.mail"), 2000, bigUid, 0x20 | 0x4 /* replied */);
    bytes += w.message(QStringLiteral("3.mail"), 0x7fff0000, 3, 0x2 /* unread */);

    MervoIndexReader reader(writeFile(bytes));
    QVERIFY(!reader.error());
    QVERIFY(reader.readIndex());
    // Without the marker the writer's order cannot be told, so a swap is expected only from 4
    // header bytes on. The expectation also takes for granted that the test runs on a
    // little-endian machine.
    QCOMPARE(reader.isByteSwapped(), bigEndian && headerLength >= 4);
    QCOMPARE(reader.longSize(), longSize);

    const auto messages = reader.messages();
    QCOMPARE(messages.size(), 3);
    QCOMPARE(describe(reader),
             QStringList({QStringLiteral("1.mail|1|built|R"),
                          QStringLiteral("2-\u00e9\u4e2d.mail|%1|built|RA").arg(bigUid),
                          QStringLiteral("3.mail|3|built|U")}));
    QCOMPARE(messages.at(0)->tagList(), QStringList({QStringLiteral("work"), QStringLiteral("home")}));
    QVERIFY(messages.at(1)->tagList().isEmpty());
    QCOMPARE(messages.at(2)->offset(), quint64(0x7fff0000));

    // Both maps hold the very records of the list.
    QCOMPARE(reader.dataByFileName(QStringLiteral("2-\u00e9\u4e2d.mail")), messages.at(1));
    QCOMPARE(reader.dataByOffset(100), messages.at(0));
    QCOMPARE(reader.dataByOffset(0x7fff0000), messages.at(2));
    // Near misses: an offset one above an existing one, a name that differs in case only, and the
    // empty name. Lookups are exact, and an empty name finds nothing.
    QVERIFY(reader.dataByOffset(101).isNull());
    QVERIFY(reader.dataByFileName(QStringLiteral("1.MAIL")).isNull());
    QVERIFY(reader.dataByFileName(QString()).isNull());
}

void MervoIndexReaderTest::keepsEveryPartByType_data()
{
    QTest::addColumn<bool>("bigEndian");
    QTest::addColumn<int>("longSize");
    QTest::newRow("little-endian, 8") << false << 8;
    QTest::newRow("big-endian, 8") << true << 8;
    QTest::newRow("big-endian, 4") << true << 4;
}

void MervoIndexReaderTest::keepsEveryPartByType()
{
    QFETCH(bool, bigEndian);
    QFETCH(int, longSize);
    const IndexWriter w(bigEndian, longSize);
    // Together the two lists hold each type from 1 to 19 exactly once. A type moved from one list
    // to the other needs no further change, as the loops below take their expectations from these
    // lists.
    const QList<int> textTypes{1, 2, 3, 4, 5, 6, 11, 14, 15, 19};
    const QList<int> numberTypes{7, 8, 9, 10, 12, 13, 16, 17, 18};

    QList<QByteArray> parts;
    for (int type : textTypes) {
        parts << w.textPart(type, QStringLiteral("text %1").arg(type));
    }
    for (int type : numberTypes) {
        // Part 8 and 16 stay small so that the record counts as read.
        const quint64 value = type == 16 ? 0x4 : type == 8 ? 'R' : quint64(1000 + type);
        parts << w.numberPart(type, value);
    }
    // Types 0 and 20 and above are skipped, whatever they hold.
    parts << w.textPart(0, QStringLiteral("zero")) << w.numberPart(20, 77) << w.rawPart(0xffffffffu, "xyz");

    MervoIndexReader reader(writeFile(w.header1506() + w.record(parts)));
    QVERIFY(reader.readIndex());
    QCOMPARE(reader.messages().size(), 1);
    const auto r = reader.messages().first();
    QVERIFY(r->partsBuilt());
    // Starts below the first type on purpose. A type that is in neither list must give an empty
    // text and 0. Asking for a text part as a number gives 0 as well, and a number part has no
    // text.
    for (int type = -1; type <= MervoIndexData::PartCount; ++type) {
        const QString text = textTypes.contains(type) ? QStringLiteral("text %1").arg(type) : QString();
        QCOMPARE(r->stringPart(type), text);
        quint64 number = 0;
        if (numberTypes.contains(type)) {
            // The same rule as in the writing loop, for example 1012 for type 12. The two
            // expressions have to be changed together.
            number = type == 16 ? 0x4 : type == 8 ? 'R' : quint64(1000 + type);
        }
        QCOMPARE(r->numberPart(type), number);
    }
}

// statusBits goes into part 16 and legacy into part 8. The legacy character counts only when the
// low 32 bits of part 16 are zero. Letters are those of statusString(), so 'A' is expected as
// "RA": a replied message is also read.
void MervoIndexReaderTest::statusFromParts_data()
{
    QTest::addColumn<quint64>("statusBits");
    QTest::addColumn<quint64>("legacy");
    QTest::addColumn<QString>("letters");
    QTest::addColumn<bool>("listed");

    // The legacy status character, when part 16 gives nothing.
    QTest::newRow("blank clears everything") << quint64(0) << quint64(' ') << QString() << true;
    QTest::newRow("A replied") << quint64(0) << quint64('A') << QStringLiteral("RA") << true;
    // A deleted record is not listed, so the letters of this row are not compared. The same goes
    // for the row that is deleted by status bits.
    QTest::newRow("D deleted") << quint64(0) << quint64('D') << QStringLiteral("RD") << false;
    QTest::newRow("F forwarded") << quint64(0) << quint64('F') << QStringLiteral("RF") << true;
    QTest::newRow("G important") << quint64(0) << quint64('G') << QStringLiteral("RG") << true;
    QTest::newRow("Q queued") << quint64(0) << quint64('Q') << QStringLiteral("RQ") << true;
    QTest::newRow("R read") << quint64(0) << quint64('R') << QStringLiteral("R") << true;
    QTest::newRow("S sent") << quint64(0) << quint64('S') << QStringLiteral("RS") << true;
    // 'U' and a blank are the two characters here that leave the message unread. An unknown
    // character or a missing status counts as read.
    QTest::newRow("U read cleared") << quint64(0) << quint64('U') << QString() << true;
    QTest::newRow("N other character: read") << quint64(0) << quint64('N') << QStringLiteral("R") << true;
    QTest::newRow("no legacy status: read") << quint64(0) << quint64(0) << QStringLiteral("R") << true;
    // The value is 0x100000041. Its low 32 bits are 0x41, the letter A, and the bit above them
    // must not turn it into an unknown character.
    QTest::newRow("only low 32 bits of legacy") << quint64(0) << (Q_UINT64_C(1) << 32 | 'A') << QStringLiteral("RA") << true;
    // Part 16 wins when it gives any bit.
    QTest::newRow("status bits win") << quint64(0x20 | 0x200) << quint64('D') << QStringLiteral("AG") << true;
    // 0x14 holds the deleted bit 0x10 and the read bit 0x4. The legacy 'R' must not bring the
    // message back.
    QTest::newRow("deleted by status bits") << quint64(0x10 | 0x4) << quint64('R') << QStringLiteral("RD") << false;
    // 0x10 shifted up by 32 would mean deleted if the upper half counted. The low half is zero, so
    // the legacy 'F' decides.
    QTest::newRow("high 32 status bits unused") << (Q_UINT64_C(0x10) << 32) << quint64('F') << QStringLiteral("RF") << true;
}

void MervoIndexReaderTest::statusFromParts()
{
    QFETCH(quint64, statusBits);
    QFETCH(quint64, legacy);
    QFETCH(QString, letters);
    QFETCH(bool, listed);

    const IndexWriter w;
    QByteArray bytes = w.header1506();
    bytes += w.record({w.textPart(11, QStringLiteral("m")), w.numberPart(7, 5), w.numberPart(16, statusBits), w.numberPart(8, legacy)});
    MervoIndexReader reader(writeFile(bytes));
    QVERIFY(reader.readIndex());
    // Being deleted has to show in three places: the list, the lookup by name and the lookup by
    // offset. A record left in a lookup table but not in the list would be caught by the next two
    // checks.
    QCOMPARE(reader.messages().size(), listed ? 1 : 0);
    QCOMPARE(reader.dataByFileName(QStringLiteral("m")).isNull(), !listed);
    QCOMPARE(reader.dataByOffset(5).isNull(), !listed);
    if (listed) {
        const auto r = reader.messages().first();
        QCOMPARE(r->status().statusString(), letters);
        // The status is kept in the record.
        QCOMPARE(r->status(), r->status());
    }
}

void MervoIndexReaderTest::edgeCases_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("readOk");
    QTest::addColumn<QStringList>("listed");
    // "name:<file name>=<uid>" or "offset:<offset>=<uid>" (no uid: not
    // found), or "tags:<tag>|<tag>..." of the first record.
    QTest::addColumn<QStringList>("lookups");
    // Warnings the case must log; %1 stands for the file's path.
    QTest::addColumn<QStringList>("warnings");

    const IndexWriter le;
    const IndexWriter be(true);
    const IndexWriter le4(false, 4);
    const QString warnPart = QStringLiteral("g_chunk_offset + len > indexLen This should never happen..");
    const QString warnRead = QStringLiteral("Failed to read index");
    // A sound record placed behind a damaged one. If it is listed, the reader found its way past
    // the damage by the record length; if it is missing, reading ended at the damage.
    const QByteArray next = le.message(QStringLiteral("next"), 9, 9);
    const QString nextLine = QStringLiteral("next|9|built|R");
    const QStringList none;

    // Big-endian header: the length is recognised by its size; record
    // lengths, part headers and numbers are swapped, texts are not.
    QTest::newRow("big-endian header with swapped length")
        << be.header1506() + be.message(QStringLiteral("b\u00fc"), 0x01020304, Q_UINT64_C(0x0a0b0c0d0e0f1011)) << true
        << QStringList{QStringLiteral("b\u00fc|%1|built|R").arg(Q_UINT64_C(0x0a0b0c0d0e0f1011))}
        << QStringList{QStringLiteral("offset:%1=%2").arg(0x01020304).arg(Q_UINT64_C(0x0a0b0c0d0e0f1011))} << none;

    // A 1505 file has no header: the white space that closes the magic line
    // swallows a first length byte of 0x20 and the length is misread, so
    // reading ends at once.
    {
        // The parts take 10 + 14 + 8 = 32 bytes, so the length field is 20 00 00 00 and begins
        // with a space. Once that byte is swallowed, the reader takes 00 00 00 and the first byte
        // of type 11, 0b, as the length: 0x0b000000, far past the end of the file.
        const QByteArray rec = le.record({le.textPart(11, QStringLiteral("fi")), le.numberPart(18, 1), le.rawPart(0, QByteArray(2, 'x'))});
        Q_ASSERT(rec.at(0) == ' ');
        QTest::newRow("1505 first length begins with white space") << IndexWriter::magic(1505) + rec + next << true << none
                                                                   << QStringList{QStringLiteral("name:fi=")} << none;
        // One more filler byte makes the length 33, or 0x21, which is not white space. Both
        // records are then read.
        const QByteArray rec2 = le.record({le.textPart(11, QStringLiteral("fi")), le.numberPart(18, 1), le.rawPart(0, QByteArray(3, 'x'))});
        QTest::newRow("1505 first length without white space") << IndexWriter::magic(1505) + rec2 + next << true
                                                               << QStringList{QStringLiteral("fi|1|built|R"), nextLine}
                                                               << QStringList{QStringLiteral("name:fi=1")} << none;
    }

    // There is nothing to parse, which gives a warning, yet the record stays in the list. With no
    // status known it counts as read, hence the R.
    QTest::newRow("zero-length record") << le.header1506() + le.u32(0) + next << true << QStringList{QStringLiteral("|0|empty|R"), nextLine}
                                        << QStringList{QStringLiteral("name:next=9")} << QStringList{warnRead};

    // Above 32767 the parts are parsed over the low 16 bits only; the next
    // record is still found by the full length.
    {
        // The parts take 14 + 14 = 28 bytes. The block is made 65536 + 28 = 0x1001c bytes long, so
        // its low 16 bits are 0x1c = 28, exactly the parts without the filler.
        const QByteArray parts = le.textPart(11, QStringLiteral("long")) + le.numberPart(18, 7);
        QByteArray block = parts;
        block.resize(0x10000 + parts.size(), 'z');
        QTest::newRow("record above 32767, low bits positive") << le.header1506() + le.u32(quint32(block.size())) + block + next << true
                                                               << QStringList{QStringLiteral("long|7|built|R"), nextLine}
                                                               << QStringList{QStringLiteral("name:long=7")} << none;
        // 40000 is 0x9c40, which as a signed 16-bit number is 40000 - 65536 = -25536. Parsing
        // refuses a negative length, so the record is empty although its first bytes hold a valid
        // name.
        QByteArray negative = parts;
        negative.resize(40000, 'z');
        QTest::newRow("record above 32767, low bits negative") << le.header1506() + le.u32(quint32(negative.size())) + negative + next << true
                                                               << QStringList{QStringLiteral("|0|empty|R"), nextLine}
                                                               << QStringList{QStringLiteral("name:long="), QStringLiteral("name:next=9")}
                                                               << QStringList{warnRead};
    }

    // The first record carries the deleted bit in part 16. The second has no part 16 and is
    // deleted by its legacy character. Neither may be found by name or offset, and the record
    // after them must still be read.
    QTest::newRow("deleted by status bits and by D")
        << le.header1506() + le.message(QStringLiteral("gone"), 1, 1, 0x10 | 0x4)
               + le.record({le.textPart(11, QStringLiteral("gone too")), le.numberPart(7, 2), le.numberPart(8, 'D')}) + next
        << true << QStringList{nextLine}
        << QStringList{QStringLiteral("name:gone="), QStringLiteral("offset:1="), QStringLiteral("name:gone too="), QStringLiteral("offset:2="),
                       QStringLiteral("offset:9=9")}
        << none;

    // Both records stay in the list, but a lookup gives the last one with the key. The first is
    // still reached by its own offset.
    QTest::newRow("duplicate file names") << le.header1506() + le.message(QStringLiteral("same"), 1, 1) + le.message(QStringLiteral("same"), 2, 2)
                                          << true << QStringList{QStringLiteral("same|1|built|R"), QStringLiteral("same|2|built|R")}
                                          << QStringList{QStringLiteral("name:same=2"), QStringLiteral("offset:1=1"), QStringLiteral("offset:2=2")} << none;
    QTest::newRow("duplicate offsets") << le.header1506() + le.message(QStringLiteral("a"), 5, 1) + le.message(QStringLiteral("b"), 5, 2) << true
                                       << QStringList{QStringLiteral("a|1|built|R"), QStringLiteral("b|2|built|R")}
                                       << QStringList{QStringLiteral("offset:5=2"), QStringLiteral("name:a=1")} << none;
    // Empty pieces between commas are dropped, so five pieces leave two tags.
    QTest::newRow("tags with empty pieces") << le.header1506() + le.message(QStringLiteral("t"), 1, 1, 0x4, QStringLiteral(",a,,b,")) << true
                                            << QStringList{QStringLiteral("t|1|built|R")} << QStringList{QStringLiteral("tags:a|b")} << none;
    // Pieces are neither trimmed nor folded: " a" with its blank is a tag of its own beside "a",
    // and "A" is a third.
    QTest::newRow("tags are case-sensitive") << le.header1506() + le.message(QStringLiteral("t"), 1, 1, 0x4, QStringLiteral("A,a, a")) << true
                                             << QStringList{QStringLiteral("t|1|built|R")} << QStringList{QStringLiteral("tags:A|a| a")} << none;

    // Truncated or absurd record lengths end the reading; what came before stays.
    QTest::newRow("negative record length ends reading") << le.header1506() + next + le.u32(0xfffffff0u) + next << true << QStringList{nextLine}
                                                         << none << none;
    // The largest positive 32-bit length. It ends the reading just as a negative one does, and the
    // sound record behind it is not reached.
    QTest::newRow("record length past the end of the file") << le.header1506() + next + le.u32(0x7fffffff) + next << true << QStringList{nextLine}
                                                            << none << none;
    {
        QByteArray truncated = le.message(QStringLiteral("cut"), 3, 3);
        // The length field still states the full record, three bytes more than the file holds.
        // Such a record is left out altogether, not listed as empty, and there is no warning.
        truncated.chop(3);
        QTest::newRow("last record truncated") << le.header1506() + next + truncated << true << QStringList{nextLine}
                                               << QStringList{QStringLiteral("name:cut=")} << none;
    }
    // Two of the four length bytes are there. This counts as the end of the file, not as an error,
    // so readIndex() still succeeds.
    QTest::newRow("record length cut short") << le.header1506() + next + le.u32(5).left(2) << true << QStringList{nextLine} << none << none;

    // Parts that do not fit their record: the parts before them stay.
    QTest::newRow("value past the end of its record")
        << le.header1506() + le.record({le.numberPart(18, 4), le.rawPart(11, QByteArray(4, 'a'), 9)}) + next << true
        << QStringList{QStringLiteral("|4|empty|R"), nextLine} << none << QStringList{warnPart};
    // A part header takes 6 bytes, 4 for the type and 2 for the value length, and 5 are left. The
    // uid read before it is kept, but the record counts as empty.
    QTest::newRow("part header cut by its record") << le.header1506() + le.record({le.numberPart(18, 4), QByteArray(5, '\1')}) + next << true
                                                   << QStringList{QStringLiteral("|4|empty|R"), nextLine} << none << QStringList{warnPart};
    // The stated 3 bytes do fit the record, but a number takes the long size, 8 bytes here, which
    // would run past the record's end. The offset must stay unset, so 0x010101 is not found.
    QTest::newRow("number past the end of its record")
        << le.header1506() + le.record({le.numberPart(18, 4), le.rawPart(7, QByteArray(3, '\1'))}) + next << true
        << QStringList{QStringLiteral("|4|empty|R"), nextLine} << QStringList{QStringLiteral("offset:%1=").arg(0x010101)} << QStringList{warnPart};
    // A number is read from its value's start whatever its length says; the
    // length only moves on to the next part.
    QTest::newRow("number with value length 0") << le.header1506() + le.record({le.rawPart(18, QByteArray()), le.rawPart(0, QByteArray(2, '\0'))})
                                                << true << QStringList{QStringLiteral("|%1|built|R").arg(Q_UINT64_C(2) << 32)} << none << none;
    // The stored bytes are 05 04 03 02 01 00 00 00 and all 8 are read as the uid. The stated
    // length 2 puts the next part at 03 02 01 00 00 00: type 0x10203 with a zero-length value, an
    // unknown type that is skipped. Parsing then meets the last part in step and ends cleanly.
    QTest::newRow("number with shorter value length")
        << le.header1506() + le.record({le.rawPart(18, le.number(Q_UINT64_C(0x0102030405), 8), 2), le.rawPart(0, QByteArray(1, '\0'))}) << true
        << QStringList{QStringLiteral("|%1|built|R").arg(Q_UINT64_C(0x0102030405))} << none << none;
    QTest::newRow("long size 4 number") << le4.header1506() + le4.message(QStringLiteral("four"), 1, 0xfedcba98u) << true
                                        << QStringList{QStringLiteral("four|%1|built|R").arg(0xfedcba98u)} << none << none;

    // Texts.
    QTest::newRow("zero-length text part") << le.header1506() + le.record({le.rawPart(11, QByteArray()), le.numberPart(18, 2)}) << true
                                           << QStringList{QStringLiteral("|2|built|R")} << QStringList{QStringLiteral("name:=")} << none;
    // Five bytes make two UTF-16 units; the fifth is dropped and does no harm to the record.
    QTest::newRow("text odd last byte ignored") << le.header1506() + le.record({le.rawPart(11, IndexWriter::utf16be(QStringLiteral("xy")) + 'z')})
                                                << true << QStringList{QStringLiteral("xy|0|built|R")} << none << none;
    // Within one record the last part of a type wins, and the lookup knows the final name only.
    QTest::newRow("later text part replaces earlier")
        << le.header1506() + le.record({le.textPart(11, QStringLiteral("first")), le.textPart(11, QStringLiteral("second"))}) << true
        << QStringList{QStringLiteral("second|0|built|R")} << QStringList{QStringLiteral("name:first=")} << none;

    // Damaged headers.
    QTest::newRow("bad magic") << QByteArray("# Other-Index V1506\n") + next << false << none << none << none;
    // For a wrong or missing magic line readIndex() returns false without a warning, while error()
    // stays false because the file itself could be opened.
    QTest::newRow("magic without number") << QByteArray("# Mervo-Index Vx\n") << false << none << none << none;
    QTest::newRow("empty file") << QByteArray() << false << none << none << none;
    // A version above 1506 is refused as a whole: the sound record behind the magic line is not
    // read.
    QTest::newRow("newer version") << IndexWriter::magic(1507) + next << false << none << none
                                   << QStringList{QStringLiteral("index file of newer version %1")};
    // Each of the next three rows cuts the header inside another field, and the warning must name
    // the field that was cut.
    QTest::newRow("truncated header length") << IndexWriter::magic(1506) + '\0' + le.u32(8).left(2) << false << none << none
                                             << QStringList{QStringLiteral("Failed to read header_length %1")};
    QTest::newRow("truncated byte order") << IndexWriter::magic(1506) + '\0' + le.u32(8) + "\x78\x56" << false << none << none
                                          << QStringList{QStringLiteral("Failed to read byteOrder %1")};
    QTest::newRow("truncated long size") << IndexWriter::magic(1506) + '\0' + le.u32(8) + le.u32(0x12345678) + "\x08" << false << none << none
                                         << QStringList{QStringLiteral("Failed to read sizeOfLong %1")};
    // The header claims 0xfff0 = 65520 bytes, so the records would begin past the end of the file.
    // That reads as an index without records: success with an empty list, even though a record
    // follows the real header.
    QTest::newRow("header length past the end") << IndexWriter::magic(1506) + '\0' + le.u32(0xfff0) + le.u32(0x12345678) + le.u32(8) + next << true
                                                << none << none << none;

    // Long sizes other than 4 and 8: up to 8 bytes of the value, zero-extended.
    {
        const IndexWriter le2(false, 2);
        // With such a long size the value length decides how much is read: the 3 bytes 01 02 03
        // give 0x030201, not the 0x0201 that two bytes would give. rawPart() is used because
        // numberPart() would write as many bytes as the long size says.
        QTest::newRow("long size 2") << le2.header1506() + le2.record({le2.rawPart(18, QByteArray("\x01\x02\x03"))}) << true
                                     << QStringList{QStringLiteral("|%1|built|R").arg(0x030201)} << none << none;
        const IndexWriter be16(true, 16);
        // The value is 16 bytes long and its first 8 count. The 0xff bytes after them would show
        // up in the uid if the reader took the last 8 instead.
        QTest::newRow("long size 16 big-endian")
            << be16.header1506() + be16.record({be16.rawPart(18, be16.number(Q_UINT64_C(0x0102030405060708), 8) + QByteArray(8, '\xff'))}) << true
            << QStringList{QStringLiteral("|%1|built|R").arg(Q_UINT64_C(0x0102030405060708))} << none << none;
        const IndexWriter le0(false, 0);
        // The uid has 8 bytes and reads as 5. The offset part has no bytes at all, which is
        // accepted as well, so the record is built.
        QTest::newRow("long size 0") << le0.header1506() + le0.record({le0.rawPart(18, le0.number(5, 8)), le0.rawPart(7, QByteArray())}) << true
                                     << QStringList{QStringLiteral("|5|built|R")} << none << none;
    }

    // Line records: the status is the line's first word; no parts.
    QTest::newRow("line records") << IndexWriter::magic(1504) + "RA\nD rest\nU\nRS and more text\nlast" << true
                                  << QStringList{QStringLiteral("|0|empty|RA"), QStringLiteral("|0|empty|U"), QStringLiteral("|0|empty|RS")} << none
                                  << none;
    // The warning does not stop the reading: the record is listed all the same.
    QTest::newRow("version 1503 line records") << IndexWriter::magic(1503) + "G\n" << true << QStringList{QStringLiteral("|0|empty|G")} << none
                                               << QStringList{QStringLiteral("Need to convert old index file %1 to utf-8")};
    // The zero byte makes the whole read fail. The good line before it is given up too, so the
    // list is empty, unlike after a truncated binary record.
    QTest::newRow("line starting with a zero byte") << IndexWriter::magic(1000) + "R\n" + QByteArray(1, '\0') + "R\nR\n" << false << none << none
                                                    << QStringList{QStringLiteral("Unknowable bad occurred")};
    // The line has 5001 characters before its break. Had the reader cut it into pieces, the rest
    // would appear as further records ahead of "G".
    QTest::newRow("over-long line is one record") << IndexWriter::magic(1) + "A" + QByteArray(5000, 'S') + "\nG\n" << true
                                                  << QStringList{QStringLiteral("|0|empty|AS"), QStringLiteral("|0|empty|G")} << none << none;
    // A last line counts only when it ends with a line break, however long it is.
    QTest::newRow("over-long last line without break") << IndexWriter::magic(1) + "G\n" + QByteArray(5000, 'S') << true
                                                       << QStringList{QStringLiteral("|0|empty|G")} << none << none;
}

void MervoIndexReaderTest::edgeCases()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, readOk);
    QFETCH(QStringList, listed);
    QFETCH(QStringList, lookups);
    QFETCH(QStringList, warnings);

    const QString path = writeFile(bytes);
    // The warnings must be announced before the reader exists. Announcing one works both ways: it
    // exempts the message from the rule set in init(), and the case fails if the message does not
    // come.
    for (const QString &warning : std::as_const(warnings)) {
        // Calling arg() on a text without a placeholder makes Qt print a warning of its own, which
        // would fail the case.
        const QString text = warning.contains(QLatin1String("%1")) ? warning.arg(path) : warning;
        QTest::ignoreMessage(QtWarningMsg, qPrintable(text));
    }
    MervoIndexReader reader(path);
    // error() reports whether the file could be opened. Damaged contents show in the result of
    // readIndex() instead.
    QVERIFY(!reader.error());
    QCOMPARE(reader.readIndex(), readOk);
    QCOMPARE(describe(reader), listed);

    for (const QString &lookup : std::as_const(lookups)) {
        if (lookup.startsWith(QLatin1String("tags:"))) {
            QCOMPARE(reader.messages().first()->tagList(), lookup.mid(5).split(QLatin1Char('|')));
            continue;
        }
        // "name:same=2" splits into the key "name:same" and the expected uid "2". "name:gone="
        // leaves the expected uid empty, which means that the lookup must find nothing.
        const QString key = lookup.section(QLatin1Char('='), 0, 0);
        const QString expected = lookup.section(QLatin1Char('='), 1);
        QSharedPointer<MervoIndexData> found;
        if (key.startsWith(QLatin1String("name:"))) {
            found = reader.dataByFileName(key.mid(5));
        } else {
            // Cuts off the 7 characters of "offset:"; the branch above cuts off the 5 of "name:".
            found = reader.dataByOffset(key.mid(7).toULongLong());
        }
        QVERIFY2(found.isNull() == expected.isEmpty(), qPrintable(lookup));
        if (found) {
            QCOMPARE(QString::number(found->uid()), expected);
            // Shared pointers compare by address, so this proves that the lookup returns the
            // listed record itself and not an equal copy.
            QVERIFY(reader.messages().contains(found));
        }
    }
}

namespace
{
// The code unit that two stored bytes make when they are taken as they lie,
// without conversion from big-endian.
QChar asStored(char first, char second)
{
    // The two bytes are read in the machine's own order. On a little-endian machine the stored
    // pair 00 63, a big-endian 'c', becomes U+6300 and not U+0063.
    const char bytes[2] = {first, second};
    return QChar(qFromUnaligned<char16_t>(bytes));
}

QByteArray zeroUnit()
{
    // Built with an explicit size because a literal of zero bytes would convert to an empty array.
    return QByteArray(2, '\0');
}
} // namespace

// The rule under test: text is converted from big-endian up to the first zero unit, and the units
// from there on are kept as they are stored. notFound lists names that must not lead to the
// record, such as the part before the zero.
void MervoIndexReaderTest::textsKeepTheUnitsAfterAZero_data()
{
    QTest::addColumn<bool>("bigEndian");
    QTest::addColumn<QByteArray>("nameValue");
    QTest::addColumn<QByteArray>("tagsValue");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QStringList>("tags");
    QTest::addColumn<QStringList>("notFound");

    const auto be = [](const char *text) {
        return IndexWriter::utf16be(QString::fromLatin1(text));
    };
    const QChar zero(0);
    const QStringList noTags;

    // The value is 00 61 00 62 00 00 00 63. 'a' and 'b' are converted, the zero is kept, and the
    // last pair stays unconverted. That is why the name with a plain 'c' at its end is among those
    // not found.
    QTest::newRow("zero inside the name")
        << false << be("ab") + zeroUnit() + be("c") << QByteArray() << QStringLiteral("ab") + zero + asStored('\0', 'c') << noTags
        << QStringList{QStringLiteral("ab"), QStringLiteral("abc"), QStringLiteral("ab") + zero + u'c'};
    // Same bytes and same result as before: the writer's byte order has no influence on texts.
    QTest::newRow("zero inside the name, big-endian writer")
        << true << be("ab") + zeroUnit() + be("c") << QByteArray() << QStringLiteral("ab") + zero + asStored('\0', 'c') << noTags
        << QStringList{QStringLiteral("ab")};
    // Nothing is converted here, yet the name is not empty: it has three units, and a lookup for
    // the empty name must not reach it.
    QTest::newRow("zero first") << false << zeroUnit() + be("ab") << QByteArray() << QString(zero) + asStored('\0', 'a') + asStored('\0', 'b')
                                << noTags << QStringList{QString(), QStringLiteral("ab")};
    // The closing zero is part of the name, so it has three units and "ab" alone does not find it.
    QTest::newRow("zero last") << false << be("ab") + zeroUnit() << QByteArray() << QStringLiteral("ab") + zero << noTags
                               << QStringList{QStringLiteral("ab")};
    // A later zero does not switch the conversion on again: 'b' and 'c' both stay as stored.
    QTest::newRow("only the first zero ends the conversion")
        << false << be("a") + zeroUnit() + be("b") + zeroUnit() + be("c") << QByteArray()
        << QStringLiteral("a") + zero + asStored('\0', 'b') + zero + asStored('\0', 'c') << noTags << QStringList{QStringLiteral("a")};
    // Seven bytes give three units. The pair 01 02 is kept as stored and the single 'z' is
    // dropped, as it is without a zero.
    QTest::newRow("odd last byte after a zero") << false << be("a") + zeroUnit() + "\x01\x02z" << QByteArray()
                                                << QStringLiteral("a") + zero + asStored('\x01', '\x02') << noTags
                                                << QStringList{QStringLiteral("a")};
    // A comma after the zero is stored big-endian and so is no comma here.
    QTest::newRow("tags after a zero") << false << be("t") << be("x,y") + zeroUnit() + be(",z") << QStringLiteral("t")
                                       << QStringList{QStringLiteral("x"),
                                                      QStringLiteral("y") + zero + asStored('\0', ',') + asStored('\0', 'z')}
                                       << QStringList{};
}

void MervoIndexReaderTest::textsKeepTheUnitsAfterAZero()
{
    QFETCH(bool, bigEndian);
    QFETCH(QByteArray, nameValue);
    QFETCH(QByteArray, tagsValue);
    QFETCH(QString, fileName);
    QFETCH(QStringList, tags);
    QFETCH(QStringList, notFound);

    const IndexWriter w(bigEndian, 8);
    // The offset 42 gives a second way to the record that does not depend on the name.
    QList<QByteArray> parts{w.rawPart(11, nameValue), w.numberPart(7, 42), w.numberPart(18, 5)};
    if (!tagsValue.isEmpty()) {
        parts << w.rawPart(19, tagsValue);
    }
    MervoIndexReader reader(writeFile(w.header1506() + w.message(QStringLiteral("other"), 7, 1) + w.record(parts)));
    QVERIFY(reader.readIndex());
    QCOMPARE(reader.messages().size(), 2);
    const QSharedPointer<MervoIndexData> record = reader.messages().at(1);
    QVERIFY(!record->isEmpty());
    // The uid part comes after the name, so a right uid shows that parsing went on correctly
    // behind the zero unit.
    QCOMPARE(record->uid(), quint64(5));
    // Every unit of the value is kept.
    QCOMPARE(record->fileName().size(), nameValue.size() / 2);
    QCOMPARE(record->fileName(), fileName);
    QCOMPARE(record->stringPart(MervoIndexData::FileNamePart), fileName);
    QCOMPARE(record->tagList(), tags);

    // Both lookups reach the record: by its whole name and by its offset.
    QCOMPARE(reader.dataByFileName(fileName), record);
    QCOMPARE(reader.dataByOffset(42), record);
    QCOMPARE(reader.dataByOffset(42)->fileName(), fileName);
    QCOMPARE(reader.dataByFileName(QStringLiteral("other"))->uid(), quint64(1));
    for (const QString &name : std::as_const(notFound)) {
        QVERIFY2(reader.dataByFileName(name).isNull(), qPrintable(name));
    }
}

// Each read must start from nothing: the list, the lookup tables, the byte order and the long size
// all come from the file as it is at that moment.
void MervoIndexReaderTest::readingTwiceReplacesResults()
{
    const IndexWriter w;
    const QString path = writeFile(w.header1506() + w.message(QStringLiteral("a"), 1, 1) + w.message(QStringLiteral("b"), 2, 2));
    MervoIndexReader reader(path);
    QVERIFY(reader.readIndex());
    // This copy keeps the old records alive. Otherwise a new record could be given the address of
    // a freed one, and the comparison of pointers below would prove nothing.
    const auto first = reader.messages();
    QVERIFY(reader.readIndex());
    QCOMPARE(describe(reader), QStringList({QStringLiteral("a|1|built|R"), QStringLiteral("b|2|built|R")}));
    QVERIFY(reader.messages().first() != first.first());

    // The same open file, rewritten in place: the next read sees only the new records.
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The new contents differ in byte order and long size as well, so values remembered from
        // the first header would spoil the record.
        const IndexWriter big(true, 4);
        file.write(big.header1506() + big.message(QStringLiteral("c"), 3, 3));
    }
    QVERIFY(reader.readIndex());
    QCOMPARE(describe(reader), QStringList({QStringLiteral("c|3|built|R")}));
    QVERIFY(reader.isByteSwapped());
    QVERIFY(reader.dataByFileName(QStringLiteral("a")).isNull());
    QVERIFY(reader.dataByOffset(2).isNull());
    QVERIFY(reader.dataByOffset(3));

    // A broken file closes the reader for good.
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(IndexWriter::magic(1504) + "R\n" + QByteArray(2, '\0') + '\n');
    }
    QTest::ignoreMessage(QtWarningMsg, "Unknowable bad occurred");
    QVERIFY(!reader.readIndex());
    QVERIFY(reader.messages().isEmpty());
    QVERIFY(reader.dataByOffset(3).isNull());
    // No warning is announced for this second call. It must therefore fail quietly; a repeated
    // attempt that warned again would fail the case.
    QVERIFY(!reader.readIndex());
}

void MervoIndexReaderTest::lookupsOverManyRecords()
{
    // Enough records for the lookup tables to wrap around and probe past
    // taken slots: repeated names and offsets, records without either, and
    // deleted ones, checked against a plain map of the same records.
    const IndexWriter w;
    QByteArray bytes = w.header1506();
    QHash<QString, quint64> uidByName;
    QHash<quint64, quint64> uidByOffset;
    constexpr int Count = 5000;
    for (int i = 0; i < Count; ++i) {
        const quint64 uid = quint64(i) + 1;
        // Names repeat after 1500 records. "cur/1:2,S" belongs to i = 1, 1501, 3001 and 4501, and
        // the lookup must give the last of them, uid 4502.
        const QString name = i % 11 == 0 ? QString() : QStringLiteral("cur/%1:2,S").arg(i % 1500);
        // Offset 0 stands for a record without an offset. It also comes from the second branch,
        // for i = 2000 and 4000.
        const quint64 offset = i % 13 == 0 ? 0 : quint64(i % 2000) * 4096;
        const bool deleted = i % 17 == 0;
        QList<QByteArray> parts{w.numberPart(18, uid), w.numberPart(16, deleted ? 0x10 : 0x4)};
        if (!name.isEmpty()) {
            parts.append(w.textPart(11, name));
        }
        parts.append(w.numberPart(7, offset));
        bytes += w.record(parts);
        if (deleted) {
            // A deleted record must not hide an earlier one with the same key. i = 4505 is
            // deleted, so "cur/5:2,S" still leads to i = 3005, uid 3006.
            continue;
        }
        if (!name.isEmpty()) {
            // insert() replaces the value of an existing key, so the map keeps the last record, as
            // the reader has to.
            uidByName.insert(name, uid);
        }
        if (offset) {
            uidByOffset.insert(offset, uid);
        }
    }
    MervoIndexReader reader(writeFile(bytes));
    QVERIFY(reader.readIndex());
    // Counts the multiples of 17 from 0 to 4999, rounded up because 0 is one of them: 5016 / 17 =
    // 295, which leaves 4705 records.
    QCOMPARE(reader.messages().size(), Count - (Count + 16) / 17);
    for (auto it = uidByName.cbegin(); it != uidByName.cend(); ++it) {
        const auto record = reader.dataByFileName(it.key());
        QVERIFY2(record, qPrintable(it.key()));
        QCOMPARE(record->uid(), it.value());
    }
    for (auto it = uidByOffset.cbegin(); it != uidByOffset.cend(); ++it) {
        const auto record = reader.dataByOffset(it.key());
        QVERIFY2(record, qPrintable(QString::number(it.key())));
        QCOMPARE(record->uid(), it.value());
    }
    QVERIFY(reader.dataByFileName(QString()).isNull());
    // Names just outside the set: the numbers end at 1499, and the next name is an existing one
    // without its last letter. The offsets below follow the same idea: one step past the largest
    // multiplier, 1999, and one byte past a multiple of 4096.
    QVERIFY(reader.dataByFileName(QStringLiteral("cur/1500:2,S")).isNull());
    QVERIFY(reader.dataByFileName(QStringLiteral("cur/1:2,")).isNull());
    QVERIFY(reader.dataByOffset(0).isNull());
    QVERIFY(reader.dataByOffset(2000 * 4096).isNull());
    QVERIFY(reader.dataByOffset(4097).isNull());
}

void MervoIndexReaderTest::openFailures()
{
    // The messages expected here are debug lines, which are off by default. Without this rule they
    // would not arrive, and an announced message that stays away fails the case.
    QLoggingCategory::setFilterRules(QStringLiteral("org.vesk.pim.mixedmaildir.debug=true"));
    const QString missing = m_dir.filePath(QStringLiteral("missing"));
    QTest::ignoreMessage(QtDebugMsg, qPrintable(QStringLiteral("file doesn't exist ") + missing));
    MervoIndexReader reader(missing);
    QVERIFY(reader.error());
    QCOMPARE(reader.indexFileName(), missing);
    QVERIFY(!reader.readIndex());
    int version = -1;
    QVERIFY(!reader.readHeader(&version));
    // The failed call must leave the caller's variable untouched.
    QCOMPARE(version, -1);
    MervoIndexData record;
    QVERIFY(!reader.fillPartsCache(&record, 0, 10));
    QVERIFY(reader.messages().isEmpty());

    const QString directory = m_dir.filePath(QStringLiteral("a-directory"));
    QVERIFY(QDir().mkpath(directory));
    // The pattern fixes the start of the message and leaves its end open. The path is escaped so
    // that characters such as dots match literally.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^file can't be open %1").arg(QRegularExpression::escape(directory))));
    MervoIndexReader dirReader(directory);
    QVERIFY(dirReader.error());
    QVERIFY(!dirReader.readIndex());
}

void MervoIndexReaderTest::logLinesHaveTheirCategoryAndLevel_data()
{
    QTest::addColumn<bool>("debugOn");
    QTest::newRow("debug off") << false;
    QTest::newRow("debug on") << true;
}

void MervoIndexReaderTest::logLinesHaveTheirCategoryAndLevel()
{
    QFETCH(bool, debugOn);
    if (debugOn) {
        QLoggingCategory::setFilterRules(QStringLiteral("org.vesk.pim.mixedmaildir.debug=true\norg.vesk.pim.mixedmaildirresource.debug=true"));
    }
    const QString debugCategory = QStringLiteral("org.vesk.pim.mixedmaildir");
    const QString warningCategory = QStringLiteral("org.vesk.pim.mixedmaildirresource");

    const IndexWriter be4(true, 4);
    // Two records, one for each warning of the binary path: the first has length 0, and the second
    // holds a part that states 3 bytes but has 2.
    const QString swapped = writeFile(be4.header1506() + be4.u32(0) + be4.record({be4.rawPart(11, QByteArray(2, 'a'), 3)}));
    // Gives both warnings of the line path: the old version, then a line that starts with a zero
    // byte.
    const QString old = writeFile(IndexWriter::magic(1503) + "R\n" + QByteArray(1, '\0') + "\n");
    const QString newer = writeFile(IndexWriter::magic(2000));
    const QString shortHeader = writeFile(IndexWriter::magic(1506) + '\0' + be4.u32(4) + "\x01\x02");
    const QString missing = m_dir.filePath(QStringLiteral("not-there"));

    QList<LogLine> log;
    // Set before the handler is installed and cleared after it is removed, so the handler does not
    // run with a pointer to a list that is gone.
    capturedLog = &log;
    const QtMessageHandler previous = qInstallMessageHandler(captureMessage);
    {
        // Each reader is a temporary that is destroyed at the end of its statement, so lines
        // logged on destruction come before those of the next reader. The expected list follows
        // the order of these five calls.
        MervoIndexReader(missing).readIndex();
        MervoIndexReader(swapped).readIndex();
        MervoIndexReader(old).readIndex();
        MervoIndexReader(newer).readIndex();
        MervoIndexReader(shortHeader).readIndex();
    }
    qInstallMessageHandler(previous);
    capturedLog = nullptr;

    QList<LogLine> expected;
    if (debugOn) {
        expected << LogLine{debugCategory, QtDebugMsg, QStringLiteral("file doesn't exist ") + missing};
        expected << LogLine{debugCategory, QtDebugMsg, QStringLiteral("DIRTY!")};
        expected << LogLine{debugCategory, QtDebugMsg, QStringLiteral("Index File has byte order swapped!")};
        // The fixed 8 holds where long has 8 bytes.
        expected << LogLine{debugCategory, QtDebugMsg, QStringLiteral("Index File sizeOfLong is 4 while sizeof(long) is 8 !")};
    }
    expected << LogLine{warningCategory, QtWarningMsg, QStringLiteral("Failed to read index")};
    expected << LogLine{warningCategory, QtWarningMsg, QStringLiteral("g_chunk_offset + len > indexLen This should never happen..")};
    expected << LogLine{warningCategory, QtWarningMsg, QStringLiteral("Need to convert old index file %1 to utf-8").arg(old)};
    expected << LogLine{warningCategory, QtWarningMsg, QStringLiteral("Unknowable bad occurred")};
    if (debugOn) {
        // At this point expected.size() is 8, the index of the line about closing the file. Its
        // pointer differs from run to run, so only its start and end are checked; the line is then
        // copied into the expected list to keep the two lists in step. value() gives an empty line
        // if the log is too short, so that fails the check instead of reading out of range.
        QCOMPARE(log.value(expected.size()).category, debugCategory);
        QCOMPARE(log.value(expected.size()).type, QtDebugMsg);
        QVERIFY2(log.value(expected.size()).text.startsWith(QLatin1String("fclose(mFp = 0x")), qPrintable(log.value(expected.size()).text));
        QVERIFY(log.value(expected.size()).text.endsWith(QLatin1Char(')')));
        expected << log.value(expected.size());
    }
    // "default" is the category Qt gives to messages logged without one, so this warning is not
    // governed by the rules for the two categories above.
    expected << LogLine{QStringLiteral("default"), QtWarningMsg, QStringLiteral("index file of newer version %1").arg(newer)};
    expected << LogLine{warningCategory, QtWarningMsg, QStringLiteral("Failed to read byteOrder %1").arg(shortHeader)};
    QCOMPARE(log, expected);
}

void MervoIndexReaderTest::partBufferIsSharedAndOnlyGrows()
{
    const IndexWriter w;
    // 3000 characters make 6000 bytes of text and, with the part header, a block of 6006 bytes.
    QByteArray bigParts = w.textPart(11, QString(3000, QLatin1Char('x')));
    const QString big = writeFile(w.header1506() + w.record({bigParts}));
    const QString small = writeFile(w.header1506() + w.message(QStringLiteral("s"), 1, 1));

    MervoIndexReader bigReader(big);
    QVERIFY(bigReader.readIndex());
    QCOMPARE(bigReader.messages().first()->fileName(), QString(3000, QLatin1Char('x')));
    const qint64 grown = oldIndexPartBufferSize();
    // Not an exact comparison: earlier cases may already have made the shared buffer larger than
    // this block.
    QVERIFY(grown >= bigParts.size());

    MervoIndexReader smallReader(small);
    QVERIFY(smallReader.readIndex());
    QCOMPARE(oldIndexPartBufferSize(), grown);
    QCOMPARE(describe(smallReader), QStringList{QStringLiteral("s|1|built|R")});
}

void MervoIndexReaderTest::partBufferThatCannotGrowLeavesRecordEmpty()
{
    const IndexWriter w;
    // The size that earlier cases left behind becomes the limit. The two small records need no
    // growth as long as they fit in it, because growPartBuffer() looks at the current size before
    // it looks at the limit.
    const qint64 size = oldIndexPartBufferSize();
    // The block is 118 bytes larger than the buffer: 12 for the name part, 6 for the second part's
    // header and the 100 extra bytes.
    const QByteArray tooBig = w.record({w.textPart(11, QStringLiteral("big")), w.rawPart(0, QByteArray(int(size) + 100, 'q'))});
    const QString path = writeFile(w.header1506() + w.message(QStringLiteral("before"), 1, 1) + tooBig + w.message(QStringLiteral("after"), 2, 2));
    oldIndexSetPartBufferLimit(size);

    // The message counts the block without the 4 bytes of its length field.
    QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("Failed to make room for %1 bytes of index record in %2").arg(tooBig.size() - 4).arg(path)));
    MervoIndexReader reader(path);
    QVERIFY(reader.readIndex());
    QCOMPARE(describe(reader), QStringList({QStringLiteral("before|1|built|R"), QStringLiteral("|0|empty|R"), QStringLiteral("after|2|built|R")}));
    // A refused request leaves the buffer as it was, which is also why the record after the big
    // one could still be parsed.
    QCOMPARE(oldIndexPartBufferSize(), size);
}

void MervoIndexReaderTest::readersKeepTheirOwnState()
{
    const IndexWriter be4(true, 4);
    const IndexWriter le;
    const QByteArray beRecord = be4.record({be4.numberPart(18, 0x01020304), be4.textPart(11, QStringLiteral("big"))});
    const QString bigPath = writeFile(be4.header1506() + beRecord);
    const QString littlePath = writeFile(le.header1506() + le.message(QStringLiteral("little"), 1, Q_UINT64_C(0x0102030405060708)));

    MervoIndexReader bigReader(bigPath);
    MervoIndexReader littleReader(littlePath);
    QVERIFY(bigReader.readIndex());
    QVERIFY(littleReader.readIndex());
    QVERIFY(bigReader.isByteSwapped());
    QCOMPARE(bigReader.longSize(), 4);
    QVERIFY(!littleReader.isByteSwapped());
    QCOMPARE(littleReader.longSize(), 8);

    // Parsing with the big-endian reader after the other one read still uses
    // its own byte order and long size.
    const qint64 partsOffset = be4.header1506().size() + 4;
    MervoIndexData record;
    // The header takes 33 bytes and the record length 4, so the parts begin at 37. They are 10 +
    // 12 = 22 bytes long.
    QVERIFY(bigReader.fillPartsCache(&record, partsOffset, short(beRecord.size() - 4)));
    QCOMPARE(record.uid(), quint64(0x01020304));
    QCOMPARE(record.fileName(), QStringLiteral("big"));
    QCOMPARE(littleReader.messages().first()->uid(), Q_UINT64_C(0x0102030405060708));
}

void MervoIndexReaderTest::fillPartsCacheDirectly()
{
    const IndexWriter w;
    const QByteArray header = w.header1506();
    // Both names have three letters, so the two records are equally long, 58 bytes with the length
    // field, and first.size() serves for the second one too.
    const QByteArray first = w.message(QStringLiteral("one"), 1, 1);
    const QString path = writeFile(header + first + w.message(QStringLiteral("two"), 2, 2));
    MervoIndexReader reader(path);
    int version = 0;
    QVERIFY(reader.readHeader(&version));
    QCOMPARE(version, 1506);
    QVERIFY(reader.readHeader(nullptr) == false); // the magic line is behind the position now

    // A missing record is refused without a warning, unlike the bad ranges further down.
    QVERIFY(!reader.fillPartsCache(nullptr, header.size() + 4, 10));

    MervoIndexData record;
    QVERIFY(record.isEmpty());
    QVERIFY(record.status().isRead()); // nothing known: read, as a legacy record without status
    QVERIFY(reader.fillPartsCache(&record, header.size() + 4, short(first.size() - 4)));
    QVERIFY(!record.isEmpty());
    QCOMPARE(record.fileName(), QStringLiteral("one"));

    // Filling again replaces the parts the new block carries.
    QVERIFY(reader.fillPartsCache(&record, header.size() + first.size() + 4, short(first.size() - 4)));
    QCOMPARE(record.fileName(), QStringLiteral("two"));
    QCOMPARE(record.uid(), quint64(2));

    // Each announcement covers a single message, so it is repeated before each call. The four
    // calls try a zero length, a negative length, a position past the end of the file and a
    // negative position.
    QTest::ignoreMessage(QtWarningMsg, "Failed to read index");
    QVERIFY(!reader.fillPartsCache(&record, header.size(), 0));
    QTest::ignoreMessage(QtWarningMsg, "Failed to read index");
    QVERIFY(!reader.fillPartsCache(&record, header.size(), -5));
    QTest::ignoreMessage(QtWarningMsg, "Failed to read index");
    QVERIFY(!reader.fillPartsCache(&record, 1 << 20, 10));
    QTest::ignoreMessage(QtWarningMsg, "Failed to read index");
    QVERIFY(!reader.fillPartsCache(&record, -1, 10));

    // A failed fill leaves the file readable from the start.
    QVERIFY(reader.readIndex());
    QCOMPARE(reader.messages().size(), 2);
}

// Parses single lines without reading an index. Text after the first word does not matter, and the
// record still counts as empty because a line sets the status and no parts.
void MervoIndexReaderTest::fromOldIndexStringSetsStatus()
{
    MervoIndexReader reader(writeFile(IndexWriter::magic(1504)));
    MervoIndexData record;
    QVERIFY(reader.fromOldIndexString(&record, QByteArray("AF some words\n"), false));
    QCOMPARE(record.status().statusString(), QStringLiteral("AF"));
    QVERIFY(record.isEmpty());
    QByteArray padded("GQ\n");
    // The line is followed by 4093 zero bytes. They must not disturb the status, which is settled
    // by the word at the front.
    padded.resize(4096, '\0');
    MervoIndexData second;
    QVERIFY(reader.fromOldIndexString(&second, padded, true));
    // The letters come out in the order of statusString(), not in that of the line: "GQ" is
    // returned as "QG".
    QCOMPARE(second.status().statusString(), QStringLiteral("QG"));
    // A null record is accepted here and the call succeeds, whereas fillPartsCache() returns false
    // for one.
    QVERIFY(reader.fromOldIndexString(nullptr, padded, false));
}

void MervoIndexReaderTest::recordsOutliveTheReader()
{
    const IndexWriter w;
    // Declared outside the block so that it is the one thing left when the reader is destroyed.
    // The texts are first asked for after that, so the case would fail if the record still
    // depended on the reader to supply them.
    QSharedPointer<MervoIndexData> kept;
    {
        MervoIndexReader reader(writeFile(w.header1506() + w.message(QStringLiteral("kept"), 4, 4, 0x4, QStringLiteral("x"))));
        QVERIFY(reader.readIndex());
        kept = reader.dataByOffset(4);
    }
    QVERIFY(kept);
    QCOMPARE(kept->fileName(), QStringLiteral("kept"));
    QCOMPARE(kept->tagList(), QStringList{QStringLiteral("x")});
}

// Runs the slots with a core application and without a GUI. The generated file has to be included
// below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(MervoIndexReaderTest)
#include "tst_mervoindexreader.moc"
