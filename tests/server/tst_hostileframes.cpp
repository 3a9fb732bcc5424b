// zarnik-server's secure port against bad input: broken frames, garbage, handshakes that never
// end and crowds of them, a reader that stops. Each closes that one connection, or costs that
// one client its public messages, and everybody else goes on as if nothing had happened.
#include "SecureFixture.h"

#include <QElapsedTimer>
#include <QtTest>

#include <openssl/bio.h>
#include <poll.h>
#include <sys/resource.h>

namespace {

using frames::FrameType;

const QString anna = QStringLiteral("anna"), vera = QStringLiteral("vera");

constexpr int kMaxHandshakes = 1024;
constexpr int kMaxHandshakesPerAddress = 16;

// The first flight of a real TLS 1.3 client with the chat's protocol name.
QByteArray clientHello()
{
    SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
    SSL *ssl = SSL_new(ctx);
    BIO *in = BIO_new(BIO_s_mem());
    BIO *out = BIO_new(BIO_s_mem());
    SSL_set_bio(ssl, in, out);
    const unsigned char alpn[] = "\x08zarnik/2";
    SSL_set_alpn_protos(ssl, alpn, sizeof alpn - 1);
    SSL_connect(ssl);
    char *data = nullptr;
    const long length = BIO_get_mem_data(out, &data);
    QByteArray hello(data, int(length));
    SSL_free(ssl);
    SSL_CTX_free(ctx);
    return hello;
}

// Whether the server has closed the socket (a reset or an end); what it sent first is left.
bool closedByPeer(int fd)
{
    char byte;
    const ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

void writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (n <= 0)
            return;
        done += n;
    }
}

// A crowd of connections to the secure port that each send the first half of a ClientHello and
// then nothing.
struct HalfOpenCrowd {
    std::vector<int> sockets;
    ~HalfOpenCrowd()
    {
        for (int fd : sockets)
            ::close(fd);
    }
    // `count` connections from `addresses` addresses of 127.<net>.x.y.
    bool open(const ServerUnderTest &server, int count, int addresses, int net)
    {
        const QByteArray half = clientHello().left(clientHello().size() / 2);
        for (int i = 0; i < count; ++i) {
            const int a = i % addresses;
            const QString source = QStringLiteral("127.%1.%2.%3").arg(net).arg(a / 250).arg(1 + a % 250);
            const int fd = connectFrom(source, server.address, server.securePort);
            if (fd < 0)
                return false;
            sockets.push_back(fd);
        }
        // Each says half its hello once it is connected.
        std::vector<bool> said(sockets.size(), false);
        return QTest::qWaitFor([&] {
            bool all = true;
            for (size_t i = 0; i < sockets.size(); ++i) {
                if (said[i])
                    continue;
                pollfd p{sockets[i], POLLOUT, 0};
                if (::poll(&p, 1, 0) == 1 && (p.revents & POLLOUT)) {
                    writeAll(sockets[i], half);
                    said[i] = true;
                } else {
                    all = false;
                }
            }
            return all;
        },
                               60000);
    }
    int closedCount() const
    {
        return int(std::count_if(sockets.begin(), sockets.end(), closedByPeer));
    }
};

} // namespace

class TestHostileFrames : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<ServerUnderTest> server;
    std::unique_ptr<Room> room;
    std::vector<std::unique_ptr<FramedClient>> framed;
    int rounds = 0;

    bool start(const QStringList &arguments = {})
    {
        server = std::make_unique<ServerUnderTest>();
        room = std::make_unique<Room>(*server);
        return server->start(arguments);
    }

    FramedClient &addFramed(const QString &nick, const QString &address = {})
    {
        framed.push_back(std::make_unique<FramedClient>(
            nick, address.isEmpty() ? QStringLiteral("127.0.0.%1").arg(101 + framed.size()) : address));
        return *framed.back();
    }

    // anna over the second protocol and vera over the legacy one, in the room.
    void joinBoth()
    {
        QVERIFY(addFramed(anna).logIn(*server));
        QVERIFY(room->add(vera, QStringLiteral("127.0.0.21")).logIn(*server));
        QVERIFY(framed.front()->waitForMain(cp1251(QStringLiteral("#U") + listEntry(anna, framed.front()->sourceAddress)
                                                   + listEntry(vera, QStringLiteral("127.0.0.21")))));
    }

    // anna and vera still chat both ways, and a newcomer of each protocol still gets in.
    void roomStillWorks()
    {
        FramedClient &a = *framed.front();
        PlayedClient &v = (*room)[vera];
        const QByteArray fromAnna = cp1251(QStringLiteral("#Manna;still here %1").arg(++rounds));
        a.sendMain(fromAnna);
        QVERIFY(v.main.waitFor(fromAnna));
        const QByteArray fromVera = cp1251(QStringLiteral("#Mvera;me too %1").arg(rounds));
        v.main.send(fromVera);
        QVERIFY(a.waitForMain(fromVera));
        FramedClient &newcomer = addFramed(QStringLiteral("new%1").arg(rounds));
        QVERIFY(newcomer.logIn(*server));
        QVERIFY(newcomer.waitUntil([&] {
            const QList<QByteArray> units = newcomer.mains();
            return std::any_of(units.begin(), units.end(), [](const QByteArray &u) { return u.startsWith("#U"); });
        }));
        PlayedClient &legacy = room->add(QStringLiteral("old%1").arg(rounds));
        QVERIFY(legacy.logIn(*server));
    }

private Q_SLOTS:
    void init()
    {
        // The crowds need more sockets than a test is usually given.
        rlimit limit{};
        if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
            limit.rlim_cur = limit.rlim_max;
            setrlimit(RLIMIT_NOFILE, &limit);
        }
    }
    void cleanup()
    {
        framed.clear();
        room.reset();
        server.reset();
    }

    // A stream that breaks the frame rules is closed, with one line in the log, and nothing of
    // the client's in it; the frames before the fault are handled.
    void brokenStreamsAreClosed_data()
    {
        QTest::addColumn<bool>("loggedIn");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("closeAfter");
        QTest::addColumn<QByteArray>("logged");
        const QByteArray hello = frames::encodeFrame(FrameType::Hello, "ZRK2 1.7.7 files");
        QTest::newRow("text instead of frames") << false << cp1251(QStringLiteral("#Nmallory|Онлайн|Нет|x|1.7.7|0|0|ZRK1|0|0|"))
                                                << false << QByteArray("first frame is of type 0x6c, not HELLO at byte 0");
        QTest::newRow("unit before the hello") << false << frames::encodeFrame(FrameType::Main, "#Nmallory|")
                                               << false << QByteArray("first frame is of type 0x02, not HELLO at byte 0");
        QTest::newRow("another protocol's hello") << false << frames::encodeFrame(FrameType::Hello, "HTTP/1.1 200")
                                                  << false << QByteArray("HELLO is not of the form");
        QTest::newRow("second hello") << false << hello + hello << false << QByteArray("second HELLO at byte 21");
        QTest::newRow("length beyond the limit")
            << true << rawFrame(64 * 1024 + 2, frames::typeByte(FrameType::Main), "#Manna;")
            << false << QByteArray("frame of type 0x02 announces 65537 payload bytes, over its limit");
        QTest::newRow("zero length") << true << QByteArray(4, '\0') << false << QByteArray("frame of length 0");
        QTest::newRow("cut frame") << true << rawFrame(101, frames::typeByte(FrameType::Main), "#Manna;cut")
                                   << true << QByteArray("stream closed inside a frame");
    }
    void brokenStreamsAreClosed()
    {
        QFETCH(bool, loggedIn);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, closeAfter);
        QFETCH(QByteArray, logged);
        QVERIFY(start());
        joinBoth();
        FramedClient &mallory = addFramed(QStringLiteral("mallory"));
        if (loggedIn) {
            QVERIFY(mallory.logIn(*server));
            QVERIFY((*room)[vera].main.waitForPrefix(cp1251(QStringLiteral("#U") + listEntry(anna, framed.front()->sourceAddress)
                                                            + listEntry(vera, QStringLiteral("127.0.0.21"))
                                                            + listEntry(QStringLiteral("mallory"), mallory.sourceAddress))));
        } else {
            QVERIFY(mallory.open(*server));
        }
        mallory.sendRaw(bytes);
        if (closeAfter) {
            ::shutdown(mallory.socket(), SHUT_WR);
        }
        QVERIFY(mallory.waitClosed());
        QVERIFY(QTest::qWaitFor([&] { return server->errors().contains(logged); }, kWaitMs));
        const QList<QByteArray> lines = server->errors().split('\n');
        QCOMPARE(std::count_if(lines.begin(), lines.end(), [](const QByteArray &l) { return l.contains("secure connection"); }), 1);
        QVERIFY(server->errors().contains("secure connection from " + mallory.sourceAddress.toLatin1() + " closed: "));
        QVERIFY2(!server->errors().contains("mallory"), server->errors()); // nothing the client sent
        // A user whose connection broke has left the room.
        if (loggedIn)
            QVERIFY((*room)[vera].main.waitFor(cp1251(QStringLiteral("#U") + listEntry(anna, framed.front()->sourceAddress)
                                                      + listEntry(vera, QStringLiteral("127.0.0.21")))));
        roomStillWorks();
    }

    // Frames of a type this server does not know pass by unread, however long: room for later
    // versions.
    void unknownFramesPassBy()
    {
        QVERIFY(start());
        joinBoth();
        FramedClient &a = *framed.front();
        a.sendRaw(rawFrame(3 * 1024 * 1024 + 1, 0x20, QByteArray(3 * 1024 * 1024, 'z')));
        a.sendRaw(rawFrame(1, 0x7F, {}));
        const QByteArray after = cp1251(QStringLiteral("#Manna;after the unknown frames"));
        a.sendMain(after);
        QVERIFY((*room)[vera].main.waitFor(after));
        QVERIFY(!a.closed);
    }

    // Bytes that are not TLS at all, on the secure port: the handshake fails at once.
    void garbageBeforeTheHandshake_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("a legacy login") << cp1251(QStringLiteral("#Nmallory|Онлайн|Нет|x|1.7.7|0|0|ZRK1|0|0|"));
        QTest::newRow("HTTP") << QByteArray("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
        QTest::newRow("a frame") << frames::encodeFrame(FrameType::Hello, "ZRK2 1.7.7 files");
    }
    void garbageBeforeTheHandshake()
    {
        QFETCH(QByteArray, bytes);
        // A handshake may take minutes here: the connection goes because of what it sent.
        QVERIFY(start({QStringLiteral("--handshake-timeout"), QStringLiteral("300")}));
        joinBoth();
        const int fd = connectFrom(QStringLiteral("127.0.0.66"), server->address, server->securePort);
        QVERIFY(fd >= 0);
        QVERIFY(QTest::qWaitFor([&] {
            pollfd p{fd, POLLOUT, 0};
            return ::poll(&p, 1, 0) == 1;
        },
                                kWaitMs));
        writeAll(fd, bytes);
        QVERIFY(QTest::qWaitFor([&] { return closedByPeer(fd); }, kWaitMs));
        ::close(fd);
        roomStillWorks();
    }

    // A client that never finishes its handshake is closed when its time is up, not before.
    void unfinishedHandshakeTimesOut_data()
    {
        QTest::addColumn<bool>("halfHello");
        QTest::newRow("silent") << false;
        QTest::newRow("half a hello") << true;
    }
    void unfinishedHandshakeTimesOut()
    {
        QFETCH(bool, halfHello);
        QVERIFY(start({QStringLiteral("--handshake-timeout"), QStringLiteral("1")}));
        joinBoth();
        const int fd = connectFrom(QStringLiteral("127.0.0.66"), server->address, server->securePort);
        QVERIFY(fd >= 0);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(QTest::qWaitFor([&] {
            pollfd p{fd, POLLOUT, 0};
            return ::poll(&p, 1, 0) == 1;
        },
                                kWaitMs));
        if (halfHello)
            writeAll(fd, clientHello().left(40));
        QVERIFY(QTest::qWaitFor([&] { return closedByPeer(fd); }, kWaitMs));
        QVERIFY2(clock.elapsed() >= 900, QByteArray::number(clock.elapsed()));
        ::close(fd);
        // A handshake that does finish has all its time: the client may think it over.
        roomStillWorks();
    }

    // Thousands of handshakes that never finish: the oldest give way past the limits, overall
    // and for one address, long before their time is up, and the room is served throughout.
    void halfOpenCrowdDoesNotStopTheRoom()
    {
        QVERIFY(start({QStringLiteral("--handshake-timeout"), QStringLiteral("300"), QStringLiteral("--max-per-address"),
                       QStringLiteral("100000")}));
        joinBoth();
        constexpr int kCrowd = 3000;
        HalfOpenCrowd crowd;
        QVERIFY(crowd.open(*server, kCrowd, 300, 30));
        roomStillWorks();
        QVERIFY2(QTest::qWaitFor([&] { return crowd.closedCount() >= kCrowd - kMaxHandshakes; }, 60000),
                 QByteArray::number(crowd.closedCount()));
        roomStillWorks();
        // From one address only its own give way, and only as many are kept.
        HalfOpenCrowd oneAddress;
        QVERIFY(oneAddress.open(*server, 100, 1, 31));
        QVERIFY2(QTest::qWaitFor([&] { return oneAddress.closedCount() >= 100 - kMaxHandshakesPerAddress; }, kWaitMs),
                 QByteArray::number(oneAddress.closedCount()));
        roomStillWorks();
        QCOMPARE(oneAddress.closedCount(), 100 - kMaxHandshakesPerAddress);
    }

    // A second-protocol client that stops reading loses public messages, the oldest first, and
    // is told how many in one line once it reads again; private messages and the server's own
    // units all arrive, and it stays connected.
    void slowReaderLosesOnlyPublicMessages()
    {
        QVERIFY(start());
        FramedClient &slow = addFramed(QStringLiteral("slow"));
        slow.receiveBuffer = 4096;
        QVERIFY(slow.logIn(*server));
        // More than the system's buffers take on the way (a few MiB) and the server's share.
        constexpr int kSenders = 10, kEach = 30;
        for (int s = 0; s < kSenders; ++s)
            QVERIFY(addFramed(QStringLiteral("s%1").arg(s)).logIn(*server));
        QVERIFY(slow.waitUntil([&] { return slow.mains().last().startsWith("#U") && slow.mains().last().count(';') == kSenders + 1; }));
        slow.forget();
        slow.reading = false;
        const QString text(30000, u'x');
        const auto publicsAt = [](const FramedClient &c) {
            return std::count_if(c.frames.begin(), c.frames.end(), [](const frames::Frame &fr) { return fr.payload.startsWith("#Ms"); });
        };
        for (int i = 0; i < kEach; ++i) {
            for (int s = 0; s < kSenders; ++s)
                framed[1 + size_t(s)]->sendMain(cp1251(QStringLiteral("#Ms%1;%2 %3").arg(s).arg(i).arg(text)));
            if (i == kEach / 2) {
                framed[1]->sendMain(cp1251(QStringLiteral("#Pslow;s0;только тебе")));
                QCOMPARE(server->admin(QStringLiteral("line server's own")).last(), QByteArray("ok"));
            }
            // Everybody else keeps up.
            for (int s = 0; s < kSenders; ++s) {
                FramedClient &c = *framed[1 + size_t(s)];
                QVERIFY(c.waitUntil([&] { return publicsAt(c) == kSenders * (i + 1); }));
            }
        }
        slow.reading = true;
        const QByteArray noticeHead = cp1251(QStringLiteral("#OПропущено сообщений общего чата: "));
        QVERIFY(slow.waitUntil([&] {
            const QList<QByteArray> m = slow.mains();
            return std::any_of(m.begin(), m.end(), [&](const QByteArray &u) { return u.startsWith(noticeHead); });
        }));
        QCOMPARE(server->admin(QStringLiteral("line done")).last(), QByteArray("ok"));
        QVERIFY(slow.waitForMain("#Odone"));
        const QList<QByteArray> got = slow.mains();
        int publics = 0, notices = 0, missed = 0;
        for (const QByteArray &u : got) {
            if (u.startsWith("#Ms"))
                ++publics;
            if (u.startsWith(noticeHead)) {
                ++notices;
                missed += u.mid(noticeHead.size()).split(' ').first().toInt();
            }
        }
        QCOMPARE(notices, 1);
        QVERIFY(missed > 0);
        QCOMPARE(publics + missed, kSenders * kEach);
        QVERIFY(got.contains(cp1251(QStringLiteral("#Pslow;s0;только тебе"))));
        QVERIFY(got.contains("#Oserver's own"));
        QVERIFY(!slow.closed);
    }
};

QTEST_GUILESS_MAIN(TestHostileFrames)
#include "tst_hostileframes.moc"
