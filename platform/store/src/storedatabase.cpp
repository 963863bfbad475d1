/*
 * Opens SQLite store files, checks or creates their schema, and runs statements and nested
 * transactions on them. StoreDatabase::open() shares one connection per absolute path and looks at
 * the header, application id and schema version of an existing file before writing to it.
 * Statement wraps a prepared statement and reports failures to its database, whose damaged and
 * read-only flags make later writes be refused. The outermost transaction is a real one and inner
 * ones are savepoints; queued changes are announced over D-Bus once the outermost commit has
 * succeeded.
 */
#include "storedatabase_p.h"

#include "i18n.h"
#include "privatefiles.h"
#include "storelogging.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace Strova
{

namespace
{
const char domain[] = "strova_store";

// Finds the connection already open for an absolute path. The references are weak, so this map
// alone keeps nothing open; keptDatabases() holds the owning ones.
QHash<QString, std::weak_ptr<StoreDatabase>> &openDatabases()
{
    static QHash<QString, std::weak_ptr<StoreDatabase>> databases;
    return databases;
}
QList<std::shared_ptr<StoreDatabase>> &keptDatabases()
{
    // Open connections stay open for the life of the process.
    static QList<std::shared_ptr<StoreDatabase>> kept;
    return kept;
}

/** Whether this process may write the file or folder (false on a read-only mount too). */
bool writable(const QByteArray &nativePath)
{
    // AT_EACCESS checks with the effective user and group, as opening the file would, where plain
    // access() uses the real ones.
    return ::faccessat(AT_FDCWD, nativePath.constData(), W_OK, AT_EACCESS) == 0;
}

/** A "file:" URI for SQLite naming the file byte for byte. */
QByteArray sqliteUri(const QByteArray &nativePath)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray uri = "file:";
    for (const char c : nativePath) {
        const auto b = static_cast<unsigned char>(c);
        // Bytes outside this set are written as % and two hex digits, so "/a b?.db" becomes
        // "file:/a%20b%3F.db". A bare ? would start the query part of the URI and cut the file
        // name short. The unsigned copy keeps bytes above 0x7F from giving a negative index into
        // hex.
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '/' || b == '-' || b == '.' || b == '_' || b == '~') {
            uri += c;
        } else {
            uri += '%';
            uri += hex[b >> 4];
            uri += hex[b & 0xf];
        }
    }
    return uri;
}

// Run in this order inside one transaction. The ON DELETE rules work only while foreign_keys is
// on, which initialise() sets for the connection. Deleting a collection then also removes its
// subcollections, items, attributes and tag links, while deleting a tag removes its links but
// leaves child tags in place with a null parent. AUTOINCREMENT keeps the ids of deleted changes
// from being used again, so a higher id is a later change.
const char *const schemaV1[] = {
    "CREATE TABLE collections("
    " id INTEGER PRIMARY KEY,"
    " parent_id INTEGER REFERENCES collections(id) ON DELETE CASCADE,"
    " resource TEXT NOT NULL,"
    " remote_id TEXT NOT NULL DEFAULT '',"
    " remote_revision TEXT NOT NULL DEFAULT '',"
    " name TEXT NOT NULL DEFAULT '',"
    " mime_types TEXT NOT NULL DEFAULT '',"
    " rights INTEGER NOT NULL DEFAULT 63)",
    "CREATE INDEX collections_parent ON collections(parent_id)",
    "CREATE INDEX collections_resource_rid ON collections(resource, remote_id)",
    "CREATE TABLE collection_attributes("
    " collection_id INTEGER NOT NULL REFERENCES collections(id) ON DELETE CASCADE,"
    " type BLOB NOT NULL, value BLOB NOT NULL,"
    " PRIMARY KEY(collection_id, type)) WITHOUT ROWID",
    "CREATE TABLE items("
    " id INTEGER PRIMARY KEY,"
    " collection_id INTEGER NOT NULL REFERENCES collections(id) ON DELETE CASCADE,"
    " remote_id TEXT NOT NULL DEFAULT '',"
    " remote_revision TEXT NOT NULL DEFAULT '',"
    " mime_type TEXT NOT NULL DEFAULT '',"
    " flags TEXT NOT NULL DEFAULT '',"
    " size INTEGER NOT NULL DEFAULT 0,"
    " revision INTEGER NOT NULL DEFAULT 0,"
    " mtime INTEGER NOT NULL DEFAULT 0,"
    " payload BLOB)",
    "CREATE INDEX items_collection_rid ON items(collection_id, remote_id)",
    "CREATE TABLE item_attributes("
    " item_id INTEGER NOT NULL REFERENCES items(id) ON DELETE CASCADE,"
    " type BLOB NOT NULL, value BLOB NOT NULL,"
    " PRIMARY KEY(item_id, type)) WITHOUT ROWID",
    "CREATE TABLE tags("
    " id INTEGER PRIMARY KEY,"
    " gid BLOB NOT NULL UNIQUE,"
    " name TEXT NOT NULL DEFAULT '',"
    " type BLOB NOT NULL DEFAULT 'PLAIN',"
    " remote_id BLOB NOT NULL DEFAULT '',"
    " parent_id INTEGER REFERENCES tags(id) ON DELETE SET NULL)",
    "CREATE TABLE item_tags("
    " item_id INTEGER NOT NULL REFERENCES items(id) ON DELETE CASCADE,"
    " tag_id INTEGER NOT NULL REFERENCES tags(id) ON DELETE CASCADE,"
    " PRIMARY KEY(item_id, tag_id)) WITHOUT ROWID",
    "CREATE INDEX item_tags_tag ON item_tags(tag_id)",
    "CREATE TABLE agents("
    " identifier TEXT PRIMARY KEY,"
    " type TEXT NOT NULL,"
    " name TEXT NOT NULL DEFAULT '') WITHOUT ROWID",
    "CREATE TABLE changes("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " resource TEXT NOT NULL,"
    " kind INTEGER NOT NULL,"
    " entity INTEGER NOT NULL DEFAULT -1,"
    " data BLOB NOT NULL,"
    " attempts INTEGER NOT NULL DEFAULT 0,"
    " not_before INTEGER NOT NULL DEFAULT 0,"
    " last_error TEXT NOT NULL DEFAULT '',"
    " created INTEGER NOT NULL DEFAULT 0)",
    "CREATE INDEX changes_resource ON changes(resource, id)",
    "CREATE INDEX changes_entity ON changes(kind, entity)",
};
} // namespace

// Statement ------------------------------------------------------------------

Statement::Statement(StoreDatabase *db, sqlite3_stmt *stmt, bool owned)
    : m_db(db)
    , m_stmt(stmt)
    , m_owned(owned)
{
}

Statement::Statement(Statement &&other) noexcept
    : m_db(other.m_db)
    , m_stmt(other.m_stmt)
    , m_owned(other.m_owned)
{
    // The destructor looks at this pointer first, so clearing it is enough to keep the statement
    // from being finalized or reset twice.
    other.m_stmt = nullptr;
}

Statement::~Statement()
{
    if (!m_stmt) {
        return;
    }
    // An owned statement ends here. A cached one stays in m_statements for the next prepare(): the
    // reset ends its read and makes it count as not busy, and clearing the bindings keeps old
    // values from leaking into the next use.
    if (m_owned) {
        sqlite3_finalize(m_stmt);
    } else {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
}

// Parameters count from 1. On a statement that failed to prepare, binding does nothing, so calls
// can be chained without checks; the failure shows when next() or exec() returns false.
Statement &Statement::bind(int index, qint64 value)
{
    if (m_stmt) {
        sqlite3_bind_int64(m_stmt, index, value);
    }
    return *this;
}

Statement &Statement::bind(int index, int value)
{
    if (m_stmt) {
        sqlite3_bind_int(m_stmt, index, value);
    }
    return *this;
}

Statement &Statement::bind(int index, const QString &value)
{
    if (m_stmt) {
        const QByteArray utf8 = value.toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the text during the call, which is needed because
        // utf8 is gone at the end of this block.
        sqlite3_bind_text(m_stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
    return *this;
}

Statement &Statement::bind(int index, const QByteArray &value)
{
    if (m_stmt) {
        // A null QByteArray would bind NULL; bind an empty blob instead.
        sqlite3_bind_blob(m_stmt, index, value.isEmpty() ? "" : value.constData(), int(value.size()), SQLITE_TRANSIENT);
    }
    return *this;
}

Statement &Statement::bindNull(int index)
{
    if (m_stmt) {
        sqlite3_bind_null(m_stmt, index);
    }
    return *this;
}

// Statements that only read, such as a SELECT, pass even on a damaged store. For the others
// refuseWrite() also sets the error text.
bool Statement::refused()
{
    // A damaged or read-only store is not written to, whatever the caller tries.
    return !sqlite3_stmt_readonly(m_stmt) && m_db->refuseWrite();
}

// Moves to the next row. False means either that there are no more rows or that the step failed or
// was refused; in the latter cases the reason is in the database's error text. The statement is
// not reset at the end, so that is left to reset() or the destructor.
bool Statement::next()
{
    if (!m_stmt || refused()) {
        return false;
    }
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) {
        return true;
    }
    if (rc != SQLITE_DONE) {
        m_db->recordSqliteError("step");
    }
    return false;
}

bool Statement::exec()
{
    if (!m_stmt || refused()) {
        return false;
    }
    int rc;
    // Rows are discarded; stepping goes on until SQLite reports that the statement is done.
    while ((rc = sqlite3_step(m_stmt)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) {
        m_db->recordSqliteError("exec");
        sqlite3_reset(m_stmt);
        return false;
    }
    // The reset makes the statement ready to run again. It keeps the bound values, so a caller
    // that repeats the statement needs to bind only what differs.
    sqlite3_reset(m_stmt);
    return true;
}

// Columns count from 0, unlike bind parameters, and may be read only after next() has returned
// true.
qint64 Statement::int64(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

int Statement::integer(int column) const
{
    return sqlite3_column_int(m_stmt, column);
}

QString Statement::text(int column) const
{
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    // Asked for after sqlite3_column_text(), so that the size is that of the UTF-8 text the call
    // may have converted the value to.
    const int size = sqlite3_column_bytes(m_stmt, column);
    return data ? QString::fromUtf8(data, size) : QString();
}

QByteArray Statement::blob(int column) const
{
    const auto *data = static_cast<const char *>(sqlite3_column_blob(m_stmt, column));
    const int size = sqlite3_column_bytes(m_stmt, column);
    // SQLite returns a null pointer for an empty blob as well as for NULL, so both give a null
    // QByteArray; isNull() tells them apart.
    return data ? QByteArray(data, size) : QByteArray();
}

bool Statement::isNull(int column) const
{
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

void Statement::reset()
{
    if (m_stmt) {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
}

// StoreDatabase --------------------------------------------------------------

StoreDatabase::StoreDatabase(const QString &path)
    : m_path(path)
{
}

StoreDatabase::~StoreDatabase()
{
    // The cached statements are finalized before the connection is closed, since
    // sqlite3_close_v2() would keep it alive as long as one of them remained.
    for (sqlite3_stmt *stmt : std::as_const(m_statements)) {
        sqlite3_finalize(stmt);
    }
    if (m_db) {
        sqlite3_close_v2(m_db);
    }
}

// Drops the references that keep connections open. A connection still held elsewhere, by a session
// for example, stays open until that holder lets go, but a later open() of its path no longer
// finds it and makes a new one.
void StoreDatabase::closeAll()
{
    keptDatabases().clear();
    openDatabases().clear();
}

// Returns null with a reason in errorText, which must not be null, when the store cannot be used.
// A connection already open for the path is returned without checking the file again.
std::shared_ptr<StoreDatabase> StoreDatabase::open(const QString &path, QString *errorText)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    if (auto existing = openDatabases().value(absolute).lock()) {
        return existing;
    }

    QFileInfo info(absolute);
    // A file of zero length counts as new, because it has no header to check.
    bool isNewFile = !info.exists() || info.size() == 0;
    if (info.exists() && !info.isFile()) {
        *errorText = i18nd(domain, "The store %1 is not a file.", absolute);
        return nullptr;
    }
    const QByteArray nativePath = QFile::encodeName(absolute);
    const QByteArray nativeFolder = QFile::encodeName(info.absolutePath());
    bool readOnly = false;
    if (!isNewFile) {
        // Look at the header before SQLite does anything with the file.
        QFile file(absolute);
        if (!file.open(QIODevice::ReadOnly)) {
            *errorText = i18nd(domain, "Cannot read the store %1: %2", absolute, file.errorString());
            return nullptr;
        }
        const QByteArray header = file.read(16);
        // The length is given because the last of the 16 bytes is a zero, which would otherwise
        // end the string at 15. A file shorter than the header fails this comparison too.
        if (header != QByteArray("SQLite format 3\0", 16)) {
            *errorText = i18nd(domain, "The file %1 is not a Strova store (it is not an SQLite database); it was left untouched.", absolute);
            return nullptr;
        }
        // A store on a read-only mount, in a folder we cannot write (where the
        // write-ahead log cannot be created) or in a read-only file is opened for reading.
        readOnly = !writable(nativePath) || !writable(nativeFolder);
    } else if (!PrivateFiles::makePath(info.absolutePath())) {
        *errorText = i18nd(domain, "Cannot create the folder %1 for the store.", info.absolutePath());
        return nullptr;
    } else if (!writable(nativeFolder)) {
        *errorText = i18nd(domain, "Cannot create the store %1: the folder %2 is read-only.", absolute, info.absolutePath());
        return nullptr;
    } else if (!PrivateFiles::createFile(absolute, false)) {
        *errorText = i18nd(domain, "Cannot create the store %1: %2", absolute, QString::fromLocal8Bit(strerror(errno)));
        return nullptr;
    }

    // A new store file is its owner's alone (made above); SQLite gives its
    // companion files (-wal, -shm, -journal) the store file's mode.
    std::shared_ptr<StoreDatabase> db(new StoreDatabase(absolute));
    // Set before initialise(), which uses it to decide whether it may change the file.
    db->m_readOnly = readOnly;
    // With NOMUTEX SQLite does not guard the connection itself, so two threads must not use it or
    // its statements at the same time. The URI flag is what makes SQLite parse the "file:" name
    // and its query part.
    int flags = SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI;
    QByteArray uri = sqliteUri(nativePath);
    if (readOnly) {
        flags |= SQLITE_OPEN_READONLY;
        // Reading a log-mode store needs its shared-memory index, which cannot be created
        // here. With no log waiting to be folded in, the file alone is the whole store:
        // read it as unchanging, which takes no locks and creates no companion files.
        if (QFileInfo(absolute + QStringLiteral("-wal")).size() == 0) {
            uri += "?immutable=1";
        }
    } else {
        flags |= SQLITE_OPEN_READWRITE; // a new file was made above, with its mode
    }
    // SQLite normally sets the handle even when opening fails, and the destructor of db closes it.
    // The handle is null only when there was no memory for it.
    if (sqlite3_open_v2(uri.constData(), &db->m_db, flags, nullptr) != SQLITE_OK) {
        *errorText = i18nd(domain, "Cannot open the store %1: %2", absolute,
                           QString::fromUtf8(db->m_db ? sqlite3_errmsg(db->m_db) : "out of memory"));
        return nullptr;
    }
    sqlite3_extended_result_codes(db->m_db, 1);
    // Waits up to 15000 ms, or 15 seconds, for a lock held by another connection before a call
    // fails as busy.
    sqlite3_busy_timeout(db->m_db, 15000);
    if (!db->initialise(isNewFile)) {
        *errorText = db->m_errorText;
        return nullptr;
    }
    if (readOnly) {
        qCInfo(STROVA_STORE_LOG) << "The store" << absolute << "is read-only; it is opened for reading only.";
    }
    // Registered only after initialise() has succeeded, so a failed open leaves nothing behind and
    // the next attempt starts afresh.
    openDatabases().insert(absolute, db);
    keptDatabases().append(db);
    return db;
}

bool StoreDatabase::initialise(bool isNewFile)
{
    // Reading first: nothing is written to a file that turns out not to be ours.
    int applicationId = 0;
    int version = 0;
    int tables = 0;
    {
        Statement s = prepare("PRAGMA application_id");
        if (!s.next()) {
            if (m_readOnly && !m_damaged) {
                // Typically a log beside the file that only a writer could fold in.
                setError(i18nd(domain, "The store %1 is read-only and cannot be read as it is: %2", m_path,
                               QString::fromUtf8(sqlite3_errmsg(m_db))));
            } else {
                setError(i18nd(domain, "The store %1 cannot be read; it may be damaged: %2", m_path,
                               QString::fromUtf8(sqlite3_errmsg(m_db))));
            }
            return false;
        }
        applicationId = s.integer(0);
    }
    {
        Statement s = prepare("PRAGMA user_version");
        if (s.next()) {
            version = s.integer(0);
        }
    }
    {
        Statement s = prepare("SELECT count(*) FROM sqlite_master");
        if (!s.next()) {
            setError(i18nd(domain, "The store %1 cannot be read; it may be damaged: %2", m_path,
                           QString::fromUtf8(sqlite3_errmsg(m_db))));
            return false;
        }
        tables = s.integer(0);
    }
    // SQLite's default application id is 0, so 0 alone proves nothing. With no tables the file is
    // fresh and may be set up; with id 0 and 3 tables it is not empty, fails the next check and is
    // refused.
    const bool empty = applicationId == 0 && tables == 0;
    if (!empty && applicationId != ApplicationId) {
        setError(i18nd(domain, "The file %1 is an SQLite database of another program, not a Strova store; it was left untouched.", m_path));
        return false;
    }
    if (version > SchemaVersion) {
        setError(i18nd(domain, "The store %1 was written by a newer version of Strova (schema %2, this one knows %3); it was left untouched.",
                       m_path, QString::number(version), QString::number(int(SchemaVersion))));
        return false;
    }
    Q_UNUSED(isNewFile);

    if (m_readOnly) {
        if (empty) {
            setError(i18nd(domain, "The store %1 is read-only and empty: there is nothing to read, and it cannot be set up.", m_path));
            return false;
        }
        if (version < SchemaVersion) {
            setError(i18nd(domain, "The store %1 is read-only and needs an upgrade to schema %2 before this version of Strova can read it.",
                           m_path, QString::number(int(SchemaVersion))));
            return false;
        }
        // This setting belongs to the connection and writes nothing to the file. The journal mode
        // is left alone here, since changing it would need a write.
        return exec("PRAGMA foreign_keys=ON");
    }
    // The journal mode is remembered in the file, but the other two settings last only as long as
    // the connection and must be made at each open. They come before any transaction, because
    // foreign_keys has no effect inside one. In WAL mode, NORMAL means that a power cut may lose
    // the latest commits without damaging the database.
    if (!exec("PRAGMA journal_mode=WAL") || !exec("PRAGMA synchronous=NORMAL") || !exec("PRAGMA foreign_keys=ON")) {
        return false;
    }
    if (empty) {
        return createSchema();
    }
    if (version < SchemaVersion) {
        return migrate(version);
    }
    return true;
}

bool StoreDatabase::createSchema()
{
    // Takes the write lock at once, so the check below and the creation of the tables happen
    // without another process writing in between.
    if (!begin(true)) {
        return false;
    }
    // Another process may have created it while we waited for the lock.
    {
        Statement s = prepare("PRAGMA application_id");
        // If another process was first, its schema stands: this transaction ends with nothing
        // written and the call still succeeds.
        if (s.next() && s.integer(0) == ApplicationId) {
            s.reset();
            return commit();
        }
    }
    for (const char *sql : schemaV1) {
        if (!exec(sql)) {
            rollback();
            return false;
        }
    }
    // The number must equal ApplicationId, or initialise() would refuse the store at the next open
    // as another program's. Both values live in the database header and are part of the
    // transaction, so a rollback undoes them together with the tables.
    if (!exec("PRAGMA application_id=1400140399") || !exec("PRAGMA user_version=1")) {
        rollback();
        return false;
    }
    return commit();
}

bool StoreDatabase::migrate(int fromVersion)
{
    // Version 0 with our application id is a store whose creation was
    // interrupted before the schema was written: create it now.
    if (fromVersion == 0) {
        Statement s = prepare("SELECT count(*) FROM sqlite_master WHERE name='collections'");
        // A version 0 store that already has the collections table skips the creation and only
        // gets its version number set at the end.
        const bool hasTables = s.next() && s.integer(0) > 0;
        s.reset();
        if (!hasTables) {
            if (!begin(true)) {
                return false;
            }
            for (const char *sql : schemaV1) {
                if (!exec(sql)) {
                    rollback();
                    return false;
                }
            }
            if (!exec("PRAGMA user_version=1")) {
                rollback();
                return false;
            }
            return commit();
        }
    }
    // Later schema versions add their steps here, each in one transaction.
    if (!begin(true)) {
        return false;
    }
    if (!exec("PRAGMA user_version=1")) {
        rollback();
        return false;
    }
    return commit();
}

Statement StoreDatabase::prepare(const char *sql)
{
    // The raw key saves a copy for the lookup and is used only during this call. The insert below
    // stores a key with its own copy, so the caller's text need not outlive the call.
    const QByteArray key = QByteArray::fromRawData(sql, int(qstrlen(sql)));
    sqlite3_stmt *cached = m_statements.value(key);
    // A statement is busy from its first step until it finishes or is reset. When code looping
    // over the rows of a query prepares the same SQL again, it gets a statement of its own, and
    // the outer loop keeps its position.
    if (cached && !sqlite3_stmt_busy(cached)) {
        return Statement(this, cached);
    }
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(m_db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
        recordSqliteError("prepare");
        // The null statement turns binding into a no-op and makes next() and exec() return false,
        // so the caller needs no separate check here.
        return Statement(this, nullptr);
    }
    if (cached) {
        // The cached one is in use further up the stack.
        return Statement(this, stmt, true);
    }
    m_statements.insert(QByteArray(sql), stmt);
    return Statement(this, stmt);
}

bool StoreDatabase::exec(const char *sql)
{
    char *message = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        // The text is copied before sqlite3_free() releases the message, which SQLite allocated.
        const QString text = QString::fromUtf8(message ? message : sqlite3_errmsg(m_db));
        sqlite3_free(message);
        recordSqliteError(sql, text);
        return false;
    }
    return true;
}

QString StoreDatabase::refusalText() const
{
    if (m_damaged) {
        return i18nd(domain, "The store %1 is damaged; nothing more is written to it.", m_path);
    }
    if (m_readOnly) {
        return i18nd(domain, "The store %1 is read-only; nothing can be changed in it.", m_path);
    }
    return QString();
}

bool StoreDatabase::refuseWrite()
{
    if (!m_damaged && !m_readOnly) {
        return false;
    }
    setError(refusalText());
    return true;
}

// Each call that returns true needs exactly one commit() or rollback(). One that returns false
// needs none, as the depth was not raised, and a rollback() after it would undo the enclosing
// level. The write argument counts only at the outermost level.
bool StoreDatabase::begin(bool write)
{
    if (m_depth == 0) {
        m_errorText.clear();
        m_transactionLost = false;
        m_writing = write;
        if (write && refuseWrite()) {
            return false;
        }
        // IMMEDIATE takes the write lock now, so waiting for another writer happens here and not
        // at the first write, where a transaction that has already read may be unable to get the
        // lock.
        if (!exec(write ? "BEGIN IMMEDIATE" : "BEGIN")) {
            return false;
        }
    } else {
        // Autocommit being on means that SQLite has no transaction open, although m_depth says
        // there should be one.
        if (m_transactionLost || sqlite3_get_autocommit(m_db)) {
            // The outer transaction was undone after an error; a savepoint now would start a new one.
            m_transactionLost = true;
            if (m_errorText.isEmpty()) {
                setError(i18nd(domain, "Store %1: the transaction was undone after an error.", m_path));
            }
            return false;
        }
        // Named after the depth before it is raised: the second begin() makes sp1 and leaves the
        // depth at 2. commit() and rollback() lower the depth to 1 first and so name the same
        // savepoint.
        const QByteArray sp = "SAVEPOINT sp" + QByteArray::number(m_depth);
        if (!exec(sp.constData())) {
            return false;
        }
    }
    ++m_depth;
    return true;
}

bool StoreDatabase::commit()
{
    if (m_depth <= 0) {
        return false;
    }
    // Only the outermost commit is turned down here. A transaction begun for reading may still end
    // normally on a damaged store, hence the test of m_writing.
    if (m_depth == 1 && ((m_damaged && m_writing) || m_transactionLost)) {
        // What was done in this transaction is not committed: the file is damaged, or
        // SQLite already undid the transaction after an error (disk full, say).
        const QString cause = m_damaged && m_errorText.isEmpty() ? refusalText() : m_errorText;
        rollback();
        setError(cause.isEmpty() ? i18nd(domain, "Store %1: the transaction was undone after an error.", m_path) : cause);
        return false;
    }
    --m_depth;
    if (m_depth > 0) {
        const QByteArray sp = "RELEASE sp" + QByteArray::number(m_depth);
        return exec(sp.constData());
    }
    if (!exec("COMMIT")) {
        const QString cause = m_errorText;
        // A failed COMMIT may leave the transaction open, for instance when the store is busy, and
        // it must be ended so that the next begin() can start one. If SQLite has already undone
        // it, another ROLLBACK would only fail.
        if (!sqlite3_get_autocommit(m_db)) {
            exec("ROLLBACK");
        }
        // The changes were not stored, so there is nothing to announce.
        m_queuedResources.clear();
        m_errorText = cause; // the reason the commit failed, not what a failed rollback said
        return false;
    }
    announceQueuedChanges();
    return true;
}

// Undoes the innermost level and keeps the error text that led to it, since the commands run here
// may overwrite it. Without an open level it does nothing.
void StoreDatabase::rollback()
{
    if (m_depth <= 0) {
        return;
    }
    --m_depth;
    const QString keep = m_errorText;
    if (sqlite3_get_autocommit(m_db)) {
        // SQLite has undone the whole transaction itself (it does so after some
        // errors, such as a full disk): there is nothing left to roll back.
        m_transactionLost = m_depth > 0;
        if (m_depth == 0) {
            m_queuedResources.clear();
        }
    } else if (m_depth > 0) {
        const QByteArray sp = "ROLLBACK TO sp" + QByteArray::number(m_depth);
        exec(sp.constData());
        // ROLLBACK TO undoes the changes but leaves the savepoint itself in place; RELEASE removes
        // it.
        const QByteArray release = "RELEASE sp" + QByteArray::number(m_depth);
        exec(release.constData());
    } else {
        exec("ROLLBACK");
        m_queuedResources.clear();
    }
    m_errorText = keep;
}

// The value belongs to the connection, so it must be read before another row is inserted. It is 0
// if nothing has been inserted yet.
qint64 StoreDatabase::lastInsertId() const
{
    return sqlite3_last_insert_rowid(m_db);
}

// Counts the rows of the latest INSERT, UPDATE or DELETE. Rows removed through ON DELETE CASCADE
// are not included.
int StoreDatabase::changes() const
{
    return sqlite3_changes(m_db);
}

void StoreDatabase::setError(const QString &text)
{
    m_errorText = text;
}

void StoreDatabase::recordSqliteError(const char *what)
{
    recordSqliteError(what, QString::fromUtf8(sqlite3_errmsg(m_db)));
}

void StoreDatabase::recordSqliteError(const char *what, const QString &message)
{
    const int code = sqlite3_extended_errcode(m_db);
    // The low byte of an extended code is the primary one, so variants share a case:
    // SQLITE_BUSY_SNAPSHOT is 517, and 517 & 0xff is 5, SQLITE_BUSY.
    switch (code & 0xff) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        // From now on nothing is written to the file: writing on top of damage spreads it.
        m_damaged = true;
        m_errorText = i18nd(domain, "The store %1 is damaged: %2", m_path, message);
        break;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        m_errorText = i18nd(domain, "The store %1 is busy; another program holds it too long: %2", m_path, message);
        break;
    case SQLITE_FULL:
        m_errorText = i18nd(domain, "The disk holding the store %1 is full.", m_path);
        break;
    case SQLITE_READONLY:
        m_errorText = i18nd(domain, "The store %1 is read-only; nothing can be changed in it.", m_path);
        break;
    default:
        m_errorText = i18nd(domain, "Store %1: %2", m_path, message);
        break;
    }
    qCWarning(STROVA_STORE_LOG) << "SQLite" << what << "failed:" << code << message;
}

// Remembers each resource once until the outermost transaction ends, so three changes for one
// resource lead to a single signal. It belongs inside the transaction that stores the change, as
// the signals go out from commit().
void StoreDatabase::noteChangeQueued(const QString &resource)
{
    if (!m_queuedResources.contains(resource)) {
        m_queuedResources.append(resource);
    }
}

void StoreDatabase::announceQueuedChanges()
{
    if (m_queuedResources.isEmpty()) {
        return;
    }
    // The list is emptied before the bus is looked at, so names are not kept for a later commit
    // when there is no connection.
    const QList<QString> resources = std::exchange(m_queuedResources, {});
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return; // the agents also poll their queue
    }
    for (const QString &resource : resources) {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/strova/store"),
                                                         QStringLiteral("org.freedesktop.Strova.Store"),
                                                         QStringLiteral("changesQueued"));
        // Receivers get the resource first and then the path of the store; the order is part of
        // the signal's interface.
        signal << resource << m_path;
        bus.send(signal);
    }
}

} // namespace Strova
