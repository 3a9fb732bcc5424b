// SIGKILL in the middle of a history write, a hundred times at moments drawn from a seeded
// generator: the file afterwards is always the old history or the new one, byte for byte,
// never a mix, and nothing the writer left behind piles up beside it.
#include "history/HistoryFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

namespace {

QString writer() { return QCoreApplication::applicationDirPath() + QStringLiteral("/faults_history_writer"); }

QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs the writer to its end; returns its standard output, or a null array on failure.
QByteArray run(const QStringList &arguments)
{
    QProcess p;
    p.start(writer(), arguments);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning("%s", p.readAllStandardError().constData());
        return QByteArray();
    }
    return p.readAllStandardOutput() + ' ';
}

} // namespace

class TestHistoryKill : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void killedWriterLeavesTheOldOrTheNewFile();
};

void TestHistoryKill::killedWriterLeavesTheOldOrTheNewFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Анна.txt"));
    QVERIFY(!run({QStringLiteral("once"), QStringLiteral("new"), path}).isNull());
    const QByteArray newer = contents(path);
    QVERIFY(!run({QStringLiteral("once"), QStringLiteral("old"), path}).isNull());
    const QByteArray older = contents(path);
    QVERIFY(older.size() > 500 * 1024);
    QVERIFY(newer.size() > older.size());
    QTextDocument read;
    QCOMPARE(loadHistory(read, path), LoadResult::Rtf);

    QProcess writers;
    writers.start(writer(), {QStringLiteral("serve"), path});
    const auto answer = [&writers] {
        while (!writers.canReadLine())
            if (!writers.waitForReadyRead(30000))
                return QByteArray();
        return writers.readLine().trimmed();
    };
    // How long one write takes; the kills spread over the first few: before, inside and
    // after each.
    const qint64 writeUs = std::max<qint64>(answer().toLongLong(), 1000);

    QRandomGenerator random(20240613);
    int sawOld = 0, sawNew = 0;
    for (int round = 0; round < 100; ++round) {
        const qint64 delayUs = qint64(random.bounded(3.0 * double(writeUs)));
        writers.write(QByteArray::number(delayUs) + '\n');
        QCOMPARE(answer(), QByteArray("killed"));
        const QByteArray now = contents(path);
        QVERIFY2(now == older || now == newer,
                 qPrintable(QStringLiteral("round %1, killed after %2 us: %3 bytes").arg(round).arg(delayUs).arg(now.size())));
        (now == older ? sawOld : sawNew) += 1;
        // Copies caught between their two names do not pile up: the next write that
        // completes sweeps them.
        const QStringList files = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
        QVERIFY2(files.size() <= 3 && files.contains(QStringLiteral("Анна.txt")), qPrintable(files.join(u' ')));
    }
    writers.write("\n");
    QVERIFY(writers.waitForFinished(10000));
    QCOMPARE(writers.exitCode(), 0);
    // A leftover of the last round goes with the next save of the program's own.
    QTextDocument next;
    QCOMPARE(loadHistory(next, path), LoadResult::Rtf);
    const platform::Result<> saved = saveHistory(next, path);
    QVERIFY2(saved, qPrintable(saved.error()));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{QStringLiteral("Анна.txt")});
    // The kills fell both before and after writes completed.
    QVERIFY2(sawOld > 0 && sawNew > 0, qPrintable(QStringLiteral("old %1, new %2").arg(sawOld).arg(sawNew)));
}

QTEST_GUILESS_MAIN(TestHistoryKill)
#include "tst_historykill.moc"
