#include "archive/Sqlite.h"

#include <sqlite3.h>

#include <utility>

namespace sqlite {

namespace {

Error errorOf(sqlite3 *db, int code)
{
    if (code == SQLITE_OK || code == SQLITE_ROW || code == SQLITE_DONE)
        return {};
    const char *text = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    return {code, QString::fromUtf8(text)};
}

} // namespace

bool Error::damaged() const
{
    const int primary = code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

Statement::Statement(sqlite3 *db, const char *sql) : m_db(db)
{
    if (!db) {
        m_error = {SQLITE_MISUSE, QStringLiteral("no database")};
        return;
    }
    const int rc = sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &m_stmt, nullptr);
    if (rc != SQLITE_OK) {
        m_error = errorOf(db, rc);
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
    }
}

Statement::~Statement() { sqlite3_finalize(m_stmt); }

Statement::Statement(Statement &&other) noexcept
    : m_db(std::exchange(other.m_db, nullptr)), m_stmt(std::exchange(other.m_stmt, nullptr)), m_error(std::move(other.m_error))
{
}

Statement &Statement::operator=(Statement &&other) noexcept
{
    if (this != &other) {
        sqlite3_finalize(m_stmt);
        m_db = std::exchange(other.m_db, nullptr);
        m_stmt = std::exchange(other.m_stmt, nullptr);
        m_error = other.m_error;
    }
    return *this;
}

void Statement::bind(int index, qint64 value)
{
    if (m_stmt)
        sqlite3_bind_int64(m_stmt, index, value);
}

void Statement::bind(int index, const QString &text)
{
    if (!m_stmt)
        return;
    const QByteArray utf8 = text.toUtf8();
    sqlite3_bind_text(m_stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

bool Statement::step()
{
    if (!m_stmt)
        return false;
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    m_error = errorOf(m_db, rc);
    // Done with it: the statement lets go of its read or write lock at once.
    sqlite3_reset(m_stmt);
    return false;
}

void Statement::reset()
{
    if (!m_stmt)
        return;
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
    m_error = {};
}

qint64 Statement::integer(int column) const { return m_stmt ? sqlite3_column_int64(m_stmt, column) : 0; }

QString Statement::text(int column) const
{
    if (!m_stmt)
        return {};
    const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    return QString::fromUtf8(bytes, sqlite3_column_bytes(m_stmt, column));
}

Database::~Database() { close(); }

Error Database::open(const QString &path)
{
    close();
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &m_db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const Error e = errorOf(m_db, rc);
        close();
        return e;
    }
    sqlite3_extended_result_codes(m_db, 1);
    return {};
}

void Database::close()
{
    if (m_db)
        sqlite3_close_v2(m_db);
    m_db = nullptr;
}

Error Database::exec(const char *sql)
{
    if (!m_db)
        return {SQLITE_MISUSE, QStringLiteral("no database")};
    return errorOf(m_db, sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr));
}

Error Database::lastError() const { return m_db ? errorOf(m_db, sqlite3_errcode(m_db)) : Error{}; }

qint64 Database::lastInsertId() const { return m_db ? sqlite3_last_insert_rowid(m_db) : 0; }

} // namespace sqlite
