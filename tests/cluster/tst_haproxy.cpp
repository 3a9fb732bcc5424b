// The cluster behind the shipped HAProxy configuration (packaging/cluster/haproxy-zarnik.cfg),
// with Debian's haproxy started by the test: a client logs in through the front, its server is
// killed, and the client, reconnecting as its auto-connect does, is back in the room on another.
#include "ClusterFixture.h"

#include <QFile>
#include <QtTest>

#include <csignal>

namespace {

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Established connections whose local end is `port` (the server's side of the front's
// connections), from /proc/net/tcp.
int establishedTo(quint16 port)
{
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return -1;
    int count = 0;
    const QByteArray hexPort = QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() > 3 && f[1].endsWith(':' + hexPort) && f[3] == "01")
            ++count;
    }
    return count;
}

} // namespace

class TestHaproxy : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aClientOfAKilledServerIsBackThroughTheFront()
    {
        RedisUnderTest redis;
        QVERIFY2(redis.start(), "redis-server did not start");
        std::vector<std::unique_ptr<ServerUnderTest>> servers;
        for (int i = 0; i < 3; ++i) {
            servers.push_back(std::make_unique<ServerUnderTest>());
            servers.back()->withSecurePort = false;
            QVERIFY(servers.back()->start({QStringLiteral("--cluster"), redis.url(), QStringLiteral("--state-dir"),
                                           servers.back()->stateFolder()}));
        }
        const quint16 mainPort = freePort();
        const quint16 sidePort = freePort();
        QProcess haproxy;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ZARNIK_FRONT"), QStringLiteral("127.0.0.1"));
        env.insert(QStringLiteral("ZARNIK_MAIN_PORT"), QString::number(mainPort));
        env.insert(QStringLiteral("ZARNIK_SIDE_PORT"), QString::number(sidePort));
        for (int i = 0; i < 3; ++i) {
            env.insert(QStringLiteral("ZARNIK_S%1_MAIN").arg(i + 1), QStringLiteral("127.0.0.1:%1").arg(servers[size_t(i)]->port));
            env.insert(QStringLiteral("ZARNIK_S%1_SIDE").arg(i + 1), QStringLiteral("127.0.0.1:%1").arg(servers[size_t(i)]->sidePort));
        }
        haproxy.setProcessEnvironment(env);
        haproxy.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const QString config = qEnvironmentVariable("ZARNIK_SOURCE_DIR") + QStringLiteral("/packaging/cluster/haproxy-zarnik.cfg");
        haproxy.start(QStringLiteral("haproxy"), {QStringLiteral("-db"), QStringLiteral("-f"), config});
        QVERIFY(haproxy.waitForStarted(kWaitMs));
        const auto cleanup = qScopeGuard([&] {
            haproxy.kill();
            haproxy.waitForFinished(kWaitMs);
        });
        QVERIFY(QTest::qWaitFor([&] {
            QTcpSocket probe;
            probe.connectToHost(QStringLiteral("127.0.0.1"), mainPort);
            return probe.waitForConnected(200) || haproxy.state() != QProcess::Running;
        },
                                kWaitMs));
        QVERIFY(haproxy.state() == QProcess::Running);

        ServerUnderTest front;
        front.port = mainPort;
        front.sidePort = sidePort;
        PlayedClient watcher;
        watcher.nick = QStringLiteral("Зоя");
        watcher.sourceAddress = QStringLiteral("127.0.2.1");
        PlayedClient zhanna;
        zhanna.nick = QStringLiteral("Жанна");
        zhanna.sourceAddress = QStringLiteral("127.0.2.2");
        QVERIFY(zhanna.logIn(front));
        // Her server: the one the front holds a connection to besides its checks. A check's
        // connection is brief, so her server is the only one connected in two looks 300 ms apart.
        const auto connectedServer = [&] {
            int found = -1;
            for (int i = 0; i < 3; ++i)
                if (establishedTo(servers[size_t(i)]->port) > 0) {
                    if (found >= 0)
                        return -1;
                    found = i;
                }
            return found;
        };
        int owner = -1;
        QVERIFY(QTest::qWaitFor([&] {
            const int first = connectedServer();
            if (first < 0)
                return false;
            QTest::qWait(300);
            if (connectedServer() != first)
                return false;
            owner = first;
            return true;
        },
                                kWaitMs));
        const int other = (owner + 1) % 3;
        QVERIFY(watcher.logIn(*servers[size_t(other)]));
        QVERIFY(listBecomes(watcher.main, {QStringLiteral("Зоя"), QStringLiteral("Жанна")}));

        QElapsedTimer sinceKill;
        ::kill(pid_t(servers[size_t(owner)]->pid()), SIGKILL);
        sinceKill.start();
        QVERIFY(zhanna.main.waitClosed());
        // The auto-connect: a new connection 5 s after the old one closed, again and again until
        // the login is taken (her nick is free once her old server's lease has run out).
        bool back = false;
        while (!back && sinceKill.elapsed() < 30000) {
            QTest::qWait(qMax<qint64>(0, 5000 - (sinceKill.elapsed() % 5000)));
            PlayedClient again;
            again.nick = zhanna.nick;
            again.sourceAddress = zhanna.sourceAddress;
            if (!again.connect(front) || !again.main.waitFor("#N"))
                continue;
            again.main.send(again.loginReply());
            back = QTest::qWaitFor([&] { return again.main.units.contains("#V") || again.main.socket->state() != QAbstractSocket::ConnectedState; },
                                   kWaitMs)
                   && again.main.units.contains("#V");
            if (back) {
                QVERIFY(listBecomes(watcher.main, {QStringLiteral("Зоя"), QStringLiteral("Жанна")}));
                qInfo("back in the room %lld ms after the kill", sinceKill.elapsed());
                // Chat through the front reaches the other server's client.
                again.main.send(cp1251(QStringLiteral("#MЖанна;я снова здесь")));
                QVERIFY(watcher.main.waitFor(cp1251(QStringLiteral("#MЖанна;я снова здесь"))));
            }
        }
        QVERIFY(back);
    }
};

QTEST_MAIN(TestHaproxy)
#include "tst_haproxy.moc"
