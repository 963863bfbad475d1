// Item synchronisation figures for the store, printed as plain lines:
//   - a full synchronisation of N mail items with headers-only payloads into an
//     empty collection (items/s);
//   - an incremental synchronisation that changes 1,000 of them, in a
//     collection of 5,000 and in one of N, to show that its cost follows the
//     1,000 and not the size of the collection;
//   - the peak resident size after repeated incremental synchronisations.
// Changes spread evenly over a large collection cost more than the same
// number in a small one: each lands on its own database page, and the commit
// writes every touched page. Plain SQLite shows the same ratio for the same
// updates; the lookups themselves go through the (collection, remote id) index.
// Usage: bench_store [N] [rounds]   (defaults 50000 and 20); build it Release.

#include "collection.h"
#include "collectionfetchjob.h"
#include "collectionsync.h"
#include "item.h"
#include "itemsync.h"
#include "messageflags.h"
#include "session.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

using namespace Strova;

namespace
{
// Peak and current resident size in KiB, from /proc/self/status.
qint64 statusKiB(const char *field)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith(field)) {
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return -1;
}

QByteArray headers(int i, int revision)
{
    return QByteArrayLiteral("Return-Path: <sender") + QByteArray::number(i % 97) + "@example.org>\r\n"
        + "Received: from mx.example.org by mail.example.net; Thu, 31 Dec 2026 08:00:00 +0000\r\n"
        + "From: Sender " + QByteArray::number(i % 97) + " <sender" + QByteArray::number(i % 97) + "@example.org>\r\n"
        + "To: Someone <someone@example.net>\r\n"
        + "Subject: Report number " + QByteArray::number(i) + " revision " + QByteArray::number(revision) + "\r\n"
        + "Date: Thu, 31 Dec 2026 08:00:00 +0000\r\n"
        + "Message-ID: <" + QByteArray::number(i) + ".bench@example.org>\r\n"
        + "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n";
}

Item mailItem(int i, int revision)
{
    Item item(QStringLiteral("message/rfc822"));
    item.setRemoteId(QStringLiteral("msg-") + QString::number(i));
    item.setRemoteRevision(QString::number(revision));
    item.setPayloadFromData(headers(i, revision));
    QSet<QByteArray> flags;
    if (i % 2 == 0) {
        flags.insert(MessageFlags::Seen);
    }
    if (revision % 2 == 1) {
        flags.insert(MessageFlags::Flagged);
    }
    item.setFlags(flags);
    return item;
}

Collection makeFolder(Session *owner, const QString &remoteId)
{
    Collection top;
    top.setRemoteId(QStringLiteral("top"));
    top.setName(QStringLiteral("Bench"));
    top.setParentCollection(Collection::root());
    top.setContentMimeTypes({Collection::mimeType()});
    Collection folder;
    folder.setRemoteId(remoteId);
    folder.setName(remoteId);
    folder.setParentCollection(Collection::fromRemoteId(QStringLiteral("top")));
    folder.setContentMimeTypes({QStringLiteral("message/rfc822")});
    auto *sync = new CollectionSync(owner);
    sync->setRemoteCollections({top, folder}, {});
    if (!sync->exec()) {
        return Collection();
    }
    auto *fetch = new CollectionFetchJob(Collection::root(), CollectionFetchJob::Recursive, owner);
    if (!fetch->exec()) {
        return Collection();
    }
    for (const Collection &c : fetch->collections()) {
        if (c.remoteId() == remoteId) {
            return c;
        }
    }
    return Collection();
}

/** Runs one synchronisation; returns its wall time in ms, or -1 with the error printed. */
double runSync(ItemSync *sync)
{
    QElapsedTimer timer;
    timer.start();
    if (!sync->exec()) {
        std::fprintf(stderr, "bench_store: item synchronisation failed: %s\n", qPrintable(sync->errorText()));
        return -1;
    }
    return double(timer.nsecsElapsed()) / 1e6;
}

/**
 * An incremental synchronisation that changes `changes` items of a folder of
 * `size`: the newest ones (as a mail delta mostly reports), or spread evenly
 * over the folder.
 */
double incremental(Session *owner, const Collection &folder, int size, int changes, int revision, bool spread = false)
{
    Item::List changed;
    changed.reserve(changes);
    const int step = spread ? qMax(1, size / changes) : 1;
    for (int k = 0; k < changes; ++k) {
        changed.append(mailItem(spread ? (k * step) % size : size - changes + k, revision));
    }
    auto *sync = new ItemSync(folder, owner);
    sync->setIncrementalSyncItems(changed, {});
    return runSync(sync);
}

double fill(Session *owner, const Collection &folder, int size)
{
    Item::List items;
    items.reserve(size);
    for (int i = 0; i < size; ++i) {
        items.append(mailItem(i, 0));
    }
    auto *sync = new ItemSync(folder, owner);
    sync->setFullSyncItems(items);
    return runSync(sync);
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int total = args.size() > 1 ? args.at(1).toInt() : 50000;
    const int rounds = args.size() > 2 ? args.at(2).toInt() : 20;
    const int changes = 1000;
    const int small = 5000;
    if (total < changes || rounds < 1) {
        std::fprintf(stderr, "usage: bench_store [items >= %d] [rounds >= 1]\n", changes);
        return 2;
    }
    QTemporaryDir dir;
    auto *owner = new Session(QStringLiteral("bench_res"), dir.filePath(QStringLiteral("store.sqlite")), &app);
    if (!owner->open()) {
        std::fprintf(stderr, "bench_store: %s\n", qPrintable(owner->errorText()));
        return 1;
    }
    const Collection big = makeFolder(owner, QStringLiteral("big"));
    const Collection little = makeFolder(owner, QStringLiteral("small"));
    if (!big.isValid() || !little.isValid()) {
        std::fprintf(stderr, "bench_store: cannot create the folders\n");
        return 1;
    }

    const double fullMs = fill(owner, big, total);
    if (fullMs < 0 || fill(owner, little, small) < 0) {
        return 1;
    }
    std::printf("full sync of %d headers-only mail items into an empty collection: %.0f ms, %.0f items/s\n", total, fullMs,
                total / (fullMs / 1000.0));
    std::printf("peak resident size after the full sync: %lld KiB\n", statusKiB("VmHWM:"));

    // Warm both folders once, then measure the median of a few runs each.
    incremental(owner, little, small, changes, 1);
    incremental(owner, big, total, changes, 1);
    for (const bool spread : {false, true}) {
        QList<double> smallRuns;
        QList<double> bigRuns;
        for (int r = 0; r < 5; ++r) {
            smallRuns.append(incremental(owner, little, small, changes, 2 + r, spread));
            bigRuns.append(incremental(owner, big, total, changes, 2 + r, spread));
        }
        std::sort(smallRuns.begin(), smallRuns.end());
        std::sort(bigRuns.begin(), bigRuns.end());
        std::printf("incremental sync changing %d items (%s): %.1f ms in a collection of %d, %.1f ms in one of %d (ratio %.2f)\n", changes,
                    spread ? "spread over the collection" : "the newest", smallRuns.at(2), small, bigRuns.at(2), total,
                    bigRuns.at(2) / smallRuns.at(2));
    }

    qint64 firstPeak = -1;
    double sumMs = 0;
    for (int r = 0; r < rounds; ++r) {
        const double ms = incremental(owner, big, total, changes, 100 + r);
        if (ms < 0) {
            return 1;
        }
        sumMs += ms;
        if (r == 0) {
            firstPeak = statusKiB("VmHWM:");
        }
    }
    const qint64 lastPeak = statusKiB("VmHWM:");
    std::printf("%d incremental syncs of %d items: %.1f ms each on average, %.0f items/s\n", rounds, changes, sumMs / rounds,
                changes / (sumMs / rounds / 1000.0));
    std::printf("peak resident size: %lld KiB after the first incremental sync, %lld KiB after %d (growth %lld KiB); current %lld KiB\n",
                firstPeak, lastPeak, rounds, lastPeak - firstPeak, statusKiB("VmRSS:"));
    return 0;
}
