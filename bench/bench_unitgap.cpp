// How long a pause between two writes keeps them in reads of their own on loopback: for each
// gap, writes pairs of units ("#P…" then "#Y…", as the send command does) and counts the
// pairs the reader got in one read. Run by hand: bin/bench_unitgap [pairs] [reader's work per
// read in ms]
#include "wire/Codec.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <memory>
#include <cstdlib>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    // The reader's loop is busy with other work this long at a time, as a loaded server's
    // or client's is.
    const int busyMs = argc > 2 ? std::max(0, std::atoi(argv[2])) : 0;
    QTcpServer server;
    if (!server.listen(QHostAddress(QStringLiteral("127.0.93.1")), 0)) {
        std::fprintf(stderr, "cannot listen\n");
        return 1;
    }
    QTcpSocket *reader = nullptr;
    QList<QByteArray> reads;
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
        reader = server.nextPendingConnection();
        QObject::connect(reader, &QTcpSocket::readyRead, reader, [&] {
            reads << reader->readAll();
        });
    });

    const QByteArray first = codec::encode(u"#PBob;Анна;ab");
    const QByteArray second = codec::encode(u"#YBob;Анна;MSGNIL");
    const QList<int> gaps{0, 1, 5, 10, 20, 50};
    std::atomic<int> round{-1};
    std::atomic<bool> done{false};
    // The writer has a thread of its own, so that its pauses never hold up the reader.
    std::unique_ptr<QThread> writerThread(QThread::create([&] {
        QTcpSocket writer;
        writer.connectToHost(QStringLiteral("127.0.93.1"), server.serverPort());
        if (!writer.waitForConnected(3000)) {
            done = true;
            return;
        }
        writer.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        for (int g = 0; g < gaps.size(); ++g) {
            round = g;
            for (int i = 0; i < pairs; ++i) {
                writer.write(first);
                writer.flush();
                if (gaps[g] > 0)
                    QThread::msleep(gaps[g]);
                writer.write(second);
                writer.waitForBytesWritten(1000);
                // A pause between pairs keeps one pair from merging with the next.
                QThread::msleep(80 + busyMs);
            }
        }
        QThread::msleep(200);
        done = true;
    }));
    writerThread->start();
    // A loaded reader: its loop is held up by work of busyMs at a time.
    QTimer work;
    QObject::connect(&work, &QTimer::timeout, &work, [busyMs] { QThread::msleep(busyMs); });
    if (busyMs > 0)
        work.start(1);
    QList<QList<QByteArray>> byRound(gaps.size());
    while (!done) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (round >= 0 && !reads.isEmpty()) {
            byRound[round] += reads;
            reads.clear();
        }
    }
    writerThread->wait();
    for (int g = 0; g < gaps.size(); ++g) {
        int merged = 0;
        for (const QByteArray &r : byRound[g])
            if (r.contains(first) && r.contains(second))
                ++merged;
        std::printf("reader busy %d ms at a time, gap %2d ms: %d of %d pairs shared a read\n", busyMs, gaps[g], merged, pairs);
    }
    return 0;
}
