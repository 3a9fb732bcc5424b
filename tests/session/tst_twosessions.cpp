#include "HeadlessClient.h"
#include "../e2e/ServerProcess.h"

#include "protocol/Sending.h"
#include "roster/RosterModel.h"
#include "session/ChatSession.h"
#include "sockets/ChatSocket.h"
#include "wire/Codec.h"

#include <QScopeGuard>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>

// Whole chats through the reference server, without any window.
class TestTwoSessions : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void chatBanAndDisconnect();
    void roomOfFiveThousand();
};

void TestTwoSessions::initTestCase()
{
    ChatSession::sideConnectionPort = geteuid() == 0 ? 911 : 24911;
}

void TestTwoSessions::chatBanAndDisconnect()
{
    const QString address = QStringLiteral("127.0.82.1");
    ServerProcess server(address, 24120, ChatSession::sideConnectionPort, 24121);
    QVERIFY2(server.waitReady(), server.output().constData());
    HeadlessClient anna, bob;
    // Each from an address of its own: the server cannot tell apart the side connections of two
    // users of one address who connect within a second of each other, and passes on no typing
    // notices of theirs.
    anna.session.setLocalAddress(QStringLiteral("127.0.82.11"));
    bob.session.setLocalAddress(QStringLiteral("127.0.82.12"));
    anna.connectTo(address, 24120, QStringLiteral("Анна"));
    QTRY_COMPARE_WITH_TIMEOUT(anna.session.roster().rowCount(), 1, 5000);
    bob.connectTo(address, 24120, QStringLiteral("Bob"));
    QTRY_COMPARE_WITH_TIMEOUT(anna.session.roster().rowCount(), 2, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(bob.session.roster().rowCount(), 2, 5000);
    QCOMPARE(bob.session.roster().caption(), QStringLiteral("В сети (2)"));
    QTRY_COMPARE(bob.session.state().Id, QStringLiteral("1"));
    QTRY_VERIFY(bob.session.sideConnection()->isOpen());
    QTRY_VERIFY(anna.session.sideConnection()->isOpen());
    // The server pairs a side connection with its user about a second after both came; the
    // typing notice below needs both paired. The probe is a unit the client ignores.
    for (const QByteArray &nick : {QByteArray("Анна"), QByteArray("Bob")})
        QTRY_COMPARE_WITH_TIMEOUT(server.admin("rawside " + nick + " probe"), QByteArray("ok"), 5000);

    // Public.
    anna.session.sendMessage({QStringLiteral("привет всем"), QString(), -1});
    QTRY_VERIFY(bob.linesContain(QStringLiteral("] > привет всем")));
    QVERIFY(bob.view.lines.last().startsWith(QStringLiteral("public|Анна [")));
    QVERIFY(bob.view.sounds.contains(QStringLiteral("Message.wav")));

    // Private, with the typing notice shown while Anna types and hidden once she sent.
    const int bobRow = bob.session.roster().lastRowWithNick(QStringLiteral("Bob"), true);
    anna.session.setPrivateBox(true);
    anna.session.inputChanged({QStringLiteral("с"), QStringLiteral("Bob"), bobRow});
    QTRY_COMPARE(bob.view.typing, QStringLiteral("Анна"));
    anna.session.sendMessage({QStringLiteral("секрет"), QStringLiteral("Bob"), bobRow});
    QTRY_VERIFY(bob.linesContain(QStringLiteral("(личное) > секрет")));
    QTRY_COMPARE(bob.view.typing, QString());
    QCOMPARE(bob.view.popups, QStringList{QStringLiteral("Анна|секрет")});
    anna.session.setPrivateBox(false);

    // A timed ban and its lift.
    QCOMPARE(server.admin("ban Bob 60000"), QByteArray("ok"));
    QTRY_VERIFY(bob.view.ban.bar.visible);
    QVERIFY(bob.session.state().Banned);
    bob.session.sendMessage({QStringLiteral("можно?"), QString(), -1});
    QCOMPARE(bob.view.boxes.last(), QStringLiteral("Zarnik Client|") + kBannedRefusal.toString());
    QCOMPARE(server.admin("unban Bob"), QByteArray("ok"));
    QTRY_VERIFY(!bob.session.state().Banned);
    QVERIFY(!bob.view.ban.bar.visible);
    bob.session.sendMessage({QStringLiteral("спасибо"), QString(), -1});
    QTRY_VERIFY(anna.linesContain(QStringLiteral("] > спасибо")));

    // Bob leaves.
    bob.session.disconnectFromServer();
    QTRY_COMPARE(bob.view.strips.last(), QStringLiteral("Разьединено"));
    QCOMPARE(bob.view.ui, (ConnectionUi{true, false, false, false}));
    QTRY_COMPARE_WITH_TIMEOUT(anna.session.roster().rowCount(), 1, 5000);
    QCOMPARE(anna.session.roster().entry(0).Nick, QStringLiteral("Анна"));
}

void TestTwoSessions::roomOfFiveThousand()
{
    constexpr int kOthers = 4999;
    rlimit lim{};
    getrlimit(RLIMIT_NOFILE, &lim);
    lim.rlim_cur = lim.rlim_max;
    setrlimit(RLIMIT_NOFILE, &lim);
    if (lim.rlim_cur < 2 * rlim_t(kOthers) + 200)
        QSKIP("the open-file limit is too low for a room of 5000");
    const QString address = QStringLiteral("127.0.82.2");
    ServerProcess server(address, 24130, ChatSession::sideConnectionPort, 24131);
    QVERIFY2(server.waitReady(), server.output().constData());

    // The others only log in; what the server sends them is read and let go, on threads of
    // their own so that this thread's session is not held up by their share of the lists.
    std::atomic<int> loggedIn{0};
    std::atomic<bool> stop{false};
    std::vector<std::unique_ptr<QThread>> threads;
    const int threadCount = 4;
    for (int t = 0; t < threadCount; ++t) {
        const int first = kOthers * t / threadCount, last = kOthers * (t + 1) / threadCount;
        threads.emplace_back(QThread::create([&, first, last] {
            std::vector<std::unique_ptr<QTcpSocket>> mine;
            for (int i = first; i < last; ++i) {
                auto s = std::make_unique<QTcpSocket>();
                QTcpSocket *raw = s.get();
                auto in = std::make_shared<bool>(false);
                QObject::connect(raw, &QTcpSocket::readyRead, raw, [raw, i, in, &loggedIn] {
                    if (raw->readAll() == "#N" && !*in) {
                        raw->write(codec::encode(QStringLiteral("#Nгость%1|Онлайн|Нет|127.0.0.1|1.7.7|0|0|ZRK1|0|0|").arg(i)));
                        *in = true;
                        ++loggedIn;
                    }
                });
                // Twenty users a machine, as a real room is: the server holds each address to a
                // few connections and a few logins a second.
                const QHostAddress own(QStringLiteral("127.1.%1.%2").arg(i / 20 / 200).arg(i / 20 % 200 + 1));
                // A server short of time sheds logins it has not read yet; such a user comes
                // back, as a client that keeps its connection does.
                QObject::connect(raw, &QTcpSocket::disconnected, raw, [raw, in, own, &loggedIn, &stop, address] {
                    if (*in)
                        --loggedIn;
                    *in = false;
                    if (stop.load())
                        return;
                    QTimer::singleShot(200, raw, [raw, own, address] {
                        raw->bind(own);
                        raw->connectToHost(address, 24130);
                    });
                });
                raw->bind(own);
                raw->connectToHost(address, 24130);
                mine.push_back(std::move(s));
                // In steps, so that the server's queue of new connections never overflows.
                if ((i - first) % 50 == 49)
                    (void)QTest::qWaitFor([&] { return stop.load() || loggedIn.load() >= (i - first + 1) * threadCount - 50 * threadCount; }, 5000);
            }
            (void)QTest::qWaitFor([&] { return stop.load(); }, 300000);
        }));
        threads.back()->start();
    }
    const auto joinAll = qScopeGuard([&] {
        stop = true;
        for (auto &t : threads)
            t->wait();
    });
    QVERIFY2(QTest::qWaitFor([&] { return loggedIn.load() == kOthers; }, 60000), qPrintable(QString::number(loggedIn.load())));

    HeadlessClient me;
    me.connectTo(address, 24130, QStringLiteral("Я"));
    const bool full = QTest::qWaitFor([&] { return me.session.roster().rowCount() == kOthers + 1; }, 60000);
    QVERIFY2(full, qPrintable(QStringLiteral("rows %1, open %2, boxes %3, strips %4").arg(me.session.roster().rowCount()).arg(me.session.mainConnection()->isOpen()).arg(me.view.boxes.join(u';')).arg(me.view.strips.join(u';'))));
    QCOMPARE(me.session.roster().caption(), QStringLiteral("В сети (5000)"));
    QVERIFY(me.session.roster().lastRowWithNick(QStringLiteral("Я"), true) >= 0);
    QCOMPARE(me.view.boxes.filter(QStringLiteral("Установлен максимум пользователей - 5000 человек")).size(), 1);
}

QTEST_GUILESS_MAIN(TestTwoSessions)
#include "tst_twosessions.moc"
