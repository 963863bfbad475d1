/*
 * Does the raw POSIX file work for folders whose entries are single files: listing, checking,
 * creating, replacing and renaming. Paths pass through QFile::encodeName on the way to the system
 * and listed names through decodeName on the way back. The writing functions share one path: open,
 * writeAll, syncFileData, close, with the first failing step's errno turned into the caller's
 * errorText. File data is synced before any rename; making the new name itself durable takes a
 * separate syncDirectory on its directory.
 */
#include "fileops_p.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Vespim::FileOps
{

namespace
{

QString systemError(int code)
{
    return qt_error_string(code);
}

// A write may take fewer bytes than asked: with 10 bytes and a first result of 4, the loop goes on
// at offset 4 with 6 left. Empty data succeeds without a write. On false, errno still holds the
// cause.
bool writeAll(int fd, const QByteArray &data)
{
    const char *p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

bool syncFileData(int fd)
{
    int result;
    do {
        result = ::fdatasync(fd);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

} // namespace

bool syncDirectory(const QString &dir, QString *errorText)
{
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        *errorText = systemError(errno);
        return false;
    }
    int result;
    do {
        result = ::fsync(fd);
    } while (result != 0 && errno == EINTR);
    // Saved before close, which may overwrite errno; it means something only when result is not 0.
    const int code = errno;
    ::close(fd);
    // Some file systems cannot sync a directory at all: there is nothing
    // more to be done for the name there.
    if (result != 0 && code != EINVAL && code != EROFS) {
        *errorText = systemError(code);
        return false;
    }
    return true;
}

// Compares whole names, so "..a" passes while ".." does not. A NUL is refused because it would cut
// the name short in the C calls.
bool isSafeName(QStringView name)
{
    if (name.isEmpty() || name == u"." || name == u"..") {
        return false;
    }
    for (const QChar c : name) {
        if (c == u'/' || c == QChar(0)) {
            return false;
        }
    }
    return true;
}

QStringList listRegularFiles(const QString &dir)
{
    QStringList names;
    DIR *d = ::opendir(QFile::encodeName(dir).constData());
    if (!d) {
        return names;
    }
    const int fd = ::dirfd(d);
    while (const dirent *e = ::readdir(d)) {
        if (e->d_name[0] == '.') {
            continue;
        }
        bool regular = e->d_type == DT_REG;
        // Some file systems report no type, and a link must be judged by its target. Flag 0 makes
        // fstatat follow links, so a dangling one is left out.
        if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
            struct stat st;
            regular = ::fstatat(fd, e->d_name, &st, 0) == 0 && S_ISREG(st.st_mode);
        }
        if (regular) {
            names.append(QFile::decodeName(e->d_name));
        }
    }
    ::closedir(d);
    return names;
}

bool isRegularFile(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// lstat does not follow links, so a dangling link counts as a name in use, whereas isRegularFile
// looks at the target.
bool nameExists(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

CreateResult createFile(const QString &path, const QByteArray &data, QString *errorText)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int code = errno;
        // A taken name is a result of its own, with errorText untouched, so the caller can tell it
        // from a real failure.
        if (code == EEXIST) {
            return CreateResult::Exists;
        }
        *errorText = systemError(code);
        return CreateResult::Failed;
    }
    // The data is on the disk before the file can be given its final name.
    const bool written = writeAll(fd, data) && syncFileData(fd);
    const int writeCode = errno;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        *errorText = systemError(written ? errno : writeCode);
        return CreateResult::Failed;
    }
    return CreateResult::Created;
}

bool replaceFile(const QString &tmpPath, const QString &target, const QByteArray &data, QString *errorText)
{
    const QByteArray tmp = QFile::encodeName(tmpPath);
    const QByteArray dst = QFile::encodeName(target);
    struct stat st;
    // The mask drops the file type bits: 0100640 becomes 0640, which fchmod later gives to the new
    // file.
    const mode_t mode = ::stat(dst.constData(), &st) == 0 ? (st.st_mode & 07777) : 0666;
    // O_EXCL refuses an existing temporary file, and that early return leaves it in place. Mode
    // 0600 keeps the content private until fchmod.
    const int fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        *errorText = systemError(errno);
        return false;
    }
    bool ok = writeAll(fd, data);
    int code = errno;
    if (ok) {
        // Best effort: a file system without modes keeps its own.
        (void)::fchmod(fd, mode);
        // The new content is on the disk before it replaces the old.
        ok = syncFileData(fd);
        code = errno;
    }
    if (::close(fd) != 0 && ok) {
        ok = false;
        code = errno;
    }
    // Both paths must be on one file system, or rename fails and the old target stays.
    if (ok && ::rename(tmp.constData(), dst.constData()) != 0) {
        ok = false;
        code = errno;
    }
    if (!ok) {
        *errorText = systemError(code);
        ::unlink(tmp.constData());
    }
    return ok;
}

bool rewriteFile(const QString &path, const QByteArray &data, QString *errorText)
{
    // Without O_CREAT a missing file is an error. The old content is gone once open succeeds, so a
    // later failure cannot bring it back.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) {
        *errorText = systemError(errno);
        return false;
    }
    const bool written = writeAll(fd, data) && syncFileData(fd);
    const int writeCode = errno;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        *errorText = systemError(written ? errno : writeCode);
        return false;
    }
    return true;
}

bool renameNoReplace(const QString &from, const QString &to, QString *errorText)
{
    const QByteArray src = QFile::encodeName(from);
    const QByteArray dst = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, src.constData(), AT_FDCWD, dst.constData(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    int code = errno;
    if (code == EINVAL || code == ENOSYS || code == ENOTSUP) {
        // File systems that cannot refuse to replace atomically: check, then rename.
        struct stat st;
        if (::lstat(dst.constData(), &st) == 0) {
            code = EEXIST;
        } else if (::rename(src.constData(), dst.constData()) == 0) {
            return true;
        } else {
            code = errno;
        }
    }
    *errorText = systemError(code);
    // Building the text may change errno, so it is set again for callers that test for EEXIST.
    errno = code;
    return false;
}

} // namespace Vespim::FileOps
