#pragma once

#include "asyncjob.h"
#include "strova_framework_export.h"

#include <QDateTime>
#include <QFlags>
#include <QUrl>

class QNetworkAccessManager;

/**
 * Network-transparent file jobs: local files (file URLs or absolute paths)
 * and HTTP(S) locations.
 *
 * copy() copies a URL to a local file or a local file to a URL (GET and PUT
 * over HTTP); stat() tells whether a URL exists, is a folder and is
 * writable (HEAD over HTTP, GET when the server refuses HEAD). A destination
 * file is replaced atomically: a failed or cancelled copy leaves the old one
 * whole. Every job reports once through AsyncJob::result(); a peer that
 * stops answering ends the job with Timeout after timeout() milliseconds
 * without progress.
 *
 * The functions return jobs that start themselves on the next turn of the
 * event loop; an owner may call start() earlier, once.
 */
namespace NetFile {

Q_NAMESPACE_EXPORT(STROVA_FRAMEWORK_EXPORT)

enum Error {
    UnsupportedProtocol = 110, ///< neither a local file nor http(s), or remote to remote
    DoesNotExist = 111, ///< the source (or the stat target) does not exist
    CannotRead = 112,
    CannotWrite = 113,
    AlreadyExists = 114, ///< the destination exists and Overwrite was not given
    AccessDenied = 115,
    ConnectionFailed = 116,
    ServerError = 117, ///< any other HTTP failure status
    Timeout = 118,
    MalformedUrl = 119,
    IsDirectory = 120, ///< a folder where a file is needed
};
Q_ENUM_NS(Error)

enum JobFlag {
    DefaultFlags = 0x0,
    HideProgressInfo = 0x1,
    Overwrite = 0x2,
};
Q_DECLARE_FLAGS(JobFlags, JobFlag)
Q_FLAG_NS(JobFlags)

enum StatSide {
    SourceSide, ///< the URL is to be read
    DestinationSide, ///< the URL is to be written
};
Q_ENUM_NS(StatSide)

/** Base of the jobs: network access manager, timeout and URL helpers. */
class STROVA_FRAMEWORK_EXPORT Job : public AsyncJob
{
    Q_OBJECT
public:
    explicit Job(JobFlags flags, QObject *parent = nullptr);
    ~Job() override;

    JobFlags flags() const;
    /** The manager for HTTP; defaults to networkAccessManager(). */
    void setNetworkAccessManager(QNetworkAccessManager *manager);
    QNetworkAccessManager *networkAccessManager() const;
    /** Milliseconds without progress after which the job fails with Timeout (default 60000). */
    void setTimeout(int milliseconds);
    int timeout() const;

    /** Starts the work; a second call does nothing. */
    void start() final;

protected:
    virtual void run() = 0;
    /** Ends the job with @p code and @p text. */
    void fail(int code, const QString &text);
    void succeed();
    void restartTimeout();
    void stopTimeout();
    virtual void onTimeout() = 0;

private:
    class Private;
    Private *const d;
};

/** Copies one file: URL to local file, local file to URL, or local to local. */
class STROVA_FRAMEWORK_EXPORT CopyJob : public Job
{
    Q_OBJECT
public:
    CopyJob(const QUrl &source, const QUrl &destination, JobFlags flags, QObject *parent = nullptr);
    ~CopyJob() override;
    QUrl source() const;
    QUrl destination() const;

protected:
    void run() override;
    bool doKill() override;
    void onTimeout() override;

private:
    void startLocalCopy();
    void copyChunk();
    void startDownload();
    void startUpload();
    void onReplyFinished();
    class Private;
    Private *const d;
};

/** Tells whether a URL exists, is a folder and is writable. */
class STROVA_FRAMEWORK_EXPORT StatJob : public Job
{
    Q_OBJECT
public:
    StatJob(const QUrl &url, StatSide side, JobFlags flags, QObject *parent = nullptr);
    ~StatJob() override;
    QUrl url() const;
    StatSide side() const;

    /** Valid after a result without error (then always true). */
    bool exists() const;
    bool isDir() const;
    /** For HTTP: the server's Allow header names PUT. */
    bool isWritable() const;
    /** Size in bytes, -1 when unknown. */
    qint64 size() const;
    /** Last modification, invalid when unknown. */
    QDateTime lastModified() const;

protected:
    void run() override;
    bool doKill() override;
    void onTimeout() override;

private:
    void statLocal();
    void sendHttp(bool useGet);
    void onReplyFinished(bool usedGet);
    class Private;
    Private *const d;
};

STROVA_FRAMEWORK_EXPORT CopyJob *copy(const QUrl &source, const QUrl &destination, JobFlags flags = DefaultFlags, QObject *parent = nullptr);
STROVA_FRAMEWORK_EXPORT StatJob *stat(const QUrl &url, StatSide side = SourceSide, JobFlags flags = DefaultFlags, QObject *parent = nullptr);

/**
 * The folder that holds @p url: the last path segment removed, a trailing
 * slash kept, query and fragment dropped. The root is its own parent.
 * "https://h/a/b.ics" gives "https://h/a/", "file:///a/b/" gives "file:///a/".
 */
STROVA_FRAMEWORK_EXPORT QUrl parentUrl(const QUrl &url);

/** The process-wide manager used by jobs that were given none. */
STROVA_FRAMEWORK_EXPORT QNetworkAccessManager *networkAccessManager();

} // namespace NetFile

Q_DECLARE_OPERATORS_FOR_FLAGS(NetFile::JobFlags)
