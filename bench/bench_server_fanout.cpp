// zarnik-server fan-out: 1000 clients logged in on loopback, one "#M" from one of them;
// the time until the last client has it. Starts the zarnik-server beside this executable.
#include "platform/Codec.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTcpSocket>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <sys/resource.h>
#include <vector>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int clients = argc > 1 ? std::atoi(argv[1]) : 1000;
    rlimit lim{};
    getrlimit(RLIMIT_NOFILE, &lim);
    lim.rlim_cur = lim.rlim_max;
    setrlimit(RLIMIT_NOFILE, &lim);

    const QString address = QStringLiteral("127.0.91.1");
    QProcess server;
    server.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/zarnik-server"));
    server.setArguments({QStringLiteral("--listen"), address, QStringLiteral("--port"), QStringLiteral("25009"),
                         QStringLiteral("--side-port"), QStringLiteral("25911"), QStringLiteral("--admin-port"),
                         QStringLiteral("25010")});
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start();
    server.waitForReadyRead(5000);

    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    std::vector<bool> got(clients, false);
    int have = 0;
    const QByteArray marker = "#Mfan;the one message";
    QElapsedTimer sent;
    for (int i = 0; i < clients; ++i) {
        auto s = std::make_unique<QTcpSocket>();
        QTcpSocket *raw = s.get();
        QObject::connect(raw, &QTcpSocket::readyRead, raw, [raw, i, &got, &have, &marker] {
            const QByteArray bytes = raw->readAll();
            if (bytes.startsWith("#N") && bytes.size() < 8)
                raw->write(codec::encode(QStringLiteral("#Nuser%1|Онлайн|Нет|127.0.0.1|1.7.7|0|0|ZRK1|0|0|").arg(i)));
            if (bytes.contains(marker) && !got[i]) {
                got[i] = true;
                ++have;
            }
        });
        raw->connectToHost(address, 25009);
        sockets.push_back(std::move(s));
        if (i % 50 == 49)
            QCoreApplication::processEvents();
    }
    QElapsedTimer t;
    t.start();
    // Let every login and the "#U" storm that follows it settle.
    while (t.elapsed() < 3000 + clients * 8)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    sent.start();
    sockets[0]->write(marker);
    sockets[0]->flush();
    while (have < clients && sent.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::printf("fan-out: %d of %d clients had the message after %.1f ms\n", have, clients, sent.nsecsElapsed() / 1e6);
    server.kill();
    server.waitForFinished();
    return have == clients ? 0 : 1;
}
