#pragma once

#include "archive/ArchivedLine.h"
#include "archive/Sqlite.h"
#include "platform/Result.h"

#include <QList>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

class QIODevice;

// The conversation archive: every chat line the panes show, however few lines they keep, in
// one SQLite file of the user's data folder, and its full-text search.
//
// A line is kept the moment it is shown: append() writes it with one write() to a log beside
// the database (archive.sqlite-pending), which the system keeps whatever becomes of the
// program, so a kill loses nothing that was shown. The lines of the log go into the database
// together, with their search index, in one transaction (write-ahead log, synchronous=NORMAL)
// a little later, before every search, and at the next opening for what a kill left in the
// log; each has its id from the start, so that a line is never kept twice. One transaction
// for many lines costs the program a fraction of one for each: a commit of its own for every
// line, with the index, took a quarter of the client's time per message. The index holds no
// copy of the text (contentless FTS5): a hit is read from the lines themselves.
//
// A file that is not a database, or whose pages are damaged, is set aside under a name of its
// own and a new archive is begun (the log's lines go into the new one); `notice` tells the
// user. Nothing here ever ends the program.
class ConversationArchive : public QObject {
    Q_OBJECT
public:
    // `path`: the database file; its folder is made when missing.
    explicit ConversationArchive(QString path, QObject *parent = nullptr);
    ~ConversationArchive() override;

    // $XDG_DATA_HOME/Zarnik Client/archive.sqlite
    static QString defaultPath();
    QString path() const { return m_path; }

    // Opens the file, making it when new; called by the first append or search when not yet.
    // Fails when the file can be neither opened nor made (the folder is not writable, the disk
    // is full); a damaged one is set aside instead and does not fail.
    platform::Result<> open();
    bool isOpen() const { return m_db.isOpen(); }

    // Keeps one line; its id when it is committed. `line.id` is ignored.
    platform::Result<qint64> append(const ArchivedLine &line);

    // The newest lines that contain every word of `words` (whole words, or beginnings of words
    // when followed by "*"; letters of any case, "ё" as "е"), newest first, at most `limit`.
    platform::Result<QList<ArchivedLine>> search(const QString &words, int limit);
    // The lines of the same kind (public or private) around line `id`: up to `before` older
    // ones, the line itself, up to `after` newer ones, oldest first.
    platform::Result<QList<ArchivedLine>> around(qint64 id, int before, int after);
    // One line by its id.
    std::optional<ArchivedLine> line(qint64 id);
    // Writes the lines that match `words` (every line when it holds no word), oldest first,
    // as UTF-8 text, one "dd.MM.yyyy hh:mm:ss  line" a line; the number written.
    platform::Result<qint64> exportText(const QString &words, QIODevice &out);
    // How many lines the archive holds.
    qint64 lineCount();

    // Moves the log's lines into the database and its index now; the timer does it otherwise.
    platform::Result<> indexPending();
    // Lines kept but not yet in the database and its index.
    qint64 unindexedCount() const { return m_lastId - m_indexedId; }
    // How long lines may wait in the log (ms), and how many at most. Every batch of the index
    // is a segment of its own that later merges cost again, so batches are large; a search
    // never sees the wait (it moves them first).
    static constexpr int kIndexDelayMs = 10000;
    static constexpr int kIndexBatch = 1000;
    QString logPath() const { return m_path + QStringLiteral("-pending"); }

    // The user's local time of a line, as results and exports show it.
    static QString shownText(const QDateTime &utc);

Q_SIGNALS:
    // A line for the user (Russian): the archive was set aside, or cannot be written.
    void notice(const QString &text);

private:
    platform::Result<> openFile(bool afterSettingAside);
    platform::Result<> prepare();
    void closeFile();
    // A damaged file: moved aside with its log, and a new one begun. The failure when not even
    // that works.
    platform::Result<> setAside();
    platform::Failure failed(const sqlite::Error &e, const QString &what);
    template <class T>
    platform::Result<T> damagedOr(const sqlite::Error &e, const QString &what);
    ArchivedLine readLine(const sqlite::Statement &s) const;
    // The log's lines not yet in the database, into m_pending.
    void readLog(qint64 after);

    QString m_path;
    sqlite::Database m_db;
    sqlite::Statement m_insert, m_indexNew, m_saveIndexed, m_search, m_before, m_after, m_byId, m_count;
    qint64 m_lastId = 0;    // the last line kept, in the log or in the database
    qint64 m_indexedId = 0; // the last line in the database and its index
    int m_log = -1;
    QList<ArchivedLine> m_pending; // what the log holds
    QTimer m_indexTimer;
};
