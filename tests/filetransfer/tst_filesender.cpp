// The sending state machine against real files: blocks, permissions, a file that changes.
#include "TransferFixture.h"
#include "filetransfer/FileSender.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using Permit = FileSender::Permit;
using Phase = FileSender::Phase;

namespace {
QByteArray pattern(qint64 size)
{
    QByteArray b(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        b[i] = char((i * 7 + i / 251) & 0xff);
    return b;
}

} // namespace

class TestFileSender : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(bytes);
        return path;
    }

private Q_SLOTS:
    // Blocks of 40000 bytes, the last one the rest, one per permission; the file is
    // closed when the last permission arrives.
    void blocksInOrder_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QList<int>>("sizes");
        QTest::addColumn<QByteArray>("header");
        QTest::newRow("0") << qint64(0) << QList<int>{} << "count_buf:0#"_ba;
        QTest::newRow("1") << qint64(1) << QList<int>{1} << "count_buf:1#"_ba;
        QTest::newRow("40000") << qint64(40000) << QList<int>{40000} << "count_buf:1#"_ba;
        QTest::newRow("40001") << qint64(40001) << QList<int>{40000, 1} << "count_buf:2#"_ba;
        QTest::newRow("100000") << qint64(100000) << QList<int>{40000, 40000, 20000} << "count_buf:3#"_ba;
    }
    void blocksInOrder()
    {
        QFETCH(qint64, size);
        QFETCH(QList<int>, sizes);
        QFETCH(QByteArray, header);
        const QByteArray content = pattern(size);
        const QString path = write(u"g.bin"_s, content);
        FileSender s;
        QCOMPARE(s.start(path), QString());
        QCOMPARE(s.header(), header);
        QCOMPARE(s.packets(), sizes.size());
        QVERIFY(openFdTo(path));
        QCOMPARE(s.headerSent(), sizes.isEmpty() ? Permit::Finished : Permit::Next);
        QByteArray sent, b;
        for (int i = 0; i < sizes.size(); ++i) {
            QCOMPARE(s.phase(), Phase::Started);
            QCOMPARE(s.nextBlock(b), QString());
            QCOMPARE(b.size(), sizes[i]);
            QCOMPARE(s.phase(), Phase::Waiting);
            sent += b;
            QCOMPARE(s.permit(), i + 1 < sizes.size() ? Permit::Next : Permit::Finished);
        }
        QCOMPARE(sent, content);
        QVERIFY(!s.running());
        QVERIFY(!openFdTo(path));
        QCOMPARE(s.permit(), Permit::Ignored);
    }

    // A permission while no block is out is not kept: stop-and-wait holds.
    void permissionIsNotHoarded()
    {
        const QString path = write(u"h.bin"_s, pattern(120000));
        FileSender s;
        QCOMPARE(s.permit(), Permit::Ignored);
        QCOMPARE(s.start(path), QString());
        QCOMPARE(s.permit(), Permit::Ignored); // before the first block
        QByteArray b;
        QCOMPARE(s.nextBlock(b), QString());
        QCOMPARE(s.permit(), Permit::Next);
        QCOMPARE(s.permit(), Permit::Ignored); // a second one for the same block
        QCOMPARE(s.nextBlock(b), QString());
        QVERIFY(!s.nextBlock(b).isEmpty()); // not without permission
        QVERIFY(s.running());
    }

    // A file that becomes shorter mid-send ends the send with a clear text, never a short
    // block; one that is removed is still read whole from the open file.
    void shrinkingFile()
    {
        const QString path = write(u"s.bin"_s, pattern(100000));
        FileSender s;
        QCOMPARE(s.start(path), QString());
        QByteArray b;
        QCOMPARE(s.nextBlock(b), QString());
        QVERIFY(QFile::resize(path, 50000));
        QCOMPARE(s.permit(), Permit::Next);
        const QString failure = s.nextBlock(b);
        QVERIFY2(failure.startsWith(u"Не удалось прочитать файл"_s), qPrintable(failure));
        QVERIFY(!s.running());
        QVERIFY(!openFdTo(path));
    }
    void removedFile()
    {
        const QByteArray content = pattern(90000);
        const QString path = write(u"r.bin"_s, content);
        FileSender s;
        QCOMPARE(s.start(path), QString());
        QVERIFY(QFile::remove(path));
        QByteArray all, b;
        while (s.running() && s.nextBlock(b).isEmpty()) {
            all += b;
            s.permit();
        }
        QCOMPARE(all, content);
    }

    void unopenable_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("start");
        QTest::newRow("missing") << u"/nonexistent/file"_s << u"Не удалось открыть файл"_s;
        QTest::newRow("folder") << u"/"_s << u"Не удалось открыть файл"_s;
        QTest::newRow("device") << u"/dev/zero"_s << u"Файл"_s;
    }
    void unopenable()
    {
        QFETCH(QString, path);
        QFETCH(QString, start);
        FileSender s;
        const QString failure = s.start(path);
        QVERIFY2(failure.startsWith(start), qPrintable(failure));
        QVERIFY(!s.running());
    }

    void stopCloses()
    {
        const QString path = write(u"c.bin"_s, pattern(80000));
        FileSender s;
        QCOMPARE(s.start(path), QString());
        QByteArray b;
        s.nextBlock(b);
        s.stop();
        QVERIFY(!s.running());
        QVERIFY(!openFdTo(path));
        QCOMPARE(s.permit(), Permit::Ignored);
    }
};

QTEST_GUILESS_MAIN(TestFileSender)
#include "tst_filesender.moc"
