#include "accounts/SqliteStore.h"

#include "moderation/ConsoleInput.h"

#include <QDateTime>
#include <QFile>
#include <QRandomGenerator>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The layout of the file; a file of a later one is not read (its owner ran a newer server).
constexpr int kSchemaVersion = 1;

constexpr const char *kSchema = R"(
CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS accounts(
    key TEXT PRIMARY KEY, nick TEXT NOT NULL, hash TEXT NOT NULL,
    created INTEGER NOT NULL, last_login INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS public_messages(
    id INTEGER PRIMARY KEY, time INTEGER NOT NULL, sender TEXT NOT NULL, text TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS public_messages_time ON public_messages(time);
CREATE TABLE IF NOT EXISTS kept_private(
    id INTEGER PRIMARY KEY, key TEXT NOT NULL, time INTEGER NOT NULL,
    sender TEXT NOT NULL, recipient TEXT NOT NULL, text TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS kept_private_key ON kept_private(key, id);
)";

QString sqliteError(sqlite3 *db) { return QString::fromUtf8(sqlite3_errmsg(db)); }

} // namespace

// One prepared statement: bound, stepped and reset, never rebuilt from text.
class SqliteStore::Statement {
public:
    explicit Statement(sqlite3_stmt *stmt) : stmt_(stmt) {}
    ~Statement() { sqlite3_finalize(stmt_); }

    Statement &bind(int i, qint64 value)
    {
        sqlite3_bind_int64(stmt_, i, value);
        return *this;
    }
    Statement &bind(int i, const QString &text)
    {
        const QByteArray utf8 = text.toUtf8();
        sqlite3_bind_text(stmt_, i, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement &bind(int i, const QByteArray &bytes)
    {
        sqlite3_bind_text(stmt_, i, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
        return *this;
    }
    // One row (true) or the end (false); `ok` false on an error.
    bool step(bool *ok = nullptr)
    {
        const int r = sqlite3_step(stmt_);
        if (ok)
            *ok = r == SQLITE_ROW || r == SQLITE_DONE;
        return r == SQLITE_ROW;
    }
    // Runs to the end; true when it went through.
    bool run()
    {
        bool ok = false;
        while (step(&ok)) {
        }
        reset();
        return ok;
    }
    void reset()
    {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    qint64 integer(int column) const { return sqlite3_column_int64(stmt_, column); }
    QString text(int column) const
    {
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt_, column)),
                                 sqlite3_column_bytes(stmt_, column));
    }
    QByteArray bytes(int column) const
    {
        return QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(stmt_, column)),
                          sqlite3_column_bytes(stmt_, column));
    }

private:
    sqlite3_stmt *stmt_;
};

std::unique_ptr<SqliteStore> SqliteStore::open(const QString &path, Limits limits, EventLoop *loop, QString *error)
{
    // Made 0600 before SQLite sees it: its WAL and shared-memory files take the same mode.
    const QByteArray file = QFile::encodeName(path);
    const int fd = ::open(file.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        *error = QStringLiteral("cannot open %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return nullptr;
    }
    ::fchmod(fd, 0600);
    ::close(fd);
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        *error = QStringLiteral("cannot open %1: %2").arg(path, db ? sqliteError(db) : QStringLiteral("out of memory"));
        sqlite3_close(db);
        return nullptr;
    }
    std::unique_ptr<SqliteStore> store(new SqliteStore(db, limits, loop));
    // A file that is not a database says so at its first read; one that cannot be written, at
    // the first write: both are made here, before the server takes anybody in.
    QString reason;
    char *message = nullptr;
    const auto exec = [&](const char *sql) {
        if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK)
            return true;
        reason = QString::fromUtf8(message ? message : sqlite3_errmsg(db));
        sqlite3_free(message);
        message = nullptr;
        return false;
    };
    sqlite3_busy_timeout(db, 2000);
    bool ok = exec("PRAGMA journal_mode=WAL") && exec("PRAGMA synchronous=NORMAL")
              && exec("BEGIN IMMEDIATE") && exec(kSchema);
    if (ok) {
        ok = store->prepareAll(&reason) && store->loadState(&reason);
        ok = ok && exec("COMMIT");
        if (!ok)
            exec("ROLLBACK");
    }
    if (!ok) {
        *error = QStringLiteral("the database %1 cannot be used: %2").arg(path, reason);
        return nullptr;
    }
    // WAL is the file's own setting: a file that refused it (on a file system without shared
    // memory) would make every write wait for the disk.
    sqlite3_stmt *mode = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &mode, nullptr);
    const bool wal = mode && sqlite3_step(mode) == SQLITE_ROW
                     && qstricmp(reinterpret_cast<const char *>(sqlite3_column_text(mode, 0)), "wal") == 0;
    sqlite3_finalize(mode);
    if (!wal) {
        *error = QStringLiteral("the database %1 cannot be used: it does not take WAL mode").arg(path);
        return nullptr;
    }
    return store;
}

SqliteStore::SqliteStore(sqlite3 *db, Limits limits, EventLoop *loop) : db_(db), limits_(limits)
{
    if (loop)
        flushTimer_ = std::make_unique<LoopTimer>(*loop, [this] { flush(); });
}

SqliteStore::~SqliteStore()
{
    flush();
    statements_.clear();
    sqlite3_close(db_);
}

bool SqliteStore::prepareAll(QString *error)
{
    const auto prepare = [&](Statement *&into, const char *sql) {
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
            *error = sqliteError(db_);
            return false;
        }
        statements_.push_back(std::make_unique<Statement>(stmt));
        into = statements_.back().get();
        return true;
    };
    return prepare(insertPublic_, "INSERT INTO public_messages(id, time, sender, text) VALUES(?1, ?2, ?3, ?4)")
           && prepare(selectPublic_,
                      "SELECT id, time, sender, text FROM public_messages WHERE id > ?1 AND id <= ?2 ORDER BY id DESC LIMIT ?3")
           && prepare(trimCount_, "DELETE FROM public_messages WHERE id < ?1")
           && prepare(trimAge_,
                      "DELETE FROM public_messages WHERE id IN (SELECT id FROM public_messages WHERE time < ?1 ORDER BY time LIMIT ?2)")
           && prepare(minId_, "SELECT min(id), max(id) FROM public_messages")
           && prepare(insertKept_, "INSERT INTO kept_private(key, time, sender, recipient, text) VALUES(?1, ?2, ?3, ?4, ?5)")
           && prepare(selectKept_, "SELECT time, sender, recipient, text FROM kept_private WHERE key = ?1 ORDER BY id")
           && prepare(deleteKept_, "DELETE FROM kept_private WHERE key = ?1")
           && prepare(trimKeptAge_, "DELETE FROM kept_private WHERE time < ?1")
           && prepare(insertAccount_, "INSERT INTO accounts(key, nick, hash, created, last_login) VALUES(?1, ?2, ?3, ?4, ?5)")
           && prepare(deleteAccount_, "DELETE FROM accounts WHERE key = ?1")
           && prepare(touchAccount_, "UPDATE accounts SET last_login = ?2 WHERE key = ?1")
           && prepare(setMeta_, "INSERT INTO meta(key, value) VALUES(?1, ?2) ON CONFLICT(key) DO UPDATE SET value = ?2")
           && prepare(begin_, "BEGIN IMMEDIATE") && prepare(commit_, "COMMIT") && prepare(rollback_, "ROLLBACK");
}

bool SqliteStore::loadState(QString *error)
{
    const auto read = [&](const char *sql, const std::function<void(sqlite3_stmt *)> &row) {
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr) != SQLITE_OK) {
            *error = sqliteError(db_);
            return false;
        }
        int r;
        while ((r = sqlite3_step(stmt)) == SQLITE_ROW)
            row(stmt);
        sqlite3_finalize(stmt);
        if (r != SQLITE_DONE)
            *error = sqliteError(db_);
        return r == SQLITE_DONE;
    };
    const auto text = [](sqlite3_stmt *s, int c) {
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, c)), sqlite3_column_bytes(s, c));
    };
    qint64 schema = 0, nextId = 0;
    bool ok = read("SELECT key, value FROM meta", [&](sqlite3_stmt *s) {
        const QString key = text(s, 0);
        if (key == u"schema")
            schema = sqlite3_column_int64(s, 1);
        else if (key == u"store")
            storeNumber_ = quint64(sqlite3_column_int64(s, 1));
        else if (key == u"next_id")
            nextId = sqlite3_column_int64(s, 1);
    });
    if (!ok)
        return false;
    if (schema > kSchemaVersion) {
        *error = QStringLiteral("it was written by a newer server (layout %1, this one reads %2)").arg(schema).arg(kSchemaVersion);
        return false;
    }
    if (storeNumber_ == 0) {
        // A new store: ids begin again, so a number of its own tells clients so.
        storeNumber_ = (QRandomGenerator::system()->generate64() >> 12) | 1;
        if (!setMeta_->bind(1, QStringLiteral("store")).bind(2, qint64(storeNumber_)).run()
            || !setMeta_->bind(1, QStringLiteral("schema")).bind(2, qint64(kSchemaVersion)).run()) {
            *error = sqliteError(db_);
            return false;
        }
    }
    ok = read("SELECT key, nick, hash, created, last_login FROM accounts", [&](sqlite3_stmt *s) {
             Account a{text(s, 0), text(s, 1),
                       QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(s, 2)), sqlite3_column_bytes(s, 2)),
                       sqlite3_column_int64(s, 3), sqlite3_column_int64(s, 4)};
             accounts_.insert(a.key, a);
         })
         && read("SELECT key, count(*) FROM kept_private GROUP BY key", [&](sqlite3_stmt *s) {
                const int n = int(sqlite3_column_int64(s, 1));
                keptCounts_.insert(text(s, 0), n);
                keptTotal_ += n;
            });
    if (!ok)
        return false;
    bool stepped = false;
    if (minId_->step(&stepped)) {
        oldestId_ = quint64(minId_->integer(0));
        nextId = std::max(nextId, minId_->integer(1) + 1);
    }
    minId_->reset();
    nextId_ = quint64(std::max<qint64>(nextId, 1));
    // Proves that the file takes writes before anybody relies on it.
    if (!setMeta_->bind(1, QStringLiteral("opened")).bind(2, QDateTime::currentSecsSinceEpoch()).run()) {
        *error = sqliteError(db_);
        return false;
    }
    return true;
}

void SqliteStore::failed(const char *what)
{
    // Once: a disk that is full stays full for a while, and the chat goes on without the store.
    if (reportedFailure_)
        return;
    reportedFailure_ = true;
    printError(QStringLiteral("error: the database: %1: %2").arg(QLatin1String(what), sqliteError(db_)));
}

void SqliteStore::scheduleFlush()
{
    if (pendingRows() >= kFlushRows) {
        flush();
        return;
    }
    if (flushTimer_ && !flushTimer_->isActive())
        flushTimer_->start(kFlushMs);
}

bool SqliteStore::flush()
{
    if (flushTimer_)
        flushTimer_->stop();
    if (pendingPublic_.empty() && pendingOps_.empty())
        return true;
    if (!begin_->run()) {
        failed("cannot begin a transaction");
        pendingPublic_.clear();
        pendingOps_.clear();
        return false;
    }
    bool ok = true;
    for (const Line &l : pendingPublic_)
        ok = ok && insertPublic_->bind(1, qint64(l.id)).bind(2, l.time).bind(3, l.sender).bind(4, l.text).run();
    if (!pendingPublic_.empty() && oldestId_ == 0)
        oldestId_ = pendingPublic_.front().id;
    for (const PendingOp &o : pendingOps_) {
        switch (o.op) {
        case Op::Keep:
            ok = ok && insertKept_->bind(1, o.key).bind(2, o.line.time).bind(3, o.line.sender).bind(4, o.line.recipient).bind(5, o.line.text).run();
            break;
        case Op::TakeAll:
        case Op::DropAll:
            ok = ok && deleteKept_->bind(1, o.key).run();
            break;
        case Op::LoggedIn:
            ok = ok && touchAccount_->bind(1, o.key).bind(2, o.line.time).run();
            break;
        }
    }
    ok = ok && setMeta_->bind(1, QStringLiteral("next_id")).bind(2, qint64(nextId_)).run();
    ok = ok && trim(QDateTime::currentSecsSinceEpoch());
    pendingPublic_.clear();
    pendingOps_.clear();
    if (!ok || !commit_->run()) {
        failed("cannot write");
        rollback_->run();
        return false;
    }
    return true;
}

bool SqliteStore::trim(qint64 now)
{
    // The oldest go first, a bounded number each time: the file comes down to its bounds over
    // a few transactions rather than in one that holds the loop.
    if (oldestId_ == 0)
        return true;
    const qint64 newest = qint64(nextId_) - 1;
    const qint64 keepFrom = newest - limits_.maxPublic + 1;
    bool ok = true;
    bool trimmed = false;
    if (qint64(oldestId_) < keepFrom) {
        ok = trimCount_->bind(1, std::min<qint64>(keepFrom, qint64(oldestId_) + kTrimRowsPerFlush)).run();
        trimmed = true;
    }
    // Age, every so often: a minute's messages are not worth a look each time.
    if (ok && now - lastAgeTrim_ >= 60) {
        lastAgeTrim_ = now;
        ok = trimAge_->bind(1, now - limits_.maxAgeSeconds).bind(2, kTrimRowsPerFlush).run()
             && trimKeptAge_->bind(1, now - limits_.maxAgeSeconds).run();
        trimmed = true;
        if (ok && sqlite3_changes(db_) > 0) {
            // Kept messages of some nicks went: count them again.
            keptCounts_.clear();
            keptTotal_ = 0;
            sqlite3_stmt *stmt = nullptr;
            sqlite3_prepare_v2(db_, "SELECT key, count(*) FROM kept_private GROUP BY key", -1, &stmt, nullptr);
            while (stmt && sqlite3_step(stmt) == SQLITE_ROW) {
                const int n = int(sqlite3_column_int64(stmt, 1));
                keptCounts_.insert(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0))), n);
                keptTotal_ += n;
            }
            sqlite3_finalize(stmt);
        }
    }
    if (ok && trimmed) {
        bool stepped = false;
        oldestId_ = minId_->step(&stepped) ? quint64(minId_->integer(0)) : 0;
        minId_->reset();
    }
    return ok;
}

std::optional<AccountStore::Account> SqliteStore::find(const QString &key) const
{
    const auto it = accounts_.constFind(key);
    if (it == accounts_.cend())
        return std::nullopt;
    return *it;
}

bool SqliteStore::add(const Account &account)
{
    if (accounts_.contains(account.key))
        return false;
    if (!insertAccount_->bind(1, account.key).bind(2, account.nick).bind(3, account.hash).bind(4, account.created).bind(5, account.lastLogin).run()) {
        failed("cannot keep an account");
        return false;
    }
    accounts_.insert(account.key, account);
    return true;
}

bool SqliteStore::remove(const QString &key)
{
    if (!accounts_.contains(key))
        return false;
    flush();
    if (!deleteAccount_->bind(1, key).run() || !deleteKept_->bind(1, key).run()) {
        failed("cannot drop an account");
        return false;
    }
    accounts_.remove(key);
    keptTotal_ -= keptCounts_.take(key);
    return true;
}

void SqliteStore::loggedIn(const QString &key, qint64 when)
{
    const auto it = accounts_.find(key);
    if (it == accounts_.end())
        return;
    it->lastLogin = when;
    Line line;
    line.time = when;
    pendingOps_.push_back({Op::LoggedIn, key, line});
    scheduleFlush();
}

QList<AccountStore::Account> SqliteStore::all() const
{
    QList<Account> list = accounts_.values();
    std::sort(list.begin(), list.end(), [](const Account &a, const Account &b) { return a.nick < b.nick; });
    return list;
}

quint64 SqliteStore::addPublic(const QString &sender, const QString &text, qint64 time)
{
    const quint64 id = nextId_++;
    pendingPublic_.push_back(Line{id, time, sender, {}, text});
    scheduleFlush();
    return id;
}

std::vector<MessageStore::Line> SqliteStore::publicBetween(quint64 afterId, quint64 upToId, int limit, quint64 *skipped)
{
    std::vector<Line> lines;
    *skipped = 0;
    if (upToId <= afterId || limit <= 0)
        return lines;
    // The newest first, from memory, then from the file, until `limit`.
    for (auto it = pendingPublic_.rbegin(); it != pendingPublic_.rend() && int(lines.size()) < limit; ++it)
        if (it->id > afterId && it->id <= upToId)
            lines.push_back(*it);
    const quint64 fileUpTo = pendingPublic_.empty() ? upToId : std::min(upToId, pendingPublic_.front().id - 1);
    if (int(lines.size()) < limit && fileUpTo > afterId) {
        selectPublic_->bind(1, qint64(afterId)).bind(2, qint64(fileUpTo)).bind(3, qint64(limit - int(lines.size())));
        bool ok = true;
        while (selectPublic_->step(&ok))
            lines.push_back(Line{quint64(selectPublic_->integer(0)), selectPublic_->integer(1), selectPublic_->text(2), {}, selectPublic_->text(3)});
        selectPublic_->reset();
        if (!ok)
            failed("cannot read stored messages");
    }
    std::reverse(lines.begin(), lines.end());
    // Ids follow each other and only the oldest go: what lies between the first kept one and
    // the first one shown is what was left out.
    if (!lines.empty()) {
        const quint64 oldest = oldestId_ ? oldestId_ : pendingPublic_.empty() ? lines.front().id
                                                                              : pendingPublic_.front().id;
        const quint64 firstKept = std::max(afterId + 1, oldest);
        *skipped = lines.front().id > firstKept ? lines.front().id - firstKept : 0;
    }
    return lines;
}

bool SqliteStore::keepPrivate(const QString &key, const Line &line)
{
    int &count = keptCounts_[key];
    if (count >= kMaxKeptPerNick || keptTotal_ >= kMaxKeptTotal)
        return false;
    ++count;
    ++keptTotal_;
    pendingOps_.push_back({Op::Keep, key, line});
    scheduleFlush();
    return true;
}

std::vector<MessageStore::Line> SqliteStore::takePrivate(const QString &key)
{
    std::vector<Line> lines;
    if (keptCounts_.value(key) == 0)
        return lines;
    // Rare (a log-in with messages waiting): what waits goes to the file first, so that one
    // read sees it all.
    flush();
    selectKept_->bind(1, key);
    bool ok = true;
    while (selectKept_->step(&ok))
        lines.push_back(Line{0, selectKept_->integer(0), selectKept_->text(1), selectKept_->text(2), selectKept_->text(3)});
    selectKept_->reset();
    if (!ok)
        failed("cannot read kept messages");
    keptTotal_ -= keptCounts_.take(key);
    pendingOps_.push_back({Op::TakeAll, key, {}});
    scheduleFlush();
    return lines;
}

void SqliteStore::dropPrivate(const QString &key)
{
    keptTotal_ -= keptCounts_.take(key);
    pendingOps_.push_back({Op::DropAll, key, {}});
    scheduleFlush();
}
