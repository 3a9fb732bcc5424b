// The conversation archive on its own: what keeping one line costs the program as it is shown
// (one write to the log, then the database and the search index in batches), set beside a
// bare SQLite insert of the same line, one commit each, into a table without an index in the
// same run; and how long a search takes in
// an archive of a million lines, for words found in one line, in a few, in every line, by the
// beginning of a word ("прив*"), with "ё". Target: every search answers in 50 ms or less (exit 2 when
// one does not). The million-line archive is made once and kept beside the bench
// (bench-archive-<lines>.sqlite) for the next runs.
//
//   bench_archive [--short] [lines=1000000]
#include "archive/ConversationArchive.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr double kSearchTargetMs = 50;
// As many as the window "Архив" asks for.
constexpr int kResultLimit = 500;

const QStringList &vocabulary()
{
    static const QStringList words = [] {
        const QStringList stems{u"привет"_qs, u"вечер"_qs, u"кино"_qs, u"работа"_qs, u"дом"_qs, u"город"_qs,
                                u"сервер"_qs, u"файл"_qs, u"музыка"_qs, u"ёлка"_qs, u"погода"_qs, u"машина"_qs,
                                u"hello"_qs, u"world"_qs, u"linux"_qs, u"chat"_qs, u"game"_qs, u"server"_qs};
        const QStringList endings{u""_qs, u"а"_qs, u"ом"_qs, u"ы"_qs, u"ами"_qs, u"е"_qs, u"у"_qs, u"s"_qs};
        QStringList all;
        for (int i = 0; i < 4000; ++i)
            all << stems.at(i % stems.size()) + endings.at((i / stems.size()) % endings.size())
                       + (i >= stems.size() * endings.size() ? QString::number(i) : QString());
        return all;
    }();
    return words;
}

QString message(QRandomGenerator &random, qint64 n)
{
    QStringList words;
    const int count = 4 + int(random.bounded(10));
    for (int i = 0; i < count; ++i) {
        // Word use falls off as in real talk: a few words are everywhere, most are rare.
        const double r = random.generateDouble();
        words << vocabulary().at(int(r * r * r * vocabulary().size()));
    }
    words << u"строка"_qs << u"n%1"_qs.arg(n);
    return words.join(u' ');
}

ArchivedLine lineOf(QRandomGenerator &random, qint64 n)
{
    ArchivedLine l;
    l.shownAt = QDateTime::currentDateTimeUtc();
    l.ownNick = u"Bench"_qs;
    l.sender = u"Отправитель%1"_qs.arg(n % 50);
    l.text = message(random, n);
    l.line = l.sender + u" [12:34:56] > "_qs + l.text;
    return l;
}

// The million lines, written the fast way (one transaction, no index), then indexed by the
// archive itself as it opens.
bool makeArchive(const QString &path, qint64 lines)
{
    {
        ConversationArchive archive(path);
        if (!archive.open())
            return false;
    }
    sqlite3 *db = nullptr;
    if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK)
        return false;
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO lines(shown, kind, own_nick, sender, text, line) VALUES(?1, 0, 'Bench', ?2, ?3, ?4)",
                       -1, &insert, nullptr);
    QRandomGenerator random(7);
    const qint64 start = QDateTime::currentMSecsSinceEpoch() - lines * 1000;
    for (qint64 n = 0; n < lines; ++n) {
        const ArchivedLine l = lineOf(random, n);
        const QByteArray sender = l.sender.toUtf8(), text = l.text.toUtf8(), line = l.line.toUtf8();
        sqlite3_bind_int64(insert, 1, start + n * 1000);
        sqlite3_bind_text(insert, 2, sender.constData(), int(sender.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 4, line.constData(), int(line.size()), SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    const bool ok = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    ConversationArchive archive(path);
    return ok && archive.open() && archive.unindexedCount() == 0 && archive.lineCount() == lines;
}

double medianOf(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    bool quick = false;
    qint64 lines = 1000000;
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--short") == 0)
            quick = true;
        else
            lines = std::max<qint64>(1000, std::atoll(argv[i]));
    }
    if (quick && argc == 2)
        lines = 100000;

    // Keeping lines as they are shown, in a file of a folder on this disk.
    QTemporaryDir dir(QCoreApplication::applicationDirPath() + u"/bench-archive-XXXXXX"_qs);
    const int kept = quick ? 2000 : 20000;
    double perLineUs = 0, bareUs = 0;
    {
        ConversationArchive archive(dir.filePath(u"kept.sqlite"_qs));
        QRandomGenerator random(11);
        std::vector<ArchivedLine> prepared;
        prepared.reserve(kept);
        for (int i = 0; i < kept; ++i)
            prepared.push_back(lineOf(random, i));
        if (!archive.open())
            return 1;
        QElapsedTimer t;
        t.start();
        for (const ArchivedLine &l : prepared)
            if (!archive.append(l))
                return 1;
        (void)archive.indexPending();
        perLineUs = t.nsecsElapsed() / 1e3 / kept;

        // The bare figure: the same lines, one commit each, into a plain table of the same file
        // system, no index of words, the same journal.
        sqlite3 *db = nullptr;
        sqlite3_open(dir.filePath(u"bare.sqlite"_qs).toUtf8().constData(), &db);
        sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; CREATE TABLE t(x TEXT)", nullptr, nullptr,
                     nullptr);
        sqlite3_stmt *insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO t(x) VALUES(?1)", -1, &insert, nullptr);
        t.restart();
        for (const ArchivedLine &l : prepared) {
            const QByteArray line = l.line.toUtf8();
            sqlite3_bind_text(insert, 1, line.constData(), int(line.size()), SQLITE_TRANSIENT);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        bareUs = t.nsecsElapsed() / 1e3 / kept;
        sqlite3_finalize(insert);
        sqlite3_close(db);
    }
    std::printf("keeping a line as it is shown: %.1f us a line (%d lines: one write to the log each, into the database "
                "with the index in batches of %d); "
                "bare SQLite insert, one commit each, no index: %.1f us\n",
                perLineUs, kept, ConversationArchive::kIndexBatch, bareUs);

    const QString path = QCoreApplication::applicationDirPath() + u"/bench-archive-%1.sqlite"_qs.arg(lines);
    QElapsedTimer made;
    made.start();
    {
        ConversationArchive probe(path);
        const bool ready = QFile::exists(path) && probe.open() && probe.lineCount() == lines;
        if (!ready) {
            QFile::remove(path);
            QFile::remove(path + u"-wal"_qs);
            QFile::remove(path + u"-shm"_qs);
            if (!makeArchive(path, lines)) {
                std::fprintf(stderr, "bench_archive: could not make %s\n", qPrintable(path));
                return 1;
            }
            std::printf("made the archive of %lld lines in %.1f s (kept for the next runs: %s)\n", lines,
                        made.elapsed() / 1e3, qPrintable(QFileInfo(path).fileName()));
        }
    }
    ConversationArchive archive(path);
    if (!archive.open())
        return 1;
    struct Query {
        const char *what;
        QString words;
    };
    const std::vector<Query> queries{
        {"one line", u"n%1"_qs.arg(lines / 2)},
        {"one line, two words", u"строка n%1"_qs.arg(lines - 7)},
        {"a rare word", vocabulary().at(3999)},
        {"a common word", vocabulary().at(0)},
        {"every line", u"строка"_qs},
        {"beginning of a word (\"*\")", u"прив*"_qs},
        {"beginning of a long word (\"*\")", u"приветом*"_qs},
        {"ё for е", u"ЕЛКА"_qs},
        {"two common words", vocabulary().at(0) + u' ' + vocabulary().at(1)},
    };
    bool missed = false;
    const int rounds = quick ? 3 : 7;
    for (const Query &q : queries) {
        std::vector<double> ms;
        qsizetype found = 0;
        for (int r = 0; r < rounds; ++r) {
            QElapsedTimer t;
            t.start();
            const auto result = archive.search(q.words, kResultLimit);
            ms.push_back(t.nsecsElapsed() / 1e6);
            if (!result) {
                std::fprintf(stderr, "bench_archive: %s\n", qPrintable(result.error()));
                return 1;
            }
            found = result->size();
        }
        const double median = medianOf(ms), worst = *std::max_element(ms.begin(), ms.end());
        const bool ok = worst <= kSearchTargetMs;
        missed = missed || !ok;
        std::printf("search in %lld lines, %s (\"%s\"): %.2f ms median, %.2f ms worst of %d, %lld lines found (at most "
                    "%d); target <= %.0f ms%s\n",
                    lines, q.what, qPrintable(q.words), median, worst, rounds, qlonglong(found), kResultLimit,
                    kSearchTargetMs, ok ? "" : " MISSED");
    }
    return missed ? 2 : 0;
}
