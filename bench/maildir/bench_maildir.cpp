// Figures for the maildir library next to a plain loop of system calls doing
// the same file work (the file-system limit).
//
//   AddEntry            addEntry of 10,000 messages of 4 KB
//   PlainAdd            open/write/fdatasync/close in tmp, rename into new and
//                       fsync of new (kept open), 10,000 times: durable adding
//   PlainAddNoSync      the same without the two syncs (what the syncs cost)
//   FindRealKeyCached   findRealKey of known keys (answered by the key cache)
//   PlainLookup         stat of new/key, then cur/key: what the cache spares
//   ChangeEntryFlags    changeEntryFlags (seen) on 10,000 entries in new
//   PlainRename         rename new/key to cur/key:2,S, 10,000 times
//   EntryList           entryList of a 100,000-entry folder
//   PlainReaddir        readdir of new and cur of the same folder
//
// The folders live below $MAILDIR_BENCH_DIR (default: the system temporary
// directory). compare_maildir.py runs this and Python's mailbox module and
// prints the rates side by side.

#include "maildir.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using Vespim::Maildir;

namespace
{

constexpr int MessageCount = 10000;
constexpr int LargeFolderCount = 100000;

QByteArray message4k()
{
    QByteArray data("From: bench@example.org\nSubject: a message of four kilobytes\n\n");
    while (data.size() < 4096) {
        data += "The quick brown fox jumps over the lazy dog, again and again.\n";
    }
    data.truncate(4096);
    return data;
}

QString benchBase()
{
    const QByteArray env = qgetenv("MAILDIR_BENCH_DIR");
    return env.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(env);
}

/** A fresh directory for one benchmark run, removed with the object. */
struct Scratch {
    QTemporaryDir dir{benchBase() + QStringLiteral("/maildir-bench-XXXXXX")};
    QString folder(const QString &name) const
    {
        const QString path = dir.path() + u'/' + name;
        QDir().mkpath(path + QLatin1String("/cur"));
        QDir().mkpath(path + QLatin1String("/new"));
        QDir().mkpath(path + QLatin1String("/tmp"));
        return path;
    }
};

/** Fills "new" with @p count entries through the library and returns their keys. */
std::vector<QString> fill(Maildir &md, int count, const QByteArray &data)
{
    std::vector<QString> keys;
    keys.reserve(count);
    for (int i = 0; i < count; ++i) {
        keys.push_back(md.addEntry(data));
    }
    return keys;
}

void AddEntry(benchmark::State &state)
{
    const QByteArray data = message4k();
    for (auto _ : state) {
        state.PauseTiming();
        auto scratch = std::make_unique<Scratch>();
        Maildir md(scratch->folder(QStringLiteral("add")));
        state.ResumeTiming();
        for (int i = 0; i < MessageCount; ++i) {
            benchmark::DoNotOptimize(md.addEntry(data));
        }
        state.PauseTiming();
        scratch.reset(); // the folder is removed outside the timing
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * MessageCount);
}

void plainAdd(benchmark::State &state, bool sync)
{
    const QByteArray data = message4k();
    long serial = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto scratch = std::make_unique<Scratch>();
        const std::string base = QFile::encodeName(scratch->folder(QStringLiteral("plain"))).toStdString();
        const int newDir = ::open((base + "/new").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        state.ResumeTiming();
        char tmpPath[4096];
        char newPath[4096];
        for (int i = 0; i < MessageCount; ++i) {
            ++serial;
            std::snprintf(tmpPath, sizeof tmpPath, "%s/tmp/%ld.plain", base.c_str(), serial);
            std::snprintf(newPath, sizeof newPath, "%s/new/%ld.plain", base.c_str(), serial);
            const int fd = ::open(tmpPath, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0 || ::write(fd, data.constData(), size_t(data.size())) != data.size() || (sync && ::fdatasync(fd) != 0)
                || ::close(fd) != 0 || ::rename(tmpPath, newPath) != 0 || (sync && ::fsync(newDir) != 0)) {
                state.SkipWithError("plain add failed");
                return;
            }
        }
        state.PauseTiming();
        ::close(newDir);
        scratch.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * MessageCount);
}

void PlainAdd(benchmark::State &state)
{
    plainAdd(state, true);
}

void PlainAddNoSync(benchmark::State &state)
{
    plainAdd(state, false);
}

void FindRealKeyCached(benchmark::State &state)
{
    Scratch scratch;
    const QString path = scratch.folder(QStringLiteral("lookup"));
    std::vector<QString> keys;
    {
        Maildir filler(path);
        keys = fill(filler, MessageCount, QByteArrayLiteral("x"));
    }
    const Maildir md(path);
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(md.findRealKey(keys[i]));
        if (++i == keys.size()) {
            i = 0;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void PlainLookup(benchmark::State &state)
{
    Scratch scratch;
    const QString path = scratch.folder(QStringLiteral("lookup"));
    std::vector<std::string> newPaths;
    std::vector<std::string> curPaths;
    {
        Maildir filler(path);
        for (const QString &key : fill(filler, MessageCount, QByteArrayLiteral("x"))) {
            // Half of them in cur, so the look-up has to try both places.
            if (newPaths.size() % 2) {
                QFile::rename(path + QLatin1String("/new/") + key, path + QLatin1String("/cur/") + key);
            }
            newPaths.push_back(QFile::encodeName(path + QLatin1String("/new/") + key).toStdString());
            curPaths.push_back(QFile::encodeName(path + QLatin1String("/cur/") + key).toStdString());
        }
    }
    std::size_t i = 0;
    struct stat st;
    for (auto _ : state) {
        const bool found = ::stat(newPaths[i].c_str(), &st) == 0 || ::stat(curPaths[i].c_str(), &st) == 0;
        benchmark::DoNotOptimize(found);
        if (++i == newPaths.size()) {
            i = 0;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void ChangeEntryFlags(benchmark::State &state)
{
    const QSet<QByteArray> seen = {QByteArrayLiteral("\\SEEN")};
    for (auto _ : state) {
        state.PauseTiming();
        auto scratch = std::make_unique<Scratch>();
        Maildir md(scratch->folder(QStringLiteral("flags")));
        const std::vector<QString> keys = fill(md, MessageCount, QByteArrayLiteral("x"));
        state.ResumeTiming();
        for (const QString &key : keys) {
            benchmark::DoNotOptimize(md.changeEntryFlags(key, seen));
        }
        state.PauseTiming();
        scratch.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * MessageCount);
}

void PlainRename(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto scratch = std::make_unique<Scratch>();
        const QString path = scratch->folder(QStringLiteral("flags"));
        std::vector<std::pair<std::string, std::string>> renames;
        {
            Maildir filler(path);
            for (const QString &key : fill(filler, MessageCount, QByteArrayLiteral("x"))) {
                renames.emplace_back(QFile::encodeName(path + QLatin1String("/new/") + key).toStdString(),
                                     QFile::encodeName(path + QLatin1String("/cur/") + key + QLatin1String(":2,S")).toStdString());
            }
        }
        state.ResumeTiming();
        for (const auto &[from, to] : renames) {
            if (::rename(from.c_str(), to.c_str()) != 0) {
                state.SkipWithError("plain rename failed");
                return;
            }
        }
        state.PauseTiming();
        scratch.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * MessageCount);
}

/** One 100,000-entry folder shared by the two listing benchmarks. */
const QString &largeFolder()
{
    static const std::unique_ptr<Scratch> scratch = std::make_unique<Scratch>();
    static const QString path = [] {
        const QString p = scratch->folder(QStringLiteral("large"));
        const std::string newDir = QFile::encodeName(p + QLatin1String("/new/")).toStdString();
        const std::string curDir = QFile::encodeName(p + QLatin1String("/cur/")).toStdString();
        for (int i = 0; i < LargeFolderCount; ++i) {
            // Three quarters read, as in a folder that has been in use for a while.
            const std::string name = (i % 4 ? curDir : newDir) + std::to_string(1700000000000LL + i) + ".R" + std::to_string(i % 1000) + ".benchhost"
                + (i % 4 ? ":2,S" : "");
            const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
            if (fd >= 0) {
                ::write(fd, "x\n", 2);
                ::close(fd);
            }
        }
        return p;
    }();
    return path;
}

void EntryList(benchmark::State &state)
{
    const Maildir md(largeFolder());
    qsizetype count = 0;
    for (auto _ : state) {
        const QStringList keys = md.entryList();
        benchmark::DoNotOptimize(keys.constData());
        count = keys.size();
    }
    if (count != LargeFolderCount) {
        state.SkipWithError(("wrong number of entries: " + std::to_string(count)).c_str());
    }
    state.SetItemsProcessed(state.iterations() * LargeFolderCount);
}

void PlainReaddir(benchmark::State &state)
{
    const std::string base = QFile::encodeName(largeFolder()).toStdString();
    const std::string dirs[] = {base + "/new", base + "/cur"};
    for (auto _ : state) {
        std::vector<std::string> names;
        for (const std::string &dir : dirs) {
            DIR *d = ::opendir(dir.c_str());
            while (const dirent *e = d ? ::readdir(d) : nullptr) {
                if (e->d_name[0] != '.') {
                    names.emplace_back(e->d_name);
                }
            }
            if (d) {
                ::closedir(d);
            }
        }
        benchmark::DoNotOptimize(names.data());
    }
    state.SetItemsProcessed(state.iterations() * LargeFolderCount);
}

} // namespace

BENCHMARK(AddEntry)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(PlainAdd)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(PlainAddNoSync)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(FindRealKeyCached);
BENCHMARK(PlainLookup);
BENCHMARK(ChangeEntryFlags)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(PlainRename)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(EntryList)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(PlainReaddir)->Unit(benchmark::kMillisecond)->MinTime(1.0);

BENCHMARK_MAIN();
