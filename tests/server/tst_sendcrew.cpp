// The threads that write one unit to many sockets: real TCP connections over loopback, each
// write's outcome where its socket is, whatever thread made it.
#include "loop/SendCrew.h"
#include "loop/Sockets.h"

#include <QtTest>

#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// Both ends of one connection: `ours` writes (non-blocking), `theirs` reads.
struct Pair {
    int ours = -1;
    int theirs = -1;
};

class Pairs {
public:
    Pairs()
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof at;
        if (::bind(listener_, reinterpret_cast<sockaddr *>(&at), sizeof at) != 0 || ::listen(listener_, 64) != 0
            || ::getsockname(listener_, reinterpret_cast<sockaddr *>(&at), &length) != 0)
            qFatal("no listener");
        address_ = at;
    }
    ~Pairs()
    {
        for (const Pair &p : pairs) {
            ::close(p.ours);
            ::close(p.theirs);
        }
        ::close(listener_);
    }

    Pair &add()
    {
        Pair p;
        p.theirs = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(p.theirs, reinterpret_cast<const sockaddr *>(&address_), sizeof address_) != 0)
            qFatal("no connection");
        p.ours = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        const int on = 1;
        ::setsockopt(p.ours, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        pairs.push_back(p);
        return pairs.back();
    }

    std::vector<Pair> pairs;

private:
    int listener_ = -1;
    sockaddr_in address_{};
};

// What has arrived at the reading end once `expected` bytes have (or a wait has passed),
// and anything beyond them. The writes are over when the crew returns, and loopback delivers
// as it is written: nothing more is on its way.
QByteArray arrived(int fd, qsizetype expected)
{
    QByteArray got;
    pollfd p{fd, POLLIN, 0};
    while (got.size() < expected && ::poll(&p, 1, 5000) > 0) {
        char buffer[65536];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n <= 0)
            break;
        got.append(buffer, n);
    }
    char extra[4096];
    for (ssize_t n; (n = ::recv(fd, extra, sizeof extra, MSG_DONTWAIT)) > 0;)
        got.append(extra, n);
    return got;
}

QByteArray unitOf(int size)
{
    QByteArray unit(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        unit[i] = char('a' + i % 26);
    return unit;
}

} // namespace

class TestSendCrew : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everySocketGetsTheUnitOnce_data()
    {
        QTest::addColumn<int>("helpers");
        QTest::addColumn<int>("sockets");
        QTest::newRow("alone, many") << 0 << 300;
        QTest::newRow("helpers, fewer than a share") << 3 << 5;
        QTest::newRow("helpers, many") << 3 << 300;
        QTest::newRow("more helpers than shares") << 8 << 40;
    }
    void everySocketGetsTheUnitOnce()
    {
        QFETCH(int, helpers);
        QFETCH(int, sockets);
        Pairs pairs;
        std::vector<int> fds;
        fds.reserve(size_t(sockets));
        for (int i = 0; i < sockets; ++i)
            fds.push_back(pairs.add().ours);
        SendCrew crew(helpers);
        // Several batches one after another: each is written whole, once, before the next.
        for (int round = 0; round < 4; ++round) {
            const QByteArray unit = unitOf(300 + round * 400);
            std::vector<SendCrew::Outcome> outcomes(fds.size(), SendCrew::Outcome{-2, -2});
            crew.sendToAll(unit.constData(), size_t(unit.size()), fds.data(), outcomes.data(), fds.size());
            for (int i = 0; i < sockets; ++i) {
                QCOMPARE(outcomes[size_t(i)].sent, ssize_t(unit.size()));
                QCOMPARE(arrived(pairs.pairs[size_t(i)].theirs, unit.size()), unit);
            }
        }
    }

    // Sockets that cannot take the unit, among many that can: each outcome is its own.
    void failuresStayWithTheirSockets()
    {
        Pairs pairs;
        std::vector<int> fds;
        fds.reserve(200);
        for (int i = 0; i < 200; ++i)
            fds.push_back(pairs.add().ours);
        // One whose reader has gone (reset), one that no longer takes anything, one that is
        // not a socket at all: scattered, so that different threads meet them.
        const size_t gone = 37, full = 101, none = 170;
        const linger reset{1, 0};
        ::setsockopt(pairs.pairs[gone].theirs, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        ::close(pairs.pairs[gone].theirs);
        pairs.pairs[gone].theirs = -1;
        const int small = 4096;
        ::setsockopt(pairs.pairs[full].ours, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        const QByteArray filler = unitOf(65536);
        while (::send(pairs.pairs[full].ours, filler.constData(), size_t(filler.size()), MSG_DONTWAIT | MSG_NOSIGNAL) > 0) {
        }
        QCOMPARE(errno, EAGAIN);
        const int unopened = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        QVERIFY(unopened >= 0);
        fds[none] = unopened;

        const QByteArray unit = unitOf(500);
        std::vector<SendCrew::Outcome> outcomes(fds.size());
        SendCrew crew(3);
        crew.sendToAll(unit.constData(), size_t(unit.size()), fds.data(), outcomes.data(), fds.size());
        ::close(unopened);

        QCOMPARE(outcomes[gone].sent, ssize_t(-1));
        QVERIFY2(outcomes[gone].error == ECONNRESET || outcomes[gone].error == EPIPE, qPrintable(QString::number(outcomes[gone].error)));
        QCOMPARE(outcomes[full].sent, ssize_t(-1));
        QCOMPARE(outcomes[full].error, EAGAIN);
        QCOMPARE(outcomes[none].sent, ssize_t(-1));
        QCOMPARE(outcomes[none].error, ENOTSOCK);
        for (size_t i = 0; i < fds.size(); ++i) {
            if (i == gone || i == full || i == none)
                continue;
            QCOMPARE(outcomes[i].sent, ssize_t(unit.size()));
            QCOMPARE(outcomes[i].error, 0);
            QCOMPARE(arrived(pairs.pairs[i].theirs, unit.size()), unit);
        }
    }

    // Asked to write only where the last bytes have been taken, the crew holds back the unit
    // for a socket whose reader has not taken everything yet, and writes it to the rest.
    void socketsStillHoldingBytesAreHeld_data()
    {
        QTest::addColumn<int>("helpers");
        QTest::newRow("alone") << 0;
        QTest::newRow("helpers") << 3;
    }
    void socketsStillHoldingBytesAreHeld()
    {
        QFETCH(int, helpers);
        Pairs pairs;
        std::vector<int> fds;
        fds.reserve(100);
        for (int i = 0; i < 100; ++i)
            fds.push_back(pairs.add().ours);
        // One reader takes nothing, and its window is full; one took all it was sent.
        const size_t behind = 42, caughtUp = 77;
        const int small = 4096;
        ::setsockopt(pairs.pairs[behind].ours, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        const QByteArray filler = unitOf(65536);
        qsizetype queued = 0;
        const int late = pairs.pairs[behind].ours;
        for (ssize_t n; (n = ::send(late, filler.constData(), size_t(filler.size()), MSG_DONTWAIT | MSG_NOSIGNAL)) > 0;)
            queued += n;
        QVERIFY(sockets::unacknowledgedBytes(pairs.pairs[behind].ours) > 0);
        const QByteArray earlier = unitOf(300);
        const int early = pairs.pairs[caughtUp].ours;
        QCOMPARE(::send(early, earlier.constData(), size_t(earlier.size()), MSG_NOSIGNAL), ssize_t(earlier.size()));
        QCOMPARE(arrived(pairs.pairs[caughtUp].theirs, earlier.size()), earlier);
        QVERIFY(QTest::qWaitFor([&] { return sockets::unacknowledgedBytes(pairs.pairs[caughtUp].ours) == 0; }, 5000));

        const QByteArray unit = unitOf(500);
        std::vector<SendCrew::Outcome> outcomes(fds.size());
        SendCrew crew(helpers);
        crew.sendToAll(unit.constData(), size_t(unit.size()), fds.data(), outcomes.data(), fds.size(), true);

        QVERIFY(outcomes[behind].held);
        QCOMPARE(outcomes[behind].sent, ssize_t(0));
        for (size_t i = 0; i < fds.size(); ++i) {
            if (i == behind)
                continue;
            QVERIFY(!outcomes[i].held);
            QCOMPARE(outcomes[i].sent, ssize_t(unit.size()));
            QCOMPARE(arrived(pairs.pairs[i].theirs, unit.size()), unit);
        }
        // The reader that was behind gets what it was sent before, and nothing of the unit.
        const QByteArray got = arrived(pairs.pairs[behind].theirs, queued);
        QCOMPARE(got.size(), queued);
        QVERIFY(!got.endsWith(unit));
    }
};

QTEST_GUILESS_MAIN(TestSendCrew)
#include "tst_sendcrew.moc"
