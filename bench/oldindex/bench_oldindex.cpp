// Reads a legacy mail index of 1,000,000 records (about 200 MB) from a warm
// page cache and prints the throughput and the memory the records take.
//
//   bench_oldindex [records] [directory for the index file]
//
// Goals: at least 500 MB/s; the memory held after reading within twice what
// the records themselves need (the list and both maps share them).

#include <mervoindexreader.h>

#include "mervoindexdata_p.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <fstream>
#include <string>

namespace
{
void put32(QByteArray &out, quint32 v)
{
    for (int i = 0; i < 4; ++i) {
        out += char((v >> (8 * i)) & 0xff);
    }
}

void putText(QByteArray &out, quint32 type, const QString &text)
{
    put32(out, type);
    const int n = int(text.size()) * 2;
    out += char(n & 0xff);
    out += char(n >> 8);
    for (const QChar c : text) {
        out += char(c.unicode() >> 8);
        out += char(c.unicode() & 0xff);
    }
}

void putNumber(QByteArray &out, quint32 type, quint64 v)
{
    put32(out, type);
    out += char(8);
    out += char(0);
    for (int i = 0; i < 8; ++i) {
        out += char((v >> (8 * i)) & 0xff);
    }
}

// The kilobytes a line of /proc/self/status gives ("VmRSS:", "VmHWM:").
qint64 statusKb(const char *key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0) {
            return std::stoll(line.substr(std::string(key).size()));
        }
    }
    return -1;
}

bool writeIndex(const QString &path, int records)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    QByteArray out("# Mervo-Index V1506\n");
    out += '\0';
    put32(out, 8);
    put32(out, 0x12345678);
    put32(out, 8);
    const char statuses[] = "RRRRAFGSU";
    QByteArray block;
    for (int i = 0; i < records; ++i) {
        block.clear();
        putText(block, 11, QStringLiteral("cur/1%1.R%2.host:2,S").arg(1700000000 + i).arg(i % 977, 3, 10, QLatin1Char('0')));
        putNumber(block, 7, quint64(i) * 4096 + 1);
        putNumber(block, 18, quint64(i) + 1);
        putNumber(block, 16, i % 50 == 0 ? 0x10 : 0x4); // every fiftieth deleted
        putNumber(block, 8, uchar(statuses[i % 9]));
        putText(block, 19, i % 3 ? QStringLiteral("work,home") : QStringLiteral("todo"));
        putText(block, 1, QStringLiteral("Subject of message %1").arg(i % 1000));
        put32(out, quint32(block.size()));
        out += block;
        if (out.size() > (1 << 20)) {
            file.write(out);
            out.clear();
        }
    }
    file.write(out);
    return file.error() == QFileDevice::NoError;
}
} // namespace

int main(int argc, char **argv)
{
    const int records = argc > 1 ? std::atoi(argv[1]) : 1000000;
    QTemporaryDir dir(argc > 2 ? QString::fromLocal8Bit(argv[2]) + QStringLiteral("/oldindex-bench-XXXXXX") : QString());
    const QString path = dir.filePath(QStringLiteral("index"));
    if (!dir.isValid() || !writeIndex(path, records)) {
        std::fprintf(stderr, "cannot write the index file %s\n", qPrintable(path));
        return 1;
    }
    const double megabytes = double(QFile(path).size()) / 1e6;
    std::printf("index: %d records, %.1f MB in %s\n", records, megabytes, qPrintable(path));

    // Warm the page cache and the allocator once.
    {
        MervoIndexReader reader(path);
        reader.readIndex();
    }

    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
        MervoIndexReader reader(path);
        QElapsedTimer timer;
        timer.start();
        if (!reader.readIndex()) {
            std::fprintf(stderr, "reading failed\n");
            return 1;
        }
        best = qMin(best, timer.nsecsElapsed() / 1e9);
    }
    std::printf("read: best of 3 %.3f s, %.0f MB/s (goal 500)\n", best, megabytes / best);

    // Memory: what reading holds and its peak, against what the records need.
    const qint64 before = statusKb("VmRSS:");
    const qint64 peakBefore = statusKb("VmHWM:");
    MervoIndexReader reader(path);
    reader.readIndex();
    const qint64 after = statusKb("VmRSS:");
    const qint64 peak = statusKb("VmHWM:");
    const QList<QSharedPointer<MervoIndexData>> list = reader.messages();
    double recordBytes = 0;
    for (const QSharedPointer<MervoIndexData> &r : list) {
        // The shared pointer's block with the record, its private part and its texts.
        recordBytes += 16 + sizeof(MervoIndexData) + sizeof(MervoIndexDataPrivate);
        const qsizetype units = r->stringPart(1).size() + r->fileName().size() + r->stringPart(19).size();
        if (units > 0) {
            recordBytes += 16 + 2 * double(units + 1);
        }
    }
    const double heldMb = double(after - before) / 1024.0;
    std::printf("records listed: %lld, need %.1f MB; held after reading %.1f MB (%.2fx), peak %.1f MB above the earlier peak of %.1f MB\n",
                qlonglong(list.size()), recordBytes / 1e6 * 1e6 / (1024.0 * 1024.0), heldMb, heldMb / (recordBytes / (1024.0 * 1024.0)),
                double(peak - peakBefore) / 1024.0, double(peakBefore) / 1024.0);
    return 0;
}
