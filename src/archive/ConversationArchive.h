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
// A line is committed by itself when it is shown (write-ahead log, synchronous=NORMAL): once
// append() returns, the line is in the log file, which the system keeps whatever becomes of
// the program, so a kill loses nothing that was shown. Only the search index waits: it is
// brought up to date for all new lines together, shortly after they came (one transaction
// for many lines is far cheaper than one each), before every search, and at the next opening
// for what a kill left unindexed. The index holds no copy of the text (contentless FTS5): a
// hit is read from the lines themselves.
//
// A file that is not a database, or whose pages are damaged, is set aside under a name of its
// own and a new archive is begun; `notice` tells the user. Nothing here ever ends the program.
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

    // Brings the search index up to date now; the timer does it otherwise.
    platform::Result<> indexPending();
    qint64 unindexedCount() const { return m_lastId - m_indexedId; }
    // How long the index may lag behind the lines (ms), and after how many lines it is brought
    // up to date at once. Every batch of the index is a segment of its own that later merges
    // cost again, so batches are large; a search never sees the lag (it catches up first).
    static constexpr int kIndexDelayMs = 30000;
    static constexpr int kIndexBatch = 1000;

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

    QString m_path;
    sqlite::Database m_db;
    sqlite::Statement m_insert, m_indexNew, m_saveIndexed, m_search, m_before, m_after, m_byId, m_count;
    qint64 m_lastId = 0;
    qint64 m_indexedId = 0;
    QTimer m_indexTimer;
    bool m_writeFailureTold = false;
};
