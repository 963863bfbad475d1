/*
 * Copies files between local paths and HTTP servers, and queries whether a file exists along with
 * its basic properties. copy() and stat() create a job and start it from the event loop; the job's
 * run() checks the addresses and picks the local or the network way. Network replies report back
 * through signals, which also restart an inactivity timeout. Each job ends through succeed() or
 * fail() unless it is killed, and httpError() turns a finished reply into the job's error code.
 * Downloads and local copies reach their destination only by the final commit.
 */
#include "netfile.h"
#include "frameworklogging.h"
#include "i18n.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSaveFile>
#include <QTimer>

namespace {

constexpr const char *Domain = "strova_framework";
// Amount copied per turn of the event loop by a local copy.
constexpr qint64 ChunkSize = 1024 * 1024;

bool isLocal(const QUrl &url)
{
    // An address without a scheme counts as local only when its path is absolute, so "/tmp/a" is
    // local and "tmp/a" is not.
    return url.isLocalFile() || (url.scheme().isEmpty() && QDir::isAbsolutePath(url.path()));
}

bool isHttp(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

QString localPath(const QUrl &url)
{
    return url.isLocalFile() ? url.toLocalFile() : url.path();
}

QString display(const QUrl &url)
{
    // Used for messages and logs, so the password is left out.
    return url.toDisplayString(QUrl::RemovePassword | QUrl::PreferLocalFile);
}

QString doesNotExistText(const QUrl &url)
{
    return i18nd(Domain, "The file or folder %1 does not exist.", display(url));
}

// The job error for a finished HTTP reply, or 0 for success.
int httpError(QNetworkReply *reply, const QUrl &url, bool isUpload, QString *text)
{
    // Stays 0 when no HTTP answer arrived, for instance when the host was not found.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    if (status >= 200 && status < 300) {
        if (reply->error() == QNetworkReply::NoError) {
            return 0;
        }
        // The answer began well but broke off: what arrived is not the whole file.
        *text = i18nd(Domain, "The transfer of %1 broke off: %2", display(url), reply->errorString());
        return isUpload ? NetFile::CannotWrite : NetFile::CannotRead;
    }
    if (status == 0) {
        *text = i18nd(Domain, "Could not connect to the server for %1: %2", display(url), reply->errorString());
        return NetFile::ConnectionFailed;
    }
    // Only for reading does this mean that the file is missing. An upload answered with 404 ends
    // as CannotWrite below.
    if (!isUpload && (status == 404 || status == 410)) {
        *text = doesNotExistText(url);
        return NetFile::DoesNotExist;
    }
    if (status == 401 || status == 403) {
        *text = i18nd(Domain, "Access to %1 was denied (%2 %3).", display(url), status, reason);
        return NetFile::AccessDenied;
    }
    // Answers the If-None-Match header that startUpload() sends when overwriting is not allowed.
    if (isUpload && status == 412) {
        *text = i18nd(Domain, "%1 already exists.", display(url));
        return NetFile::AlreadyExists;
    }
    *text = i18nd(Domain, "The server answered %1 %2 for %3.", status, reason, display(url));
    return isUpload ? NetFile::CannotWrite : NetFile::ServerError;
}

} // namespace

namespace NetFile {

QNetworkAccessManager *networkAccessManager()
{
    // Shared by jobs that were given no manager of their own. It belongs to the application
    // object, and the QPointer notices when it is gone.
    static QPointer<QNetworkAccessManager> s_manager;
    if (!s_manager) {
        s_manager = new QNetworkAccessManager(QCoreApplication::instance());
    }
    return s_manager;
}

QUrl parentUrl(const QUrl &url)
{
    QUrl parent = url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment);
    QString path = parent.path();
    // Drop one trailing slash so that a folder's parent is found and not the folder itself:
    // "/a/b/" becomes "/a/b" and then "/a/". The root "/" is kept and is its own parent.
    if (path.endsWith(QLatin1Char('/')) && path.size() > 1) {
        path.chop(1);
    }
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0) {
        // No slash at all: a bare relative name such as "a.txt" lies in "./", while a server
        // address with an empty path gives the root.
        path = parent.scheme().isEmpty() && parent.host().isEmpty() ? QStringLiteral("./") : QStringLiteral("/");
    } else {
        path = path.left(slash + 1);
    }
    parent.setPath(path);
    return parent;
}

class Job::Private
{
public:
    JobFlags flags;
    // Not owned. If the manager is destroyed, networkAccessManager() falls back to the shared one.
    QPointer<QNetworkAccessManager> manager;
    QTimer *timer = nullptr;
    bool started = false;
    // True while run() is on the stack; fail() and succeed() use it to choose how to report the
    // result.
    bool inStart = false;
};

Job::Job(JobFlags flags, QObject *parent)
    : AsyncJob(parent), d(new Private)
{
    d->flags = flags;
    d->timer = new QTimer(this);
    d->timer->setSingleShot(true);
    // One minute without any sign of life, not a limit on the whole transfer, since progress
    // restarts the timer.
    d->timer->setInterval(60000);
    connect(d->timer, &QTimer::timeout, this, [this] { onTimeout(); });
}

Job::~Job()
{
    delete d;
}

JobFlags Job::flags() const
{
    return d->flags;
}

void Job::setNetworkAccessManager(QNetworkAccessManager *manager)
{
    d->manager = manager;
}

QNetworkAccessManager *Job::networkAccessManager() const
{
    return d->manager ? d->manager.data() : NetFile::networkAccessManager();
}

void Job::setTimeout(int milliseconds)
{
    // Zero becomes 1 ms; it does not switch the timeout off.
    d->timer->setInterval(qMax(1, milliseconds));
}

int Job::timeout() const
{
    return d->timer->interval();
}

void Job::start()
{
    // A job runs once, and one that already finished before its queued start must not run at all.
    if (d->started || isFinished()) {
        return;
    }
    d->started = true;
    d->inStart = true;
    run();
    d->inStart = false;
}

void Job::fail(int code, const QString &text)
{
    stopTimeout();
    setError(code);
    setErrorText(text);
    // run() can fail before start() has returned. The result is then sent later, so that the
    // caller does not receive it in the middle of its own call.
    if (d->inStart) {
        emitResultLater();
    } else {
        emitResult();
    }
}

void Job::succeed()
{
    stopTimeout();
    if (d->inStart) {
        emitResultLater();
    } else {
        emitResult();
    }
}

void Job::restartTimeout()
{
    d->timer->start();
}

void Job::stopTimeout()
{
    d->timer->stop();
}

class CopyJob::Private
{
public:
    QUrl source;
    QUrl destination;
    // Both files are children of the job and are deleted with it, after the destructor body has
    // run.
    QFile *in = nullptr;
    QSaveFile *out = nullptr;
    QPointer<QNetworkReply> reply;
    qint64 done = 0;
    qint64 total = 0;
};

CopyJob::CopyJob(const QUrl &source, const QUrl &destination, JobFlags flags, QObject *parent)
    : Job(flags, parent), d(new Private)
{
    d->source = source;
    d->destination = destination;
}

CopyJob::~CopyJob()
{
    // Disconnect before aborting, because abort() emits finished at once and would call
    // onReplyFinished() on a job being destroyed. This also happens while the file being uploaded
    // still exists, as the reply reads from it.
    if (d->reply) {
        d->reply->disconnect(this);
        d->reply->abort();
        d->reply->deleteLater();
    }
    if (d->out) {
        d->out->cancelWriting();
    }
    delete d;
}

QUrl CopyJob::source() const
{
    return d->source;
}

QUrl CopyJob::destination() const
{
    return d->destination;
}

void CopyJob::run()
{
    for (const QUrl &url : {d->source, d->destination}) {
        if (!url.isValid() || url.isEmpty()) {
            fail(MalformedUrl, i18nd(Domain, "The address %1 is not valid.", url.toString()));
            return;
        }
    }
    const bool srcLocal = isLocal(d->source);
    const bool dstLocal = isLocal(d->destination);
    // At least one side must be local, and a remote side must be HTTP or HTTPS.
    if ((!srcLocal && !isHttp(d->source)) || (!dstLocal && !isHttp(d->destination)) || (!srcLocal && !dstLocal)) {
        // Name the source if it is the unsupported side, otherwise the destination.
        const QUrl bad = (!srcLocal && !isHttp(d->source)) ? d->source : d->destination;
        fail(UnsupportedProtocol, (!srcLocal && !dstLocal && isHttp(d->source) && isHttp(d->destination))
                                      ? i18nd(Domain, "Copying from %1 to %2 is not supported: one side must be a local file.", display(d->source), display(d->destination))
                                      : i18nd(Domain, "The protocol of %1 is not supported.", display(bad)));
        return;
    }
    if (srcLocal) {
        const QFileInfo info(localPath(d->source));
        if (!info.exists()) {
            fail(DoesNotExist, doesNotExistText(d->source));
            return;
        }
        if (info.isDir()) {
            fail(IsDirectory, i18nd(Domain, "%1 is a folder.", display(d->source)));
            return;
        }
        d->in = new QFile(info.absoluteFilePath(), this);
        if (!d->in->open(QIODevice::ReadOnly)) {
            fail(CannotRead, i18nd(Domain, "Could not read %1: %2", display(d->source), d->in->errorString()));
            return;
        }
        // Read before the transfer starts: it drives the percentage and becomes the Content-Length
        // of an upload.
        d->total = d->in->size();
        setTotalAmount(Bytes, qulonglong(d->total));
    }
    if (dstLocal) {
        const QFileInfo info(localPath(d->destination));
        if (info.isDir()) {
            fail(IsDirectory, i18nd(Domain, "%1 is a folder.", display(d->destination)));
            return;
        }
        // Checked before anything is requested, so a refused download costs no traffic. For
        // uploads only the server can tell, see startUpload().
        if (info.exists() && !(flags() & Overwrite)) {
            fail(AlreadyExists, i18nd(Domain, "%1 already exists.", display(d->destination)));
            return;
        }
        // The new content goes to a temporary file that replaces the old one only when complete.
        d->out = new QSaveFile(info.absoluteFilePath(), this);
        if (!d->out->open(QIODevice::WriteOnly)) {
            fail(CannotWrite, i18nd(Domain, "Could not write %1: %2", display(d->destination), d->out->errorString()));
            return;
        }
    }
    if (srcLocal && dstLocal) {
        startLocalCopy();
    } else if (dstLocal) {
        startDownload();
    } else {
        startUpload();
    }
}

void CopyJob::startLocalCopy()
{
    // Copying begins from the event loop. No timeout is started for local copies.
    QTimer::singleShot(0, this, &CopyJob::copyChunk);
}

void CopyJob::copyChunk()
{
    // A queued call can still arrive after the job was killed.
    if (isFinished()) {
        return;
    }
    const QByteArray chunk = d->in->read(ChunkSize);
    // An empty read is an error only before the end of the file. An empty source is at its end at
    // once and goes on to commit an empty file.
    if (chunk.isEmpty() && !d->in->atEnd()) {
        fail(CannotRead, i18nd(Domain, "Could not read %1: %2", display(d->source), d->in->errorString()));
        return;
    }
    if (!chunk.isEmpty() && d->out->write(chunk) != chunk.size()) {
        fail(CannotWrite, i18nd(Domain, "Could not write %1: %2", display(d->destination), d->out->errorString()));
        return;
    }
    d->done += chunk.size();
    setProcessedAmount(Bytes, qulonglong(d->done));
    emitPercent(qulonglong(d->done), qulonglong(d->total));
    if (!d->in->atEnd()) {
        // One chunk per turn keeps the event loop running and lets the job be killed in between. A
        // file of 2.5 MiB takes three turns: 1, 1 and 0.5 MiB.
        QTimer::singleShot(0, this, &CopyJob::copyChunk);
        return;
    }
    // Only now does the new content take the destination's name; a failure up to here leaves an
    // existing file as it was.
    if (!d->out->commit()) {
        fail(CannotWrite, i18nd(Domain, "Could not write %1: %2", display(d->destination), d->out->errorString()));
        return;
    }
    succeed();
}

void CopyJob::startDownload()
{
    QNetworkRequest request(d->source);
    // Follows redirects, but not from https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    d->reply = networkAccessManager()->get(request);
    connect(d->reply, &QNetworkReply::readyRead, this, [this] {
        restartTimeout();
        const int status = d->reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // The body is still read and dropped, so that it does not pile up in the reply.
        // onReplyFinished() reports the status itself.
        if (status < 200 || status >= 300) {
            d->reply->readAll(); // an error page is not the file
            return;
        }
        const QByteArray data = d->reply->readAll();
        if (d->out->write(data) != data.size()) {
            const QString text = i18nd(Domain, "Could not write %1: %2", display(d->destination), d->out->errorString());
            // Cut the connection to the reply first, or abort() would run onReplyFinished() and
            // report a second, misleading error.
            d->reply->disconnect(this);
            d->reply->abort();
            fail(CannotWrite, text);
        }
    });
    connect(d->reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
        restartTimeout();
        // The total is -1 when the server sends no length. It is then not set, and the percentage
        // is given 0 as its total.
        if (total > 0) {
            setTotalAmount(Bytes, qulonglong(total));
        }
        setProcessedAmount(Bytes, qulonglong(received));
        emitPercent(qulonglong(received), qulonglong(qMax<qint64>(total, 0)));
    });
    connect(d->reply, &QNetworkReply::finished, this, &CopyJob::onReplyFinished);
    restartTimeout();
}

void CopyJob::startUpload()
{
    QNetworkRequest request(d->destination);
    request.setHeader(QNetworkRequest::ContentLengthHeader, d->total);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream"));
    if (!(flags() & Overwrite)) {
        // Create only: the server refuses with 412 when the file exists.
        request.setRawHeader("If-None-Match", "*");
    }
    // The reply reads from the open file while sending, so the file has to outlive it.
    d->reply = networkAccessManager()->put(request, d->in);
    connect(d->reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64 total) {
        restartTimeout();
        setProcessedAmount(Bytes, qulonglong(sent));
        emitPercent(qulonglong(sent), qulonglong(qMax<qint64>(total, 0)));
    });
    connect(d->reply, &QNetworkReply::readyRead, this, [this] {
        restartTimeout();
        // The answer's body is of no interest; only its status counts.
        d->reply->readAll();
    });
    connect(d->reply, &QNetworkReply::finished, this, &CopyJob::onReplyFinished);
    restartTimeout();
}

void CopyJob::onReplyFinished()
{
    QNetworkReply *reply = d->reply;
    // Clear the member first so that later cleanup does not touch this reply again. deleteLater()
    // leaves the object usable until control returns to the event loop, so it can still be read
    // below.
    d->reply = nullptr;
    reply->deleteLater();
    if (isFinished()) {
        return;
    }
    const bool upload = !isLocal(d->destination);
    QString text;
    // Check the reply before committing, so that an error or a broken transfer never replaces the
    // destination.
    const int code = httpError(reply, upload ? d->destination : d->source, upload, &text);
    if (code) {
        qCDebug(STROVA_FRAMEWORK_LOG) << "transfer failed:" << text;
        fail(code, text);
        return;
    }
    if (!upload) {
        // Data may be left that no readyRead handler has taken; it must be written before the
        // commit.
        const QByteArray rest = reply->readAll();
        if ((!rest.isEmpty() && d->out->write(rest) != rest.size()) || !d->out->commit()) {
            fail(CannotWrite, i18nd(Domain, "Could not write %1: %2", display(d->destination), d->out->errorString()));
            return;
        }
    }
    succeed();
}

bool CopyJob::doKill()
{
    stopTimeout();
    if (d->reply) {
        // Without this, abort() would report a failure through onReplyFinished() for a job that
        // was deliberately stopped.
        d->reply->disconnect(this);
        d->reply->abort();
        d->reply->deleteLater();
        d->reply = nullptr;
    }
    if (d->out) {
        // Makes sure the partial content is discarded and cannot be committed.
        d->out->cancelWriting();
    }
    return true;
}

void CopyJob::onTimeout()
{
    if (d->reply) {
        d->reply->disconnect(this);
        d->reply->abort();
        d->reply->deleteLater();
        d->reply = nullptr;
    }
    if (d->out) {
        d->out->cancelWriting();
    }
    // Only network transfers start the timer, so exactly one side is remote here.
    const QUrl remote = isLocal(d->source) ? d->destination : d->source;
    // Whole seconds, rounded down but at least 1: 60000 ms shows 60, and 500 ms shows 1.
    fail(Timeout, i18nd(Domain, "No answer from the server for %1 within %2 seconds.", display(remote), qMax(1, timeout() / 1000)));
}

class StatJob::Private
{
public:
    QUrl url;
    StatSide side = SourceSide;
    QPointer<QNetworkReply> reply;
    // Status seen by the GET fallback before it aborts its own reply; onReplyFinished() relies on
    // it.
    int status = 0;
    bool exists = false;
    bool isDir = false;
    bool writable = false;
    // -1 means unknown, which is also the value for local folders.
    qint64 size = -1;
    QDateTime lastModified;
};

StatJob::StatJob(const QUrl &url, StatSide side, JobFlags flags, QObject *parent)
    : Job(flags, parent), d(new Private)
{
    d->url = url;
    d->side = side;
}

StatJob::~StatJob()
{
    if (d->reply) {
        d->reply->disconnect(this);
        d->reply->abort();
        d->reply->deleteLater();
    }
    delete d;
}

QUrl StatJob::url() const { return d->url; }
StatSide StatJob::side() const { return d->side; }
bool StatJob::exists() const { return d->exists; }
bool StatJob::isDir() const { return d->isDir; }
bool StatJob::isWritable() const { return d->writable; }
qint64 StatJob::size() const { return d->size; }
QDateTime StatJob::lastModified() const { return d->lastModified; }

void StatJob::run()
{
    if (!d->url.isValid() || d->url.isEmpty()) {
        fail(MalformedUrl, i18nd(Domain, "The address %1 is not valid.", d->url.toString()));
    } else if (isLocal(d->url)) {
        statLocal();
    } else if (isHttp(d->url)) {
        // Try HEAD first, as it brings the headers without the body.
        sendHttp(false);
    } else {
        fail(UnsupportedProtocol, i18nd(Domain, "The protocol of %1 is not supported.", display(d->url)));
    }
}

void StatJob::statLocal()
{
    const QFileInfo info(localPath(d->url));
    if (!info.exists()) {
        fail(DoesNotExist, doesNotExistText(d->url));
        return;
    }
    d->exists = true;
    d->isDir = info.isDir();
    d->writable = info.isWritable();
    d->size = d->isDir ? -1 : info.size();
    d->lastModified = info.lastModified();
    succeed();
}

void StatJob::sendHttp(bool useGet)
{
    QNetworkRequest request(d->url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // Forget the status of an earlier attempt, since this can run twice for one job.
    d->status = 0;
    d->reply = useGet ? networkAccessManager()->get(request) : networkAccessManager()->head(request);
    if (useGet) {
        // Only the headers matter: stop the body at once.
        connect(d->reply, &QNetworkReply::metaDataChanged, this, [this] {
            // Can fire for a redirect as well, so only a 2xx status counts as the final answer.
            d->status = d->reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (d->status >= 200 && d->status < 300) {
                d->size = d->reply->header(QNetworkRequest::ContentLengthHeader).isValid()
                    ? d->reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() : -1;
                d->lastModified = d->reply->header(QNetworkRequest::LastModifiedHeader).toDateTime();
                d->writable = d->reply->rawHeader("Allow").toUpper().contains("PUT");
                // Store the values before this call: abort() emits finished at once, and
                // onReplyFinished() then completes the job.
                d->reply->abort();
            }
        });
    }
    connect(d->reply, &QNetworkReply::finished, this, [this, useGet] { onReplyFinished(useGet); });
    restartTimeout();
}

void StatJob::onReplyFinished(bool usedGet)
{
    QNetworkReply *reply = d->reply;
    // Must come before the fallback below, because sendHttp() puts the new reply into this member.
    d->reply = nullptr;
    reply->deleteLater();
    if (isFinished()) {
        return;
    }
    // The reply now carries an error from our own abort(), and httpError() would take it for a
    // broken transfer. The stored status shows that the request had in fact succeeded.
    if (usedGet && d->status >= 200 && d->status < 300) {
        d->exists = true;
        // HTTP has no notion of a folder, so a trailing slash in the address decides.
        d->isDir = d->url.path().endsWith(QLatin1Char('/'));
        succeed();
        return;
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Only after HEAD, so a server that also refuses GET with 405 ends in an error and not in an
    // endless loop.
    if (!usedGet && (status == 405 || status == 501)) {
        sendHttp(true); // a server without HEAD
        return;
    }
    QString text;
    const int code = httpError(reply, d->url, false, &text);
    if (code) {
        fail(code, text);
        return;
    }
    d->exists = true;
    d->isDir = d->url.path().endsWith(QLatin1Char('/'));
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    // A missing header must not look like an empty file, hence -1 and not 0.
    d->size = length.isValid() ? length.toLongLong() : -1;
    d->lastModified = reply->header(QNetworkRequest::LastModifiedHeader).toDateTime();
    // Writable only if the server lists PUT in its Allow header. Without that header the file
    // counts as not writable.
    d->writable = reply->rawHeader("Allow").toUpper().contains("PUT");
    succeed();
}

bool StatJob::doKill()
{
    stopTimeout();
    if (d->reply) {
        d->reply->disconnect(this);
        d->reply->abort();
        d->reply->deleteLater();
        d->reply = nullptr;
    }
    return true;
}

void StatJob::onTimeout()
{
    // Drops the reply silently, so that the timeout below is the only error reported.
    doKill();
    fail(Timeout, i18nd(Domain, "No answer from the server for %1 within %2 seconds.", display(d->url), qMax(1, timeout() / 1000)));
}

CopyJob *copy(const QUrl &source, const QUrl &destination, JobFlags flags, QObject *parent)
{
    auto *job = new CopyJob(source, destination, flags, parent);
    // Starting from the event loop gives the caller time to connect signals and set a timeout or
    // manager. With the job as context, nothing is called if it is deleted before then.
    QTimer::singleShot(0, job, &Job::start);
    return job;
}

StatJob *stat(const QUrl &url, StatSide side, JobFlags flags, QObject *parent)
{
    auto *job = new StatJob(url, side, flags, parent);
    QTimer::singleShot(0, job, &Job::start);
    return job;
}

} // namespace NetFile
