/*
 * Reports when watched paths are created, changed or deleted, including paths that do not exist
 * yet. Callers register paths by reference count, and both the path and its parent folder are
 * given to QFileSystemWatcher, since only the parent can announce a new file. Raw notifications
 * merely mark paths as pending and start a short timer. When it fires, check() compares a fresh
 * stat() with the last one seen and emits a signal only for a real difference.
 */
#include "filewatcher.h"
#include "frameworklogging.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <sys/stat.h>

namespace {

// What a path looked like when last seen; a change of any field is a change.
struct Signature {
    bool exists = false;
    bool isDir = false;
    dev_t dev = 0;
    ino_t ino = 0;
    qint64 size = 0;
    qint64 mtimeNs = 0;
    qint64 ctimeNs = 0;

    static Signature of(const QString &path)
    {
        Signature s;
        struct stat st;
        // If stat() fails the fields keep their defaults, so two looks at a missing path compare
        // equal and cause no signal.
        if (::stat(QFile::encodeName(path).constData(), &st) == 0) {
            s.exists = true;
            s.isDir = S_ISDIR(st.st_mode);
            s.dev = st.st_dev;
            s.ino = st.st_ino;
            s.size = st.st_size;
            // Seconds and nanoseconds are joined into one number, so 2 s and 5 ns become
            // 2000000005, and two writes within the same second can still be told apart.
            s.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
            s.ctimeNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
        }
        return s;
    }
    // Device and inode together identify a file; its name alone would not show that it was
    // replaced.
    bool sameFile(const Signature &o) const { return exists == o.exists && dev == o.dev && ino == o.ino; }
    bool operator==(const Signature &o) const
    {
        return sameFile(o) && isDir == o.isDir && size == o.size && mtimeNs == o.mtimeNs && ctimeNs == o.ctimeNs;
    }
};

struct Entry {
    // Number of add calls not yet matched by a remove; the entry goes when it drops to zero.
    int refs = 0;
    bool isDir = false;
    Signature seen;
};

QString parentOf(const QString &path)
{
    return QFileInfo(path).absolutePath();
}

} // namespace

class FileWatcher::Private
{
public:
    QFileSystemWatcher *watcher = nullptr;
    QTimer *timer = nullptr;
    QHash<QString, Entry> entries;
    // Also tells whether a folder must stay watched for the sake of paths inside it, even when
    // nobody asked for the folder itself.
    QHash<QString, QSet<QString>> children; // parent folder -> watched paths in it
    QSet<QString> pending;

    void watch(const QString &path)
    {
        // Paths already watched are skipped, so callers can use this freely to restore a watch
        // that may have been lost.
        if (!watcher->files().contains(path) && !watcher->directories().contains(path)) {
            watcher->addPath(path);
        }
    }
    void unwatch(const QString &path)
    {
        if (watcher->files().contains(path) || watcher->directories().contains(path)) {
            watcher->removePath(path);
        }
    }
};

FileWatcher *FileWatcher::self()
{
    // The application object owns the watcher. The QPointer turns null when it is destroyed, so no
    // dangling pointer is handed out.
    static QPointer<FileWatcher> s_self;
    if (!s_self) {
        s_self = new FileWatcher(QCoreApplication::instance());
    }
    return s_self;
}

FileWatcher::FileWatcher(QObject *parent)
    : QObject(parent), d(new Private)
{
    d->watcher = new QFileSystemWatcher(this);
    d->timer = new QTimer(this);
    d->timer->setSingleShot(true);
    d->timer->setInterval(50);
    connect(d->watcher, &QFileSystemWatcher::fileChanged, this, &FileWatcher::onChanged);
    connect(d->watcher, &QFileSystemWatcher::directoryChanged, this, &FileWatcher::onChanged);
    connect(d->timer, &QTimer::timeout, this, &FileWatcher::check);
}

FileWatcher::~FileWatcher()
{
    delete d;
}

void FileWatcher::addFile(const QString &path)
{
    add(path, false);
}

void FileWatcher::addDir(const QString &path)
{
    add(path, true);
}

void FileWatcher::removeFile(const QString &path)
{
    remove(path);
}

void FileWatcher::removeDir(const QString &path)
{
    remove(path);
}

bool FileWatcher::contains(const QString &path) const
{
    return d->entries.contains(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
}

QStringList FileWatcher::paths() const
{
    return d->entries.keys();
}

int FileWatcher::delay() const
{
    return d->timer->interval();
}

void FileWatcher::setDelay(int milliseconds)
{
    d->timer->setInterval(qMax(0, milliseconds));
}

void FileWatcher::add(const QString &rawPath, bool isDir)
{
    if (rawPath.isEmpty()) {
        return;
    }
    // Paths are stored absolute and cleaned, so "/a/../b" and "/b" share one entry. remove() and
    // contains() must normalise the same way to find it.
    const QString path = QDir::cleanPath(QFileInfo(rawPath).absoluteFilePath());
    Entry &entry = d->entries[path];
    entry.isDir = isDir;
    if (entry.refs++ > 0) {
        return;
    }
    // Take the starting state before any notification arrives; check() measures the first change
    // against it.
    entry.seen = Signature::of(path);
    if (entry.seen.exists) {
        d->watch(path);
    }
    const QString parent = parentOf(path);
    // The root folder is its own parent and would otherwise be listed as its own child.
    if (parent != path) {
        d->children[parent].insert(path);
        if (QFileInfo(parent).isDir()) {
            d->watch(parent);
        }
    }
    qCDebug(STROVA_FRAMEWORK_LOG) << "watching" << path;
}

void FileWatcher::remove(const QString &rawPath)
{
    const QString path = QDir::cleanPath(QFileInfo(rawPath).absoluteFilePath());
    auto it = d->entries.find(path);
    if (it == d->entries.end() || --it->refs > 0) {
        return;
    }
    d->entries.erase(it);
    d->pending.remove(path);
    const QString parent = parentOf(path);
    auto c = d->children.find(parent);
    if (c != d->children.end()) {
        c->remove(path);
        if (c->isEmpty()) {
            d->children.erase(c);
            // The folder may have been added in its own right, in which case its watch has to
            // stay.
            if (!d->entries.contains(parent)) {
                d->unwatch(parent);
            }
        }
    }
    // The path may itself be a folder with watched children, which still rely on its
    // notifications.
    if (!d->children.contains(path)) {
        d->unwatch(path);
    }
}

void FileWatcher::onChanged(const QString &path)
{
    const QString clean = QDir::cleanPath(path);
    if (d->entries.contains(clean)) {
        d->pending.insert(clean);
    }
    // A folder notification does not say which entry changed, so each watched child is queued and
    // check() sorts out the ones that really did.
    for (const QString &child : d->children.value(clean)) {
        d->pending.insert(child);
    }
    // A running timer is not restarted, so steady changes cannot put off the check forever. With
    // the 50 ms default, changes at 0, 10 and 40 ms are handled together at about 50 ms.
    if (!d->pending.isEmpty() && !d->timer->isActive()) {
        d->timer->start();
    }
}

void FileWatcher::check()
{
    // Take the set away first: slots called below may add or remove paths, and new notifications
    // then collect in a fresh set.
    const QSet<QString> pending = std::exchange(d->pending, QSet<QString>());
    for (const QString &path : pending) {
        // Look the entry up again for each path, since a slot run earlier in this loop may have
        // removed it.
        auto it = d->entries.find(path);
        if (it == d->entries.end()) {
            continue;
        }
        const Signature now = Signature::of(path);
        const Signature before = it->seen;
        // Store the new state before emitting, and do not use the iterator after a signal, because
        // a slot may change the table.
        it->seen = now;
        if (now.exists) {
            // A file replaced by a rename is a new inode: watch that one.
            if (!now.sameFile(before)) {
                d->unwatch(path);
            }
            d->watch(path);
        }
        const QString parent = parentOf(path);
        if (QFileInfo(parent).isDir()) {
            d->watch(parent);
        }
        if (now == before) {
            continue;
        }
        if (now.exists && !before.exists) {
            qCDebug(STROVA_FRAMEWORK_LOG) << "created" << path;
            Q_EMIT created(path);
        } else if (!now.exists && before.exists) {
            qCDebug(STROVA_FRAMEWORK_LOG) << "deleted" << path;
            Q_EMIT deleted(path);
        } else if (now.exists) {
            qCDebug(STROVA_FRAMEWORK_LOG) << "dirty" << path;
            Q_EMIT dirty(path);
        }
    }
}
