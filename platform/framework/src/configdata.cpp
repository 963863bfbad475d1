/*
 * Keeps an INI-style configuration in memory and writes changes back to the per-user file. Parsing
 * fills two layers, the system-wide defaults with their locks and the per-user file;
 * rebuildEffective() lays the second and then the pending changes over the first, and reads
 * consult the outcome. write(), remove() and removeGroup() touch no file: they record changes,
 * which sync() applies to a fresh read of the per-user file before replacing it. The escapes in
 * ConfigFormat and the parser depend on each other, so a change to one side needs the matching
 * change on the other.
 */
#include "configdata_p.h"
#include "frameworklogging.h"
#include "i18n.h"
#include "privatefiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>

#include <cstring>

namespace {

// Recognised in its plain form. escapeKey() and escapeGroup() encode the brackets, so a name that
// contains these characters is not written as a marker.
const QByteArray LockMarker = QByteArrayLiteral("[$i]");

char hexDigit(int v)
{
    return "0123456789abcdef"[v & 0xf];
}

void appendHex(QByteArray &out, uchar c)
{
    // Two digits are written even for small bytes, because unescape() expects two: byte 0x07
    // becomes \x07.
    out += "\\x";
    out += hexDigit(c >> 4);
    out += hexDigit(c);
}

// Length of the valid UTF-8 sequence starting at p, or 0 when it is not valid.
int utf8SequenceLength(const uchar *p, qsizetype remaining)
{
    const uchar c = p[0];
    int len = 0;
    uint min = 0;
    if (c >= 0xc2 && c <= 0xdf) {
        len = 2;
        min = 0x80;
    } else if (c >= 0xe0 && c <= 0xef) {
        len = 3;
        min = 0x800;
    } else if (c >= 0xf0 && c <= 0xf4) {
        len = 4;
        min = 0x10000;
    } else {
        return 0;
    }
    if (remaining < len) {
        return 0;
    }
    // Keeps the payload bits of the lead byte; the mask is 0x1f, 0x0f or 0x07 for 2, 3 or 4 bytes.
    // For E2 82 AC this leaves 0x02, and the loop then yields 0x82 and 0x20AC.
    uint cp = c & (0x7f >> len);
    for (int i = 1; i < len; ++i) {
        if ((p[i] & 0xc0) != 0x80) {
            return 0;
        }
        cp = (cp << 6) | (p[i] & 0x3f);
    }
    // Rejects overlong forms, surrogates and values past the Unicode range. E0 80 80 decodes to 0,
    // below the minimum of 0x800, so escape() writes its bytes as \xHH.
    if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) {
        return 0;
    }
    return len;
}

// The common escapes; 'special' lists the ASCII characters written as \xHH
// anywhere, 'specialFirst' those written so only at the start.
QByteArray escape(const QByteArray &raw, const char *special, const char *specialFirst)
{
    QByteArray out;
    out.reserve(raw.size() + 8);
    const auto *p = reinterpret_cast<const uchar *>(raw.constData());
    const qsizetype n = raw.size();
    // Spaces at either end would be trimmed by the reader.
    qsizetype lead = 0;
    // In a text of nothing but spaces lead reaches n, so all of them are written as \s. Spaces
    // between other characters stay plain.
    while (lead < n && p[lead] == ' ') {
        ++lead;
    }
    qsizetype trail = n;
    while (trail > lead && p[trail - 1] == ' ') {
        --trail;
    }
    for (qsizetype i = 0; i < n; ++i) {
        const uchar c = p[i];
        if (c == ' ' && (i < lead || i >= trail)) {
            out += "\\s";
        } else if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x20 || c == 0x7f) {
            appendHex(out, c);
        } else if (c >= 0x80) {
            const int len = utf8SequenceLength(p + i, n - i);
            if (len == 0) {
                appendHex(out, c); // a byte that is not UTF-8 text
            } else {
                out.append(reinterpret_cast<const char *>(p + i), len);
                // The loop's own increment steps over the remaining byte.
                i += len - 1;
            }
        } else if (std::strchr(special, c) || (i == 0 && std::strchr(specialFirst, c))) {
            // strchr() would also match the terminating zero of its list, but a NUL byte has
            // already been handled by the control character branch.
            appendHex(out, c);
        } else {
            out += char(c);
        }
    }
    return out;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The files hold account addresses and sync state: only their owner may
// read them, whatever the umask.
constexpr QFile::Permissions PrivateFile = QFile::ReadOwner | QFile::WriteOwner;
constexpr QFile::Permissions OwnerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

// The mode a rewritten file gets: for a new file, its owner's alone; an
// existing one keeps its owner's bits and loses the group's and others'.
QFile::Permissions permissionsForWrite(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists()) {
        return PrivateFile;
    }
    // A file with mode 0644 is rewritten as 0600; 0700 stays as it is.
    return info.permissions() & OwnerOnly;
}

// A carriage return is dropped at the end only, so that CRLF files parse like others. The parser
// trims before it unescapes, which is why a space written as \s survives.
QByteArrayView trimmed(QByteArrayView v)
{
    while (!v.isEmpty() && (v.front() == ' ' || v.front() == '\t')) {
        v = v.sliced(1);
    }
    while (!v.isEmpty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\r')) {
        v.chop(1);
    }
    return v;
}

} // namespace

namespace ConfigFormat {

QByteArray escapeValue(const QByteArray &raw)
{
    // No extra characters are needed: the parser splits a line at its first '=', so any later one
    // belongs to the value.
    return escape(raw, "", "");
}

QByteArray escapeKey(const QString &key)
{
    // A plain '=' would end the key too early, brackets could form a lock marker, and a leading
    // '#' or ';' would turn the line into a comment. The key a=b is written as a\x3db.
    return escape(key.toUtf8(), "=[]", "#;");
}

QByteArray escapeGroup(const QString &group)
{
    // The parser ends the name at the first ']'. With '$' encoded as well, a group called $i
    // becomes [\x24i], which cannot be taken for the lock marker.
    return escape(group.toUtf8(), "[]$", "");
}

// Works in one pass and does not look at its own output again, so an escaped backslash followed by
// n comes back as those two characters, not as a line break. A lone backslash at the end is kept.
QByteArray unescape(QByteArrayView text)
{
    QByteArray out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = text[i];
        if (c != '\\' || i + 1 >= n) {
            out += c;
            continue;
        }
        const char e = text[++i];
        switch (e) {
        case '\\': out += '\\'; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 's': out += ' '; break;
        case 'x':
            // i stands on the 'x' here, so both digits must still lie inside the text. \x4 at the
            // end, or \xzz, falls through and is kept as written.
            if (i + 2 < n && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
                out += char(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
                i += 2;
                break;
            }
            [[fallthrough]];
        default:
            // Not one of ours (a hand-edited file): keep it as written.
            out += '\\';
            out += e;
        }
    }
    return out;
}

// An empty list gives empty text, so a list holding one empty string needs a form of its own, \0.
// No ordinary item can produce it, since backslashes in items are doubled. The items "a,b" and "c"
// give a\,b,c.
QByteArray joinList(const QStringList &list)
{
    if (list.size() == 1 && list.first().isEmpty()) {
        return QByteArrayLiteral("\\0");
    }
    QByteArray out;
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (i) {
            out += ',';
        }
        QByteArray item = list.at(i).toUtf8();
        // Backslashes go first; otherwise those added in front of commas would be doubled too.
        item.replace('\\', "\\\\");
        item.replace(',', "\\,");
        out += item;
    }
    return out;
}

QStringList splitList(const QByteArray &raw)
{
    if (raw.isEmpty()) {
        return QStringList();
    }
    if (raw == "\\0") {
        return QStringList(QString());
    }
    QStringList list;
    QByteArray item;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '\\' && i + 1 < raw.size()) {
            item += raw[++i];
        } else if (c == ',') {
            list.append(QString::fromUtf8(item));
            item.clear();
        } else {
            item += c;
        }
    }
    // The last item has no comma after it and is added even when empty, so "a," gives "a" and an
    // empty string.
    list.append(QString::fromUtf8(item));
    return list;
}

} // namespace ConfigFormat

// order and values hold the same keys. A key that is already known keeps its place, so changing a
// value does not move its line in the file.
void ConfigEntryMap::set(const QString &key, const QByteArray &value)
{
    auto it = values.find(key);
    if (it == values.end()) {
        order.append(key);
        values.insert(key, value);
    } else {
        *it = value;
    }
}

bool ConfigEntryMap::remove(const QString &key)
{
    if (values.remove(key)) {
        order.removeOne(key);
        return true;
    }
    return false;
}

// Creates the group on first use. The reference points into a QHash, so do not hold it across a
// call that may add or remove groups.
ConfigEntryMap &ConfigLayer::groupRef(const QString &group)
{
    auto it = groups.find(group);
    if (it == groups.end()) {
        groupOrder.append(group);
        it = groups.insert(group, ConfigEntryMap());
    }
    return *it;
}

void ConfigLayer::removeGroup(const QString &group)
{
    if (groups.remove(group)) {
        groupOrder.removeOne(group);
    }
}

ConfigData::ConfigData(const QString &filePath, const QStringList &defaultPaths)
    : m_path(filePath), m_defaultPaths(defaultPaths)
{
    reparse();
}

ConfigData::~ConfigData()
{
    // The last chance to write pending changes; a failure here can be logged but no longer
    // returned to a caller.
    if (isDirty() && !sync()) {
        qCWarning(STROVA_FRAMEWORK_LOG) << "changes to" << m_path << "were lost:" << m_lastError;
    }
}

// Merges the file into what the layer already holds, with later lines replacing earlier ones. A
// missing file returns false with readFailed cleared, while one that exists but cannot be opened
// sets it; sync() relies on that difference.
bool ConfigData::parseFile(const QString &path, ConfigLayer &into, bool withLocks, bool *readFailed)
{
    if (readFailed) {
        *readFailed = false;
    }
    QFile file(path);
    if (!file.exists()) {
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(STROVA_FRAMEWORK_LOG) << "cannot read configuration file" << path << file.errorString();
        if (readFailed) {
            *readFailed = true;
        }
        return false;
    }
    const QByteArray content = file.readAll();
    if (withLocks && into.fileLocked) {
        return true; // a file of lower priority locked everything
    }
    QByteArrayView text(content);
    // A UTF-8 byte order mark would otherwise become part of the first key or hide the '[' of the
    // first header.
    if (text.startsWith("\xef\xbb\xbf")) {
        text = text.sliced(3);
    }
    // Stays empty until the first header, so entries above it go to the unnamed group.
    QString group;
    bool seenGroup = false;
    bool groupLocked = withLocks && into.lockedGroups.contains(group);
    int lineNo = 0;
    while (!text.isEmpty()) {
        ++lineNo;
        const qsizetype nl = text.indexOf('\n');
        QByteArrayView line = nl < 0 ? text : text.first(nl);
        text = nl < 0 ? QByteArrayView() : text.sliced(nl + 1);
        line = trimmed(line);
        if (line.isEmpty() || line.front() == '#' || line.front() == ';') {
            continue;
        }
        if (line.front() == '[') {
            // Must be tested before the search for ']', which would read this line as the header
            // of a group called $i.
            if (line == LockMarker) {
                if (!seenGroup && withLocks) {
                    into.fileLocked = true; // later lines are still read: they are the locked values
                }
                continue;
            }
            const qsizetype close = line.indexOf(']');
            if (close < 0) {
                qCWarning(STROVA_FRAMEWORK_LOG) << path << "line" << lineNo << ": group header without ']'";
                continue;
            }
            group = QString::fromUtf8(ConfigFormat::unescape(line.sliced(1, close - 1)));
            seenGroup = true;
            const QByteArrayView rest = line.sliced(close + 1);
            // Locked by a file of lower priority: this file's entries do not count.
            groupLocked = withLocks && into.lockedGroups.contains(group);
            if (rest == LockMarker) {
                // This file's entries still fill the group; files read later cannot.
                if (withLocks) {
                    into.lockedGroups.insert(group);
                }
            } else if (!rest.isEmpty()) {
                qCWarning(STROVA_FRAMEWORK_LOG) << path << "line" << lineNo << ": text after the group header ignored";
            }
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        if (eq < 0) {
            qCWarning(STROVA_FRAMEWORK_LOG) << path << "line" << lineNo << ": no '=' in the line; ignored";
            continue;
        }
        // The marker sits on the key's side: color[$i]=red stores red under color and, with locks
        // on, keeps files read later from changing it.
        QByteArrayView keyPart = trimmed(line.first(eq));
        const QByteArrayView valuePart = trimmed(line.sliced(eq + 1));
        bool keyLock = false;
        if (keyPart.endsWith(LockMarker)) {
            keyLock = true;
            keyPart = trimmed(keyPart.chopped(LockMarker.size()));
        }
        const QString key = QString::fromUtf8(ConfigFormat::unescape(keyPart));
        if (key.isEmpty()) {
            continue;
        }
        if (withLocks && (groupLocked || into.lockedKeys.contains(ConfigLayer::lockKey(group, key)))) {
            continue; // locked by a file of lower priority
        }
        into.groupRef(group).set(key, ConfigFormat::unescape(valuePart));
        // Added after the entry is stored, since the check above would otherwise refuse the very
        // value that the lock is meant to fix.
        if (withLocks && keyLock) {
            into.lockedKeys.insert(ConfigLayer::lockKey(group, key));
        }
    }
    return true;
}

// Writes groups and keys in the order the layer recorded them. The text is built from parsed
// entries alone, so comment lines and lock markers of an earlier file are not carried over.
QByteArray ConfigData::serialize(const ConfigLayer &layer)
{
    QByteArray out;
    auto writeGroup = [&out](const ConfigEntryMap &entries) {
        for (const QString &key : entries.order) {
            out += ConfigFormat::escapeKey(key);
            out += '=';
            out += ConfigFormat::escapeValue(entries.values.value(key));
            out += '\n';
        }
    };
    // Entries outside any group come first, before the first header.
    if (layer.groups.contains(QString()) && !layer.groups.value(QString()).isEmpty()) {
        writeGroup(layer.groups.value(QString()));
    }
    for (const QString &group : layer.groupOrder) {
        if (group.isEmpty()) {
            continue;
        }
        const ConfigEntryMap &entries = layer.groups[group];
        // A group whose last key was removed can remain in the layer; it gets no header.
        if (entries.isEmpty()) {
            continue;
        }
        if (!out.isEmpty()) {
            out += '\n';
        }
        out += '[';
        out += ConfigFormat::escapeGroup(group);
        out += "]\n";
        writeGroup(entries);
    }
    return out;
}

// Reads the files again but leaves pending changes and deletions alone; rebuildEffective() puts
// them back on top. The per-user file is parsed without locks, so a marker in it has no locking
// effect.
void ConfigData::reparse()
{
    m_defaults.clear();
    for (const QString &path : std::as_const(m_defaultPaths)) {
        parseFile(path, m_defaults, true, nullptr);
    }
    m_user.clear();
    parseFile(m_path, m_user, false, nullptr);
    rebuildEffective();
}

// Starts from the defaults and overlays the per-user entries, then the pending changes. With a
// default of 1, a per-user value of 2 and a pending deletion, the key ends up as 1 again.
void ConfigData::rebuildEffective()
{
    m_effective = m_defaults;
    auto apply = [this](const QString &group, const QString &key, const std::optional<QByteArray> &value) {
        // The lock also beats entries that are already in the per-user file: they stay in m_user
        // but are not visible to reads.
        if (m_defaults.isLocked(group, key)) {
            return;
        }
        if (value) {
            m_effective.groupRef(group).set(key, *value);
        } else {
            // Back to the system-wide default, if there is one.
            const auto g = m_defaults.groups.constFind(group);
            if (g != m_defaults.groups.cend() && g->values.contains(key)) {
                m_effective.groupRef(group).set(key, g->values.value(key));
            } else if (m_effective.groups.contains(group)) {
                m_effective.groupRef(group).remove(key);
            }
        }
    };
    for (const QString &group : std::as_const(m_user.groupOrder)) {
        // Hides what the file holds for the group. Changes recorded after the deletion are still
        // applied by the next loop.
        if (m_deletedGroups.contains(group)) {
            continue;
        }
        const ConfigEntryMap &entries = m_user.groups[group];
        for (const QString &key : entries.order) {
            apply(group, key, entries.values.value(key));
        }
    }
    for (const QString &group : std::as_const(m_changeOrder)) {
        const auto &changes = m_changes[group];
        for (const auto &change : changes) {
            apply(group, change.first, change.second);
        }
    }
}

// A missing entry gives nullopt and a stored empty value gives empty bytes, so callers can tell
// the two apart.
std::optional<QByteArray> ConfigData::read(const QString &group, const QString &key) const
{
    const auto g = m_effective.groups.constFind(group);
    if (g == m_effective.groups.cend()) {
        return std::nullopt;
    }
    const auto v = g->values.constFind(key);
    if (v == g->values.cend()) {
        return std::nullopt;
    }
    return *v;
}

// Refuses an empty key or a locked entry; otherwise records the value for sync(). The comparison
// below is with the per-user file, not with the effective value, so writing a value equal to the
// system-wide default still stores it.
bool ConfigData::write(const QString &group, const QString &key, const QByteArray &value)
{
    if (key.isEmpty() || m_defaults.isLocked(group, key)) {
        return false;
    }
    // Writing what the per-user file already holds changes nothing.
    const auto userGroup = m_user.groups.constFind(group);
    if (!m_deletedGroups.contains(group) && userGroup != m_user.groups.cend()
        && userGroup->values.contains(key) && userGroup->values.value(key) == value) {
        // A pending change has to be replaced even if the file already holds this value: with 1 in
        // the file and 2 pending, writing 1 must end as 1.
        bool pending = false;
        for (const auto &change : m_changes.value(group)) {
            pending = pending || change.first == key;
        }
        if (!pending) {
            return true;
        }
    }
    auto &changes = m_changes[group];
    if (!m_changeOrder.contains(group)) {
        m_changeOrder.append(group);
    }
    // Replacing in place keeps at most one pending change per key.
    bool replaced = false;
    for (auto &change : changes) {
        if (change.first == key) {
            change.second = value;
            replaced = true;
            break;
        }
    }
    if (!replaced) {
        changes.append({key, value});
    }
    // No rebuild is needed: the entry is not locked, and a pending value takes precedence over
    // both other layers.
    m_effective.groupRef(group).set(key, value);
    return true;
}

bool ConfigData::remove(const QString &group, const QString &key)
{
    if (key.isEmpty() || m_defaults.isLocked(group, key)) {
        return false;
    }
    // Nothing of ours to delete: no entry in the per-user file, none pending.
    const auto userGroup = m_user.groups.constFind(group);
    const bool inUser = !m_deletedGroups.contains(group) && userGroup != m_user.groups.cend() && userGroup->values.contains(key);
    bool pending = false;
    for (const auto &change : m_changes.value(group)) {
        pending = pending || change.first == key;
    }
    if (!inUser && !pending) {
        return true;
    }
    auto &changes = m_changes[group];
    if (!m_changeOrder.contains(group)) {
        m_changeOrder.append(group);
    }
    bool replaced = false;
    for (auto &change : changes) {
        if (change.first == key) {
            // The deletion is recorded rather than the change dropped, because the file that
            // sync() reads may hold the key.
            change.second = std::nullopt;
            replaced = true;
            break;
        }
    }
    if (!replaced) {
        changes.append({key, std::nullopt});
    }
    // A full rebuild lets a default that the deleted entry had covered show again.
    rebuildEffective();
    return true;
}

bool ConfigData::removeGroup(const QString &group)
{
    if (isGroupLocked(group)) {
        return false;
    }
    // Earlier changes to the group are dropped here, so whatever m_changes holds for it later was
    // made after the deletion. sync() and rebuildEffective() depend on that order.
    m_changes.remove(group);
    m_changeOrder.removeOne(group);
    m_deletedGroups.insert(group);
    rebuildEffective();
    return true;
}

bool ConfigData::hasGroup(const QString &group) const
{
    const auto g = m_effective.groups.constFind(group);
    // Deleting the last key can leave an empty group in the effective layer, so being present in
    // the hash is not enough.
    return g != m_effective.groups.cend() && !g->isEmpty();
}

QStringList ConfigData::groupList() const
{
    QStringList out;
    for (const QString &group : m_effective.groupOrder) {
        if (!m_effective.groups.value(group).isEmpty()) {
            out.append(group);
        }
    }
    return out;
}

QStringList ConfigData::keyList(const QString &group) const
{
    return m_effective.groups.value(group).order;
}

// Rereads the file, applies the recorded changes and replaces it. Without changes it returns true
// and touches nothing. On failure it returns false, sets the error text and keeps the changes, so
// a later call can try again.
bool ConfigData::sync()
{
    if (!isDirty()) {
        return true;
    }
    const QFileInfo info(m_path);
    if (!Strova::PrivateFiles::makePath(info.absolutePath())) {
        m_lastError = i18nd("strova_framework", "Could not create the folder %1 for the configuration file.", info.absolutePath());
        qCWarning(STROVA_FRAMEWORK_LOG) << "cannot create folder" << info.absolutePath();
        return false;
    }
    // Another process writing the same file waits for us, and we for it, so
    // neither's read-merge-write loses the other's entries.
    QLockFile lock(m_path + QStringLiteral(".lock"));
    lock.setStaleLockTime(10000);
    if (!lock.tryLock(2000)) {
        qCWarning(STROVA_FRAMEWORK_LOG) << "writing" << m_path << "without its lock:" << lock.error();
    }

    // Start from the file as it is now, so that entries another process wrote
    // since we read it survive; only our own changes are applied on top.
    ConfigLayer disk;
    bool readFailed = false;
    parseFile(m_path, disk, false, &readFailed);
    // Going on would replace a file whose content is unknown with one that holds just our changes.
    if (readFailed) {
        m_lastError = i18nd("strova_framework", "Could not read the configuration file %1 before writing it.", m_path);
        qCWarning(STROVA_FRAMEWORK_LOG) << "not writing" << m_path << ": it exists but cannot be read";
        return false;
    }
    // Deletions come before changes, so that entries written to a group after its deletion are
    // kept.
    for (const QString &group : std::as_const(m_deletedGroups)) {
        disk.removeGroup(group);
    }
    for (const QString &group : std::as_const(m_changeOrder)) {
        for (const auto &change : std::as_const(m_changes[group])) {
            if (change.second) {
                disk.groupRef(group).set(change.first, *change.second);
            } else if (disk.groups.contains(group)) {
                disk.groupRef(group).remove(change.first);
            }
        }
    }

    // QSaveFile collects the content in a temporary file and puts it in place on commit(), so the
    // old file stays whole until then. The chain below stops at its first failure, and a short
    // write is therefore not committed.
    QSaveFile file(m_path);
    const QFile::Permissions mode = permissionsForWrite(m_path);
    const QByteArray content = serialize(disk);
    // The mode is set on the new file before anything is written to it.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(mode) || file.write(content) != content.size()
        || !file.commit()) {
        m_lastError = i18nd("strova_framework", "Could not write the configuration file %1: %2", m_path, file.errorString());
        qCWarning(STROVA_FRAMEWORK_LOG) << "cannot write configuration file" << m_path << file.errorString();
        file.cancelWriting();
        return false;
    }
    m_lastError.clear();
    // disk also holds entries that other processes wrote, so after the rebuild reads see those
    // too.
    m_user = disk;
    m_changes.clear();
    m_changeOrder.clear();
    m_deletedGroups.clear();
    rebuildEffective();
    return true;
}
