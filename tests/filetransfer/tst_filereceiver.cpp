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
    FileReceiver::Settings settings(bool files = true) const { return {files, m_dir.path(), u"NEW_FILE.file"_s}; }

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
        r.accept();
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
        QVERIFY(r.consented());
        QVERIFY(filesIn(m_dir.path()).isEmpty());
        QCOMPARE(r.datagram("count_buf:2#", settings()).event, Event::HeaderTaken);
        QCOMPARE(r.expectedPackets(), 2);
    }

    // The file lands only when complete and accepted, in either order; until then it
    // lives under its partial name.
    void landsWhenCompleteAndAccepted_data()
    {
        QTest::addColumn<int>("acceptAfter"); // datagrams taken before "Принять"; 3 = after the end
        QTest::newRow("accepted before the header") << 0;
        QTest::newRow("accepted midway") << 2;
        QTest::newRow("accepted after the last packet") << 3;
    }
    void landsWhenCompleteAndAccepted()
    {
        QFETCH(int, acceptAfter);
        FileReceiver r;
        r.offer();
        const QList<QByteArray> datagrams{"count_buf:2#"_ba, block(40000, '1'), block(1, '2')};
        FileReceiver::Outcome last;
        for (int i = 0; i < datagrams.size(); ++i) {
            if (i == acceptAfter)
                QCOMPARE(r.accept().event, Event::Dropped);
            last = r.datagram(datagrams[i], settings());
            if (i < 2) {
                QCOMPARE(filesIn(m_dir.path()), QStringList{u"NEW_FILE.file.part"_s});
            }
        }
        QCOMPARE(last.event, Event::Completed);
        QVERIFY(last.acknowledge);
        const QString final = m_dir.filePath(u"NEW_FILE.file"_s);
        if (acceptAfter == 3) {
            QVERIFY(last.landedAt.isEmpty());
            QVERIFY(r.waitingForAccept());
            QCOMPARE(filesIn(m_dir.path()), QStringList{u"NEW_FILE.file.part"_s});
            const FileReceiver::Outcome landed = r.accept();
            QCOMPARE(landed.event, Event::Completed);
            QCOMPARE(landed.landedAt, final);
        } else {
            QCOMPARE(last.landedAt, final);
        }
        QVERIFY(!r.waitingForAccept());
        QCOMPARE(filesIn(m_dir.path()), QStringList{u"NEW_FILE.file"_s});
        QCOMPARE(readAll(final), block(40000, '1') + block(1, '2'));
    }

    // Declining, at any point, removes the partial file and ends the transfer.
    void declineRemovesThePartialFile_data()
    {
        QTest::addColumn<int>("taken");
        QTest::newRow("before the header") << 0;
        QTest::newRow("after the header") << 1;
        QTest::newRow("midway") << 2;
        QTest::newRow("complete, not accepted") << 3;
    }
    void declineRemovesThePartialFile()
    {
        QFETCH(int, taken);
        FileReceiver r;
        r.offer();
        const QList<QByteArray> datagrams{"count_buf:2#"_ba, block(40000, '1'), block(5, '2')};
        for (int i = 0; i < taken; ++i)
            r.datagram(datagrams[i], settings());
        r.decline();
        QVERIFY(filesIn(m_dir.path()).isEmpty());
        QVERIFY(r.awaitingHeader());
        QVERIFY(!r.consented());
        for (const QByteArray &d : datagrams)
            QCOMPARE(r.datagram(d, settings()).event, Event::Dropped);
        QCOMPARE(r.accept().event, Event::Dropped);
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
        r.accept();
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
            r.accept();
            QCOMPARE(r.datagram("count_buf:2#", settings()).event, Event::HeaderTaken);
            QCOMPARE(r.datagram(block(40000, fill), settings()).event, Event::Written);
            landed << r.datagram(block(3, fill), settings()).landedAt;
        }
        QCOMPARE(landed, (QStringList{m_dir.filePath(u"NEW_FILE.file"_s), m_dir.filePath(u"NEW_FILE (2).file"_s)}));
        QCOMPARE(readAll(landed[0]), block(40000, 'a') + block(3, 'a'));
        QCOMPARE(readAll(landed[1]), block(40000, 'b') + block(3, 'b'));
    }

    // A header of 0 packets completes at once with an empty file; the next transfer is
    // unharmed.
    void zeroPacketsCompleteAtOnce()
    {
        FileReceiver r;
        r.offer();
        r.accept();
        const FileReceiver::Outcome o = r.datagram("count_buf:0#", settings());
        QCOMPARE(o.event, Event::Completed);
        QVERIFY(!o.acknowledge);
        QCOMPARE(readAll(o.landedAt), QByteArray());
        QVERIFY(r.awaitingHeader());
        r.offer();
        r.accept();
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

    // Abandoning (cancel, disconnect, silence) removes an incomplete file only.
    void abandonKeepsACompleteFile()
    {
        FileReceiver r;
        r.offer();
        r.datagram("count_buf:1#", settings());
        r.datagram("all of it", settings());
        r.abandonIncomplete();
        QVERIFY(r.waitingForAccept());
        QCOMPARE(r.accept().landedAt, m_dir.filePath(u"NEW_FILE.file"_s));

        r.offer();
        r.datagram("count_buf:2#", settings());
        r.datagram("half", settings());
        r.abandonIncomplete();
        QCOMPARE(filesIn(m_dir.path()), QStringList{u"NEW_FILE.file"_s});
        QVERIFY(r.awaitingHeader());
        QCOMPARE(r.datagram("more", settings()).event, Event::Dropped);
    }

    // With `Files` off the header is consumed and no file is opened; data is not
    // acknowledged, and the offer is used up.
    void filesOff()
    {
        FileReceiver r;
        r.offer();
        QCOMPARE(r.datagram("count_buf:2#", settings(false)).event, Event::FilesOff);
        const FileReceiver::Outcome o = r.datagram(block(40000, 'd'), settings(false));
        QCOMPARE(o.event, Event::Dropped);
        QVERIFY(!o.acknowledge);
        QVERIFY(filesIn(m_dir.path()).isEmpty());
        r.abandonIncomplete();
        QVERIFY(r.awaitingHeader());
    }

    // Where no file can be made, the transfer fails at its header with a clear text.
    void unwritableFolder()
    {
        FileReceiver r;
        r.offer();
        const QString notAFolder = m_dir.filePath(u"plain-file"_s);
        QFile f(notAFolder);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        const FileReceiver::Outcome o = r.datagram("count_buf:1#", {true, notAFolder, u"NEW_FILE.file"_s});
        QCOMPARE(o.event, Event::Failed);
        QVERIFY2(o.error.startsWith(u"Не удалось создать файл в папке"_s), qPrintable(o.error));
        QVERIFY(r.awaitingHeader());
        QCOMPARE(r.datagram("data", settings()).event, Event::Dropped);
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
        r.accept();
        const FileReceiver::Settings s{true, folder, u"NEW_FILE.file"_s};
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
