#include "filewatcher.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace {

void writeFile(const QString &path, const QByteArray &content, QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Truncate)
{
    QFile f(path);
    QVERIFY(f.open(mode));
    QCOMPARE(f.write(content), content.size());
}

// What an editor does on save: write a new file beside the old one and rename it over.
void saveByRename(const QString &path, const QByteArray &content)
{
    const QString temp = path + QStringLiteral(".tmp~");
    writeFile(temp, content);
    QCOMPARE(std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(path).constData()), 0);
}

// The paths a spy on dirty(), created() or deleted() has seen, in order.
QStringList reported(const QSignalSpy &spy)
{
    QStringList paths;
    for (const QList<QVariant> &arguments : spy) {
        paths.append(arguments.at(0).toString());
    }
    return paths;
}

} // namespace

// A report that must not come has no signal to wait for. The tests below wait
// instead for the report of a later change to a watched file: the watcher
// takes changes in the order they happen, so a report the earlier change
// caused would have come before it or with it.
class TestFileWatcher : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QCOMPARE(FileWatcher::self(), FileWatcher::self());
    }

    // The file stays watched across saves by rename, in-place writes,
    // deletion and re-creation.
    void keepsWatchingAfterAtomicRename()
    {
        FileWatcher *watcher = FileWatcher::self();
        const QString path = m_dir.filePath(QStringLiteral("calendar.ics"));
        const QString neighbour = m_dir.filePath(QStringLiteral("other.ics"));
        writeFile(path, "v1");
        watcher->addFile(path);
        QVERIFY(watcher->contains(path));
        QSignalSpy dirty(watcher, &FileWatcher::dirty);
        QSignalSpy created(watcher, &FileWatcher::created);
        QSignalSpy deleted(watcher, &FileWatcher::deleted);

        for (int round = 1; round <= 3; ++round) {
            saveByRename(path, "saved by rename, round " + QByteArray::number(round));
            QVERIFY2(dirty.wait(2000), qPrintable(QStringLiteral("round %1").arg(round)));
            QCOMPARE(dirty.takeFirst().at(0).toString(), path);
            // The new file is watched, not the old inode.
            writeFile(path, "appended", QIODevice::Append);
            QVERIFY(dirty.wait(2000));
            QCOMPARE(dirty.takeFirst().at(0).toString(), path);
        }

        // A neighbour in the same folder is not reported.
        const QString marker = m_dir.filePath(QStringLiteral("marker.ics"));
        writeFile(marker, "0");
        watcher->addFile(marker);
        writeFile(neighbour, "x");
        writeFile(marker, "after the neighbour");
        QTRY_VERIFY_WITH_TIMEOUT(reported(dirty).contains(marker), 2000);
        QCOMPARE(reported(dirty), QStringList(marker));
        QCOMPARE(created.count(), 0);
        dirty.clear();
        watcher->removeFile(marker);

        QVERIFY(QFile::remove(path));
        QVERIFY(deleted.wait(2000));
        QCOMPARE(deleted.takeFirst().at(0).toString(), path);
        writeFile(path, "back");
        QVERIFY(created.wait(2000));
        QCOMPARE(created.takeFirst().at(0).toString(), path);
        writeFile(path, "changed again");
        QVERIFY(dirty.wait(2000));
        QCOMPARE(dirty.takeFirst().at(0).toString(), path);

        watcher->removeFile(path);
        QVERIFY(!watcher->contains(path));
        watcher->addFile(neighbour);
        writeFile(path, "not watched");
        writeFile(neighbour, "watched");
        QTRY_VERIFY_WITH_TIMEOUT(reported(dirty).contains(neighbour), 2000);
        QCOMPARE(reported(dirty), QStringList(neighbour));
        QCOMPARE(created.count() + deleted.count(), 0);
        watcher->removeFile(neighbour);
    }

    // A path that does not exist yet is reported when it is created.
    void createdLater()
    {
        FileWatcher *watcher = FileWatcher::self();
        const QString path = m_dir.filePath(QStringLiteral("later.vcf"));
        watcher->addFile(path);
        QSignalSpy created(watcher, &FileWatcher::created);
        QSignalSpy dirty(watcher, &FileWatcher::dirty);
        saveByRename(path, "first");
        QVERIFY(created.wait(2000));
        QCOMPARE(created.takeFirst().at(0).toString(), path);
        QCOMPARE(dirty.count(), 0);
        watcher->removeFile(path);
    }

    // Adds are counted; a burst of writes gives one report.
    void countedAndCoalesced()
    {
        FileWatcher *watcher = FileWatcher::self();
        const QString path = m_dir.filePath(QStringLiteral("burst.txt"));
        writeFile(path, "0");
        watcher->addFile(path);
        watcher->addFile(path);
        watcher->removeFile(path);
        QVERIFY(watcher->contains(path));
        const QString marker = m_dir.filePath(QStringLiteral("burst-marker.txt"));
        writeFile(marker, "0");
        watcher->addFile(marker);
        watcher->setDelay(200);
        QSignalSpy dirty(watcher, &FileWatcher::dirty);
        for (int i = 0; i < 20; ++i) {
            writeFile(path, QByteArray::number(i), QIODevice::Append);
        }
        QVERIFY(dirty.wait(2000));
        QCOMPARE(reported(dirty), QStringList(path));
        writeFile(marker, "after the burst");
        QTRY_VERIFY_WITH_TIMEOUT(reported(dirty).contains(marker), 2000);
        QCOMPARE(reported(dirty), QStringList({path, marker}));
        watcher->setDelay(50);
        watcher->removeFile(marker);
        watcher->removeFile(path);
        QVERIFY(!watcher->contains(path));
    }

    // A watched folder is dirty when its entries change.
    void folder()
    {
        FileWatcher *watcher = FileWatcher::self();
        const QString dir = m_dir.filePath(QStringLiteral("maildir"));
        QVERIFY(QDir().mkpath(dir));
        watcher->addDir(dir);
        QSignalSpy dirty(watcher, &FileWatcher::dirty);
        writeFile(dir + QStringLiteral("/entry"), "x");
        QVERIFY(dirty.wait(2000));
        QCOMPARE(dirty.takeFirst().at(0).toString(), dir);
        watcher->removeDir(dir);
    }
};

QTEST_GUILESS_MAIN(TestFileWatcher)
#include "tst_filewatcher.moc"
