// The receiving state machine against real files in a temporary folder.
#include "TransferFixture.h"
#include "filetransfer/FileReceiver.h"
#include "filetransfer/TransferRules.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTest>

#include <sched.h>
#include <sys/mount.h>

using namespace Qt::StringLiterals;
using Event = FileReceiver::Event;

namespace {
QByteArray block(int size, char fill) { return QByteArray(size, fill); }

QStringList filesIn(const QString &folder) { return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name); }
} // namespace

class TestFileReceiver : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    FileReceiver::Settings settings() const { return {m_dir.path(), u"NEW_FILE.file"_s}; }

private Q_SLOTS:
    void init()
    {
        for (const QString &f : filesIn(m_dir.path()))
            QFile::remove(m_dir.filePath(f));
    }

    // Headers and data are taken only after an offer; one offer covers one transfer.
    void takesNothingWithoutAnOffer()
    {
        FileReceiver r;
        QCOMPARE(r.datagram("count_buf:1#", settings()).event, Event::Dropped);
        QVERIFY(r.awaitingHeader());
        QCOMPARE(r.datagram(block(10, 'a'), settings()).event, Event::Dropped);
        QVERIFY(filesIn(m_dir.path()).isEmpty());

        r.offer();
        r.accept(settings());
        QCOMPARE(r.datagram("count_buf:1#", settings()).event, Event::HeaderTaken);
        const FileReceiver::Outcome done = r.datagram(block(10, 'a'), settings());
        QCOMPARE(done.event, Event::Completed);
        QVERIFY(done.acknowledge);
        QCOMPARE(done.landedAt, m_dir.filePath(u"NEW_FILE.file"_s));
        // More data than announced, and a second header without a new offer: dropped.
        QCOMPARE(r.datagram(block(10, 'b'), settings()).event, Event::Dropped);
        QCOMPARE(r.datagram("count_buf:1#", settings()).event, Event::Dropped);
        QCOMPARE(r.datagram(block(10, 'c'), settings()).event, Event::Dropped);
        QCOMPARE(filesIn(m_dir.path()), QStringList{u"NEW_FILE.file"_s});
        QCOMPARE(readAll(m_dir.filePath(u"NEW_FILE.file"_s)), block(10, 'a'));
    }

    // A void header leaves the header awaited; so does anything that is not a header.
    void voidHeadersKeepWaiting_data()
    {
        QTest::addColumn<QByteArray>("first");
        QTest::newRow("negative") << "count_buf:-3#"_ba;
        QTest::newRow("not a number") << "count_buf:x#"_ba;
        QTest::newRow("no hash in 20 bytes") << "count_buf:12345678901234"_ba;
        QTest::newRow("data block") << block(40000, 'z');
        QTest::newRow("acknowledgement") << "accept"_ba;
        QTest::newRow("empty datagram") << QByteArray();
    }
    void voidHeadersKeepWaiting()
    {
        QFETCH(QByteArray, first);
        FileReceiver r;
        r.offer();
        QCOMPARE(r.datagram(first, settings()).event, Event::Dropped);
        QVERIFY(r.awaitingHeader());
        QVERIFY(r.offered());
        QVERIFY(filesIn(m_dir.path()).isEmpty());
        QCOMPARE(r.datagram("count_buf:2#", settings()).event, Event::HeaderTaken);
        QCOMPARE(r.expectedPackets(), 2);
    }

    // Nothing of the file is written or acknowledged before "Принять": the header only
    // tells the count, and the first block, which the sender sends unasked, is held. The
    // answer, wherever it comes, writes what was held and acknowledges it.
    void nothingIsTakenBeforeTheAnswer_data()
    {
        QTest::addColumn<int>("acceptAfter"); // datagrams that came before "Принять"
        QTest::newRow("accepted before the header") << 0;
        QTest::newRow("accepted after the header") << 1;
        QTest::newRow("accepted after the first block") << 2;
    }
    void nothingIsTakenBeforeTheAnswer()
    {
        QFETCH(int, acceptAfter);
        FileReceiver r;
        r.offer();
        const QList<QByteArray> datagrams{"count_buf:2#"_ba, block(40000, '1'), block(1, '2')};
        int acknowledged = 0;
        for (int i = 0; i < datagrams.size(); ++i) {
            if (i == acceptAfter) {
                QVERIFY(r.awaitingAnswer());
                const FileReceiver::Outcome answer = r.accept(settings());
                QVERIFY(r.accepted());
                const Event expected[] = {Event::Dropped, Event::HeaderTaken, Event::Written};
                QCOMPARE(answer.event, expected[acceptAfter]);
                QCOMPARE(answer.acknowledge, acceptAfter == 2);
                acknowledged += answer.acknowledge;
                QCOMPARE(filesIn(m_dir.path()), QStringList{u"NEW_FILE.file.part"_s}.mid(acceptAfter == 0 ? 1 : 0));
            }
            const FileReceiver::Outcome o = r.datagram(datagrams[i], settings());
            acknowledged += o.acknowledge;
            if (i < acceptAfter) {
                QCOMPARE(o.event, i == 0 ? Event::HeaderTaken : Event::Held);
                QVERIFY(!o.acknowledge);
                QVERIFY(filesIn(m_dir.path()).isEmpty());
            }
            if (i == 0)
                QCOMPARE(r.expectedPackets(), 2);
        }
        QCOMPARE(acknowledged, 2);
        const QString final = m_dir.filePath(u"NEW_FILE.file"_s);
        QCOMPARE(filesIn(m_dir.path()), QStringList{u"NEW_FILE.file"_s});
        QCOMPARE(readAll(final), block(40000, '1') + block(1, '2'));
        QVERIFY(!r.busy());
    }

    // The sender waits for the first block's acknowledgement before it sends another: a
    // second block before the answer is no block of this transfer, and is not kept.
    void oneBlockIsHeldAtMost()
    {
        FileReceiver r;
        r.offer();
        r.datagram("count_buf:3#", settings());
        QCOMPARE(r.datagram(block(40000, 'a'), settings()).event, Event::Held);
        QCOMPARE(r.datagram(block(40000, 'b'), settings()).event, Event::Dropped);
        QCOMPARE(r.heldBytes(), 40000);
        QCOMPARE(r.accept(settings()).event, Event::Written);
        QCOMPARE(r.heldBytes(), 0);
        QCOMPARE(r.receivedPackets(), 1);
        r.datagram(block(40000, 'c'), settings());
        const FileReceiver::Outcome last = r.datagram(block(7, 'd'), settings());
        QCOMPARE(last.event, Event::Completed);
        QCOMPARE(last.bytes, 80007);
        QCOMPARE(readAll(last.landedAt), block(40000, 'a') + block(40000, 'c') + block(7, 'd'));
    }

    // Declining, at any point, removes what was kept and ends the transfer.
    void declineRemovesThePartialFile_data()
    {
        QTest::addColumn<int>("taken");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("before the header") << 0 << false;
        QTest::newRow("after the header") << 1 << false;
        QTest::newRow("first block held") << 2 << false;
        QTest::newRow("accepted, midway") << 2 << true;
    }
    void declineRemovesThePartialFile()
    {
        QFETCH(int, taken);
        QFETCH(bool, accepted);
        FileReceiver r;
        r.offer();
        if (accepted)
            r.accept(settings());
        const QList<QByteArray> datagrams{"count_buf:2#"_ba, block(40000, '1'), block(5, '2')};
        for (int i = 0; i < taken; ++i)
            r.datagram(datagrams[i], settings());
        r.decline();
        QVERIFY(filesIn(m_dir.path()).isEmpty());
        QVERIFY(r.awaitingHeader());
        QVERIFY(!r.offered());
        QCOMPARE(r.heldBytes(), 0);
        QCOMPARE(r.accept(settings()).event, Event::Dropped);
        for (const QByteArray &d : datagrams)
            QCOMPARE(r.datagram(d, settings()).event, Event::Dropped);
        QVERIFY(filesIn(m_dir.path()).isEmpty());
    }

    // An earlier file of the name is kept, and so is a file where the partial file would go.
    void neverReplacesAFile()
    {
        for (const QString &name : {u"NEW_FILE.file"_s, u"NEW_FILE.file.part"_s, u"NEW_FILE (2).file"_s}) {
            QFile f(m_dir.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(name.toUtf8());
        }
        QVERIFY(QFile::link(u"/nonexistent/target"_s, m_dir.filePath(u"NEW_FILE (3).file"_s)));
        FileReceiver r;
        r.offer();
        r.accept(settings());
        r.datagram("count_buf:1#", settings());
        QCOMPARE(r.partialPath(), m_dir.filePath(u"NEW_FILE (2).file.part"_s));
        const FileReceiver::Outcome o = r.datagram("new", settings());
        QCOMPARE(o.landedAt, m_dir.filePath(u"NEW_FILE (4).file"_s));
        QCOMPARE(readAll(o.landedAt), "new"_ba);
        for (const QString &name : {u"NEW_FILE.file"_s, u"NEW_FILE.file.part"_s, u"NEW_FILE (2).file"_s})
            QCOMPARE(readAll(m_dir.filePath(name)), name.toUtf8());
        QVERIFY(QFileInfo(m_dir.filePath(u"NEW_FILE (3).file"_s)).isSymLink());
    }

    // Two transfers in a row: the second header starts a new file beside the first.
    void twoFilesInARow()
    {
        FileReceiver r;
        QStringList landed;
        for (char fill : {'a', 'b'}) {
            r.offer();
            r.accept(settings());
            QCOMPARE(r.datagram("count_buf:2#", settings()).event, Event::HeaderTaken);
            QCOMPARE(r.datagram(block(40000, fill), settings()).event, Event::Written);
            landed << r.datagram(block(3, fill), settings()).landedAt;
        }
        QCOMPARE(landed, (QStringList{m_dir.filePath(u"NEW_FILE.file"_s), m_dir.filePath(u"NEW_FILE (2).file"_s)}));
        QCOMPARE(readAll(landed[0]), block(40000, 'a') + block(3, 'a'));
        QCOMPARE(readAll(landed[1]), block(40000, 'b') + block(3, 'b'));
    }

    // A header of 0 packets completes with an empty file once accepted, before or after it;
    // the next transfer is unharmed.
    void zeroPacketsComplete_data()
    {
        QTest::addColumn<bool>("acceptFirst");
        QTest::newRow("accepted first") << true;
        QTest::newRow("accepted after the header") << false;
    }
    void zeroPacketsComplete()
    {
        QFETCH(bool, acceptFirst);
        FileReceiver r;
        r.offer();
        if (acceptFirst)
            r.accept(settings());
        FileReceiver::Outcome o = r.datagram("count_buf:0#", settings());
        if (!acceptFirst) {
            QCOMPARE(o.event, Event::HeaderTaken);
            QVERIFY(filesIn(m_dir.path()).isEmpty());
            // Nothing is held of a file that has no blocks.
            QCOMPARE(r.datagram("stray", settings()).event, Event::Dropped);
            o = r.accept(settings());
        }
        QCOMPARE(o.event, Event::Completed);
        QVERIFY(!o.acknowledge);
        QCOMPARE(readAll(o.landedAt), QByteArray());
        QVERIFY(r.awaitingHeader());
        r.offer();
        r.accept(settings());
        QCOMPARE(r.datagram("count_buf:1#", settings()).event, Event::HeaderTaken);
        QCOMPARE(readAll(r.datagram("x", settings()).landedAt), "x"_ba);
    }

    // A new offer drops what was under way: the old partial file goes.
    void aNewOfferDropsTheOldTransfer()
    {
        FileReceiver r;
        r.offer();
        r.datagram("count_buf:3#", settings());
        r.datagram(block(40000, 'o'), settings());
        r.offer();
        QVERIFY(filesIn(m_dir.path()).isEmpty());
        QVERIFY(!r.accepted());
        QCOMPARE(r.datagram(block(40000, 'o'), settings()).event, Event::Dropped);
        QCOMPARE(r.datagram("count_buf:1#", settings()).event, Event::HeaderTaken);
    }

    // Abandoning (cancel, disconnect, silence) removes what came of an incomplete file, held
    // or written.
    void abandonRemovesAnIncompleteFile_data()
    {
        QTest::addColumn<bool>("accepted");
        QTest::newRow("first block held") << false;
        QTest::newRow("accepted, half written") << true;
    }
    void abandonRemovesAnIncompleteFile()
    {
        QFETCH(bool, accepted);
        FileReceiver r;
        r.offer();
        if (accepted)
            r.accept(settings());
        r.datagram("count_buf:2#", settings());
        r.datagram("half", settings());
        r.abandonIncomplete();
        QVERIFY(filesIn(m_dir.path()).isEmpty());
        QCOMPARE(r.heldBytes(), 0);
        QVERIFY(r.awaitingHeader());
        QVERIFY(!r.busy());
        QCOMPARE(r.datagram("more", settings()).event, Event::Dropped);
    }

    // Where no file can be made, the transfer fails at its header with a clear text.
    void unwritableFolder()
    {
        FileReceiver r;
        r.offer();
        r.accept(settings());
        const QString notAFolder = m_dir.filePath(u"plain-file"_s);
        QFile f(notAFolder);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        const FileReceiver::Outcome o = r.datagram("count_buf:1#", {notAFolder, u"NEW_FILE.file"_s});
        QCOMPARE(o.event, Event::Failed);
        QVERIFY2(o.error.startsWith(u"Не удалось создать файл в папке"_s), qPrintable(o.error));
        QVERIFY(r.awaitingHeader());
        QCOMPARE(r.datagram("data", settings()).event, Event::Dropped);
    }

    // A complete file that cannot take its final name says why and waits; "Принять" once
    // more lands it. (The partial file is moved away under the receiver's feet and back.)
    void fileThatCannotLandWaitsForAcceptAgain()
    {
        FileReceiver r;
        r.offer();
        r.accept(settings());
        QCOMPARE(r.datagram("count_buf:1#", settings()).event, Event::HeaderTaken);
        const QString partial = r.partialPath();
        const QString aside = m_dir.filePath(u"aside"_s);
        QVERIFY(QFile::rename(partial, aside));
        const FileReceiver::Outcome stuck = r.datagram("whole", settings());
        QCOMPARE(stuck.event, Event::NotLanded);
        QVERIFY(stuck.acknowledge);
        QVERIFY(stuck.landedAt.isEmpty());
        QVERIFY2(stuck.error.startsWith(u"Не удалось сохранить принятый файл"_s), qPrintable(stuck.error));
        QVERIFY(r.waitingForAccept());

        QVERIFY(QFile::rename(aside, partial));
        const FileReceiver::Outcome landed = r.accept(settings());
        QCOMPARE(landed.event, Event::Completed);
        QCOMPARE(landed.landedAt, m_dir.filePath(u"NEW_FILE.file"_s));
        QCOMPARE(readAll(landed.landedAt), "whole"_ba);
        QVERIFY(!r.waitingForAccept());
    }

    // A count whose smallest file cannot fit on the disk is refused before anything is written.
    void hugeCountRefused()
    {
        FileReceiver r;
        r.offer();
        const FileReceiver::Outcome o = r.datagram("count_buf:999999999#", settings());
        QCOMPARE(o.event, Event::Failed);
        QVERIFY2(o.error.startsWith(u"Файл не поместится на диске"_s), qPrintable(o.error));
        QVERIFY(filesIn(m_dir.path()).isEmpty());
    }

    // A disk that fills up midway: the partial file goes, a clear text, an earlier file
    // of the name stays whole. Needs a small file system of its own (root in a private
    // mount namespace).
    void fullDisk()
    {
        QTemporaryDir mountPoint;
        if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || mount("tmpfs", QFile::encodeName(mountPoint.path()).constData(), "tmpfs", 0, "size=160k") != 0)
            QSKIP("no private tmpfs here (needs root)");
        const QString folder = mountPoint.path();
        const auto unmount = qScopeGuard([&] { umount(QFile::encodeName(folder).constData()); });
        QFile earlier(folder + u"/NEW_FILE.file"_s);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write(block(1000, 'e'));
        earlier.close();

        FileReceiver r;
        r.offer();
        const FileReceiver::Settings s{folder, u"NEW_FILE.file"_s};
        r.accept(s);
        // 160 KiB less the earlier file's page: four packets pass the free-space check at
        // the header (three and a byte fit) but do not fit whole.
        QCOMPARE(r.datagram("count_buf:4#", s).event, Event::HeaderTaken);
        FileReceiver::Outcome o;
        int written = 0;
        for (int i = 0; i < 4; ++i) {
            o = r.datagram(block(40000, 'f'), s);
            if (o.event != Event::Written)
                break;
            ++written;
        }
        QCOMPARE(o.event, Event::Failed);
        QVERIFY(!o.acknowledge);
        QVERIFY(written < 4);
        QVERIFY2(o.error.startsWith(u"Не удалось записать файл"_s), qPrintable(o.error));
        QCOMPARE(filesIn(folder), QStringList{u"NEW_FILE.file"_s});
        QCOMPARE(readAll(folder + u"/NEW_FILE.file"_s), block(1000, 'e'));
        QVERIFY(r.awaitingHeader());
    }
};

QTEST_GUILESS_MAIN(TestFileReceiver)
#include "tst_filereceiver.moc"
