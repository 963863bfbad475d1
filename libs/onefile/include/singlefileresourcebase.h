#pragma once

#include "onefile_export.h"

#include <agentbase.h>
#include <collection.h>
#include <configstore.h>
#include <resourcebase.h>

#include <QByteArray>
#include <QEventLoopLocker>
#include <QFuture>
#include <QMetaType>
#include <QPromise>
#include <QStringList>
#include <QUrl>
#include <QVariant>

class AsyncJob;

namespace NetFile
{
class CopyJob;
}

namespace Strova
{

/**
 * The base of resources whose whole content lives in one file, named by a
 * local path or a remote URL.
 *
 * The base knows no file format. It runs the start-up read, the reload on a
 * configuration change and the write after replayed local changes; it
 * detects changes of the file by its MD5 digest (kept in a small runtime
 * configuration file), makes a numbered backup of the in-memory store when
 * another program changed a local file, and finishes the download and upload
 * jobs that a concrete resource starts for a remote file.
 *
 * Remote transfers. The concrete resource starts them and the base finishes
 * them:
 * - a download copies fileUrl to cacheFile(); the job goes into downloadJob,
 *   gets the dynamic properties "QEventLoopLocker" (a new QEventLoopLocker*)
 *   and "QPromise" (the started QPromise<bool>* whose future readFile()
 *   returned), and its result goes to slotDownloadJobResult();
 * - an upload copies cacheFile() to fileUrl; the job goes into uploadJob,
 *   gets the "QEventLoopLocker" property, and its result goes to
 *   slotUploadJobResult().
 * The base deletes each locker and finishes the promise; it does not delete
 * the promise.
 *
 * Registering the local file with FileWatcher::self() is up to the concrete
 * resource; the base only listens.
 */
class ONEFILE_EXPORT SingleFileResourceBase : public ResourceBase, public AgentBase::Observer
{
    Q_OBJECT
public:
    explicit SingleFileResourceBase(const QString &id);
    ~SingleFileResourceBase() override;

    /** The content MIME types and the icon of the resource's collection. */
    void setSupportedMimetypes(const QStringList &mimeTypes, const QString &icon = QString());

    /** A client changed the resource's collection: adopt its name and icon. */
    void collectionChanged(const Strova::Collection &collection) override;

public Q_SLOTS:
    /** Writes the store back (unless read-only) and reads the file again. */
    QFuture<bool> reloadFile();
    /** Loads the store from fileUrl; the future tells whether it was loaded. */
    virtual QFuture<bool> readFile(bool taskContext = false) = 0;
    /** Writes the store to fileUrl; sets knownHash to the digest of what was written. */
    virtual void writeFile(bool taskContext = false) = 0;
    /** The scheduler's entry (see scheduleWrite()); @p taskContext holds true. */
    virtual void writeFile(const QVariant &taskContext) = 0;

protected:
    /** Re-read settings after a configuration change; the default does nothing. */
    virtual void applyConfigurationChanges();
    /** Parses the store from a local file. */
    virtual bool loadFromFile(const QString &fileName) = 0;
    /** Writes the store to a local file (for the concrete resource's own use). */
    virtual bool writeToFile(const QString &fileName) = 0;
    /** The file is unchanged since it was last read: the default parses it again. */
    virtual void setLocalFileName(const QString &fileName);
    /** The file's digest differs from the known one; the default logs it. */
    virtual void handleHashChange();
    virtual bool isReadOnly() const = 0;
    /** The one top collection that stands for the file. */
    virtual Strova::Collection fileCollection() const = 0;

    /** Reads a local file, through setLocalFileName() when its digest is the known one. */
    bool readLocalFile(const QString &fileName);
    /** The raw MD5 digest of the file, or empty when it cannot be read. */
    QByteArray calculateHash(const QString &fileName) const;
    /** Stores the digest in the runtime configuration. */
    void saveHash(const QByteArray &hash) const;
    /** The digest stored in the runtime configuration, or empty. */
    QByteArray loadHash() const;
    /** Where a remote file is kept locally; the folder is created. */
    QString cacheFile() const;
    /** The runtime configuration "<name>rc" in the cache location. */
    ConfigStore::Ptr runtimeConfig() const;

protected Q_SLOTS:
    /** Asks the scheduler for a write after the pending change replay. */
    void scheduleWrite();
    void handleProgress(AsyncJob *job, unsigned long value);
    void fileChanged(const QString &fileName);
    void slotDownloadJobResult(AsyncJob *job);
    void slotUploadJobResult(AsyncJob *job);

protected:
    QUrl fileUrl;
    QStringList supportedMimetypes;
    QString collectionIcon;
    NetFile::CopyJob *downloadJob = nullptr;
    NetFile::CopyJob *uploadJob = nullptr;
    QByteArray knownHash;

private:
    QFuture<bool> reload(bool writeBack);
};

} // namespace Strova

Q_DECLARE_METATYPE(QEventLoopLocker *)
Q_DECLARE_METATYPE(QPromise<bool> *)
