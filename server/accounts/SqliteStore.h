#pragma once

#include "accounts/Stores.h"
#include "loop/LoopTimer.h"

#include <QHash>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class EventLoop;
struct sqlite3;
struct sqlite3_stmt;

// The accounts and the stored messages in one SQLite file of the server's state folder
// (zarnik.db, mode 0600), in WAL mode, through one connection on the event loop's thread and
// prepared statements only: no text from a client ever becomes SQL.
//
// Reads are what the loop needs at once (a replay, kept messages at log-in) and come from
// indexes, a few hundred rows at most. Writes never wait for the disk on the way of a unit:
// a message is put in memory and goes to the file with the others of the last kFlushMs in
// one transaction (at once when kFlushRows wait); what is not in the file yet is read from
// memory, so nobody can tell. With synchronous=NORMAL a commit only appends to the WAL; the
// disk is flushed at checkpoints. A kill loses at most the last kFlushMs of messages; the
// file stays sound. Accounts are rare and written at once.
//
// Public messages are bounded by count and by age, trimmed a bounded number of rows per
// transaction so that lowering a bound never holds the loop; kept private messages by a share
// per nick, a total and the same age.
class SqliteStore final : public AccountStore, public MessageStore {
public:
    static constexpr int kFlushMs = 50;
    static constexpr int kFlushRows = 1000;
    static constexpr int kTrimRowsPerFlush = 10000;
    static constexpr int kMaxKeptPerNick = 100;
    static constexpr int kMaxKeptTotal = 100000;
    static constexpr char kFileName[] = "zarnik.db";

    struct Limits {
        qint64 maxPublic = 100000;
        qint64 maxAgeSeconds = 30LL * 24 * 3600;
    };

    // Opens (or makes) the file; nullptr and the reason when it cannot be had whole: a file
    // that is not a database, a database of a later version, a folder that cannot be written.
    // `loop`: writes are flushed on its timer; nullptr: only by flush().
    static std::unique_ptr<SqliteStore> open(const QString &path, Limits limits, EventLoop *loop, QString *error);
    ~SqliteStore() override;

    // Writes what waits, in one transaction. False when the file refused it (logged once).
    bool flush();
    qint64 pendingRows() const { return qint64(pendingPublic_.size()) + qint64(pendingOps_.size()); }
    quint64 oldestId() const { return oldestId_; }

    // AccountStore
    std::optional<Account> find(const QString &key) const override;
    bool add(const Account &account) override;
    bool remove(const QString &key) override;
    void loggedIn(const QString &key, qint64 when) override;
    QList<Account> all() const override;

    // MessageStore
    quint64 storeNumber() const override { return storeNumber_; }
    quint64 newestId() const override { return nextId_ - 1; }
    quint64 addPublic(const QString &sender, const QString &text, qint64 time) override;
    std::vector<Line> publicBetween(quint64 afterId, quint64 upToId, int limit, quint64 *skipped) override;
    bool keepPrivate(const QString &key, const Line &line) override;
    std::vector<Line> takePrivate(const QString &key) override;
    void dropPrivate(const QString &key) override;

private:
    class Statement;
    enum class Op : quint8 { Keep,
                             TakeAll,
                             DropAll,
                             LoggedIn };
    struct PendingOp {
        Op op;
        QString key;
        Line line;
    };

    SqliteStore(sqlite3 *db, Limits limits, EventLoop *loop);
    bool prepareAll(QString *error);
    bool loadState(QString *error);
    void scheduleFlush();
    bool trim(qint64 now);
    void failed(const char *what);

    sqlite3 *db_;
    Limits limits_;
    std::unique_ptr<LoopTimer> flushTimer_;
    std::vector<std::unique_ptr<Statement>> statements_;
    Statement *insertPublic_ = nullptr, *selectPublic_ = nullptr, *trimCount_ = nullptr, *trimAge_ = nullptr,
              *minId_ = nullptr, *insertKept_ = nullptr, *selectKept_ = nullptr, *deleteKept_ = nullptr,
              *trimKeptAge_ = nullptr, *insertAccount_ = nullptr, *deleteAccount_ = nullptr,
              *touchAccount_ = nullptr, *setMeta_ = nullptr, *begin_ = nullptr, *commit_ = nullptr,
              *rollback_ = nullptr;
    QHash<QString, Account> accounts_;
    QHash<QString, int> keptCounts_; // in the file and waiting, by key
    int keptTotal_ = 0;
    std::vector<Line> pendingPublic_;
    std::vector<PendingOp> pendingOps_;
    quint64 storeNumber_ = 0;
    quint64 nextId_ = 1;
    quint64 oldestId_ = 0; // of the public messages in the file (0: none)
    qint64 lastAgeTrim_ = 0;
    bool reportedFailure_ = false;
};
