#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVariant>

#include <memory>

struct sqlite3;
struct sqlite3_stmt;

namespace Strova
{

class StoreDatabase;

/** One prepared statement; reset on destruction so it can be reused. */
class Statement
{
public:
    Statement(StoreDatabase *db, sqlite3_stmt *stmt, bool owned = false);
    Statement(Statement &&other) noexcept;
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    ~Statement();

    bool isValid() const
    {
        return m_stmt != nullptr;
    }

    Statement &bind(int index, qint64 value);
    Statement &bind(int index, int value);
    Statement &bind(int index, const QString &value);
    Statement &bind(int index, const QByteArray &value);
    Statement &bindNull(int index);

    /** Steps once: true when a row is available. Errors are recorded on the database. */
    bool next();
    /** Runs to completion; false on error. */
    bool exec();

    qint64 int64(int column) const;
    int integer(int column) const;
    QString text(int column) const;
    QByteArray blob(int column) const;
    bool isNull(int column) const;

    void reset();

private:
    bool refused();

    StoreDatabase *m_db;
    sqlite3_stmt *m_stmt;
    bool m_owned;
};

/**
 * One open store file. All access happens on the thread that opened it.
 * Writes run in transactions (begin() / commit() / rollback()), which nest
 * through savepoints; the outermost write transaction takes the write lock
 * at once (BEGIN IMMEDIATE), so two processes never deadlock on an upgrade.
 */
class StoreDatabase
{
public:
    enum { SchemaVersion = 1 };
    /** "Stro" */
    static constexpr int ApplicationId = 0x5374726f;

    ~StoreDatabase();

    /**
     * The database for a file, opened (and created or migrated) on first use.
     * Returns null and sets errorText when the file cannot be used; a file that
     * is not a store, or is damaged, is never written to.
     */
    static std::shared_ptr<StoreDatabase> open(const QString &path, QString *errorText);
    /** Forgets cached connections (tests that reopen a store use it). */
    static void closeAll();

    QString path() const
    {
        return m_path;
    }

    Statement prepare(const char *sql);
    bool exec(const char *sql);

    bool begin(bool write);
    bool commit();
    void rollback();
    int transactionDepth() const
    {
        return m_depth;
    }

    qint64 lastInsertId() const;
    int changes() const;

    /** The last error as a user-readable text naming the store file; empty when none. */
    QString errorText() const
    {
        return m_errorText;
    }
    void setError(const QString &text);
    void recordSqliteError(const char *what);
    void recordSqliteError(const char *what, const QString &message);

    /** Opened for reading only: the file, its folder or its file system cannot be written. */
    bool isReadOnly() const
    {
        return m_readOnly;
    }
    /** SQLite reported the file as damaged; nothing more is written to it. */
    bool isDamaged() const
    {
        return m_damaged;
    }
    /** Sets the error and returns true when the store takes no writes (damaged or read-only). */
    bool refuseWrite();
    void clearError()
    {
        m_errorText.clear();
    }

    /** Resource identifiers whose change queue grew in the current outermost transaction. */
    void noteChangeQueued(const QString &resource);

private:
    explicit StoreDatabase(const QString &path);
    bool initialise(bool isNewFile);
    bool createSchema();
    bool migrate(int fromVersion);
    void announceQueuedChanges();
    QString refusalText() const;

    QString m_path;
    sqlite3 *m_db = nullptr;
    QHash<QByteArray, sqlite3_stmt *> m_statements;
    int m_depth = 0;
    bool m_readOnly = false;
    bool m_damaged = false;
    bool m_transactionLost = false;
    bool m_writing = false;
    QString m_errorText;
    QList<QString> m_queuedResources;
};

} // namespace Strova
