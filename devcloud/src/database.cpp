/*
 * Wraps an SQLite connection, its prepared statements and its transactions, and turns SQLite
 * errors into exceptions. A caller takes the lock, prepares, binds, steps and reads columns, and
 * keeps the lock until it has read the results or changes(). Transactions hold that lock for their
 * whole life and roll back unless committed.
 */
#include "database.h"

#include <sqlite3.h>

#include <stdexcept>

namespace devcloud {

namespace {

[[noreturn]] void fail(sqlite3* db, const std::string& what)
{
    // The message belongs to the latest call on the connection, so it must be read before another
    // one is made.
    throw std::runtime_error(what + ": " + (db ? sqlite3_errmsg(db) : "no database"));
}

} // namespace

Stmt::Stmt(sqlite3* db, std::string_view sql) : m_db(db)
{
    // The length is passed along, so the view needs no closing zero. Text after the first
    // statement is ignored; scripts belong in execScript.
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &m_stmt, nullptr) != SQLITE_OK) {
        fail(db, "prepare");
    }
}

Stmt::~Stmt()
{
    if (m_stmt) {
        sqlite3_finalize(m_stmt);
    }
}

Stmt::Stmt(Stmt&& other) noexcept : m_db(other.m_db), m_stmt(other.m_stmt)
{
    // Without this both objects would finalize the same statement.
    other.m_stmt = nullptr;
}

// Parameters count from 1, whereas the column readers count from 0.
Stmt& Stmt::bind(int index, std::int64_t value)
{
    if (sqlite3_bind_int64(m_stmt, index, value) != SQLITE_OK) {
        fail(m_db, "bind");
    }
    return *this;
}

Stmt& Stmt::bind(int index, double value)
{
    if (sqlite3_bind_double(m_stmt, index, value) != SQLITE_OK) {
        fail(m_db, "bind");
    }
    return *this;
}

Stmt& Stmt::bind(int index, std::string_view value)
{
    // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's buffer may go away before
    // step().
    if (sqlite3_bind_text(m_stmt, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT) != SQLITE_OK) {
        fail(m_db, "bind");
    }
    return *this;
}

Stmt& Stmt::bind(int index, std::nullptr_t)
{
    if (sqlite3_bind_null(m_stmt, index) != SQLITE_OK) {
        fail(m_db, "bind");
    }
    return *this;
}

bool Stmt::step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) {
        return true;
    }
    if (rc == SQLITE_DONE) {
        return false;
    }
    fail(m_db, "step");
}

void Stmt::run()
{
    while (step()) {
    }
}

std::int64_t Stmt::i64(int col) const
{
    return sqlite3_column_int64(m_stmt, col);
}

double Stmt::real(int col) const
{
    return sqlite3_column_double(m_stmt, col);
}

std::string Stmt::text(int col) const
{
    const auto* p = sqlite3_column_text(m_stmt, col);
    // The length is asked for after the text, once any conversion is done; it also keeps embedded
    // zero bytes.
    const int n = sqlite3_column_bytes(m_stmt, col);
    return p ? std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n)) : std::string();
}

std::optional<std::string> Stmt::optText(int col) const
{
    if (isNull(col)) {
        return std::nullopt;
    }
    return text(col);
}

std::optional<std::int64_t> Stmt::optI64(int col) const
{
    if (isNull(col)) {
        return std::nullopt;
    }
    return i64(col);
}

bool Stmt::isNull(int col) const
{
    return sqlite3_column_type(m_stmt, col) == SQLITE_NULL;
}

Database::Database(const std::filesystem::path& file)
{
    if (sqlite3_open_v2(file.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr)
        != SQLITE_OK) {
        // The message is copied first because closing frees the handle that owns it.
        const std::string msg = m_db ? sqlite3_errmsg(m_db) : "out of memory";
        sqlite3_close(m_db);
        throw std::runtime_error("cannot open " + file.string() + ": " + msg);
    }
    // WAL lets "devcloud pay" write while the server runs; the busy timeout
    // makes either side wait for the other's short transactions.
    sqlite3_busy_timeout(m_db, 5000);
    // SQLite keeps foreign_keys per connection, so it is set on every open.
    execScript("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;");
}

Database::~Database()
{
    sqlite3_close_v2(m_db);
}

void Database::execScript(const char* sql)
{
    auto l = lock();
    char* err = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        std::string msg = err ? err : "unknown error";
        sqlite3_free(err);
        throw std::runtime_error("sql: " + msg);
    }
}

Stmt Database::prepare(std::string_view sql)
{
    return Stmt(m_db, sql);
}

std::int64_t Database::changes() const
{
    return sqlite3_changes64(m_db);
}

// BEGIN IMMEDIATE claims the write lock up front, so waiting for another writer happens here and
// not halfway through.
Database::Transaction::Transaction(Database& db) : m_db(db), m_lock(db.lock())
{
    m_db.execScript("BEGIN IMMEDIATE");
}

Database::Transaction::~Transaction()
{
    if (!m_done) {
        try {
            m_db.execScript("ROLLBACK");
        } catch (...) {
            // Nothing sensible to do while unwinding.
        }
    }
}

void Database::Transaction::commit()
{
    m_db.execScript("COMMIT");
    // Set after COMMIT succeeds; if that throws, the destructor still rolls back.
    m_done = true;
}

} // namespace devcloud
