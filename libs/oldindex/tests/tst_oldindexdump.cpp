/*
 * Runs the oldindex-dump program as a separate process on files built in a temporary folder and
 * checks its exit code, standard output and standard error. One test feeds it a hand-built index
 * and parses each printed line as JSON; the other takes bad command lines and files from a table.
 * Both use writeFile() to put the bytes on disk before the process starts.
 */
#include "indexwriter.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class OldIndexDumpTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void printsOneJsonLinePerRecord();
    void failures_data();
    void failures();

private:
    QString writeFile(const QByteArray &bytes);
    QTemporaryDir m_dir;
};

QString OldIndexDumpTest::writeFile(const QByteArray &bytes)
{
    // The counter outlives the call, so each file gets a new name (index-1, index-2) and none
    // overwrites an earlier one.
    static int count = 0;
    const QString path = m_dir.filePath(QStringLiteral("index-%1").arg(++count));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        // QVERIFY cannot be used here, because it leaves the function with a plain return and this
        // one has to return a path.
        qFatal("cannot write %s", qPrintable(path));
    }
    file.write(bytes);
    // The QFile is closed as it goes out of scope, which flushes the bytes before the caller
    // starts the program.
    return path;
}

void OldIndexDumpTest::printsOneJsonLinePerRecord()
{
    const IndexWriter w(true, 8);
    QByteArray bytes = w.header1506();
    // The name holds a quote, a non-ASCII letter and a line break to exercise the escaping. The
    // status 0x20 | 0x4 is replied and read, printed as RA, and the empty piece in "a,,b" must not
    // become a tag.
    bytes += w.message(QStringLiteral("cur/1\"\u00e9\n.mail"), 120, Q_UINT64_C(0x8000000000000005), 0x20 | 0x4, QStringLiteral("a,,b"));
    // Carries the deleted bit 0x10 and is expected to have no line in the output, so the next
    // record is the second one printed.
    bytes += w.message(QStringLiteral("gone"), 200, 2, 0x10);
    bytes += w.record({w.textPart(11, QStringLiteral("legacy")), w.numberPart(8, 'F')});
    bytes += w.u32(0);

    QProcess dump;
    dump.start(QStringLiteral(OLDINDEX_DUMP), {writeFile(bytes)});
    QVERIFY(dump.waitForFinished(30000));
    QCOMPARE(dump.exitStatus(), QProcess::NormalExit);
    QCOMPARE(dump.exitCode(), 0);
    const QList<QByteArray> lines = dump.readAllStandardOutput().split('\n');
    // A line break left unescaped in the first file name would split its record and raise this
    // count.
    QCOMPARE(lines.size(), 4); // three records and the end of the last line
    QVERIFY(lines.last().isEmpty());

    QList<QJsonObject> records;
    for (int i = 0; i < 3; ++i) {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(lines.at(i), &error);
        QVERIFY2(error.error == QJsonParseError::NoError, lines.at(i).constData());
        records << doc.object();
    }
    QCOMPARE(records.at(0).value(QLatin1String("fileName")).toString(), QStringLiteral("cur/1\"\u00e9\n.mail"));
    // Identifiers are written exactly, even beyond what a double holds.
    QVERIFY(lines.at(0).contains("\"uid\":9223372036854775813,"));
    QCOMPARE(records.at(0).value(QLatin1String("offset")).toInt(), 120);
    QCOMPARE(records.at(0).value(QLatin1String("tags")).toArray(), QJsonArray({QStringLiteral("a"), QStringLiteral("b")}));
    QCOMPARE(records.at(0).value(QLatin1String("status")).toString(), QStringLiteral("RA"));
    // The flags are expected in sorted order, unlike the letters, which keep the order of
    // statusString().
    QCOMPARE(records.at(0).value(QLatin1String("flags")).toArray(), QJsonArray({QStringLiteral("\\ANSWERED"), QStringLiteral("\\SEEN")}));
    QCOMPARE(records.at(0).value(QLatin1String("isEmpty")).toBool(), false);

    QCOMPARE(records.at(1).value(QLatin1String("fileName")).toString(), QStringLiteral("legacy"));
    QCOMPARE(records.at(1).value(QLatin1String("status")).toString(), QStringLiteral("RF"));

    QCOMPARE(records.at(2).value(QLatin1String("fileName")).toString(), QString());
    QCOMPARE(records.at(2).value(QLatin1String("isEmpty")).toBool(), true);
    QVERIFY(dump.readAllStandardError().contains("Failed to read index"));
}

void OldIndexDumpTest::failures_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");

    QTest::newRow("no argument") << QStringList() << 2 << QStringLiteral("Usage: oldindex-dump FILE");
    QTest::newRow("two arguments") << QStringList{QStringLiteral("a"), QStringLiteral("b")} << 2 << QStringLiteral("Usage: oldindex-dump FILE");
    // %dir and %bad are placeholders that failures() fills in, as the bad file is only written
    // there. Exit code 2 marks wrong usage, 1 a file that cannot be used.
    QTest::newRow("missing file") << QStringList{QStringLiteral("%dir/none")} << 1 << QStringLiteral("Cannot open the index file %dir/none.");
    QTest::newRow("not an index") << QStringList{QStringLiteral("%bad")} << 1 << QStringLiteral("The index file %bad is not a readable mail index.");
}

void OldIndexDumpTest::failures()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, message);

    const QString bad = writeFile("# Some other file\n");
    message.replace(QLatin1String("%dir"), m_dir.path()).replace(QLatin1String("%bad"), bad);
    for (QString &a : arguments) {
        a.replace(QLatin1String("%dir"), m_dir.path()).replace(QLatin1String("%bad"), bad);
    }
    QProcess dump;
    dump.start(QStringLiteral(OLDINDEX_DUMP), arguments);
    QVERIFY(dump.waitForFinished(30000));
    QCOMPARE(dump.exitCode(), exitCode);
    QVERIFY(dump.readAllStandardOutput().isEmpty());
    const QString err = QString::fromLocal8Bit(dump.readAllStandardError());
    // Looks for the message inside the text because the program puts its own name in front of
    // errors.
    QVERIFY2(err.contains(message), qPrintable(err));
}

QTEST_GUILESS_MAIN(OldIndexDumpTest)
#include "tst_oldindexdump.moc"
