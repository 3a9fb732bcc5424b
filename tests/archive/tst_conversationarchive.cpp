// The archive as a user searches it: what a word finds whatever its case and "ё", what the
// user's text can never do to the query, the conversation around a hit, the export, a file
// that outlives the program, and a damaged file set aside for a new one.
#include "archive/ArchiveQuery.h"
#include "archive/ConversationArchive.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

ArchivedLine publicLine(const QString &sender, const QString &text, ArchivedLine::Kind kind = ArchivedLine::Kind::Public)
{
    ArchivedLine l;
    l.shownAt = QDateTime(QDate(2027, 1, 4), QTime(1, 2, 3), Qt::UTC);
    l.kind = kind;
    l.ownNick = u"Борис"_s;
    l.sender = sender;
    l.line = sender + u" [4:2:3] > "_s + text;
    return l;
}

QStringList lines(const QList<ArchivedLine> &found)
{
    QStringList out;
    for (const ArchivedLine &l : found)
        out << l.line;
    return out;
}

} // namespace

class TestConversationArchive : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void wordsFoundInAnyCase_data();
    void wordsFoundInAnyCase();
    void userTextIsNeverQuerySyntax_data();
    void userTextIsNeverQuerySyntax();
    void newestFirstWithinTheLimit();
    void linesAroundAHitOfTheSameKind();
    void exportWritesTheMatchesAsText();
    void linesOutliveTheProgram();
    void damagedFileIsSetAsideForANewOne_data();
    void damagedFileIsSetAsideForANewOne();
    void unwritableFolderFailsWithoutACrash();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString path() const { return m_dir->filePath(u"Zarnik Client/archive.sqlite"_s); }
};

void TestConversationArchive::init() { m_dir = std::make_unique<QTemporaryDir>(); }

void TestConversationArchive::wordsFoundInAnyCase_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("found");
    const QString lower = u"Анна [4:2:3] > привет всем"_s;
    const QString upper = u"Вера [4:2:3] > ПРИВЕТ, ЁЛКА!"_s;
    const QString latin = u"Bob [4:2:3] > Hello World, ёжик"_s;
    const QString e = u"Олег [4:2:3] > елка зеленая"_s;
    QTest::newRow("capitalised finds every case") << u"Привет"_s << QStringList{upper, lower};
    QTest::newRow("lower finds upper") << u"привет"_s << QStringList{upper, lower};
    QTest::newRow("upper finds lower") << u"ПРИВЕТ"_s << QStringList{upper, lower};
    QTest::newRow("beginning of a word, asked for") << u"прив*"_s << QStringList{upper, lower};
    QTest::newRow("beginning of a word, not asked for") << u"прив"_s << QStringList{};
    QTest::newRow("beginning of the second word") << u"привет вс*"_s << QStringList{lower};
    QTest::newRow("ё finds е") << u"ёлка"_s << QStringList{e, upper};
    QTest::newRow("е finds ё") << u"елка"_s << QStringList{e, upper};
    QTest::newRow("latin any case") << u"hELLO"_s << QStringList{latin};
    QTest::newRow("every word needed") << u"привет всем"_s << QStringList{lower};
    QTest::newRow("words in any order") << u"всем привет"_s << QStringList{lower};
    QTest::newRow("the sender's nick") << u"вера"_s << QStringList{upper};
    QTest::newRow("middle of a word is not a word") << u"ивет"_s << QStringList{};
    QTest::newRow("no words") << u" ,.!"_s << QStringList{};
}

void TestConversationArchive::wordsFoundInAnyCase()
{
    QFETCH(QString, query);
    QFETCH(QStringList, found);
    ConversationArchive archive(path());
    for (const auto &[sender, text] : {std::pair{u"Анна"_s, u"привет всем"_s}, {u"Вера"_s, u"ПРИВЕТ, ЁЛКА!"_s}, {u"Bob"_s, u"Hello World, ёжик"_s}, {u"Олег"_s, u"елка зеленая"_s}})
        QVERIFY(archive.append(publicLine(sender, text)));
    const auto result = archive.search(query, 100);
    QVERIFY2(result, qPrintable(result.error()));
    QCOMPARE(lines(*result), found);
}

void TestConversationArchive::userTextIsNeverQuerySyntax_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("found");
    QTest::newRow("quote") << u"\"привет"_s << 1;
    QTest::newRow("operators") << u"привет OR NOT AND"_s << 0;
    QTest::newRow("near") << u"NEAR(привет всем)"_s << 0;
    QTest::newRow("column filter") << u"line:привет"_s << 0;
    QTest::newRow("star and caret") << u"^*привет*"_s << 1;
    QTest::newRow("star alone") << u"*"_s << 0;
    QTest::newRow("sql") << u"'); DROP TABLE lines; --"_s << 0;
    QTest::newRow("parenthesis") << u"(привет"_s << 1;
}

void TestConversationArchive::userTextIsNeverQuerySyntax()
{
    QFETCH(QString, query);
    QFETCH(int, found);
    ConversationArchive archive(path());
    QVERIFY(archive.append(publicLine(u"Анна"_s, u"привет всем"_s)));
    const auto result = archive.search(query, 10);
    QVERIFY2(result, qPrintable(result.error()));
    QCOMPARE(result->size(), found);
    QCOMPARE(archive.lineCount(), 1);
}

void TestConversationArchive::newestFirstWithinTheLimit()
{
    ConversationArchive archive(path());
    for (int i = 0; i < 1200; ++i)
        QVERIFY(archive.append(publicLine(u"Анна"_s, u"строка %1 %2"_s.arg(i).arg(i % 2 ? u"нечёт"_s : u"чёт"_s))));
    // More lines than one batch: some of them are in the index already, the rest are not yet.
    QVERIFY(archive.unindexedCount() > 0);
    const auto odd = archive.search(u"нечет"_s, 3);
    QVERIFY(odd);
    QCOMPARE(lines(*odd), (QStringList{u"Анна [4:2:3] > строка 1199 нечёт"_s, u"Анна [4:2:3] > строка 1197 нечёт"_s,
                                       u"Анна [4:2:3] > строка 1195 нечёт"_s}));
    QCOMPARE(archive.unindexedCount(), 0);
    const auto first = archive.search(u"строка 0"_s, 10);
    QVERIFY(first);
    QCOMPARE(lines(*first), QStringList{u"Анна [4:2:3] > строка 0 чёт"_s});
}

void TestConversationArchive::linesAroundAHitOfTheSameKind()
{
    ConversationArchive archive(path());
    for (int i = 0; i < 20; ++i) {
        QVERIFY(archive.append(publicLine(u"Анна"_s, u"общая %1"_s.arg(i))));
        if (i % 5 == 0)
            QVERIFY(archive.append(publicLine(u"Вера"_s, u"личная %1"_s.arg(i), ArchivedLine::Kind::Private)));
    }
    const auto hit = archive.search(u"общая 10"_s, 1);
    QVERIFY(hit && hit->size() == 1);
    const auto around = archive.around(hit->first().id, 2, 3);
    QVERIFY(around);
    QCOMPARE(lines(*around), (QStringList{u"Анна [4:2:3] > общая 8"_s, u"Анна [4:2:3] > общая 9"_s, u"Анна [4:2:3] > общая 10"_s,
                                          u"Анна [4:2:3] > общая 11"_s, u"Анна [4:2:3] > общая 12"_s,
                                          u"Анна [4:2:3] > общая 13"_s}));
    const auto privateHit = archive.search(u"личная 5"_s, 1);
    QVERIFY(privateHit && privateHit->size() == 1);
    const auto privateAround = archive.around(privateHit->first().id, 5, 5);
    QVERIFY(privateAround);
    QCOMPARE(lines(*privateAround), (QStringList{u"Вера [4:2:3] > личная 0"_s, u"Вера [4:2:3] > личная 5"_s,
                                                 u"Вера [4:2:3] > личная 10"_s, u"Вера [4:2:3] > личная 15"_s}));
    QCOMPARE(privateAround->at(1).kind, ArchivedLine::Kind::Private);
    QCOMPARE(privateAround->at(1).shownAt, QDateTime(QDate(2027, 1, 4), QTime(1, 2, 3), Qt::UTC));
    QCOMPARE(privateAround->at(1).ownNick, u"Борис"_s);
    QCOMPARE(privateAround->at(1).sender, u"Вера"_s);
}

void TestConversationArchive::exportWritesTheMatchesAsText()
{
    ConversationArchive archive(path());
    QVERIFY(archive.append(publicLine(u"Анна"_s, u"привет, мир"_s)));
    QVERIFY(archive.append(publicLine(u"Вера"_s, u"пока"_s)));
    QVERIFY(archive.append(publicLine(u"Олег"_s, u"Привет!"_s)));
    const QString when = ConversationArchive::shownText(QDateTime(QDate(2027, 1, 4), QTime(1, 2, 3), Qt::UTC));
    QBuffer some;
    some.open(QIODevice::WriteOnly);
    const auto n = archive.exportText(u"привет"_s, some);
    QVERIFY(n);
    QCOMPARE(*n, 2);
    QCOMPARE(QString::fromUtf8(some.data()),
             when + u"  Анна [4:2:3] > привет, мир\n"_s + when + u"  Олег [4:2:3] > Привет!\n"_s);
    QBuffer all;
    all.open(QIODevice::WriteOnly);
    QCOMPARE(archive.exportText(QString(), all).valueOr(-1), 3);
    QCOMPARE(all.data().count('\n'), 3);
}

void TestConversationArchive::linesOutliveTheProgram()
{
    {
        ConversationArchive archive(path());
        QVERIFY(archive.append(publicLine(u"Анна"_s, u"первая"_s)));
        QVERIFY(archive.append(publicLine(u"Анна"_s, u"вторая"_s)));
    }
    ConversationArchive again(path());
    QVERIFY(again.append(publicLine(u"Анна"_s, u"третья"_s)));
    QCOMPARE(again.lineCount(), 3);
    const auto found = again.search(u"первая"_s, 5);
    QVERIFY(found);
    QCOMPARE(lines(*found), QStringList{u"Анна [4:2:3] > первая"_s});
    // The ids keep growing across runs.
    const auto third = again.search(u"третья"_s, 5);
    QVERIFY(third && third->size() == 1);
    QCOMPARE(third->first().id, 3);
}

void TestConversationArchive::damagedFileIsSetAsideForANewOne_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::newRow("not a database") << QByteArray("This is no database at all, just text.\n").repeated(200);
    QByteArray header("SQLite format 3\0", 16);
    QTest::newRow("header and garbage") << header + QByteArray(8192, '\xA5');
    QTest::newRow("empty header page") << header + QByteArray(4080, '\0');
}

void TestConversationArchive::damagedFileIsSetAsideForANewOne()
{
    QFETCH(QByteArray, contents);
    QDir().mkpath(QFileInfo(path()).absolutePath());
    {
        QFile f(path());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(contents);
    }
    ConversationArchive archive(path());
    QSignalSpy notices(&archive, &ConversationArchive::notice);
    const auto id = archive.append(publicLine(u"Анна"_s, u"после поломки"_s));
    QVERIFY2(id, qPrintable(id.error()));
    QCOMPARE(notices.size(), 1);
    const QString text = notices.first().first().toString();
    QVERIFY2(text.startsWith(u"Zarnik Client> Файл архива разговоров повреждён; он отложен как \""_s), qPrintable(text));
    QVERIFY(text.endsWith(u"\", начат новый архив."_s));
    // The damaged bytes are kept, unchanged, under the name the line gives.
    const QStringList aside = QDir(QFileInfo(path()).absolutePath()).entryList({u"archive.sqlite.damaged-*"_s}, QDir::Files);
    QCOMPARE(aside.size(), 1);
    QVERIFY(text.contains(aside.first()));
    QFile kept(QFileInfo(path()).absolutePath() + u'/' + aside.first());
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), contents);
    const auto found = archive.search(u"поломки"_s, 5);
    QVERIFY(found);
    QCOMPARE(found->size(), 1);
}

void TestConversationArchive::unwritableFolderFailsWithoutACrash()
{
    // A file where the folder should be.
    QFile blocker(m_dir->filePath(u"Zarnik Client"_s));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ConversationArchive archive(path());
    const auto id = archive.append(publicLine(u"Анна"_s, u"никуда"_s));
    QVERIFY(!id);
    QVERIFY(!id.error().isEmpty());
    QVERIFY(!archive.search(u"никуда"_s, 5));
    QCOMPARE(archive.lineCount(), 0);
}

QTEST_GUILESS_MAIN(TestConversationArchive)
#include "tst_conversationarchive.moc"
