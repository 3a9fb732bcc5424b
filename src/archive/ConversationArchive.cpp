#include "archive/ConversationArchive.h"

#include "archive/ArchiveQuery.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// user_version of the file: the layout below.
constexpr int kLayout = 1;

// The lines, the contentless index over them (a hit is read back from `lines` by its rowid)
// and how far the index has got. The index holds the sender and the message, not the time
// stamp of the line (a search for "5" would find every line of minute 5), and folds "ё" into
// "е" as the queries do.
constexpr char kSchema[] = R"(
CREATE TABLE IF NOT EXISTS lines(
    id INTEGER PRIMARY KEY,
    shown INTEGER NOT NULL,
    kind INTEGER NOT NULL,
    own_nick TEXT NOT NULL,
    sender TEXT NOT NULL,
    text TEXT NOT NULL,
    line TEXT NOT NULL);
CREATE VIRTUAL TABLE IF NOT EXISTS line_words USING fts5(
    line, content='', tokenize='unicode61 remove_diacritics 2');
CREATE TABLE IF NOT EXISTS progress(
    name TEXT PRIMARY KEY,
    value INTEGER NOT NULL) WITHOUT ROWID;
INSERT OR IGNORE INTO progress(name, value) VALUES('indexed', 0);
)";

QString folderOf(const QString &path) { return QFileInfo(path).absolutePath(); }

// The log: one record a line, "Z1" and seven fields separated by tabs, each with backslash,
// tab and line breaks escaped.
constexpr char kRecordMark[] = "Z1";

QByteArray escaped(const QString &field)
{
    QByteArray out;
    const QByteArray utf8 = field.toUtf8();
    out.reserve(utf8.size() + 8);
    for (char c : utf8) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

QString unescaped(QByteArrayView field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char c = field[i];
        if (c != '\\' || i + 1 == field.size()) {
            out += c;
            continue;
        }
        const char next = field[++i];
        out += next == 't' ? '\t' : next == 'n' ? '\n'
                                : next == 'r'   ? '\r'
                                                : next;
    }
    return QString::fromUtf8(out);
}

QByteArray record(const ArchivedLine &l)
{
    QByteArray r = kRecordMark;
    for (const QByteArray &f : {QByteArray::number(l.id), QByteArray::number(l.shownAt.toMSecsSinceEpoch()),
                                QByteArray::number(int(l.kind)), escaped(l.ownNick), escaped(l.sender),
                                escaped(l.text.isNull() ? l.line : l.text), escaped(l.line)})
        r += '\t' + f;
    return r + '\n';
}

std::optional<ArchivedLine> parsed(QByteArrayView r)
{
    const QList<QByteArray> f = r.toByteArray().split('\t');
    if (f.size() != 8 || f[0] != kRecordMark)
        return std::nullopt;
    bool idOk = false, shownOk = false;
    ArchivedLine l;
    l.id = f[1].toLongLong(&idOk);
    l.shownAt = QDateTime::fromMSecsSinceEpoch(f[2].toLongLong(&shownOk), Qt::UTC);
    l.kind = f[3] == "1" ? ArchivedLine::Kind::Private : ArchivedLine::Kind::Public;
    l.ownNick = unescaped(f[4]);
    l.sender = unescaped(f[5]);
    l.text = unescaped(f[6]);
    l.line = unescaped(f[7]);
    if (!idOk || !shownOk || l.id <= 0)
        return std::nullopt;
    return l;
}

bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace

ConversationArchive::ConversationArchive(QString path, QObject *parent) : QObject(parent), m_path(std::move(path))
{
    m_indexTimer.setSingleShot(true);
    m_indexTimer.setInterval(kIndexDelayMs);
    connect(&m_indexTimer, &QTimer::timeout, this, [this] { (void)indexPending(); });
}

ConversationArchive::~ConversationArchive()
{
    if (isOpen())
        (void)indexPending();
    closeFile();
}

QString ConversationArchive::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
           + QStringLiteral("/Zarnik Client/archive.sqlite");
}

QString ConversationArchive::shownText(const QDateTime &utc)
{
    return utc.toLocalTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
}

platform::Failure ConversationArchive::failed(const sqlite::Error &e, const QString &what)
{
    return platform::failure(QStringLiteral("%1: %2").arg(what, e.text));
}

platform::Result<> ConversationArchive::open()
{
    if (isOpen())
        return {};
    return openFile(false);
}

platform::Result<> ConversationArchive::openFile(bool afterSettingAside)
{
    if (!QDir().mkpath(folderOf(m_path)))
        return platform::failure(
            QStringLiteral("не удалось создать папку \"%1\"").arg(QDir::toNativeSeparators(folderOf(m_path))));
    const auto damagedOrFailed = [&](const sqlite::Error &e, const QString &what) -> platform::Result<> {
        closeFile();
        if (e.damaged() && !afterSettingAside)
            return setAside();
        return failed(e, what);
    };
    const QString opening = QStringLiteral("файл \"%1\" не открывается").arg(QDir::toNativeSeparators(m_path));
    if (const sqlite::Error e = m_db.open(m_path))
        return damagedOrFailed(e, opening);
    // The first statements read the header: a file that is no database fails here.
    for (const char *pragma : {"PRAGMA busy_timeout=2000", "PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL",
                               "PRAGMA foreign_keys=OFF"})
        if (const sqlite::Error e = m_db.exec(pragma))
            return damagedOrFailed(e, opening);
    sqlite::Statement version = m_db.prepare("PRAGMA user_version");
    if (!version.step())
        return damagedOrFailed(version.error().code ? version.error() : m_db.lastError(), opening);
    const qint64 layout = version.integer(0);
    version = sqlite::Statement();
    if (layout > kLayout) {
        // A newer program's file: not ours to change. Kept as it is, and a new one begun.
        closeFile();
        if (afterSettingAside)
            return platform::failure(opening);
        return setAside();
    }
    if (const sqlite::Error e = m_db.exec(kSchema))
        return damagedOrFailed(e, opening);
    if (const sqlite::Error e = m_db.exec("PRAGMA user_version=1"))
        return damagedOrFailed(e, opening);
    if (platform::Result<> prepared = prepare(); !prepared) {
        const sqlite::Error e = m_db.lastError();
        closeFile();
        if (e.damaged() && !afterSettingAside)
            return setAside();
        return prepared;
    }
    // Where the lines and the index stand; what a kill left unindexed is indexed now.
    sqlite::Statement last = m_db.prepare("SELECT coalesce(max(id), 0) FROM lines");
    sqlite::Statement indexed = m_db.prepare("SELECT value FROM progress WHERE name = 'indexed'");
    if (!last.step() || !indexed.step())
        return damagedOrFailed(last.error().code ? last.error() : indexed.error(), opening);
    m_lastId = last.integer(0);
    m_indexedId = std::min(indexed.integer(0), m_lastId);
    last = sqlite::Statement();
    indexed = sqlite::Statement();
    // What the log holds beyond the database (a kill, or a failed move) goes in now, and the
    // log starts over: a record a kill cut short is gone with it.
    readLog(m_lastId);
    if (!m_pending.isEmpty())
        m_lastId = m_pending.last().id;
    m_log = ::open(QFile::encodeName(logPath()).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (m_log < 0) {
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        closeFile();
        return platform::failure(QStringLiteral("файл \"%1\" не открывается: %2").arg(QDir::toNativeSeparators(logPath()), why));
    }
    if (platform::Result<> caughtUp = indexPending(); !caughtUp && !isOpen())
        return caughtUp;
    return {};
}

platform::Result<> ConversationArchive::prepare()
{
    m_insert = m_db.prepare("INSERT OR IGNORE INTO lines(id, shown, kind, own_nick, sender, text, line) "
                            "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    m_indexNew = m_db.prepare("INSERT INTO line_words(rowid, line) "
                              "SELECT id, replace(replace(sender || ' ' || text, 'ё', 'е'), 'Ё', 'Е') FROM lines WHERE id > ?1");
    m_saveIndexed = m_db.prepare("UPDATE progress SET value = ?1 WHERE name = 'indexed'");
    m_search = m_db.prepare("SELECT id, shown, kind, own_nick, sender, line, text FROM lines WHERE id IN "
                            "(SELECT rowid FROM line_words WHERE line_words MATCH ?1 ORDER BY rowid DESC LIMIT ?2) "
                            "ORDER BY id DESC");
    // Within a few thousand lines either way, so that a private line among a million public
    // ones never scans them all.
    m_before = m_db.prepare("SELECT id, shown, kind, own_nick, sender, line, text FROM lines "
                            "WHERE id <= ?1 AND id > ?1 - 5000 AND kind = ?2 ORDER BY id DESC LIMIT ?3");
    m_after = m_db.prepare("SELECT id, shown, kind, own_nick, sender, line, text FROM lines "
                           "WHERE id > ?1 AND id < ?1 + 5000 AND kind = ?2 ORDER BY id LIMIT ?3");
    m_byId = m_db.prepare("SELECT id, shown, kind, own_nick, sender, line, text FROM lines WHERE id = ?1");
    m_count = m_db.prepare("SELECT count(*) FROM lines");
    for (const sqlite::Statement *s : {&m_insert, &m_indexNew, &m_saveIndexed, &m_search, &m_before, &m_after, &m_byId, &m_count})
        if (!s->isValid())
            return failed(s->error(), QStringLiteral("архив не читается"));
    return {};
}

void ConversationArchive::readLog(qint64 after)
{
    m_pending.clear();
    QFile log(logPath());
    if (!log.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = log.readAll();
    qsizetype from = 0;
    for (qsizetype end; (end = bytes.indexOf('\n', from)) >= 0; from = end + 1) {
        const std::optional<ArchivedLine> l = parsed(QByteArrayView(bytes).sliced(from, end - from));
        // In the order they were kept; anything else is no record of ours.
        if (l && l->id > after && (m_pending.isEmpty() || l->id > m_pending.last().id))
            m_pending << *l;
    }
}

void ConversationArchive::closeFile()
{
    m_indexTimer.stop();
    if (m_log >= 0)
        ::close(m_log);
    m_log = -1;
    m_pending.clear();
    for (sqlite::Statement *s : {&m_insert, &m_indexNew, &m_saveIndexed, &m_search, &m_before, &m_after, &m_byId, &m_count})
        *s = sqlite::Statement();
    m_db.close();
    m_lastId = m_indexedId = 0;
}

platform::Result<> ConversationArchive::setAside()
{
    closeFile();
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    QString aside = m_path + QStringLiteral(".damaged-") + stamp;
    for (int n = 2; QFile::exists(aside); ++n)
        aside = m_path + QStringLiteral(".damaged-%1-%2").arg(stamp).arg(n);
    if (!QFile::rename(m_path, aside))
        return platform::failure(QStringLiteral("повреждённый файл \"%1\" не удалось отложить")
                                     .arg(QDir::toNativeSeparators(m_path)));
    // The log and its index belong to the file they were written for.
    for (const char *suffix : {"-wal", "-shm"}) {
        const QString companion = m_path + QLatin1String(suffix);
        if (QFile::exists(companion) && !QFile::rename(companion, aside + QLatin1String(suffix)))
            QFile::remove(companion);
    }
    Q_EMIT notice(QStringLiteral("Zarnik Client> Файл архива разговоров повреждён; он отложен как \"%1\", "
                                 "начат новый архив.")
                      .arg(QDir::toNativeSeparators(aside)));
    return openFile(true);
}

template <class T>
platform::Result<T> ConversationArchive::damagedOr(const sqlite::Error &e, const QString &what)
{
    if (e.damaged()) {
        if (platform::Result<> fresh = setAside(); !fresh)
            return platform::failure(fresh.error());
    }
    return failed(e, what);
}

platform::Result<qint64> ConversationArchive::append(const ArchivedLine &line)
{
    if (platform::Result<> opened = open(); !opened)
        return platform::failure(opened.error());
    ArchivedLine kept = line;
    kept.id = m_lastId + 1;
    if (!writeAll(m_log, record(kept)))
        return platform::failure(QStringLiteral("строка не записана в архив: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    m_lastId = kept.id;
    m_pending << kept;
    if (m_pending.size() >= kIndexBatch)
        (void)indexPending();
    else if (!m_indexTimer.isActive())
        m_indexTimer.start();
    return kept.id;
}

platform::Result<> ConversationArchive::indexPending()
{
    m_indexTimer.stop();
    if (!isOpen())
        return open();
    if (m_indexedId >= m_lastId)
        return {};
    const QString what = QStringLiteral("строки не перенесены в архив");
    const auto fail = [&](const sqlite::Error &e) -> platform::Result<> {
        (void)m_db.exec("ROLLBACK");
        // The lines stay in the log and go into the new file.
        if (e.damaged())
            (void)setAside();
        return failed(e, what);
    };
    if (const sqlite::Error e = m_db.exec("BEGIN IMMEDIATE"))
        return fail(e);
    for (const ArchivedLine &l : std::as_const(m_pending)) {
        m_insert.reset();
        m_insert.bind(1, l.id);
        m_insert.bind(2, l.shownAt.toMSecsSinceEpoch());
        m_insert.bind(3, qint64(l.kind));
        m_insert.bind(4, l.ownNick);
        m_insert.bind(5, l.sender);
        m_insert.bind(6, l.text.isNull() ? l.line : l.text);
        m_insert.bind(7, l.line);
        m_insert.step();
        if (const sqlite::Error e = m_insert.error())
            return fail(e);
    }
    m_indexNew.reset();
    m_indexNew.bind(1, m_indexedId);
    m_indexNew.step();
    sqlite::Error e = m_indexNew.error();
    if (!e) {
        m_saveIndexed.reset();
        m_saveIndexed.bind(1, m_lastId);
        m_saveIndexed.step();
        e = m_saveIndexed.error();
    }
    if (!e)
        e = m_db.exec("COMMIT");
    if (e)
        return fail(e);
    m_indexedId = m_lastId;
    m_pending.clear();
    // Committed: the log starts over (a kill before this leaves records the database already
    // has, which the next opening passes over by their ids).
    if (m_log >= 0)
        [[maybe_unused]]
        const int cut = ::ftruncate(m_log, 0);
    return {};
}

ArchivedLine ConversationArchive::readLine(const sqlite::Statement &s) const
{
    ArchivedLine l;
    l.id = s.integer(0);
    l.shownAt = QDateTime::fromMSecsSinceEpoch(s.integer(1), Qt::UTC);
    l.kind = s.integer(2) == 1 ? ArchivedLine::Kind::Private : ArchivedLine::Kind::Public;
    l.ownNick = s.text(3);
    l.sender = s.text(4);
    l.line = s.text(5);
    l.text = s.text(6);
    return l;
}

platform::Result<QList<ArchivedLine>> ConversationArchive::search(const QString &words, int limit)
{
    const QString query = archivequery::ftsQuery(words);
    if (query.isEmpty())
        return QList<ArchivedLine>();
    if (platform::Result<> indexed = indexPending(); !indexed)
        return platform::failure(indexed.error());
    QList<ArchivedLine> found;
    m_search.reset();
    m_search.bind(1, query);
    m_search.bind(2, qint64(std::max(1, limit)));
    while (m_search.step())
        found << readLine(m_search);
    if (const sqlite::Error e = m_search.error())
        return damagedOr<QList<ArchivedLine>>(e, QStringLiteral("архив не читается"));
    return found;
}

platform::Result<QList<ArchivedLine>> ConversationArchive::around(qint64 id, int before, int after)
{
    if (platform::Result<> moved = indexPending(); !moved && !isOpen())
        return platform::failure(moved.error());
    const std::optional<ArchivedLine> hit = line(id);
    if (!hit)
        return QList<ArchivedLine>();
    QList<ArchivedLine> lines;
    m_before.reset();
    m_before.bind(1, id);
    m_before.bind(2, qint64(hit->kind));
    m_before.bind(3, qint64(before) + 1);
    while (m_before.step())
        lines.prepend(readLine(m_before));
    m_after.reset();
    m_after.bind(1, id);
    m_after.bind(2, qint64(hit->kind));
    m_after.bind(3, qint64(after));
    while (m_after.step())
        lines.append(readLine(m_after));
    for (const sqlite::Error &e : {m_before.error(), m_after.error()})
        if (e)
            return damagedOr<QList<ArchivedLine>>(e, QStringLiteral("архив не читается"));
    return lines;
}

std::optional<ArchivedLine> ConversationArchive::line(qint64 id)
{
    if (!indexPending() && !isOpen())
        return std::nullopt;
    m_byId.reset();
    m_byId.bind(1, id);
    if (!m_byId.step())
        return std::nullopt;
    ArchivedLine l = readLine(m_byId);
    m_byId.reset();
    return l;
}

qint64 ConversationArchive::lineCount()
{
    if (!indexPending() && !isOpen())
        return 0;
    m_count.reset();
    const qint64 n = m_count.step() ? m_count.integer(0) : 0;
    m_count.reset();
    return n;
}

platform::Result<qint64> ConversationArchive::exportText(const QString &words, QIODevice &out)
{
    if (platform::Result<> indexed = indexPending(); !indexed)
        return platform::failure(indexed.error());
    const QString query = archivequery::ftsQuery(words);
    // Made for this export only: it runs once, and reads in the order it writes.
    sqlite::Statement all = query.isEmpty()
                                ? m_db.prepare("SELECT id, shown, kind, own_nick, sender, line, text FROM lines ORDER BY id")
                                : m_db.prepare("SELECT id, shown, kind, own_nick, sender, line, text FROM lines WHERE id IN "
                                               "(SELECT rowid FROM line_words WHERE line_words MATCH ?1) ORDER BY id");
    if (!query.isEmpty())
        all.bind(1, query);
    qint64 written = 0;
    while (all.step()) {
        const ArchivedLine l = readLine(all);
        const QByteArray text = (shownText(l.shownAt) + QStringLiteral("  ") + l.line + QLatin1Char('\n')).toUtf8();
        if (out.write(text) != text.size())
            return platform::failure(out.errorString());
        ++written;
    }
    if (const sqlite::Error e = all.error())
        return damagedOr<qint64>(e, QStringLiteral("архив не читается"));
    return written;
}
