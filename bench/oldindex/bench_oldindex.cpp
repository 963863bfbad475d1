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

#include <algorithm>
#include <cstdio>
#include <memory>

#include <malloc.h>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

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

// Bytes the allocator has handed out and not had back.
size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

double cpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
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

    // Warm the page cache (the file was just written, but may have been
    // written back).
    {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            while (!file.read(1 << 20).isEmpty()) {
            }
        }
    }

    // Memory first, in a process that has not read yet: the heap in use
    // while the reader holds its results, and the peak of the process above
    // what it held before reading.
    const qint64 rssBefore = statusKb("VmRSS:");
    const size_t heapBefore = heapInUse();
    auto reader = std::make_unique<MervoIndexReader>(path);
    QElapsedTimer firstTimer;
    firstTimer.start();
    if (!reader->readIndex()) {
        std::fprintf(stderr, "reading failed\n");
        return 1;
    }
    const double first = firstTimer.nsecsElapsed() / 1e9;
    const double heldMb = double(heapInUse() - heapBefore) / (1024.0 * 1024.0);
    const double peakMb = double(statusKb("VmHWM:") - rssBefore) / 1024.0;
    QList<QSharedPointer<MervoIndexData>> list = reader->messages();
    // What the records themselves take: each record with its shared
    // pointer's counts, and its parts packed behind their header. The list
    // and both maps come on top of this; they only point at the records.
    double recordBytes = 0;
    double partBytes = 0;
    for (const QSharedPointer<MervoIndexData> &r : list) {
        recordBytes += 16 + sizeof(MervoIndexData);
        if (r->isEmpty() && r->numberPart(MervoIndexData::StatusPart) == 0 && r->fileName().isEmpty()) {
            continue;
        }
        recordBytes += sizeof(MervoIndexDataPrivate);
        for (int type = 0; type < MervoIndexData::PartCount; ++type) {
            if (r->numberPart(type)) {
                recordBytes += sizeof(quint64);
                partBytes += sizeof(quint64);
            }
            if (const qsizetype units = r->stringPart(type).size()) {
                recordBytes += sizeof(quint32) + 2 * double(units);
                partBytes += 2 * double(units);
            }
        }
    }
    const double mb = 1024.0 * 1024.0;
    std::printf("records listed: %lld; their parts %.1f MB, the records with them %.1f MB\n", qlonglong(list.size()), partBytes / mb,
                recordBytes / mb);
    std::printf("memory held by the reader %.1f MB, %.2fx the records (goal at most 2x); peak of reading %.1f MB, %.2fx\n", heldMb,
                heldMb / (recordBytes / mb), peakMb, peakMb / (recordBytes / mb));
    list.clear();
    reader.reset();

    // Wall time, and the processor time of the process: on a busy machine
    // the two part, and the second tells what reading itself costs. The
    // median beside the best shows how much the machine's load moved them.
    constexpr int Runs = 5;
    std::vector<double> walls;
    std::vector<double> cpus;
    for (int run = 0; run < Runs; ++run) {
        MervoIndexReader again(path);
        QElapsedTimer timer;
        const double cpuStart = cpuSeconds();
        timer.start();
        if (!again.readIndex()) {
            std::fprintf(stderr, "reading failed\n");
            return 1;
        }
        walls.push_back(timer.nsecsElapsed() / 1e9);
        cpus.push_back(cpuSeconds() - cpuStart);
    }
    std::sort(walls.begin(), walls.end());
    std::sort(cpus.begin(), cpus.end());
    const double best = walls.front();
    const double bestCpu = cpus.front();
    std::printf("read: first %.3f s, %.0f MB/s; then best of %d %.3f s wall, %.0f MB/s; %.3f s processor time, %.0f MB/s (goal 500)\n", first,
                megabytes / first, Runs, best, megabytes / best, bestCpu, megabytes / bestCpu);
    std::printf("median of %d: %.3f s wall, %.0f MB/s; %.3f s processor time, %.0f MB/s\n", Runs, walls[Runs / 2], megabytes / walls[Runs / 2],
                cpus[Runs / 2], megabytes / cpus[Runs / 2]);
    return 0;
}
