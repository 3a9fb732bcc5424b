#pragma once

#include <QByteArray>
#include <QString>

struct sqlite3;
struct sqlite3_stmt;

// The little of SQLite the archive needs: one connection and its prepared statements. Every
// value goes in through a bound parameter, never through the text of a statement.
namespace sqlite {

// A result code of SQLite with its text.
struct Error {
    int code = 0;
    QString text;
    explicit operator bool() const { return code != 0; }
    // The file is not a database, or its pages contradict each other.
    bool damaged() const;
};

class Statement {
public:
    Statement() = default;
    Statement(sqlite3 *db, const char *sql);
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    Statement(Statement &&other) noexcept;
    Statement &operator=(Statement &&other) noexcept;

    bool isValid() const { return m_stmt != nullptr; }
    // Parameters count from 1.
    void bind(int index, qint64 value);
    void bind(int index, const QString &text);
    // true: a row is there to read; false: done (or failed: see error()).
    bool step();
    void reset();
    qint64 integer(int column) const;
    QString text(int column) const;
    Error error() const { return m_error; }

private:
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_stmt = nullptr;
    Error m_error;
};

class Database {
public:
    Database() = default;
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    Error open(const QString &path);
    void close();
    bool isOpen() const { return m_db != nullptr; }
    // Runs statements that take no parameters (the schema, the pragmas, transactions).
    Error exec(const char *sql);
    Statement prepare(const char *sql) { return Statement(m_db, sql); }
    Error lastError() const;
    qint64 lastInsertId() const;
    sqlite3 *handle() const { return m_db; }

private:
    sqlite3 *m_db = nullptr;
};

} // namespace sqlite
