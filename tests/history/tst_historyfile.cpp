// The history file on disk: its name for any nick, a save that is whole or nothing, and a
// load that fails without touching the pane.

#include "history/HistoryFile.h"
#include "history/RtfWriter.h"

#include "RtfTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace rtftest;

namespace {

void fill(QTextDocument &document, const QString &text)
{
    document.setDefaultFont(paneFont());
    QTextCursor(&document).insertText(text, runFormat(QStringLiteral("Tahoma"), 8, Qt::blue));
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// What the name must be whatever the nick: one plain file right inside the folder.
QString problemWith(const QString &name)
{
    if (!name.endsWith(QStringLiteral(".txt")))
        return QStringLiteral("no .txt suffix");
    if (name.contains(u'/') || name.contains(u'\\'))
        return QStringLiteral("path separator");
    if (name.startsWith(u'.'))
        return QStringLiteral("hidden or relative");
    if (QFile::encodeName(name).size() > 255)
        return QStringLiteral("longer than 255 bytes");
    if (!name.isValidUtf16())
        return QStringLiteral("invalid UTF-16");
    for (const QChar ch : name)
        if (ch.category() == QChar::Other_Control)
            return QStringLiteral("control character");
    const QString folder = QStringLiteral("/prog/History");
    if (QFileInfo(QDir::cleanPath(folder + u'/' + name)).absolutePath() != folder)
        return QStringLiteral("outside the folder");
    return {};
}

} // namespace

class HistoryFileTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void goodNicksKeepTheirName_data();
    void goodNicksKeepTheirName();
    void otherNicksStayInsideTheFolder_data();
    void otherNicksStayInsideTheFolder();
    void differentNicksNeverShareAFile();
    void saveCreatesTheFolder();
    void saveReplacesTheOldFileAtOnce();
    void saveFailure_data();
    void saveFailure();
    void saveIntoUnwritableFolderFails();
    void loadFailureKeepsTheDocument_data();
    void loadFailureKeepsTheDocument();
    void loadReadsRtfAndText();
};

void HistoryFileTest::goodNicksKeepTheirName_data()
{
    QTest::addColumn<QString>("nick");
    for (const char *nick : {"Anna", "Вася", "a b", "nick.txt", "a.b", "x-y_z", "Q!@#$%^&*()", "ёЁ😀",
                             "end.", "a..b"})
        QTest::newRow(nick) << QString::fromUtf8(nick);
    QTest::newRow("longest that fits") << QString(251, u'n');
}

void HistoryFileTest::goodNicksKeepTheirName()
{
    QFETCH(QString, nick);
    QCOMPARE(historyFileName(nick), nick + QStringLiteral(".txt"));
}

void HistoryFileTest::otherNicksStayInsideTheFolder_data()
{
    QTest::addColumn<QString>("nick");
    QTest::addColumn<QString>("readable"); // what the name starts with

    QTest::newRow("parent path") << QStringLiteral("../x") << QStringLiteral("_._x~");
    QTest::newRow("slash") << QStringLiteral("a/b") << QStringLiteral("a_b~");
    QTest::newRow("backslash") << QStringLiteral("a\\b") << QStringLiteral("a_b~");
    QTest::newRow("absolute") << QStringLiteral("/etc/passwd") << QStringLiteral("_etc_passwd~");
    QTest::newRow("dot") << QStringLiteral(".") << QStringLiteral("_~");
    QTest::newRow("dot dot") << QStringLiteral("..") << QStringLiteral("_.~");
    QTest::newRow("hidden") << QStringLiteral(".profile") << QStringLiteral("_profile~");
    QTest::newRow("empty") << QString() << QStringLiteral("~");
    QTest::newRow("tab") << QStringLiteral("a\tb") << QStringLiteral("a_b~");
    QTest::newRow("newline and NUL") << QStringLiteral("a\nb") + QChar(0) << QStringLiteral("a_b_~");
    QTest::newRow("C1 control") << QStringLiteral("a\u0085b") << QStringLiteral("a_b~");
    QTest::newRow("escape mark") << QStringLiteral("a~b") << QStringLiteral("a_b~");
    QTest::newRow("lone surrogate") << QString(QChar(0xD800)) + u'x' << QStringLiteral("_x~");
    QTest::newRow("very long") << QString(300, u'n') << QString(100, u'n');
    QTest::newRow("very long cyrillic") << QString(200, u'ж') << QString(100, u'ж');
    QTest::newRow("very long, pairs kept whole") << u'n' + QStringLiteral("😀").repeated(150)
                                                 << u'n' + QStringLiteral("😀").repeated(50);
}

void HistoryFileTest::otherNicksStayInsideTheFolder()
{
    QFETCH(QString, nick);
    QFETCH(QString, readable);
    const QString name = historyFileName(nick);
    QVERIFY2(problemWith(name).isEmpty(), qPrintable(problemWith(name) + u' ' + name));
    QVERIFY2(name.startsWith(readable), qPrintable(name));
    QVERIFY2(name.contains(u'~'), qPrintable(name));
    QCOMPARE(historyFileName(nick), name);
}

void HistoryFileTest::differentNicksNeverShareAFile()
{
    QStringList nicks = {QStringLiteral("a/b"), QStringLiteral("a\\b"), QStringLiteral("a_b"),
                         QStringLiteral("a~b"), QStringLiteral("a\tb"), QStringLiteral("a\nb"),
                         QStringLiteral("x"), QStringLiteral("x.txt"), QStringLiteral(".x"),
                         QStringLiteral("_x"), QStringLiteral("."), QStringLiteral(".."),
                         QStringLiteral("_"), QStringLiteral("_."), QString(),
                         QStringLiteral("Anna"), QStringLiteral("anna")};
    // Nicks that look like the escaped names of others.
    nicks.append(historyFileName(QStringLiteral("a/b")).chopped(4));
    nicks.append(historyFileName(QString()).chopped(4));
    // Long nicks that differ only past the part that is kept readable.
    nicks.append(QString(300, u'n'));
    nicks.append(QString(300, u'n') + u'm');
    nicks.append(QString(299, u'n') + u'/');
    nicks.append(QString(QChar(0xD800)));
    nicks.append(QString(QChar(0xDC00)));
    QSet<QString> names;
    for (const QString &nick : nicks) {
        const QString name = historyFileName(nick);
        QVERIFY2(problemWith(name).isEmpty(), qPrintable(problemWith(name) + u' ' + name));
        QVERIFY2(!names.contains(name), qPrintable(nick + QStringLiteral(" -> ") + name));
        names.insert(name);
    }
}

void HistoryFileTest::saveCreatesTheFolder()
{
    QTemporaryDir program;
    QVERIFY(program.isValid());
    const QString path = program.filePath(QStringLiteral("History/Anna.txt"));
    QTextDocument document;
    fill(document, QStringLiteral("Привет"));
    QVERIFY(saveHistory(document, path));
    QCOMPARE(contentOf(path), writeRtf(document));
    QCOMPARE(QDir(program.filePath(QStringLiteral("History"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("Anna.txt")});

    QTextDocument loaded;
    QCOMPARE(loadHistory(loaded, path), LoadResult::Rtf);
    QCOMPARE(loaded.toPlainText(), QStringLiteral("Привет"));
}

void HistoryFileTest::saveReplacesTheOldFileAtOnce()
{
    QTemporaryDir program;
    QVERIFY(program.isValid());
    QVERIFY(QDir(program.path()).mkdir(QStringLiteral("History")));
    const QString path = program.filePath(QStringLiteral("History/Anna.txt"));
    const QString link = program.filePath(QStringLiteral("old-link"));
    QVERIFY(writeFile(path, QByteArray(100000, 'o')));
    // A second name for the old file: written over in place it would change too.
    QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(link).constData()), 0);

    QTextDocument document;
    fill(document, QStringLiteral("new"));
    QVERIFY(saveHistory(document, path));
    QCOMPARE(contentOf(path), writeRtf(document));
    QCOMPARE(contentOf(link), QByteArray(100000, 'o'));
    QCOMPARE(QDir(program.filePath(QStringLiteral("History"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("Anna.txt")});
}

void HistoryFileTest::saveFailure_data()
{
    QTest::addColumn<QString>("obstacle"); // made a directory, or a file with "file:"
    QTest::addColumn<QString>("target");

    QTest::newRow("target is a directory") << QStringLiteral("History/Anna.txt") << QStringLiteral("History/Anna.txt");
    QTest::newRow("folder is a file") << QStringLiteral("file:History") << QStringLiteral("History/Anna.txt");
    QTest::newRow("a parent of the folder is a file") << QStringLiteral("file:prog")
                                                      << QStringLiteral("prog/History/Anna.txt");
}

void HistoryFileTest::saveFailure()
{
    QFETCH(QString, obstacle);
    QFETCH(QString, target);
    QTemporaryDir program;
    QVERIFY(program.isValid());
    if (obstacle.startsWith(QStringLiteral("file:")))
        QVERIFY(writeFile(program.filePath(obstacle.sliced(5)), "in the way"));
    else
        QVERIFY(QDir(program.path()).mkpath(obstacle));
    const QString path = program.filePath(target);

    QTextDocument document;
    fill(document, QStringLiteral("text"));
    const QString before = describe(document);
    const platform::Result<> saved = saveHistory(document, path);
    QVERIFY(!saved);
    QVERIFY2(!saved.error().isEmpty(), "no reason given");
    QCOMPARE(describe(document), before);
    if (obstacle.startsWith(QStringLiteral("file:")))
        QCOMPARE(contentOf(program.filePath(obstacle.sliced(5))), QByteArray("in the way"));
    else
        QVERIFY(QFileInfo(path).isDir());
    // Nothing left behind: no temporary file beside the target.
    const QStringList left = QDir(QFileInfo(path).absolutePath()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    QVERIFY2(left.size() <= 1, qPrintable(left.join(u' ')));
}

void HistoryFileTest::saveIntoUnwritableFolderFails()
{
    if (::geteuid() == 0)
        QSKIP("file permissions do not bind the super-user");
    QTemporaryDir program;
    QVERIFY(program.isValid());
    const QString folder = program.filePath(QStringLiteral("History"));
    QVERIFY(QDir().mkdir(folder));
    QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0500) == 0);
    QTextDocument document;
    fill(document, QStringLiteral("text"));
    const platform::Result<> saved = saveHistory(document, folder + QStringLiteral("/Anna.txt"));
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    QVERIFY(!saved);
    QVERIFY(!saved.error().isEmpty());
}

void HistoryFileTest::loadFailureKeepsTheDocument_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("missing") << QStringLiteral("missing");
    QTest::newRow("directory") << QStringLiteral("directory");
    QTest::newRow("over 64 MB") << QStringLiteral("huge");
    QTest::newRow("pipe") << QStringLiteral("pipe");
    QTest::newRow("broken rtf") << QStringLiteral("broken");
    QTest::newRow("binary") << QStringLiteral("binary");
}

void HistoryFileTest::loadFailureKeepsTheDocument()
{
    QFETCH(QString, kind);
    QTemporaryDir program;
    QVERIFY(program.isValid());
    const QString path = program.filePath(QStringLiteral("Anna.txt"));
    if (kind == QStringLiteral("directory")) {
        QVERIFY(QDir().mkdir(path));
    } else if (kind == QStringLiteral("huge")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write("{\\rtf1 x}") == 9);
        QVERIFY(file.resize(64 * 1024 * 1024 + 1)); // sparse: costs no disk
    } else if (kind == QStringLiteral("pipe")) {
        // Opening a pipe with no writer would block for ever.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == QStringLiteral("broken")) {
        QVERIFY(writeFile(path, "{\\rtf1 truncated {\\b history"));
    } else if (kind == QStringLiteral("binary")) {
        QVERIFY(writeFile(path, QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)));
    }
    QTextDocument document;
    fill(document, QStringLiteral("kept"));
    const QString before = describe(document);
    QCOMPARE(loadHistory(document, path), LoadResult::Failed);
    QCOMPARE(describe(document), before);
}

void HistoryFileTest::loadReadsRtfAndText()
{
    QTemporaryDir program;
    QVERIFY(program.isValid());
    const QString rtf = program.filePath(QStringLiteral("rtf.txt"));
    const QString text = program.filePath(QStringLiteral("text.txt"));
    QVERIFY(writeFile(rtf, "{\\rtf1\\ansi\\ansicpg1251 {\\b \\'c0}\\par b}"));
    QVERIFY(writeFile(text, "\xc0\r\nb"));
    QTextDocument document;
    fill(document, QStringLiteral("old"));
    QCOMPARE(loadHistory(document, rtf), LoadResult::Rtf);
    QCOMPARE(document.toPlainText(), QStringLiteral("А\nb"));
    QCOMPARE(loadHistory(document, text), LoadResult::PlainText);
    QCOMPARE(document.toPlainText(), QStringLiteral("А\nb"));
    QCOMPARE(document.firstBlock().begin().fragment().charFormat().fontWeight(), QFont::Normal);
}

QTEST_MAIN(HistoryFileTest)
#include "tst_historyfile.moc"
