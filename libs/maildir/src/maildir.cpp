/*
 * Stores each message as one file in a folder's "new" or "cur" and keeps its flags in the file
 * name, which is also the entry's key. Methods that need an entry's file get its path from
 * findRealKey(), which asks the shared FolderKeyCache record first and the disk second; those that
 * add, rename, move or remove entries bring that record up to date. New messages are written in
 * "tmp" and renamed into place. The subfolders of a non-root folder lie beside it in a hidden
 * directory, so moving a folder takes two renames, which moveFolder() handles.
 */
#include "maildir.h"

#include "fileops_p.h"
#include "folderkeycache_p.h"
#include "maildir_p.h"
#include "maildirflags_p.h"
#include "maildirlogging.h"

#include "i18n.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSysInfo>

#include <array>
#include <cerrno>
#include <unistd.h>

namespace Vespim
{

namespace
{

constexpr const char *Domain = "strova_maildir_resource";

// The flag letters in ASCII order, which is the order they take in a name.
struct FlagLetter {
    // The table holds addresses of the flag constants; their values are first read when flags are
    // compared or returned.
    char letter;
    const QByteArray *flag;
    // Whether readEntryFlags() reports the letter. "T" is written but not reported, so a set read
    // from a name and written back loses it.
    bool readBack;
};
const std::array<FlagLetter, 5> &flagLetters()
{
    static const std::array<FlagLetter, 5> letters = {{
        {'F', &MaildirFlags::Flagged, true},
        {'P', &MaildirFlags::Forwarded, true},
        {'R', &MaildirFlags::Replied, true},
        {'S', &MaildirFlags::Seen, true},
        {'T', &MaildirFlags::Deleted, false},
    }};
    return letters;
}

/** The path without trailing slashes ("/" stays), for taking it apart. */
QString strippedPath(const QString &path)
{
    qsizetype n = path.size();
    while (n > 1 && path.at(n - 1) == u'/') {
        --n;
    }
    return path.left(n);
}

// QFileInfo takes "/m/work/" as an empty name inside "/m/work". With the slash stripped, the
// parent is "/m" and the last component "work".
QString parentDirectory(const QString &path)
{
    return QFileInfo(strippedPath(path)).path();
}

QString lastComponent(const QString &path)
{
    return QFileInfo(strippedPath(path)).fileName();
}

/** The part of a key before its info part (the first ":" or "!"). */
QStringView keyBase(const QString &key)
{
    // The first separator decides: "1700.R5.host:2,S" gives "1700.R5.host", and a key with no
    // separator comes back whole. The result is a view into the key, so the key has to outlive it.
    for (qsizetype i = 0; i < key.size(); ++i) {
        const QChar c = key.at(i);
        if (c == u':' || c == u'!') {
            return QStringView(key).left(i);
        }
    }
    return QStringView(key);
}

/** Host names may not bring a path separator or an info separator into a key. */
QString keySafeHostName(QString host)
{
    // A ":" or "!" left in the host name would make keyBase() cut the key there, and the next
    // change of flags would lose the rest of the name.
    host.replace(u'/', QLatin1String("\\057"));
    host.replace(u':', QLatin1String("\\072"));
    host.replace(u'!', QLatin1String("\\041"));
    return host;
}

/** Whole content, or empty when the file cannot be opened. */
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll();
}

/** An absolute, clean form of @p path, resolving symbolic links where it exists. */
QString comparablePath(const QString &path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

bool isSameOrInside(const QString &candidate, const QString &dir)
{
    // The added slash keeps "/m/ab" from counting as inside "/m/a"; "/" already ends in one and
    // gets no second.
    return candidate == dir || candidate.startsWith(dir.endsWith(u'/') ? dir : dir + u'/');
}

} // namespace

// ---------------------------------------------------------------------------
// Private

Maildir::Private::Private(const QString &path, bool isRoot)
    : path(path)
    , hostName(keySafeHostName(QSysInfo::machineHostName()))
    , isRoot(isRoot)
{
}

// The copy shares the cache record, which belongs to the path and not to the handle. lastError is
// left out, so a copy does not carry the error text of its source.
Maildir::Private::Private(const Private &other)
    : path(other.path)
    , hostName(other.hostName)
    , isRoot(other.isRoot)
    , cacheRecord(other.cacheRecord)
{
}

// Checks the folder itself and then its three directories, stopping at the first that fails with
// the reason in lastError. Directories made before that point stay.
bool Maildir::Private::accessIsPossible(bool createMissingFolders)
{
    const QString dirs[] = {
        path,
        path + QLatin1String("/cur"),
        path + QLatin1String("/new"),
        path + QLatin1String("/tmp"),
    };
    for (const QString &dir : dirs) {
        if (!QFileInfo(dir).isDir()) {
            if (createMissingFolders) {
                QDir().mkpath(dir);
            }
            // The second look decides, not the result of mkpath(), so a directory that another
            // program made in the meantime counts as well.
            if (!QFileInfo(dir).isDir()) {
                lastError = i18nd(Domain, "Error opening %1; this folder is missing.", dir);
                return false;
            }
        }
        if (!canAccess(dir)) {
            lastError = i18nd(Domain,
                              "Error opening %1; either this is not a valid maildir folder, or you do not have sufficient access permissions.",
                              dir);
            return false;
        }
    }
    return true;
}

bool Maildir::Private::canAccess(const QString &path) const
{
    return ::access(QFile::encodeName(path).constData(), R_OK | W_OK) == 0;
}

QString Maildir::Private::subFolderDirectory() const
{
    // A root holds its subfolders directly, any other folder in the hidden directory beside it:
    // for "/m/work" that is "/m/work" as a root and "/m/.work.directory" otherwise.
    return isRoot ? path : Maildir::subDirPathForFolderPath(path);
}

// Builds a name from the time in milliseconds, a random number and the host, such as
// "1700000000000.R500.host". Two calls can still give the same name, so callers have to check that
// it is free or create the file exclusively.
QString Maildir::Private::makeKey() const
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const quint32 r = QRandomGenerator::global()->generate();
    // Scales the 32 random bits to 0..999 without a division: 2147483648 * 1000 >> 32 is 500. The
    // product needs the 64-bit type, as it would overflow 32 bits.
    const quint64 n = (quint64(r) * 1000) >> 32;
    return QString::number(now) + QLatin1String(".R") + QString::number(n) + u'.' + hostName;
}

// ---------------------------------------------------------------------------
// The handle

Maildir::Maildir(const QString &path, bool isRoot)
    : d(new Private(path, isRoot))
{
    // With an empty path the listing would read "/new" and "/cur" at the root of the file system.
    if (!path.isEmpty()) {
        FolderKeyCache::self()->loadFolder(path, d->keyCache());
    }
}

Maildir::Maildir(const Maildir &other)
    : d(new Private(*other.d))
{
}

Maildir &Maildir::operator=(const Maildir &other)
{
    // The copy is complete before this handle changes, so assigning a handle to itself works.
    Maildir copy(other);
    swap(copy);
    return *this;
}

Maildir::~Maildir() = default;

void Maildir::swap(const Maildir &other)
{
    // Only this handle changes: it takes a copy of the other's private part, and the other keeps
    // its own. The copy is made before reset() frees the old part, which matters if both are the
    // same handle.
    d.reset(new Private(*other.d));
}

bool Maildir::operator==(const Maildir &other) const
{
    // Paths are compared as text, so "/m/work" and "/m/work/" differ, and isRoot plays no part.
    return d->path == other.d->path;
}

QString Maildir::path() const
{
    return d->path;
}

QString Maildir::name() const
{
    return lastComponent(d->path);
}

bool Maildir::isRoot() const
{
    return d->isRoot;
}

QString Maildir::lastError() const
{
    // Holds the text of the latest failure that set one. A later success does not clear it, so it
    // means something only right after a call that reported failure.
    return d->lastError;
}

// For a plain folder this checks the folder and its three directories. For a root it checks its
// direct subfolders instead, so a root without subfolders is valid even if it has no "cur", "new"
// or "tmp" of its own. With createMissingFolders the check writes to the disk.
bool Maildir::isValid(bool createMissingFolders) const
{
    if (d->path.isEmpty()) {
        return false;
    }
    if (!d->isRoot) {
        return d->accessIsPossible(createMissingFolders);
    }
    const QStringList subFolders = subFolderList();
    for (const QString &name : subFolders) {
        // A bare record: checking a subfolder needs no key-cache listing.
        Private sub(d->path + u'/' + name, false);
        if (!sub.accessIsPossible(createMissingFolders)) {
            d->lastError = sub.lastError;
            return false;
        }
    }
    return true;
}

// Makes missing parents too, and succeeds if everything is already there. On failure the
// directories made so far stay, and lastError is not set.
bool Maildir::create()
{
    const QString dirs[] = {
        d->path + QLatin1String("/cur"),
        d->path + QLatin1String("/new"),
        d->path + QLatin1String("/tmp"),
    };
    for (const QString &dir : dirs) {
        if (!QFileInfo(dir).isDir() && !QDir().mkpath(dir)) {
            return false;
        }
    }
    return true;
}

QString Maildir::pathToNew() const
{
    // Asking for the path can create missing directories, since isValid() is called with true; the
    // same goes for the listing methods below. An empty result means the folder could not be made
    // usable.
    return isValid(true) ? d->path + QLatin1String("/new") : QString();
}

QString Maildir::pathToCurrent() const
{
    return isValid(true) ? d->path + QLatin1String("/cur") : QString();
}

QStringList Maildir::listNew() const
{
    return isValid(true) ? FileOps::listRegularFiles(d->path + QLatin1String("/new")) : QStringList();
}

QStringList Maildir::listCurrent() const
{
    return isValid(true) ? FileOps::listRegularFiles(d->path + QLatin1String("/cur")) : QStringList();
}

// Lists "new" first and then "cur", each in directory order, straight from the disk and without
// touching the key cache. A name present in both appears twice.
QStringList Maildir::entryList() const
{
    if (!isValid(true)) {
        return {};
    }
    QStringList keys = FileOps::listRegularFiles(d->path + QLatin1String("/new"));
    keys += FileOps::listRegularFiles(d->path + QLatin1String("/cur"));
    return keys;
}

// Turns a key into the path of its file, with "new" taking precedence over "cur" both in the cache
// and on the disk. A key found on the disk is noted, so the next look-up needs no system call. An
// empty result means the key is unknown or not a plain file name.
QString Maildir::findRealKey(const QString &key) const
{
    // A key is a file name: anything that could name another place is unknown.
    if (!FileOps::isSafeName(key)) {
        return {};
    }
    FolderKeyCache::Folder *keys = d->keyCache();
    // A hit is not checked against the disk. If another program has moved the file since, the path
    // leads nowhere, and the caller finds out when it opens or renames it.
    if (FolderKeyCache::hasNewKey(keys, key)) {
        return d->path + QLatin1String("/new/") + key;
    }
    if (FolderKeyCache::hasCurKey(keys, key)) {
        return d->path + QLatin1String("/cur/") + key;
    }
    QString candidate = d->path + QLatin1String("/new/") + key;
    if (FileOps::isRegularFile(candidate)) {
        FolderKeyCache::noteNewKey(keys, key);
        return candidate;
    }
    candidate = d->path + QLatin1String("/cur/") + key;
    if (FileOps::isRegularFile(candidate)) {
        FolderKeyCache::noteCurKey(keys, key);
        return candidate;
    }
    return {};
}

void Maildir::refreshKeyCache()
{
    FolderKeyCache::self()->reloadFolder(d->path, d->keyCache());
}

void Maildir::removeCachedKeys(const QStringList &keys)
{
    FolderKeyCache::Folder *record = d->keyCache();
    for (const QString &key : keys) {
        // Only the record changes, not the files. A key whose file still exists is found on the
        // disk by the next findRealKey() and noted again.
        FolderKeyCache::forgetKey(record, key);
    }
}

// An empty result can mean a failure or an empty file; the two look the same to the caller.
QByteArray Maildir::readEntry(const QString &key) const
{
    const QString realPath = findRealKey(key);
    if (realPath.isEmpty()) {
        qCWarning(MAILDIR_LOG).noquote().nospace() << "Maildir::readEntry unable to find: " << key;
        d->lastError = i18nd(Domain, "Cannot locate mail file %1.", key);
        return {};
    }
    QFile file(realPath);
    if (!file.open(QIODevice::ReadOnly)) {
        d->lastError = i18nd(Domain, "Cannot open mail file %1.", realPath);
        return {};
    }
    return file.readAll();
}

QByteArray Maildir::readEntryHeaders(const QString &key) const
{
    const QString realPath = findRealKey(key);
    if (realPath.isEmpty()) {
        qCWarning(MAILDIR_LOG).noquote().nospace() << "Maildir::readEntryHeaders unable to find: " << key;
        d->lastError = i18nd(Domain, "Cannot locate mail file %1.", key);
        return {};
    }
    return readEntryHeadersFromFile(realPath);
}

QByteArray Maildir::readEntryHeadersFromFile(const QString &filePath) const
{
    QByteArray result;
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(MAILDIR_LOG).noquote().nospace() << "Maildir::readEntryHeaders unable to find: " << filePath;
        d->lastError = i18nd(Domain, "Cannot locate mail file %1.", filePath);
        return result;
    }
    // Lines keep their newline, and the blank line that ends the headers is left out: "Subject:
    // a\n\nbody" gives "Subject: a\n". An empty line from readLine() means the end of the file or
    // a read error, so a file without a blank line is taken whole.
    for (;;) {
        const QByteArray line = file.readLine();
        if (line.isEmpty() || line.at(0) == '\n') {
            break;
        }
        result += line;
    }
    return result;
}

// Replaces the content under the same key, so the key cache needs no change. With "tmp" present,
// success needs both the rename and the sync of the entry's directory; if only the sync fails, the
// result is false although the new content is already in place.
bool Maildir::writeEntry(const QString &key, const QByteArray &data)
{
    const QString realPath = findRealKey(key);
    if (realPath.isEmpty()) {
        qCWarning(MAILDIR_LOG).noquote().nospace() << "Maildir::writeEntry unable to find: " << key;
        d->lastError = i18nd(Domain, "Cannot locate mail file %1.", key);
        return false;
    }
    const QString tmpDir = d->path + QLatin1String("/tmp");
    QString errorText;
    if (QFileInfo(tmpDir).isDir()) {
        // The new content takes the entry's place in one rename, so a failed
        // write (a full disk, say) never leaves a truncated message behind.
        QString tmpPath;
        // Looks for a name not used in "tmp", since replaceFile() expects a new file there.
        do {
            tmpPath = tmpDir + u'/' + d->makeKey();
        } while (FileOps::nameExists(tmpPath));
        // The rename is durable once the entry's directory is synced.
        if (FileOps::replaceFile(tmpPath, realPath, data, &errorText)
            && FileOps::syncDirectory(realPath.left(realPath.lastIndexOf(u'/')), &errorText)) {
            return true;
        }
        qCWarning(MAILDIR_LOG).noquote().nospace() << "Maildir: Failed to write entry: " << realPath << "! Error: " << errorText;
        d->lastError = i18nd(Domain, "Cannot write to mail file %1.", realPath);
        return false;
    }
    // Without "tmp" the entry can only be rewritten in place.
    if (!FileOps::rewriteFile(realPath, data, &errorText)) {
        qCWarning(MAILDIR_LOG).noquote().nospace() << "Maildir: Failed to write entry: " << realPath << "! Error: " << errorText;
        d->lastError = i18nd(Domain, "Cannot write to mail file %1.", realPath);
        return false;
    }
    return true;
}

QString Maildir::addEntry(const QByteArray &data)
{
    const QString tmpDir = d->path + QLatin1String("/tmp/");
    const QString newDir = d->path + QLatin1String("/new/");
    const QString curDir = d->path + QLatin1String("/cur/");
    for (;;) {
        const QString key = d->makeKey();
        const QString tmpPath = tmpDir + key;
        const QString newPath = newDir + key;
        // A key in use in "cur" is not used again. "tmp" and "new" need no
        // look of their own: the file in "tmp" is created exclusively and the
        // rename into "new" never replaces a file, so a name taken there
        // (by another program, too) only means another try with a new key.
        if (FileOps::nameExists(curDir + key)) {
            // Without this check a message in "cur" and a new one in "new" could share a key, and
            // findRealKey() would then return the one in "new".
            continue;
        }
        QString errorText;
        const FileOps::CreateResult created = FileOps::createFile(tmpPath, data, &errorText);
        if (created == FileOps::CreateResult::Exists) {
            continue;
        }
        if (created == FileOps::CreateResult::Failed) {
            d->lastError = i18nd(Domain, "Cannot write to mail file %1.", tmpPath);
            return {};
        }
        // This rename makes the message visible under its key, and by then its content is complete
        // and synced.
        if (!FileOps::renameNoReplace(tmpPath, newPath, &errorText)) {
            // errno still belongs to the rename here; a call put in between could overwrite it and
            // turn a taken name into a hard failure.
            if (errno == EEXIST) {
                ::unlink(QFile::encodeName(tmpPath).constData());
                continue;
            }
            qCWarning(MAILDIR_LOG).noquote().nospace() << "Maildir: Failed to add entry: " << newPath << "! Error: " << errorText;
            d->lastError = i18nd(Domain, "Failed to create mail file %1. The error was: %2", newPath, errorText);
            return {};
        }
        // Only the synced directory keeps the new name through a crash. An
        // entry that may not last is not reported as added, and is taken
        // back so that adding it again makes no second copy.
        if (!FileOps::syncDirectory(newDir, &errorText)) {
            ::unlink(QFile::encodeName(newPath).constData());
            qCWarning(MAILDIR_LOG).noquote().nospace() << "Maildir: Failed to add entry: " << newPath << "! Error: " << errorText;
            d->lastError = i18nd(Domain, "Failed to create mail file %1. The error was: %2", newPath, errorText);
            return {};
        }
        // Forgetting first clears any stale note of this key from both sets, so that afterwards it
        // stands in "new" only.
        FolderKeyCache::forgetKey(d->keyCache(), key);
        FolderKeyCache::noteNewKey(d->keyCache(), key);
        return key;
    }
}

bool Maildir::removeEntry(const QString &key)
{
    const QString realPath = findRealKey(key);
    if (realPath.isEmpty()) {
        qCWarning(MAILDIR_LOG).noquote().nospace() << "Maildir::removeEntry unable to find: " << key;
        return false;
    }
    // The path is already known, so the key can be forgotten before the file goes. If unlink()
    // fails, the next look-up finds the file on the disk again.
    FolderKeyCache::forgetKey(d->keyCache(), key);
    return ::unlink(QFile::encodeName(realPath).constData()) == 0;
}

qint64 Maildir::size(const QString &key) const
{
    const QString realPath = findRealKey(key);
    if (realPath.isEmpty()) {
        qCWarning(MAILDIR_LOG).noquote().nospace() << "Maildir::size unable to find: " << key;
        d->lastError = i18nd(Domain, "Cannot locate mail file %1.", key);
        return -1;
    }
    const QFileInfo info(realPath);
    // QFileInfo reports size 0 for a missing file, so this test is what tells a vanished entry
    // (-1) from an empty one (0).
    if (!info.exists()) {
        d->lastError = i18nd(Domain, "Cannot open mail file %1.", realPath);
        return -1;
    }
    return info.size();
}

QDateTime Maildir::lastModified(const QString &key) const
{
    const QString realPath = findRealKey(key);
    if (realPath.isEmpty()) {
        qCWarning(MAILDIR_LOG).noquote().nospace() << "Maildir::lastModified unable to find: " << key;
        d->lastError = i18nd(Domain, "Cannot locate mail file %1.", key);
        return {};
    }
    const QFileInfo info(realPath);
    // The cached path may be out of date. A vanished file gives an invalid QDateTime, just as an
    // unknown key does.
    if (!info.exists()) {
        return {};
    }
    return info.lastModified();
}

// ---------------------------------------------------------------------------
// Flags in entry names

QString Maildir::changeEntryFlags(const QString &key, const QSet<QByteArray> &flags)
{
    const QString realPath = findRealKey(key);
    if (realPath.isEmpty()) {
        qCWarning(MAILDIR_LOG).noquote().nospace() << "Maildir::changeEntryFlags unable to find: " << key;
        d->lastError = i18nd(Domain, "Cannot locate mail file %1.", key);
        return {};
    }

    const auto &letters = flagLetters();
    // One slot for each entry of flagLetters(), so the two sizes have to stay equal. Collecting
    // first and writing afterwards gives the letters in table order, whatever order the set
    // yields, and a flag not in the table is ignored.
    std::array<bool, 5> present = {};
    for (const QByteArray &flag : flags) {
        for (std::size_t i = 0; i < letters.size(); ++i) {
            if (flag.compare(*letters[i].flag, Qt::CaseInsensitive) == 0) {
                present[i] = true;
            }
        }
    }
    QString info;
    for (std::size_t i = 0; i < letters.size(); ++i) {
        if (present[i]) {
            info += QLatin1Char(letters[i].letter);
        }
    }
    // The old info part is replaced, not merged: "1700.R5.host:2,S" with Flagged and Seen becomes
    // "1700.R5.host:2,FS". Without flags the name ends at the base, with no ":2,".
    QString newKey = keyBase(key).toString();
    if (!info.isEmpty()) {
        newKey += QLatin1String(":2,") + info;
    }

    const QString curDir = d->path + QLatin1String("/cur/");
    QString destination = curDir + newKey;
    // Holds only if the entry already lies in "cur" under this name. One in "new" goes on to the
    // rename even when its name stays the same.
    if (destination == realPath) {
        return newKey;
    }

    QString errorText;
    bool renamed = false;
    if (!FileOps::isSafeName(newKey)) {
        // A key that is nothing but an info part (":2,S") has no name without it.
        errorText = qt_error_string(EINVAL);
    } else if (FileOps::renameNoReplace(realPath, destination, &errorText)) {
        renamed = true;
    } else if (errno == EEXIST) {
        // The name is taken: a copy of the same message gives way, another
        // message is kept and the entry takes the first free numbered name.
        if (contentOf(destination) == contentOf(realPath)) {
            // The copy at the destination has to go first, because renameNoReplace() refuses a
            // taken name.
            QFile::remove(destination);
            renamed = FileOps::renameNoReplace(realPath, destination, &errorText);
        } else {
            // Each try starts from this unchanged name, which gives "1-1700.R5.host:2,S" and then
            // "2-1700.R5.host:2,S" instead of piling up numbers. The number goes in front because
            // text at the end would become part of the flags.
            const QString baseKey = newKey;
            for (int n = 1; !renamed; ++n) {
                newKey = QString::number(n) + u'-' + baseKey;
                destination = curDir + newKey;
                if (FileOps::nameExists(destination)) {
                    continue;
                }
                renamed = FileOps::renameNoReplace(realPath, destination, &errorText);
                // EEXIST means that another program took the name after the look above, so the
                // next number is tried. Any other error would come back with each number, and the
                // loop ends.
                if (!renamed && errno != EEXIST) {
                    break;
                }
            }
        }
    }

    if (!renamed) {
        qCWarning(MAILDIR_LOG).noquote().nospace() << "Maildir: Failed to rename entry: " << realPath << " to " << destination << "! Error: " << errorText;
        d->lastError = i18nd(Domain, "Failed to update the file name %1 to %2 on the disk. The error was: %3.", realPath, destination, errorText);
        return {};
    }
    // The order matters when an entry moves from "new" to "cur" under the same name: forgetting
    // after noting would remove the key just noted.
    FolderKeyCache::forgetKey(d->keyCache(), key);
    FolderKeyCache::noteCurKey(d->keyCache(), newKey);
    return newKey;
}

// Works on the name alone, without the disk or the cache, so the key need not belong to an
// existing entry.
QSet<QByteArray> Maildir::readEntryFlags(const QString &key) const
{
    QSet<QByteArray> flags;
    const qsizetype base = keyBase(key).size();
    if (base == key.size()) {
        return flags;
    }
    // Skip the separator and the two characters after it ("2,").
    for (qsizetype i = base + 3; i < key.size(); ++i) {
        const QChar c = key.at(i);
        for (const FlagLetter &letter : flagLetters()) {
            if (letter.readBack && c == QLatin1Char(letter.letter)) {
                flags.insert(*letter.flag);
            }
        }
    }
    return flags;
}

// Moves the file into "new" of the destination under the same key, flags included, even if it lay
// in "cur" here. If the key is taken there, the move fails and the entry stays; no other name is
// tried.
QString Maildir::moveEntryTo(const QString &key, const Maildir &destination)
{
    const QString realPath = findRealKey(key);
    if (realPath.isEmpty()) {
        qCWarning(MAILDIR_LOG).noquote().nospace() << "Unable to find: " << key;
        d->lastError = i18nd(Domain, "Cannot locate mail file %1.", key);
        return {};
    }
    const QString target = destination.path() + QLatin1String("/new/") + key;
    QString errorText;
    if (destination.path().isEmpty()) {
        // An empty handle names no folder; "/new" at the file-system root is not one.
        errorText = qt_error_string(ENOENT);
    } else if (FileOps::renameNoReplace(realPath, target, &errorText)) {
        FolderKeyCache::noteNewKey(destination.d->keyCache(), key);
        FolderKeyCache::forgetKey(d->keyCache(), key);
        // The entry has moved; the synced directories keep it moved through
        // a crash. Should that fail, a crash can at worst bring it back
        // where it was, so the move still counts.
        const QString targetDir = destination.path() + QLatin1String("/new");
        // Taken from the real path because the entry may have come from "new" or from "cur".
        const QString sourceDir = realPath.left(realPath.lastIndexOf(u'/'));
        if (!FileOps::syncDirectory(targetDir, &errorText) || !FileOps::syncDirectory(sourceDir, &errorText)) {
            qCWarning(MAILDIR_LOG).noquote().nospace() << "Maildir: Failed to sync the move of " << realPath << " to " << target << "! Error: " << errorText;
        }
        return key;
    }
    qCDebug(MAILDIR_LOG) << "Failed to rename" << realPath << "to" << target << "! Error: " << errorText;
    d->lastError = errorText;
    return {};
}

// ---------------------------------------------------------------------------
// Subfolders

QString Maildir::subDirNameForFolderName(const QString &folderName)
{
    return u'.' + folderName + QLatin1String(".directory");
}

QString Maildir::subDirPathForFolderPath(const QString &folderPath)
{
    // Gives "/m/.work.directory" for "/m/work": the subfolders lie beside the folder, not in it,
    // so whatever moves or removes a folder has to handle both directories.
    return parentDirectory(folderPath) + u'/' + subDirNameForFolderName(lastComponent(folderPath));
}

QString Maildir::subDirPath() const
{
    return subDirPathForFolderPath(d->path);
}

QStringList Maildir::subFolderList() const
{
    const QString dir = d->subFolderDirectory();
    if (!d->isRoot && !QFileInfo(dir).isDir()) {
        return {};
    }
    // Without QDir::Hidden, names with a leading dot are left out, which keeps the
    // ".name.directory" companions of the subfolders off the list.
    QStringList names = QDir(dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    // A root may hold these three itself. The names are dropped for every folder, so a subfolder
    // called "new" would not be listed.
    names.removeIf([](const QString &name) {
        return name == QLatin1String("cur") || name == QLatin1String("new") || name == QLatin1String("tmp");
    });
    return names;
}

// Returns the path of the subfolder. A name that already exists as a folder also succeeds, since
// create() only adds what is missing.
QString Maildir::addSubFolder(const QString &folderName)
{
    if (!FileOps::isSafeName(folderName)) {
        qCWarning(MAILDIR_LOG).noquote().nospace() << "Maildir: Refusing the folder name: " << folderName;
        d->lastError = i18nd(Domain, "Invalid folder name %1.", folderName);
        return {};
    }
    if (!isValid(true)) {
        return {};
    }
    const QString dir = d->subFolderDirectory();
    if (!d->isRoot && !QFileInfo(dir).isDir()) {
        QDir().mkdir(dir);
    }
    Maildir sub(dir + u'/' + folderName, false);
    return sub.create() ? sub.path() : QString();
}

bool Maildir::removeSubFolder(const QString &folderName)
{
    // "" or ".." would name the subfolder directory itself or a place above it.
    if (!FileOps::isSafeName(folderName)) {
        qCWarning(MAILDIR_LOG).noquote().nospace() << "Maildir: Refusing the folder name: " << folderName;
        d->lastError = i18nd(Domain, "Invalid folder name %1.", folderName);
        return false;
    }
    if (!isValid(true)) {
        return false;
    }
    const QString dir = d->subFolderDirectory();
    if (!d->isRoot && !QFileInfo(dir).isDir()) {
        return false;
    }
    const QString folderPath = dir + u'/' + folderName;
    if (!FileOps::nameExists(folderPath)) {
        return false;
    }
    // The subfolder and the directory with its own subfolders are separate trees. The second is
    // tried even if the first fails, and the result is true only if nothing failed.
    bool result = QDir(folderPath).removeRecursively();
    const QString subDir = dir + u'/' + subDirNameForFolderName(folderName);
    if (QFileInfo(subDir).isDir() && !QDir(subDir).removeRecursively()) {
        result = false;
    }
    return result;
}

Maildir Maildir::subFolder(const QString &folderName) const
{
    if (!FileOps::isSafeName(folderName)) {
        return Maildir();
    }
    // The folder need not exist; nothing is created here, and isValid() tells whether it can be
    // used.
    return Maildir(d->subFolderDirectory() + u'/' + folderName, false);
}

// Undoes subDirPathForFolderPath(): for "/m/.work.directory/sub" the directory above is
// ".work.directory", which gives "/m/work". A folder directly below a root has no such directory
// above it and gets a default handle, as a root itself does.
Maildir Maildir::parent() const
{
    if (!isValid(true) || d->isRoot) {
        return Maildir();
    }
    const QString parentDir = parentDirectory(d->path);
    const QString dirName = lastComponent(parentDir);
    const QLatin1String suffix(".directory");
    // The length test refuses ".directory" and "..directory", which would leave no folder name
    // between the dot and the suffix.
    if (!dirName.startsWith(u'.') || !dirName.endsWith(suffix) || dirName.size() <= suffix.size() + 1) {
        return Maildir();
    }
    const QString folderName = dirName.mid(1, dirName.size() - 1 - suffix.size());
    return Maildir(parentDirectory(parentDir) + u'/' + folderName, false);
}

bool Maildir::rename(const QString &newName)
{
    // Comes before the other checks, so giving a folder the name it already has succeeds even for
    // a root.
    if (name() == newName) {
        return true;
    }
    if (d->isRoot) {
        d->lastError = i18nd(Domain, "Cannot rename %1: it is a root folder.", d->path);
        return false;
    }
    if (!FileOps::isSafeName(newName)) {
        qCWarning(MAILDIR_LOG).noquote().nospace() << "Maildir: Refusing the folder name: " << newName;
        d->lastError = i18nd(Domain, "Invalid folder name %1.", newName);
        return false;
    }
    return d->moveFolder(parentDirectory(d->path), newName);
}

bool Maildir::moveTo(const Maildir &destination)
{
    if (d->isRoot) {
        d->lastError = i18nd(Domain, "Cannot move %1: it is a root folder.", d->path);
        return false;
    }
    const QString folderName = name();
    if (!FileOps::isSafeName(folderName)) {
        qCWarning(MAILDIR_LOG).noquote().nospace() << "Maildir: Refusing the folder name: " << folderName;
        d->lastError = i18nd(Domain, "Invalid folder name %1.", folderName);
        return false;
    }
    if (destination.path().isEmpty()) {
        qCDebug(MAILDIR_LOG) << "Destination does not exist";
        d->lastError = i18nd(Domain, "Cannot move the folder %1: no destination folder was given.", d->path);
        return false;
    }
    const QString target = destination.d->subFolderDirectory();
    // A folder cannot move into itself or below its own subfolders.
    const QString comparableTarget = comparablePath(target);
    // Both places need a test. Moving "/m/work" into itself has the target "/m/.work.directory",
    // which is not inside "/m/work" but is its subfolder directory. The first test catches a root
    // destination at or below the folder.
    if (isSameOrInside(comparableTarget, comparablePath(d->path)) || isSameOrInside(comparableTarget, comparablePath(subDirPath()))) {
        qCDebug(MAILDIR_LOG) << "Cannot move a folder below itself:" << d->path << "to" << target;
        d->lastError = i18nd(Domain, "Cannot move the folder %1 below itself or its own subfolders.", d->path);
        return false;
    }
    // Made only after the checks above, so that a refused move leaves no empty directory behind.
    // moveFolder() reports it if the directory is still missing.
    if (!destination.isRoot() && !QFileInfo(target).isDir()) {
        QDir().mkdir(target);
    }
    // The folder is already there. moveFolder() would find the folder's own name in use and fail.
    if (QDir(target) == QDir(parentDirectory(d->path))) {
        return true;
    }
    return d->moveFolder(target, folderName);
}

// Moves the folder and then its subfolder directory, as two renames with a way back if the second
// fails. rename() calls it with the same parent and a new name, moveTo() with a new parent and the
// same name.
bool Maildir::Private::moveFolder(const QString &targetDir, const QString &newName)
{
    if (!QFileInfo(targetDir).isDir()) {
        qCDebug(MAILDIR_LOG) << "Destination does not exist";
        lastError = i18nd(Domain, "Cannot move the folder %1: the destination %2 does not exist.", path, targetDir);
        return false;
    }
    const QString newPath = targetDir + u'/' + newName;
    const QString newSubDir = targetDir + u'/' + subDirNameForFolderName(newName);
    // A leftover subfolder directory under the new name counts as in use too; otherwise the moved
    // folder would take on subfolders that are not its own.
    if (FileOps::nameExists(newPath) || FileOps::nameExists(newSubDir)) {
        qCDebug(MAILDIR_LOG) << "New name already in use";
        lastError = i18nd(Domain, "Cannot move the folder %1 to %2: the name is already in use there.", path, newPath);
        return false;
    }
    QString errorText;
    // Stripped, so that the rename gets the directory's name without a trailing slash.
    if (!FileOps::renameNoReplace(strippedPath(path), newPath, &errorText)) {
        qCDebug(MAILDIR_LOG) << "Failed to rename maildir" << path << "to" << newPath << errorText;
        lastError = i18nd(Domain, "Cannot move the folder %1 to %2. The error was: %3", path, newPath, errorText);
        return false;
    }
    // Has to be worked out while path still holds the old place.
    const QString oldSubDir = Maildir::subDirPathForFolderPath(path);
    // A folder without subfolders may have no such directory, and then the first rename is the
    // whole move.
    if (FileOps::nameExists(oldSubDir) && !FileOps::renameNoReplace(oldSubDir, newSubDir, &errorText)) {
        qCDebug(MAILDIR_LOG) << "Failed to rename subfolders" << oldSubDir << "to" << newSubDir << errorText;
        // Put the folder back beside its subfolders rather than leave them apart.
        QString backError;
        if (!FileOps::renameNoReplace(newPath, strippedPath(path), &backError)) {
            qCWarning(MAILDIR_LOG).noquote().nospace() << "Maildir: Failed to move the folder back: " << newPath << " to " << path << "! Error: " << backError;
            lastError = i18nd(Domain,
                              "The folder %1 was moved to %2, but its subfolders stayed in %3 and it could not be moved back. The error was: %4",
                              path, newPath, oldSubDir, errorText);
            return false;
        }
        lastError = i18nd(Domain, "Cannot move the subfolders of %1 to %2. The error was: %3", path, newSubDir, errorText);
        return false;
    }
    path = newPath;
    // The record belongs to the old path and must not answer for the new one. Other handles,
    // copies of this one included, keep the old path.
    cacheRecord = nullptr;
    return true;
}

} // namespace Vespim
