/*
 * Ties one file, local or remote, to a resource that keeps its content in memory. Concrete classes
 * do the reading and writing; the code here decides when: after start-up, after a configuration
 * change, after recorded changes and when the watcher reports the file. knownHash, an MD5 of file
 * content, tells a foreign change from the resource's own write. Remote files pass through
 * cacheFile(), and their transfer jobs end in the two result slots, where a promise stored on the
 * download job completes the future that its reader waits for.
 */
#include "singlefileresourcebase.h"

#include <changerecorder.h>
#include <configsection.h>
#include <entitydisplayattribute.h>
#include <filewatcher.h>
#include <i18n.h>
#include <netfile.h>

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>

namespace Strova
{

namespace
{
const char domain[] = "strova_singlefile_resource";
constexpr qint64 hashChunkSize = 524288;

// Runs when the library is loaded, so the types are already known to the meta-type system when
// other code asks for them.
void registerTypes()
{
    qRegisterMetaType<QFuture<bool>>();
    // Qt registers the conversion itself along with the type.
    if (!QMetaType::hasRegisteredConverterFunction<QFuture<bool>, QFuture<void>>()) {
        QMetaType::registerConverter<QFuture<bool>, QFuture<void>>([](const QFuture<bool> &future) {
            return QFuture<void>(future);
        });
    }
    qRegisterMetaType<QEventLoopLocker *>();
    qRegisterMetaType<QPromise<bool> *>();
}
Q_CONSTRUCTOR_FUNCTION(registerTypes)

void deleteEventLoopLocker(AsyncJob *job)
{
    // The locker keeps the application from quitting during a transfer. Without the property
    // value() yields null and delete does nothing; clearing the property afterwards keeps a dead
    // pointer from being read again.
    delete job->property("QEventLoopLocker").value<QEventLoopLocker *>();
    job->setProperty("QEventLoopLocker", QVariant());
}
} // namespace

SingleFileResourceBase::SingleFileResourceBase(const QString &id)
    : ResourceBase(id)
{
    registerObserver(this);
    connect(this, &AgentBase::reloadConfiguration, this, [this] {
        const QUrl previousUrl = fileUrl;
        applyConfigurationChanges();
        // When the configuration names another file, the store in memory still
        // holds the old file's content: writing it first would replace the
        // newly chosen file with it. Then the new file is only read.
        const bool writeBack = previousUrl.isEmpty() || fileUrl == previousUrl;
        reload(writeBack).then([this](bool) {
            synchronize();
        });
    });
    // readFile() is virtual and the derived part does not exist yet here, so the timer puts the
    // first read off until the event loop runs.
    QTimer::singleShot(0, this, [this] {
        readFile(false);
    });
    changeRecorder()->itemFetchScope().fetchFullPayload();
    changeRecorder()->fetchCollection(true);
    connect(changeRecorder(), &ChangeRecorder::changesAdded, this, &SingleFileResourceBase::scheduleWrite);
    connect(FileWatcher::self(), &FileWatcher::dirty, this, &SingleFileResourceBase::fileChanged);
    connect(FileWatcher::self(), &FileWatcher::created, this, &SingleFileResourceBase::fileChanged);
}

SingleFileResourceBase::~SingleFileResourceBase() = default;

void SingleFileResourceBase::setSupportedMimetypes(const QStringList &mimeTypes, const QString &icon)
{
    supportedMimetypes = mimeTypes;
    collectionIcon = icon;
}

void SingleFileResourceBase::collectionChanged(const Collection &collection)
{
    const QString newName = collection.displayName();
    if (const auto *display = collection.attribute<EntityDisplayAttribute>()) {
        if (!display->iconName().isEmpty()) {
            collectionIcon = display->iconName();
        }
    }
    if (newName != name()) {
        setName(newName);
    }
    changeCommitted(collection);
}

QFuture<bool> SingleFileResourceBase::reloadFile()
{
    return reload(true);
}

QFuture<bool> SingleFileResourceBase::reload(bool writeBack)
{
    setNeedsNetwork(!fileUrl.isEmpty() && !fileUrl.isLocalFile());
    // Changes held in memory are written before the read below replaces them. Neither call belongs
    // to a scheduled task, hence false.
    if (writeBack && !fileUrl.isEmpty() && !isReadOnly()) {
        writeFile(false);
    }
    return readFile(false).then(this, [this](bool ok) {
        if (ok) {
            synchronizeCollectionTree();
        }
        return ok;
    });
}

void SingleFileResourceBase::applyConfigurationChanges()
{
}

void SingleFileResourceBase::setLocalFileName(const QString &fileName)
{
    if (!loadFromFile(fileName)) {
        knownHash.clear();
        fileUrl = QUrl();
    }
}

void SingleFileResourceBase::handleHashChange()
{
    qDebug() << "The hash has changed.";
}

bool SingleFileResourceBase::readLocalFile(const QString &fileName)
{
    // A missing or unreadable file has an empty hash, which equals knownHash while none is known,
    // so a new file takes the unchanged path.
    const QByteArray newHash = calculateHash(fileName);
    if (newHash == knownHash) {
        setLocalFileName(fileName);
        knownHash = newHash;
        return true;
    }
    // With no earlier hash this is a first load, not a change.
    if (!knownHash.isEmpty()) {
        handleHashChange();
    }
    if (!loadFromFile(fileName)) {
        knownHash.clear();
        fileUrl = QUrl();
        return false;
    }
    // Only a load without a known hash stores the hash on disk, so this test must come before
    // knownHash is overwritten.
    if (knownHash.isEmpty()) {
        saveHash(newHash);
    }
    knownHash = newHash;
    return true;
}

// Reads in chunks so that a large file is not held in memory whole: 1300000 bytes take two full
// chunks and one of 251424. An empty result stands for a missing or unreadable file; an existing
// file of zero bytes still gets a 16-byte digest.
QByteArray SingleFileResourceBase::calculateHash(const QString &fileName) const
{
    QFile file(fileName);
    if (fileName.isEmpty() || !file.exists() || !file.open(QIODevice::ReadOnly)) {
        return QByteArray();
    }
    QCryptographicHash hash(QCryptographicHash::Md5);
    QByteArray buffer(hashChunkSize, Qt::Uninitialized);
    while (!file.atEnd()) {
        const qint64 read = file.read(buffer.data(), hashChunkSize);
        // After a read error atEnd() can stay false, and without this break the loop would not
        // end.
        if (read <= 0) {
            break;
        }
        hash.addData(QByteArrayView(buffer.constData(), read));
    }
    file.close();
    return hash.result();
}

ConfigStore::Ptr SingleFileResourceBase::runtimeConfig() const
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    return ConfigStore::open(folder + QLatin1Char('/') + name() + QStringLiteral("rc"), ConfigStore::SimpleConfig,
                             QStandardPaths::CacheLocation);
}

void SingleFileResourceBase::saveHash(const QByteArray &hash) const
{
    const ConfigStore::Ptr config = runtimeConfig();
    ConfigSection group(config.data(), QStringLiteral("General"));
    group.writeEntry(QStringLiteral("hash"), QString::fromLatin1(hash.toHex()));
    config->sync();
}

// Reverses the hex text of saveHash(); a missing entry gives an empty hash, the same as no known
// hash.
QByteArray SingleFileResourceBase::loadHash() const
{
    const ConfigStore::Ptr config = runtimeConfig();
    const ConfigSection group(config.data(), QStringLiteral("General"));
    return QByteArray::fromHex(group.readEntry(QStringLiteral("hash"), QString()).toLatin1());
}

QString SingleFileResourceBase::cacheFile() const
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + identifier();
}

// The task is found by the name "writeFile", so renaming that method breaks it without a compile
// error. The true value marks the call as a task that has to be reported as done.
void SingleFileResourceBase::scheduleWrite()
{
    scheduleCustomTask(this, "writeFile", QVariant(true), ResourceBase::AfterChangeReplay);
}

void SingleFileResourceBase::handleProgress(AsyncJob *, unsigned long value)
{
    Q_EMIT percent(int(value));
}

void SingleFileResourceBase::fileChanged(const QString &fileName)
{
    // The watcher is shared, so reports about other files arrive here too.
    if (fileName != fileUrl.toLocalFile()) {
        return;
    }
    const QByteArray newHash = calculateHash(fileName);
    if (newHash == knownHash) {
        return; // our own write
    }
    if (!fileUrl.isEmpty()) {
        // The disk already holds the new content and the old one is left only in memory until
        // readFile() below replaces it, so the backup comes first.
        const QUrl previousUrl = fileUrl;
        const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1Char('/')
            + identifier() + QLatin1Char('/') + previousUrl.fileName(QUrl::FullyDecoded) + QLatin1Char('-');
        // Takes the first free number: with cal.ics-1 and cal.ics-2 present the backup becomes
        // cal.ics-3.
        int n = 1;
        while (QFileInfo::exists(base + QString::number(n))) {
            ++n;
        }
        const QString backupPath = base + QString::number(n);
        const QString backupDir = QFileInfo(backupPath).absolutePath();
        if (!QDir(backupDir).exists()) {
            QDir().mkpath(backupDir);
        }
        // The backup is written by the concrete resource, in its own format.
        const QUrl backupUrl = QUrl::fromLocalFile(backupPath);
        // writeFile() writes to wherever fileUrl points, so the URL is swapped for the backup and
        // must be put back before the file is read.
        fileUrl = backupUrl;
        writeFile(false);
        fileUrl = previousUrl;
        Q_EMIT warning(i18nd(domain,
                             "The file '%1' was changed on disk. As a precaution, a backup of its previous contents has "
                             "been created at '%2'.",
                             previousUrl.toDisplayString(), backupUrl.toDisplayString()));
    }
    readFile(false).then(this, [this](bool) {
        handleHashChange();
        invalidateCache(fileCollection());
        synchronize();
    });
}

void SingleFileResourceBase::slotDownloadJobResult(AsyncJob *job)
{
    downloadJob = nullptr;
    deleteEventLoopLocker(job);
    auto *promise = job->property("QPromise").value<QPromise<bool> *>();
    bool result = false;
    // A remote file that does not exist yet is not treated as an error; it goes on to
    // readLocalFile().
    if (job->error() && job->error() != NetFile::DoesNotExist) {
        const QString message = i18nd(domain, "Could not load file '%1'.", fileUrl.toDisplayString());
        qWarning().noquote() << message;
        Q_EMIT status(Broken, message);
    } else {
        result = readLocalFile(QUrl::fromLocalFile(cacheFile()).toLocalFile());
    }
    if (promise) {
        // The result is stored now, but the future finishes only after the status signal, so
        // continuations run after it.
        promise->addResult(result);
    } else {
        qWarning() << "download job without a promise; its result cannot be reported";
    }
    Q_EMIT status(Idle, i18ndc(domain, "@info:status", "Ready"));
    if (promise) {
        promise->finish();
    }
}

void SingleFileResourceBase::slotUploadJobResult(AsyncJob *job)
{
    if (job->error()) {
        const QString message = i18nd(domain, "Could not save file '%1'.", fileUrl.toDisplayString());
        qWarning().noquote() << message;
        Q_EMIT status(Broken, message);
    }
    uploadJob = nullptr;
    deleteEventLoopLocker(job);
    Q_EMIT status(Idle, i18ndc(domain, "@info:status", "Ready"));
}

} // namespace Strova
