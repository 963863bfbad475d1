#include "privatefiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Strova::PrivateFiles {

bool makePath(const QString &path)
{
    const QString clean = QDir::cleanPath(path);
    if (QFileInfo(clean).isDir()) {
        return true;
    }
    QStringList missing;
    QString existing = clean;
    while (!QFileInfo::exists(existing)) {
        missing.prepend(existing);
        const QString parent = QFileInfo(existing).path();
        if (parent == existing) {
            break;
        }
        existing = parent;
    }
    if (!QFileInfo(existing).isDir()) {
        return false;
    }
    for (const QString &dir : std::as_const(missing)) {
        // mkdir() with a mode is not widened by the umask; another process
        // may have made the same folder meanwhile.
        if (!QDir().mkdir(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner) && !QFileInfo(dir).isDir()) {
            return false;
        }
    }
    return true;
}

bool createFile(const QString &path, bool tighten)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_CLOEXEC | (tighten ? 0 : O_EXCL), 0600);
    if (fd < 0) {
        return !tighten && errno == EEXIST; // a file that exists is used as it is
    }
    // The mode given to open() is narrowed by the umask, never widened: set it whole.
    const bool ok = ::fchmod(fd, 0600) == 0;
    ::close(fd);
    return ok;
}

} // namespace Strova::PrivateFiles
