// bench_onefile [size in MiB, default 1024] [folder for the file, default a temporary one]
//
// Writes a file of the given size, then times SingleFileResourceBase's
// digest of it and md5sum of the same file (each the best of three runs,
// after one run that brings the file into the page cache), checks that both
// give the same digest, and prints the peak resident memory of this process
// before and after hashing, for the large file and for one 1/16 its size:
// the digest reads fixed chunks, so the growth must not follow the size.
#include <singlefileresourcebase.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>

namespace
{
// Only what the digest needs; the agent is never started.
class HashOnlyResource : public Strova::SingleFileResourceBase
{
public:
    using SingleFileResourceBase::SingleFileResourceBase;
    using SingleFileResourceBase::calculateHash;
    QFuture<bool> readFile(bool) override
    {
        return QtFuture::makeReadyFuture(false);
    }
    void writeFile(bool) override
    {
    }
    void writeFile(const QVariant &) override
    {
    }

protected:
    bool loadFromFile(const QString &) override
    {
        return false;
    }
    bool writeToFile(const QString &) override
    {
        return false;
    }
    bool isReadOnly() const override
    {
        return true;
    }
    Strova::Collection fileCollection() const override
    {
        return Strova::Collection();
    }
    void retrieveCollections() override
    {
    }
    void retrieveItems(const Strova::Collection &) override
    {
    }
};

qint64 peakRssKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return -1;
}

bool writeFile(const QString &path, qint64 mib)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    QByteArray block(1 << 20, Qt::Uninitialized);
    quint32 x = 2463534242u;
    for (qint64 i = 0; i < mib; ++i) {
        for (char &c : block) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            c = char(x);
        }
        if (file.write(block) != block.size()) {
            return false;
        }
    }
    return true;
}

QByteArray md5sum(const QString &path)
{
    QProcess process;
    process.start(QStringLiteral("md5sum"), {path});
    if (!process.waitForFinished(-1) || process.exitCode() != 0) {
        return QByteArray();
    }
    return process.readAllStandardOutput().split(' ').value(0);
}

template<typename F>
double bestOfThree(F &&run)
{
    run(); // warm the page cache
    double best = 1e300;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer timer;
        timer.start();
        run();
        best = std::min(best, timer.nsecsElapsed() / 1e9);
    }
    return best;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const QStringList args = app.arguments();
    const qint64 mib = args.size() > 1 ? args.at(1).toLongLong() : 1024;
    QTemporaryDir temp(args.size() > 2 ? args.at(2) + QStringLiteral("/bench_onefile-XXXXXX") : QString());
    if (!temp.isValid() || mib <= 0) {
        out << "usage: bench_onefile [MiB] [folder]\n";
        return 2;
    }
    const QString big = temp.filePath(QStringLiteral("big.bin"));
    const QString small = temp.filePath(QStringLiteral("small.bin"));
    out << "writing " << mib << " MiB and " << std::max<qint64>(mib / 16, 1) << " MiB test files\n";
    out.flush();
    if (!writeFile(big, mib) || !writeFile(small, std::max<qint64>(mib / 16, 1))) {
        out << "cannot write the test files in " << temp.path() << '\n';
        return 1;
    }

    HashOnlyResource resource(QStringLiteral("bench_onefile"));

    const qint64 rssStart = peakRssKiB();
    QByteArray smallDigest;
    bestOfThree([&] {
        smallDigest = resource.calculateHash(small);
    });
    const qint64 rssAfterSmall = peakRssKiB();
    QByteArray digest;
    const double ours = bestOfThree([&] {
        digest = resource.calculateHash(big);
    });
    const qint64 rssAfterBig = peakRssKiB();
    QByteArray theirs;
    const double tool = bestOfThree([&] {
        theirs = md5sum(big);
    });

    const double mibD = double(mib);
    out << "calculateHash: " << QString::number(ours, 'f', 3) << " s (" << QString::number(mibD / ours, 'f', 0) << " MiB/s)\n";
    out << "md5sum:        " << QString::number(tool, 'f', 3) << " s (" << QString::number(mibD / tool, 'f', 0) << " MiB/s)\n";
    out << "ratio calculateHash / md5sum: " << QString::number(ours / tool, 'f', 3) << " (target at most 1.1)\n";
    out << "digests agree: " << (digest.toHex() == theirs ? "yes" : "NO") << " (" << digest.toHex() << ")\n";
    out << "peak RSS: " << rssStart << " KiB at start, " << rssAfterSmall << " KiB after the " << mib / 16 << " MiB file, "
        << rssAfterBig << " KiB after the " << mib << " MiB file\n";
    out << "growth: " << (rssAfterSmall - rssStart) << " KiB for the small file, " << (rssAfterBig - rssStart)
        << " KiB for the large one\n";
    return digest.toHex() == theirs && !smallDigest.isEmpty() ? 0 : 1;
}
