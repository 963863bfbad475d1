/*
 * Holds the events of one iCalendar file in m_events and links them to the base class. A local
 * file is read and written directly; for a remote one the work is done on cacheFile() and a
 * transfer job carries the copy over. Items are handed out from the list and added to it, and a
 * write stores the whole list. Several overrides also count their calls, so that tests can see
 * which path the base class took.
 */
#include "icalfileresource.h"

#include <almanacevent.h>
#include <almanacicalformat.h>
#include <configsection.h>
#include <entitydisplayattribute.h>
#include <filewatcher.h>
#include <netfile.h>

#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

const char ICalFileResource::eventMimeType[] = "application/x-vnd.strova.calendar.event";

ICalFileResource::ICalFileResource(const QString &id)
    : SingleFileResourceBase(id)
{
    setSupportedMimetypes({QString::fromLatin1(eventMimeType)}, QStringLiteral("office-calendar"));
    // Sets fileUrl before the base class's zero timer fires and calls readFile().
    applyConfigurationChanges();
}

ICalFileResource::~ICalFileResource()
{
    if (!m_watched.isEmpty()) {
        FileWatcher::self()->removeFile(m_watched);
    }
}

// Reads the settings afresh, sets fileUrl and readOnly from them and moves the file watch when the
// local path differs. The old path is removed first; a remote or empty URL ends with nothing
// watched.
void ICalFileResource::applyConfigurationChanges()
{
    const ConfigStore::Ptr settings = config();
    settings->reparseConfiguration();
    const ConfigSection general(settings.data(), QStringLiteral("General"));
    const QString path = general.readEntry(QStringLiteral("Path"), QString());
    fileUrl = path.isEmpty() ? QUrl() : QUrl::fromUserInput(path);
    readOnly = general.readEntry(QStringLiteral("ReadOnly"), false);
    // Watching the file is the concrete resource's part.
    const QString local = fileUrl.isLocalFile() ? fileUrl.toLocalFile() : QString();
    if (local != m_watched) {
        if (!m_watched.isEmpty()) {
            FileWatcher::self()->removeFile(m_watched);
        }
        if (!local.isEmpty()) {
            FileWatcher::self()->addFile(local);
        }
        m_watched = local;
    }
}

// An empty URL and a local file give a future that is already finished; a remote one finishes in
// slotDownloadJobResult(), after the cached copy has been loaded.
QFuture<bool> ICalFileResource::readFile(bool taskContext)
{
    Q_UNUSED(taskContext)
    if (fileUrl.isEmpty()) {
        return QtFuture::makeReadyFuture(false);
    }
    if (fileUrl.isLocalFile()) {
        return QtFuture::makeReadyFuture(readLocalFile(fileUrl.toLocalFile()));
    }
    // Lives on the heap because it must outlast this call; the job carries it as a property to the
    // result slot.
    auto *promise = new QPromise<bool>;
    QFuture<bool> future = promise->future();
    promise->start();
    auto *job = NetFile::copy(fileUrl, QUrl::fromLocalFile(cacheFile()), NetFile::Overwrite | NetFile::HideProgressInfo, this);
    // The base finishes the promise in the job's result slot; it goes with the job.
    connect(job, &QObject::destroyed, [promise] {
        delete promise;
    });
    job->setTimeout(transferTimeoutMs);
    // Keeps the application from quitting during the transfer; the result slot deletes it.
    job->setProperty("QEventLoopLocker", QVariant::fromValue(new QEventLoopLocker));
    job->setProperty("QPromise", QVariant::fromValue(promise));
    connect(job, &AsyncJob::result, this, &ICalFileResource::slotDownloadJobResult);
    connect(job, &AsyncJob::percentChanged, this, &ICalFileResource::handleProgress);
    downloadJob = job;
    return future;
}

void ICalFileResource::writeFile(bool taskContext)
{
    ++writeCount;
    if (!fileUrl.isEmpty() && !isReadOnly()) {
        if (fileUrl.isLocalFile()) {
            if (writeToFile(fileUrl.toLocalFile())) {
                // Recorded right after the write, so that fileChanged() recognises the watcher's
                // report as our own.
                knownHash = calculateHash(fileUrl.toLocalFile());
            }
        } else if (writeToFile(cacheFile())) {
            // This is the hash of the copy being uploaded, so a later download with the same
            // content counts as unchanged.
            knownHash = calculateHash(cacheFile());
            auto *job = NetFile::copy(QUrl::fromLocalFile(cacheFile()), fileUrl, NetFile::Overwrite | NetFile::HideProgressInfo, this);
            job->setTimeout(transferTimeoutMs);
            job->setProperty("QEventLoopLocker", QVariant::fromValue(new QEventLoopLocker));
            connect(job, &AsyncJob::result, this, &ICalFileResource::slotUploadJobResult);
            uploadJob = job;
        }
    }
    // Only a call made as a scheduled task has a task to end; direct calls pass false.
    if (taskContext) {
        taskDone();
    }
}

void ICalFileResource::writeFile(const QVariant &taskContext)
{
    writeFile(taskContext.toBool());
}

// The list is emptied before anything can fail, so a failed load leaves no events from the earlier
// content. Missing and blank files count as empty calendars; false is returned for a file that
// cannot be opened or whose very first bytes are not the calendar header.
bool ICalFileResource::loadFromFile(const QString &fileName)
{
    ++loadCount;
    m_events.clear();
    QFile file(fileName);
    if (!file.exists()) {
        return true; // a new file: an empty calendar
    }
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray content = file.readAll();
    if (content.trimmed().isEmpty()) {
        return true;
    }
    if (!content.startsWith("BEGIN:VCALENDAR")) {
        return false;
    }
    Almanac::ICalFormat format;
    m_events = format.fromICalAll(QString::fromUtf8(content));
    return true;
}

bool ICalFileResource::writeToFile(const QString &fileName)
{
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    Almanac::ICalFormat format;
    file.write(format.toICal(m_events).toUtf8());
    // QSaveFile replaces the target only here and returns false if an earlier write failed, so a
    // failure leaves the old file as it was.
    return file.commit();
}

void ICalFileResource::setLocalFileName(const QString &fileName)
{
    ++unchangedCount;
    SingleFileResourceBase::setLocalFileName(fileName);
}

void ICalFileResource::handleHashChange()
{
    ++hashChangeCount;
    SingleFileResourceBase::handleHashChange();
}

bool ICalFileResource::isReadOnly() const
{
    return readOnly;
}

Strova::Collection ICalFileResource::fileCollection() const
{
    Strova::Collection collection;
    collection.setParentCollection(Strova::Collection::root());
    // The URL serves as the remote id, so another file means another collection.
    collection.setRemoteId(fileUrl.toString());
    collection.setName(name());
    collection.setContentMimeTypes(supportedMimetypes);
    auto *display = new Strova::EntityDisplayAttribute;
    display->setIconName(collectionIcon);
    collection.addAttribute(display);
    return collection;
}

void ICalFileResource::retrieveCollections()
{
    collectionsRetrieved({fileCollection()});
}

void ICalFileResource::retrieveItems(const Strova::Collection &collection)
{
    Q_UNUSED(collection)
    Strova::Item::List items;
    Almanac::ICalFormat format;
    for (const Almanac::Incidence::Ptr &event : std::as_const(m_events)) {
        Strova::Item item(QString::fromLatin1(eventMimeType));
        item.setRemoteId(event->uid());
        item.setPayloadFromData(format.toICal(event).toUtf8());
        items << item;
    }
    itemsRetrieved(items);
}

// The event only joins the list here; the file follows through the write task that scheduleWrite()
// queues.
void ICalFileResource::itemAdded(const Strova::Item &item, const Strova::Collection &collection)
{
    Q_UNUSED(collection)
    Almanac::ICalFormat format;
    const Almanac::Incidence::Ptr event = format.fromICal(item.payloadData());
    if (!event) {
        cancelTask(QStringLiteral("not an event: %1").arg(format.errorText()));
        return;
    }
    m_events << event;
    Strova::Item stored(item);
    // The uid is also the remote id that retrieveItems() gives the event, so both name the same
    // item.
    stored.setRemoteId(event->uid());
    changeCommitted(stored);
}

QUrl ICalFileResource::url() const
{
    return fileUrl;
}

void ICalFileResource::setUrl(const QUrl &url)
{
    fileUrl = url;
}

QByteArray ICalFileResource::hash() const
{
    return knownHash;
}

void ICalFileResource::setKnownHash(const QByteArray &hash)
{
    knownHash = hash;
}

QStringList ICalFileResource::summaries() const
{
    QStringList result;
    for (const Almanac::Incidence::Ptr &event : m_events) {
        result << event->summary();
    }
    // Sorted so that the result does not depend on the order in the file.
    result.sort();
    return result;
}

// Changes the list in memory only; nothing reaches the file until writeFile() runs.
void ICalFileResource::addEvent(const QString &uid, const QString &summary)
{
    auto event = Almanac::Event::Ptr::create();
    event->setUid(uid);
    event->setSummary(summary);
    event->setDtStart(QDateTime(QDate(2026, 12, 31), QTime(10, 0), Qt::UTC));
    m_events << event;
}

// Must match the path built in SingleFileResourceBase::runtimeConfig().
QString ICalFileResource::runtimeConfigPath() const
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QLatin1Char('/') + name() + QStringLiteral("rc");
}
