// The single-file resource base driven through a small iCalendar resource,
// against the real store, file watcher and network file jobs: local files,
// and remote ones on a loopback HTTP server that answers at once, later or
// never.
#include "icalfileresource.h"
#include "loopbackfileserver.h"

#include <almanacevent.h>
#include <almanacicalformat.h>
#include <collection.h>
#include <collectionfetchjob.h>
#include <collectionmodifyjob.h>
#include <changerecorder.h>
#include <configsection.h>
#include <entitydisplayattribute.h>
#include <filewatcher.h>
#include <item.h>
#include <itemcreatejob.h>
#include <session.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFuture>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace
{
// Builds calendar text with the same library that the tests use to parse it. The fixed UTC start
// keeps the machine's time zone out of the content. Callers keep the returned bytes where they
// need them again for a digest or a comparison.
QByteArray calendarText(const QList<QPair<QString, QString>> &events)
{
    Almanac::Incidence::List list;
    for (const auto &[uid, summary] : events) {
        auto event = Almanac::Event::Ptr::create();
        event->setUid(uid);
        event->setSummary(summary);
        event->setDtStart(QDateTime(QDate(2027, 1, 4), QTime(9, 0), Qt::UTC));
        list << event;
    }
    Almanac::ICalFormat format;
    return format.toICal(list).toUtf8();
}

// True only if every byte was accepted. The file is closed on return, so its content is complete
// for whoever reads it next.
bool writeBytes(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

// A file that cannot be opened gives empty data, just like an empty file; compare with non-empty
// content where the difference matters.
QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Gives the 16 raw bytes, the form in which the resource's hash() is compared; the configuration
// file holds the hex form.
QByteArray md5(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Md5);
}

using Statuses = QList<QPair<int, QString>>;

// Turns the recorded status signals into pairs of code and message, so that a test can compare a
// whole sequence at once.
Statuses statuses(const QSignalSpy &spy)
{
    Statuses result;
    for (const QList<QVariant> &args : spy) {
        result << qMakePair(args.at(0).toInt(), args.at(1).toString());
    }
    return result;
}
} // namespace

// One resource exists at a time, made by start() and removed by cleanup(), while the store and the
// temporary home last for the whole run. Since start() hands out a new identifier each time,
// settings, runtime configuration, cache and backups of one test do not meet those of another.
// Nearly everything the resource does is driven by the event loop, so the tests wait with the QTRY
// macros, spies or qWaitFor().
class SingleFileResourceBaseTest : public QObject
{
    Q_OBJECT

private:
    // Declared before the resource, so it is destroyed after it and the folder outlives its user.
    QTemporaryDir m_home;
    QString m_files;
    int m_serial = 0;
    std::unique_ptr<ICalFileResource> m_resource;
    // Identifier of the latest resource. File names and the search for the collection derive from
    // it, so it is valid only after start().
    QString m_id;

    // A new resource instance whose settings name @p path.
    ICalFileResource *start(const QString &path, bool readOnly = false, int timeoutMs = 60000)
    {
        // The old instance must go first: assigning from make_unique() alone would build the new
        // one while the old one is still alive.
        m_resource.reset();
        m_id = QStringLiteral("onefile_ical_%1").arg(++m_serial);
        // The settings are written and synced before the resource exists, so it finds them at its
        // first look.
        const ConfigStore::Ptr settings = ConfigStore::open(m_id + QStringLiteral("rc"));
        ConfigSection general(settings.data(), QStringLiteral("General"));
        general.writeEntry(QStringLiteral("Path"), path);
        general.writeEntry(QStringLiteral("ReadOnly"), readOnly);
        settings->sync();
        m_resource = std::make_unique<ICalFileResource>(m_id);
        // Early enough for the first transfer, because the resource does not read its file before
        // the event loop runs.
        m_resource->transferTimeoutMs = timeoutMs;
        return m_resource.get();
    }

    QString localFile(const QString &name)
    {
        return m_files + QLatin1Char('/') + name;
    }

    // Path of a backup up to its number: for "echo.ics" it ends in "<id>/echo.ics-", and the tests
    // append '1', '2' and so on. Call it after start(), since it uses the current identifier.
    QString backupBase(const QString &fileName) const
    {
        return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1Char('/') + m_id + QLatin1Char('/')
            + fileName + QLatin1Char('-');
    }

    // The resource's collection, once a synchronisation has put it into the store.
    Strova::Collection storedCollection()
    {
        Strova::Collection found;
        // An invalid collection when none arrives in time.
        (void)QTest::qWaitFor(
            [&] {
                // A fresh fetch for each attempt, as one job shows the store at one moment only.
                // The waiting between attempts lets the resource do its part on the event loop.
                auto *fetch = new Strova::CollectionFetchJob(Strova::Collection::root(), Strova::CollectionFetchJob::Recursive);
                if (fetch->exec()) {
                    for (const Strova::Collection &collection : fetch->collections()) {
                        // The store still holds collections of resources from earlier tests, so
                        // the match is by identifier and not by name.
                        if (collection.resource() == m_id) {
                            found = collection;
                            break;
                        }
                    }
                }
                return found.isValid();
            },
            10000);
        return found;
    }

    // Waits while events are processed. QFuture::waitForFinished() would block the thread in which
    // the loopback server has to answer. Returns false when the time runs out.
    static bool waitFor(const QFuture<bool> &future, int ms = 10000)
    {
        return QTest::qWaitFor([&] { return future.isFinished(); }, ms);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        // These variables have to be set before the session opens and before the first path is
        // looked up; the resource and the path helpers here then agree on folders below the
        // temporary home.
        qputenv("XDG_CACHE_HOME", m_home.filePath(QStringLiteral("cache")).toUtf8());
        qputenv("XDG_DATA_HOME", m_home.filePath(QStringLiteral("data")).toUtf8());
        qputenv("XDG_CONFIG_HOME", m_home.filePath(QStringLiteral("config")).toUtf8());
        qputenv("STROVA_STORE", m_home.filePath(QStringLiteral("store.sqlite")).toUtf8());
        m_files = m_home.filePath(QStringLiteral("files"));
        QVERIFY(QDir().mkpath(m_files));
        QVERIFY(QDir().mkpath(m_home.filePath(QStringLiteral("config"))));
        // The tests that expect no reload wait just 50 ms, so they tell something only while this
        // delay stays well below that.
        FileWatcher::self()->setDelay(20);
        Strova::Session::defaultSession()->open();
    }

    void cleanup()
    {
        // Runs after each test function and each data row, also after a failed one. A server local
        // to the test has already been destroyed by then.
        m_resource.reset();
    }

    void startupReadsTheFileAndStoresItsDigest()
    {
        const QByteArray content = calendarText({{QStringLiteral("a"), QStringLiteral("Standup")}, {QStringLiteral("b"), QStringLiteral("Review")}});
        const QString path = localFile(QStringLiteral("start.ics"));
        QVERIFY(writeBytes(path, content));
        ICalFileResource *resource = start(path);
        QCOMPARE(resource->loadCount, 0); // the first read comes from the event loop
        QTRY_COMPARE(resource->loadCount, 1);
        // Expected in alphabetical order, not in the order of the events in the file.
        QCOMPARE(resource->summaries(), (QStringList{QStringLiteral("Review"), QStringLiteral("Standup")}));
        QCOMPARE(resource->hash(), md5(content));
        // With no earlier digest there is nothing to differ from, so a first read counts neither
        // as changed nor as unchanged.
        QCOMPARE(resource->hashChangeCount, 0);
        QCOMPARE(resource->unchangedCount, 0);
        // The runtime configuration holds the digest as lower-case hex.
        const QByteArray rc = readBytes(resource->runtimeConfigPath());
        QVERIFY2(rc.contains("[General]"), rc.constData());
        QVERIFY2(rc.contains("hash=" + md5(content).toHex()), rc.constData());
        QCOMPARE(resource->loadHash(), md5(content));
    }

    void missingFileWithoutDigest()
    {
        ICalFileResource *resource = start(localFile(QStringLiteral("not-there.ics")));
        // No file and no stored digest are both an empty digest, so they count as equal and
        // nothing is parsed.
        QTRY_COMPARE(resource->unchangedCount, 1);
        QVERIFY(resource->hash().isEmpty());
        // A missing file keeps its URL, unlike one with unreadable content, which loses it.
        QVERIFY(!resource->url().isEmpty());
        QVERIFY(resource->summaries().isEmpty());
        QVERIFY(!QFile::exists(resource->runtimeConfigPath()));
    }

    void unchangedDigestSkipsTheParse()
    {
        const QByteArray content = calendarText({{QStringLiteral("u"), QStringLiteral("Same")}});
        const QString path = localFile(QStringLiteral("same.ics"));
        QVERIFY(writeBytes(path, content));
        ICalFileResource *resource = start(path, true);
        QTRY_COMPARE(resource->loadCount, 1);
        QFuture<bool> reload = resource->reloadFile();
        QVERIFY(waitFor(reload));
        // Finding nothing new is still a success for the caller of the reload.
        QVERIFY(reload.result());
        QCOMPARE(resource->unchangedCount, 1);
        QCOMPARE(resource->hashChangeCount, 0);
        QCOMPARE(resource->writeCount, 0); // read-only: nothing written back
    }

    void unreadableContentEmptiesTheUrl()
    {
        const QString path = localFile(QStringLiteral("broken.ics"));
        QVERIFY(writeBytes(path, "this is no calendar\n"));
        ICalFileResource *resource = start(path);
        // The attempt is counted although it fails, so the test knows that the content was looked
        // at before it checks the outcome.
        QTRY_COMPARE(resource->loadCount, 1);
        QVERIFY(resource->url().isEmpty());
        QVERIFY(resource->hash().isEmpty());
        // With no file configured a reload writes nothing and needs no network.
        QFuture<bool> reload = resource->reloadFile();
        QVERIFY(waitFor(reload));
        // With the URL gone the reload can only fail, and the checks below make sure that the
        // user's file keeps its bytes.
        QVERIFY(!reload.result());
        QCOMPARE(resource->writeCount, 0);
        QVERIFY(!resource->needsNetwork());
        QCOMPARE(readBytes(path), QByteArray("this is no calendar\n"));
    }

    void ownWriteIsRecognisedByItsDigest()
    {
        const QString path = localFile(QStringLiteral("echo.ics"));
        QVERIFY(writeBytes(path, calendarText({{QStringLiteral("e1"), QStringLiteral("First")}})));
        ICalFileResource *resource = start(path);
        QTRY_COMPARE(resource->loadCount, 1);
        // Set up before the write, so that the watcher's report cannot slip past.
        QSignalSpy dirty(FileWatcher::self(), &FileWatcher::dirty);
        QSignalSpy warnings(resource, &Strova::AgentBase::warning);
        resource->addEvent(QStringLiteral("e2"), QStringLiteral("Second"));
        resource->writeFile(false);
        // The digest already matches the new content when writeFile() returns, before the watcher
        // reports. The later notification is compared with it and recognised as the resource's own
        // write.
        QCOMPARE(resource->hash(), md5(readBytes(path)));
        // The report for the own write does arrive; only then does the absence of a reload prove
        // anything.
        QVERIFY(dirty.wait(3000));
        QCOMPARE(dirty.constFirst().constFirst().toString(), path);
        // No reload may follow, so there is no signal to wait for: give one the time to show.
        QTest::qWait(50);
        QCOMPARE(resource->loadCount, 1);
        QCOMPARE(resource->hashChangeCount, 0);
        QCOMPARE(warnings.count(), 0);
        // A first backup would bear the number 1, so its absence shows that none was made.
        QVERIFY(!QFile::exists(backupBase(QStringLiteral("echo.ics")) + QLatin1Char('1')));
    }

    void notificationForAnotherPathDoesNothing()
    {
        const QString path = localFile(QStringLiteral("mine.ics"));
        QVERIFY(writeBytes(path, calendarText({{QStringLiteral("m"), QStringLiteral("Mine")}})));
        ICalFileResource *resource = start(path);
        QTRY_COMPARE(resource->loadCount, 1);
        const QString other = localFile(QStringLiteral("other.ics"));
        QVERIFY(writeBytes(other, calendarText({{QStringLiteral("o"), QStringLiteral("Other")}})));
        // Called directly, so the two cases do not depend on what the watcher reports or when.
        resource->fileChanged(other);
        resource->fileChanged(path); // same digest: our own content
        // No reload may follow, so there is no signal to wait for: give one the time to show.
        QTest::qWait(50);
        QCOMPARE(resource->loadCount, 1);
        QCOMPARE(resource->summaries(), QStringList{QStringLiteral("Mine")});
    }

    void outsideChangeMakesTheNextBackup()
    {
        const QString path = localFile(QStringLiteral("shared cal.ics"));
        const QByteArray before = calendarText({{QStringLiteral("o1"), QStringLiteral("Old event")}});
        QVERIFY(writeBytes(path, before));
        ICalFileResource *resource = start(path);
        QTRY_COMPARE(resource->loadCount, 1);
        // Two backups exist already: the new one is number 3, the others stay.
        const QString base = backupBase(QStringLiteral("shared cal.ics"));
        // The folder is made by hand because the resource has not written a backup yet.
        QVERIFY(QDir().mkpath(QFileInfo(base).absolutePath()));
        QVERIFY(writeBytes(base + QLatin1Char('1'), "one"));
        QVERIFY(writeBytes(base + QLatin1Char('2'), "two"));

        QSignalSpy warnings(resource, &Strova::AgentBase::warning);
        // Must be registered before the file changes, as the warning is logged from the event loop
        // during the wait below.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("warning: \"The file '.*' was changed on disk")));
        const QByteArray after = calendarText({{QStringLiteral("n1"), QStringLiteral("New event")}, {QStringLiteral("n2"), QStringLiteral("Another")}});
        QVERIFY(writeBytes(path, after)); // another program writes the file
        QVERIFY(warnings.wait(3000));
        const QString backup = base + QLatin1Char('3');
        // The file name holds a space, so the expected text is built from the display form of both
        // URLs and not from the plain paths.
        QCOMPARE(warnings.constFirst().constFirst().toString(),
                 QStringLiteral("The file '%1' was changed on disk. As a precaution, a backup of its previous contents has been "
                                "created at '%2'.")
                     .arg(QUrl::fromLocalFile(path).toDisplayString(), QUrl::fromLocalFile(backup).toDisplayString()));
        QVERIFY(QFile::exists(backup));
        QCOMPARE(readBytes(base + QLatin1Char('1')), QByteArray("one"));
        QCOMPARE(readBytes(base + QLatin1Char('2')), QByteArray("two"));
        // The backup holds the store as it was, in the resource's own format.
        Almanac::ICalFormat format;
        const Almanac::Incidence::List saved = format.fromICalAll(QString::fromUtf8(readBytes(backup)));
        // Checked by parsing and not byte by byte, because the backup is written anew from the
        // store and need not equal the old file.
        QCOMPARE(saved.size(), 1);
        QCOMPARE(saved.constFirst()->summary(), QStringLiteral("Old event"));
        // Once in the read, once in its continuation.
        QTRY_COMPARE(resource->hashChangeCount, 2);
        QCOMPARE(resource->summaries(), (QStringList{QStringLiteral("Another"), QStringLiteral("New event")}));
        QCOMPARE(resource->hash(), md5(after));
        QCOMPARE(resource->url(), QUrl::fromLocalFile(path));
        // The outside change wins: the file keeps the other program's bytes.
        QCOMPARE(readBytes(path), after);
    }

    void configurationChangeToAnotherFileKeepsIt()
    {
        const QString first = localFile(QStringLiteral("first.ics"));
        const QString second = localFile(QStringLiteral("second.ics"));
        QVERIFY(writeBytes(first, calendarText({{QStringLiteral("f"), QStringLiteral("From first")}})));
        const QByteArray secondContent = calendarText({{QStringLiteral("s"), QStringLiteral("From second")}});
        QVERIFY(writeBytes(second, secondContent));
        ICalFileResource *resource = start(first);
        QTRY_COMPARE(resource->loadCount, 1);

        // The same settings name that start() used, so this edits the configuration of the running
        // resource.
        const ConfigStore::Ptr settings = ConfigStore::open(m_id + QStringLiteral("rc"));
        ConfigSection(settings.data(), QStringLiteral("General")).writeEntry(QStringLiteral("Path"), second);
        settings->sync();
        // Emitted by hand to stand for the user's change of settings; the sync above has to come
        // first, or the old path could be read again.
        Q_EMIT resource->reloadConfiguration();
        QTRY_COMPARE(resource->summaries(), QStringList{QStringLiteral("From second")});
        // The newly chosen file was read, not overwritten with the old store.
        QCOMPARE(readBytes(second), secondContent);
        QCOMPARE(resource->url(), QUrl::fromLocalFile(second));
    }

    void renamedResourceUsesNewRuntimeConfig()
    {
        ICalFileResource *resource = start(localFile(QStringLiteral("rename.ics")));
        // No calendar file is needed here: the digest is stored and read through the runtime
        // configuration alone.
        resource->saveHash(QByteArray::fromHex("00112233445566778899aabbccddeeff"));
        const QString oldPath = resource->runtimeConfigPath();
        // Until it is renamed, the resource's file is named after its identifier.
        QVERIFY(oldPath.endsWith(m_id + QStringLiteral("rc")));
        QCOMPARE(resource->loadHash(), QByteArray::fromHex("00112233445566778899aabbccddeeff"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("could not store the new agent name")));
        resource->setName(QStringLiteral("Renamed Calendar"));
        // The file name follows the agent's name, so after the rename a file without a digest is
        // looked up.
        QVERIFY(resource->loadHash().isEmpty()); // not carried over
        resource->saveHash(QByteArray::fromHex("ffeeddccbbaa99887766554433221100"));
        QCOMPARE(resource->runtimeConfigPath(), QFileInfo(oldPath).absolutePath() + QStringLiteral("/Renamed Calendarrc"));
        QVERIFY(readBytes(resource->runtimeConfigPath()).contains("hash=ffeeddccbbaa99887766554433221100"));
        // The old file stays as it was, with its own digest; the new value went to the new file
        // only.
        QVERIFY(readBytes(oldPath).contains("hash=00112233445566778899aabbccddeeff"));
    }

    // An empty newName stands for "keep the current name", and renames is both the number of
    // signals expected and the switch for the expected warning. An empty icon without an attribute
    // and an attribute with an empty icon are separate cases, yet both must leave the icon alone.
    void collectionChangeAdoptsNameAndIcon_data()
    {
        QTest::addColumn<QString>("newName");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<bool>("withAttribute");
        QTest::addColumn<int>("renames");
        QTest::addColumn<QString>("expectedIcon");

        QTest::newRow("new name and icon") << QStringLiteral("Holidays") << QStringLiteral("view-calendar") << true << 1
                                           << QStringLiteral("view-calendar");
        QTest::newRow("same name: no rename") << QString() << QStringLiteral("appointment-new") << true << 0
                                              << QStringLiteral("appointment-new");
        QTest::newRow("attribute without icon keeps it") << QStringLiteral("Other") << QString() << true << 1
                                                         << QStringLiteral("office-calendar");
        QTest::newRow("no attribute keeps it") << QString() << QString() << false << 0 << QStringLiteral("office-calendar");
    }

    void collectionChangeAdoptsNameAndIcon()
    {
        QFETCH(QString, newName);
        QFETCH(QString, icon);
        QFETCH(bool, withAttribute);
        QFETCH(int, renames);
        QFETCH(QString, expectedIcon);

        ICalFileResource *resource = start(localFile(QStringLiteral("named.ics")));
        QSignalSpy renamed(resource, &Strova::AgentBase::agentNameChanged);
        Strova::Collection collection;
        // The resource's own name is filled in at run time, as it contains the serial number of
        // this start.
        collection.setName(newName.isEmpty() ? resource->name() : newName);
        if (withAttribute) {
            auto *display = new Strova::EntityDisplayAttribute;
            display->setIconName(icon);
            collection.addAttribute(display);
        }
        // The warning belongs to a real rename. Expecting it in the other rows would fail them,
        // because a message that does not come counts as a failure.
        if (renames) {
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("could not store the new agent name")));
        }
        // Called directly here, outside a replayed change.
        QTest::ignoreMessage(QtWarningMsg, "changeCommitted() without a change being replayed");
        resource->collectionChanged(collection);
        QCOMPARE(renamed.count(), renames);
        QCOMPARE(resource->name(), collection.displayName());
        QCOMPARE(resource->icon(), expectedIcon);
    }

    void clientRenamesTheCollection()
    {
        const QString path = localFile(QStringLiteral("team.ics"));
        QVERIFY(writeBytes(path, calendarText({{QStringLiteral("t1"), QStringLiteral("Planning")}})));
        ICalFileResource *resource = start(path);
        QTRY_COMPARE(resource->loadCount, 1);
        // Puts the resource's collection into the store; without it there would be nothing for a
        // client to rename.
        resource->synchronize();
        Strova::Collection collection = storedCollection();
        QVERIFY(collection.isValid());

        // A client renames the folder and gives it an icon; the change reaches the resource.
        QSignalSpy renamed(resource, &Strova::AgentBase::agentNameChanged);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("could not store the new agent name")));
        // A second session on the same store file plays the other program, so the change has to
        // travel through the store to reach the resource.
        Strova::Session client(QStringLiteral("onefile_client"), Strova::Session::defaultStorePath());
        collection.setName(QStringLiteral("Team calendar"));
        collection.attribute<Strova::EntityDisplayAttribute>(Strova::Collection::AddIfMissing)->setIconName(QStringLiteral("view-calendar-week"));
        auto *modify = new Strova::CollectionModifyJob(collection, &client);
        QVERIFY2(modify->exec(), qPrintable(modify->errorText()));
        // More time than the default, since the change passes through the store and the change
        // replay first.
        QTRY_COMPARE_WITH_TIMEOUT(renamed.count(), 1, 10000);
        QCOMPARE(resource->name(), QStringLiteral("Team calendar"));
        QCOMPARE(resource->icon(), QStringLiteral("view-calendar-week"));
        // The queue empties only once the resource has confirmed the change, so this shows that
        // the replay was finished and not just begun.
        QTRY_COMPARE(resource->changeRecorder()->pendingCount(), 0);
        QVERIFY(resource->runtimeConfigPath().endsWith(QStringLiteral("/Team calendarrc")));
    }

    void progressIsPassedOn()
    {
        ICalFileResource *resource = start(localFile(QStringLiteral("progress.ics")));
        QSignalSpy percent(resource, &Strova::AgentBase::percent);
        // The job argument may be null here, because only the number is passed on.
        resource->handleProgress(nullptr, 42);
        QCOMPARE(percent.count(), 1);
        QCOMPARE(percent.constFirst().constFirst().toInt(), 42);
    }

    // The rows sit around 524288 bytes (512 KiB): nothing, a single byte, exactly one chunk, a
    // little more, and several chunks with a rest. A loop that drops a short last chunk or
    // stumbles at an exact multiple would give another digest.
    void calculateHash_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::newRow("empty file") << qint64(0);
        QTest::newRow("one byte") << qint64(1);
        QTest::newRow("one chunk exactly") << qint64(524288);
        QTest::newRow("chunk and a bit") << qint64(524288 + 17);
        QTest::newRow("several chunks") << qint64(3 * 524288 + 5);
    }

    void calculateHash()
    {
        QFETCH(qint64, size);
        ICalFileResource *resource = start(localFile(QStringLiteral("hash.ics")));
        // The bytes start undefined and are all set by the loop below before use.
        QByteArray data(size, Qt::Uninitialized);
        for (qint64 i = 0; i < size; ++i) {
            // The pattern repeats every 251 bytes, which does not divide the chunk size: the
            // second chunk starts at step 200 of the pattern. Chunks therefore differ, and one
            // read twice or out of order changes the digest.
            data[i] = char((i * 131) % 251);
        }
        const QString path = localFile(QStringLiteral("blob.bin"));
        QVERIFY(writeBytes(path, data));
        QCOMPARE(resource->calculateHash(path), md5(data));
        // Holds for the empty file too: it has a real digest of 16 bytes, whereas an empty result
        // means that nothing could be read.
        QCOMPARE(resource->calculateHash(path).size(), 16);
        QVERIFY(resource->calculateHash(QString()).isEmpty());
        QVERIFY(resource->calculateHash(localFile(QStringLiteral("absent.bin"))).isEmpty());
        QVERIFY(resource->calculateHash(m_files).isEmpty()); // a folder cannot be hashed
    }

    void remoteDownload_data()
    {
        // The answer mode travels through the table as an int and is cast back in the test.
        QTest::addColumn<int>("answer");
        QTest::newRow("answers at once") << int(LoopbackFileServer::AtOnce);
        QTest::newRow("answers later") << int(LoopbackFileServer::Later);
    }

    void remoteDownload()
    {
        QFETCH(int, answer);
        LoopbackFileServer server;
        QVERIFY(server.isListening());
        // Set before the resource starts, because the mode is read when the request arrives.
        server.answer = LoopbackFileServer::Answer(answer);
        const QByteArray content = calendarText({{QStringLiteral("r1"), QStringLiteral("Remote")}});
        server.files.insert("/cal/remote.ics", content);
        ICalFileResource *resource = start(server.url("/cal/remote.ics").toString(), true);
        // Connecting after start() loses nothing, as the resource has not been back to the event
        // loop since.
        QSignalSpy status(resource, &Strova::AgentBase::status);
        // The server logs a request before it answers, so at this point the download can still be
        // under way.
        QTRY_COMPARE(server.count("GET"), 1);
        if (answer == LoopbackFileServer::Later) {
            // The server holds its answer for delayMs after the request came.
            QVERIFY(resource->hasDownloadJob());
            QCOMPARE(resource->loadCount, 0);
        }
        QTRY_COMPARE(resource->loadCount, 1);
        // The job has to be gone once the file is loaded, or the resource would look busy.
        QVERIFY(!resource->hasDownloadJob());
        QCOMPARE(resource->summaries(), QStringList{QStringLiteral("Remote")});
        // A remote file is read through a local copy, whose bytes must equal those on the server.
        QCOMPARE(readBytes(resource->cacheFile()), content);
        QCOMPARE(resource->cacheFile(), QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QLatin1Char('/') + m_id);
        QCOMPARE(resource->hash(), md5(content));
        // A download that succeeds reports just the one "Ready" and no error before it.
        QCOMPARE(statuses(status), (Statuses{{0, QStringLiteral("Ready")}}));

        // A reload through the future: the read finishes with true.
        QFuture<bool> reload = resource->reloadFile();
        // True for a file on a server; the test with an emptied URL expects false.
        QVERIFY(resource->needsNetwork());
        QVERIFY(waitFor(reload));
        QVERIFY(reload.result());
        QCOMPARE(server.count("PUT"), 0); // read-only
    }

    void remoteDownloadFails_data()
    {
        // An httpStatus of 0 means that none is forced, which suits the row where no answer comes
        // at all.
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("httpStatus");
        QTest::newRow("server error at once") << int(LoopbackFileServer::AtOnce) << 500;
        QTest::newRow("refused later") << int(LoopbackFileServer::Later) << 403;
        QTest::newRow("never answers") << int(LoopbackFileServer::Never) << 0;
    }

    void remoteDownloadFails()
    {
        QFETCH(int, answer);
        QFETCH(int, httpStatus);
        LoopbackFileServer server;
        server.answer = LoopbackFileServer::Answer(answer);
        if (httpStatus) {
            server.forcedStatus.insert("/bad.ics", httpStatus);
        }
        const QUrl url = server.url("/bad.ics");
        const QString message = QStringLiteral("Could not load file '%1'.").arg(url.toDisplayString());
        // Expected before the start, because the message is logged from the event loop later. It
        // covers one occurrence, so the reload further down registers it again.
        QTest::ignoreMessage(QtWarningMsg, qPrintable(message));
        // The limit of 700 ms ends the transfer that gets no answer, yet it leaves room for the
        // 300 ms the server takes in the delayed row, so that row fails by its status and not by
        // the limit.
        ICalFileResource *resource = start(url.toString(), true, 700);
        QSignalSpy status(resource, &Strova::AgentBase::status);
        QTRY_COMPARE_WITH_TIMEOUT(status.count(), 2, 10000);
        // The order matters: first the error with its message, then the return to "Ready", so the
        // resource does not remain in the error state.
        QCOMPARE(statuses(status), (Statuses{{2, message}, {0, QStringLiteral("Ready")}}));
        QCOMPARE(resource->loadCount, 0);
        // A failed transfer keeps the URL, so a later reload can try again.
        QCOMPARE(resource->url(), url);
        QVERIFY(resource->hash().isEmpty());
        QVERIFY(!resource->hasDownloadJob());

        // The future of a reload finishes with false.
        QTest::ignoreMessage(QtWarningMsg, qPrintable(message));
        QFuture<bool> reload = resource->reloadFile();
        QVERIFY(waitFor(reload));
        QVERIFY(!reload.result());
    }

    void remoteFileMissingIsAnEmptyFile()
    {
        // The server holds no files and answers 404. The resource takes that as a file still to be
        // created, unlike the 403 and 500 of the failure test.
        LoopbackFileServer server;
        ICalFileResource *resource = start(server.url("/new.ics").toString(), true);
        QSignalSpy status(resource, &Strova::AgentBase::status);
        QTRY_COMPARE(resource->unchangedCount, 1); // empty digest on both sides
        QCOMPARE(statuses(status), (Statuses{{0, QStringLiteral("Ready")}}));
        QVERIFY(resource->summaries().isEmpty());
        QCOMPARE(resource->url(), server.url("/new.ics"));
    }

    void localChangeIsUploaded()
    {
        LoopbackFileServer server;
        server.files.insert("/up.ics", calendarText({{QStringLiteral("x1"), QStringLiteral("Existing")}}));
        // Not read-only this time, so changes are written back to the server.
        ICalFileResource *resource = start(server.url("/up.ics").toString());
        QTRY_COMPARE(resource->loadCount, 1);
        resource->synchronize();

        const Strova::Collection collection = storedCollection();
        QVERIFY(collection.isValid());

        // A client adds an event: the change is replayed, then the file is written and uploaded.
        Strova::Session client(QStringLiteral("onefile_client"), Strova::Session::defaultStorePath());
        Strova::Item item(QString::fromLatin1(ICalFileResource::eventMimeType));
        // The payload is a whole calendar with one event, in the same form as the file itself.
        item.setPayloadFromData(calendarText({{QStringLiteral("x2"), QStringLiteral("Added by a client")}}));
        auto *create = new Strova::ItemCreateJob(item, collection, &client);
        QVERIFY2(create->exec(), qPrintable(create->errorText()));
        QSignalSpy status(resource, &Strova::AgentBase::status);
        QTRY_COMPARE_WITH_TIMEOUT(server.count("PUT"), 1, 10000);
        // The PUT is counted when it arrives, before the reply goes out, so the upload job has to
        // be waited for separately.
        QTRY_VERIFY(!resource->hasUploadJob());
        Almanac::ICalFormat format;
        QStringList uploaded;
        // Compares the events and not the bytes, because the resource writes the calendar anew in
        // its own layout.
        for (const Almanac::Incidence::Ptr &event : format.fromICalAll(QString::fromUtf8(server.files.value("/up.ics")))) {
            uploaded << event->summary();
        }
        uploaded.sort();
        QCOMPARE(uploaded, (QStringList{QStringLiteral("Added by a client"), QStringLiteral("Existing")}));
        // The digest must belong to the copy just written; otherwise the next read would take the
        // resource's own upload for a change from outside.
        QCOMPARE(resource->hash(), md5(readBytes(resource->cacheFile())));
        QTRY_VERIFY(!statuses(status).isEmpty());
        QCOMPARE(statuses(status).constLast(), qMakePair(0, QStringLiteral("Ready")));
    }

    void uploadFailure()
    {
        LoopbackFileServer server;
        ICalFileResource *resource = start(server.url("/locked.ics").toString());
        // The first read has to be over before the status is forced, or the download would fail
        // instead of the upload.
        QTRY_COMPARE(resource->unchangedCount, 1);
        server.forcedStatus.insert("/locked.ics", 423);
        const QString message = QStringLiteral("Could not save file '%1'.").arg(server.url("/locked.ics").toDisplayString());
        QTest::ignoreMessage(QtWarningMsg, qPrintable(message));
        // Created only now, so the "Ready" of the first read is not recorded and just two signals
        // are expected.
        QSignalSpy status(resource, &Strova::AgentBase::status);
        resource->addEvent(QStringLiteral("l1"), QStringLiteral("Kept locally"));
        resource->writeFile(false);
        // The upload needs the event loop, so right after the write its job must still be there.
        QVERIFY(resource->hasUploadJob());
        QTRY_COMPARE(status.count(), 2);
        // The same sequence as for a failed download: the error first, then "Ready".
        QCOMPARE(statuses(status), (Statuses{{2, message}, {0, QStringLiteral("Ready")}}));
        QVERIFY(!resource->hasUploadJob());
        // The cache copy keeps what was to be uploaded.
        QVERIFY(readBytes(resource->cacheFile()).contains("Kept locally"));
    }
};

// Runs the tests on a QCoreApplication, so no display is needed; its event loop drives the
// resource, the watcher and the loopback server alike.
QTEST_GUILESS_MAIN(SingleFileResourceBaseTest)
#include "tst_singlefileresourcebase.moc"
