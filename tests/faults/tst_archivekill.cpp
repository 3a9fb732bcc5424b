// SIGKILL while the archive is being written, twenty times into the same file at moments
// drawn from a seeded generator (inside a line's commit, inside a batch of the search index):
// every line the writer reported as kept is there afterwards, with its id, and the search
// finds it; the file opens as it is, never set aside.
#include "archive/ConversationArchive.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

class TestArchiveKill : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void nothingReportedIsLost();
};

void TestArchiveKill::nothingReportedIsLost()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("archive.sqlite"));
    QRandomGenerator random(20270104);
    QMap<qint64, QString> reported; // id -> the word of the line
    qint64 next = 0;
    for (int round = 0; round < 20; ++round) {
        QProcess writer;
        writer.start(QCoreApplication::applicationDirPath() + QStringLiteral("/faults_archive_writer"),
                     {path, QString::number(next)});
        QVERIFY(writer.waitForStarted());
        // Between a few lines and a few index batches.
        const int wanted = 1 + int(random.bounded(2 * ConversationArchive::kIndexBatch + 200));
        int seen = 0;
        QByteArray pending;
        while (seen < wanted) {
            QVERIFY2(writer.waitForReadyRead(30000), writer.readAllStandardError().constData());
            pending += writer.readAllStandardOutput();
            for (qsizetype end; (end = pending.indexOf('\n')) >= 0; pending.remove(0, end + 1)) {
                const QList<QByteArray> fields = pending.left(end).split(' ');
                QCOMPARE(fields.size(), 2);
                reported.insert(fields[0].toLongLong(), QString::fromUtf8(fields[1]));
                ++seen;
            }
        }
        writer.kill();
        QVERIFY(writer.waitForFinished(10000));
        QCOMPARE(writer.exitStatus(), QProcess::CrashExit);
        // What it reported before the kill's moment was read to the end: those count too.
        pending += writer.readAllStandardOutput();
        for (qsizetype end; (end = pending.indexOf('\n')) >= 0; pending.remove(0, end + 1)) {
            const QList<QByteArray> fields = pending.left(end).split(' ');
            reported.insert(fields[0].toLongLong(), QString::fromUtf8(fields[1]));
        }
        next = reported.isEmpty() ? 0 : reported.lastKey() + 1000;

        ConversationArchive archive(path);
        QSignalSpy notices(&archive, &ConversationArchive::notice);
        QVERIFY2(archive.open(), qPrintable(QStringLiteral("round %1").arg(round)));
        QCOMPARE(notices.size(), 0);
        QVERIFY(archive.lineCount() >= reported.size());
        for (auto it = reported.cbegin(); it != reported.cend(); ++it) {
            const std::optional<ArchivedLine> line = archive.line(it.key());
            QVERIFY2(line && line->line.contains(it.value() + u' '),
                     qPrintable(QStringLiteral("round %1: line %2 (%3) lost").arg(round).arg(it.key()).arg(it.value())));
        }
        // The index catches up with what the kill left unindexed: the newest line is found.
        const auto found = archive.search(reported.last(), 5);
        QVERIFY2(found, qPrintable(found.error()));
        QCOMPARE(found->size(), 1);
        QCOMPARE(found->first().id, reported.lastKey());
        QCOMPARE(archive.unindexedCount(), 0);
    }
    QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("*.damaged-*")}, QDir::Files), QStringList());
}

QTEST_GUILESS_MAIN(TestArchiveKill)
#include "tst_archivekill.moc"
