// Clients that fall behind on their chat connection, against the real zarnik-server: a raw
// reader with a large backlog that reads in pieces of any size, the real client with its
// event loop standing still for seconds, and the real client behind a 2 Mbit/s link. Twenty
// ordinary users on ten addresses, each well inside its flood budget, fill the room with
// texts made of "#E" (the exit order) and of every other word a client obeys. Whatever the
// backlog, no read may begin with a unit that nobody sent, and the client that fell behind is
// told how many public messages it missed.
#include "../e2e/ServerProcess.h"
#include "HeadlessClient.h"

#include "roster/RosterModel.h"
#include "rules/FieldRules.h"
#include "wire/Codec.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const QString kAddress = QStringLiteral("127.0.131.1");
constexpr quint16 kPort = 24631;
constexpr quint16 kAdminPort = 24632;
constexpr int kSenders = 20;
// Two senders on each address: 127.0.132.1 to 127.0.132.10.
constexpr int kSenderAddresses = 10;
// Every sender says one thing this often: half its flood budget.
constexpr int kRoundMs = 200;
const QString kMissed = QStringLiteral("Пропущено сообщений общего чата: ");

QString senderNick(int i) { return QStringLiteral("s%1").arg(i + 1, 2, 10, QLatin1Char('0')); }

// The texts the crowd sends, in turn: 998 characters each, the one the probe used first. (No
// shape that the server takes for a unit of the sender's own inside a text, such as "#Q0|x|":
// those are the sender's business.)
QString crowdText(int n)
{
    const auto filled = [](QString text, const QString &tail) {
        while (text.size() + tail.size() + 2 <= 998)
            text += QStringLiteral("#E");
        return (text + tail).left(998);
    };
    switch (n % 4) {
    case 0:
        return filled({}, {});
    case 1:
        return filled(QStringLiteral("#Mfake;#U;#ID9#B9#F!#Z!#X!#G!#W!#K!#O!#H!#Restart#V#RK#N#Pa;b;c"),
                      QStringLiteral("Un"));
    case 2:
        return filled(QStringLiteral("x"), QStringLiteral("BanAllTime"));
    default:
        return filled(QStringLiteral("Ban #"), QStringLiteral("#"));
    }
}

// One chat connection on a plain blocking socket, as a hand-made client holds it.
class RawLine {
public:
    RawLine() = default;
    RawLine(const RawLine &) = delete;
    RawLine &operator=(const RawLine &) = delete;
    ~RawLine()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }

    // `receiveBuffer` > 0 sets the socket's receive buffer before the connection is made: a
    // small one for a client that will not read (its window closes soon), a large one for
    // a backlog.
    bool open(const QString &source, const QString &host, quint16 port, int receiveBuffer = 0)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0)
            return false;
        if (receiveBuffer > 0)
            ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        const int on = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        ::inet_pton(AF_INET, source.toLatin1().constData(), &at.sin_addr);
        if (::bind(fd_, reinterpret_cast<const sockaddr *>(&at), sizeof at) != 0)
            return false;
        ::inet_pton(AF_INET, host.toLatin1().constData(), &at.sin_addr);
        at.sin_port = htons(port);
        return ::connect(fd_, reinterpret_cast<const sockaddr *>(&at), sizeof at) == 0;
    }

    bool send(const QByteArray &bytes)
    {
        return ::send(fd_, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
    }

    bool readUntil(const QByteArray &needle, int timeoutMs)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!taken.contains(needle)) {
            using std::chrono::milliseconds;
            const auto left = std::chrono::duration_cast<milliseconds>(end - std::chrono::steady_clock::now());
            pollfd p{fd_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0)
                return false;
            char buffer[4096];
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0)
                return false;
            taken.append(buffer, n);
        }
        return true;
    }

    // One read of at most `size` bytes, without waiting; empty when nothing is there.
    QByteArray readSome(int size)
    {
        QByteArray read(size, Qt::Uninitialized);
        const ssize_t n = ::recv(fd_, read.data(), size_t(size), MSG_DONTWAIT);
        read.resize(n > 0 ? n : 0);
        return read;
    }

    int unreadBytes() const
    {
        int n = 0;
        return ::ioctl(fd_, FIONREAD, &n) == 0 ? n : 0;
    }

    QByteArray taken; // what the waits read

private:
    int fd_ = -1;
};

QByteArray loginReply(const QString &nick)
{
    return codec::encode(QStringLiteral("#N%1|Онлайн|Нет|10.0.0.1|1.7.7|0|0|ZRK1|0|0|").arg(nick));
}

// Logs the lines in side by side: every one gets "#N", answers, gets "#V", answers.
bool logIn(const std::vector<RawLine *> &lines, const QStringList &nicks)
{
    for (RawLine *line : lines)
        if (!line->readUntil("#N", 10000))
            return false;
    for (size_t i = 0; i < lines.size(); ++i)
        if (!lines[i]->send(loginReply(nicks[qsizetype(i)])))
            return false;
    for (RawLine *line : lines)
        if (!line->readUntil("#V", 10000) || !line->send("#R1.7.7"))
            return false;
    return true;
}

// The twenty senders. They talk from a thread of their own, so that the test's event loop
// may stand still meanwhile (the paused client), and never read after their login: what the
// server sends them piles up in a small receive buffer, as with a client that only talks.
class Crowd {
public:
    ~Crowd() { waitUntilQuiet(); }

    bool logIn(const QString &host, quint16 port)
    {
        std::vector<RawLine *> raw;
        QStringList nicks;
        for (int i = 0; i < kSenders; ++i) {
            lines_.push_back(std::make_unique<RawLine>());
            const QString source = QStringLiteral("127.0.132.%1").arg(1 + i % kSenderAddresses);
            if (!lines_.back()->open(source, host, port, 4096))
                return false;
            raw.push_back(lines_.back().get());
            nicks << senderNick(i);
        }
        return ::logIn(raw, nicks);
    }

    // `rounds` rounds of one message from every sender, a round every kRoundMs, or until
    // waitUntilQuiet() when `rounds` is 0; with `privateTo`, one sender in turn also sends
    // that user a private message each round.
    void startTalking(int rounds, const QString &privateTo = {})
    {
        thread_ = std::thread([this, rounds, privateTo] {
            const auto start = std::chrono::steady_clock::now();
            for (int round = 0; (rounds == 0 || round < rounds) && !stop_; ++round) {
                for (int i = 0; i < kSenders; ++i) {
                    const QString text = crowdText(round * kSenders + i);
                    if (lines_[size_t(i)]->send(codec::encode(QStringLiteral("#M") + senderNick(i) + u';' + text)))
                        pieces_ += int(fields::relayedPieces(text).size());
                }
                // Half a round later: written right behind its public one, the private message
                // could reach the server in the same read and be taken for part of its text.
                const int from = round % kSenders;
                std::this_thread::sleep_until(start + std::chrono::milliseconds(kRoundMs * round + kRoundMs / 2));
                const QString unit = QStringLiteral("#P%1;%2;тайна %3").arg(privateTo, senderNick(from)).arg(round);
                if (!privateTo.isEmpty() && lines_[size_t(from)]->send(codec::encode(unit)))
                    ++privates_;
                std::this_thread::sleep_until(start + std::chrono::milliseconds(kRoundMs * (round + 1)));
            }
            done_ = true;
        });
    }
    bool done() const { return done_; }
    // Waits for the rounds to end.
    void finish()
    {
        if (thread_.joinable())
            thread_.join();
    }
    void waitUntilQuiet()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    // The relayed units of everything said in public so far: what a recipient that missed
    // nothing gets.
    int pieces() const { return pieces_; }
    int privates() const { return privates_; }

    void say(int sender, const QString &text)
    {
        if (lines_[size_t(sender)]->send(codec::encode(QStringLiteral("#M") + senderNick(sender) + u';' + text)))
            pieces_ += int(fields::relayedPieces(text).size());
    }

private:
    std::vector<std::unique_ptr<RawLine>> lines_;
    std::thread thread_;
    std::atomic_bool stop_{false};
    std::atomic_bool done_{false};
    std::atomic_int pieces_{0};
    std::atomic_int privates_{0};
};

// Whether the stream, from here on, is one of the units this recipient does get: a public or
// private message of one of the senders, a server line about missed messages, a user list.
bool beginsSentUnit(const QString &stream, qsizetype at)
{
    static const QRegularExpression sent(QStringLiteral("^(#Ms\\d\\d;|#Preader;s\\d\\d;|#O%1\\d+ |#U\\w+\\|)").arg(kMissed));
    return sent.match(QStringView(stream).sliced(at, std::min<qsizetype>(80, stream.size() - at))).hasMatch();
}

// The unit a client would take this read for: a unit prefix of either connection, or a ban
// word as the whole read. Empty for a read it takes for nothing.
QString unitOf(const QString &read)
{
    static constexpr QStringView kPrefixes[] = {u"#U", u"#M", u"#N", u"#P", u"#F", u"#Z", u"#X", u"#G",
                                                u"#W", u"#K", u"#O", u"#H", u"#E", u"#Q", u"#Restart", u"#ID",
                                                u"#AF", u"#B", u"#V", u"#RK", u"#J", u"#Y"};
    for (QStringView prefix : kPrefixes)
        if (read.startsWith(prefix))
            return prefix.toString();
    if (read == u"Ban" || read == u"BanAllTime" || read == u"UnBan")
        return read;
    return {};
}

// The counts in the server lines about missed messages, added up.
int missedIn(const QString &text)
{
    static const QRegularExpression notice(kMissed + QStringLiteral("(\\d+) "));
    int missed = 0;
    for (auto it = notice.globalMatch(text); it.hasNext();)
        missed += it.next().captured(1).toInt();
    return missed;
}

bool isSendersLine(const QString &line)
{
    static const QRegularExpression format(QStringLiteral("^public\\|s\\d\\d( \\[[0-9:]+\\] > |> )"));
    return format.match(line).hasMatch();
}

} // namespace

class TestSlowClients : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { ChatSession::sideConnectionPort = geteuid() == 0 ? 911 : 24911; }

    void rawReaderWithALargeBacklog();
    void pausedClientIsToldWhatItMissed();
    void clientBehindASlowLink();

private:
    // What every real client must have come through with: no quit, no box, no ban, no unit
    // of anybody but the senders, nothing in the server's voice but the missed-messages lines.
    static void obeyedNothingUnsent(HeadlessClient &client)
    {
        QVERIFY(!client.session.quitRequested());
        QVERIFY(!client.view.quitAsked);
        QCOMPARE(client.view.boxes, QStringList());
        QVERIFY(!client.session.state().Banned);
        QCOMPARE(client.session.state().BanCount, QStringLiteral("0"));
        QCOMPARE(client.session.roster().rowCount(), kSenders + 1);
        QCOMPARE(client.view.privateMessages, QStringList());
        for (const QString &notice : client.view.notices)
            QVERIFY2(notice.startsWith(QStringLiteral("server|Server> ") + kMissed), qPrintable(notice.left(200)));
        for (const QString &line : client.view.lines)
            QVERIFY2(isSendersLine(line), qPrintable(line.left(200)));
        QVERIFY2(client.session.mainConnection()->isOpen(), "the client was dropped");
    }

    // The client logged in, then the crowd, and the client has the whole room.
    static bool fillRoom(HeadlessClient &client, Crowd &crowd, const QString &nick)
    {
        // File-transfer ports of this address alone, so that no other suite's endpoints clash.
        client.session.fileTransfer().setBindAddress(kAddress);
        client.session.setTransferPorts(31262, 31263);
        client.connectTo(kAddress, kPort, nick);
        if (!QTest::qWaitFor([&] { return client.session.roster().rowCount() == 1; }, 10000))
            return false;
        if (!crowd.logIn(kAddress, kPort)
            || !QTest::qWaitFor([&] { return client.session.roster().rowCount() == kSenders + 1; }, 10000))
            return false;
        // The client's own box about the most users it has seen.
        client.view.boxes.clear();
        return true;
    }

    // Every piece of everything the crowd said (its last word included) reached the client,
    // or the client was told it missed it. A read that held several units shows as one line
    // with the others inside it.
    static void accountedFor(HeadlessClient &client, const Crowd &crowd)
    {
        const auto shown = [&] {
            static const QRegularExpression embedded(QStringLiteral("#Ms\\d\\d;"));
            int units = 0;
            for (const QString &line : client.view.lines)
                units += 1 + int(line.count(embedded));
            return units;
        };
        const auto missed = [&] { return missedIn(client.view.notices.join(u'\n') + client.view.lines.join(u'\n')); };
        const bool all = QTest::qWaitFor([&] { return shown() + missed() >= crowd.pieces(); }, 30000);
        QVERIFY2(all, qPrintable(QStringLiteral("%1 pieces said, %2 shown, %3 told missed")
                                     .arg(crowd.pieces())
                                     .arg(shown())
                                     .arg(missed())));
        QCOMPARE(shown() + missed(), crowd.pieces());
        QVERIFY(client.linesContain(QStringLiteral("> конец")));
    }
};

void TestSlowClients::rawReaderWithALargeBacklog()
{
    ServerProcess server(kAddress, kPort, ChatSession::sideConnectionPort, kAdminPort);
    QVERIFY2(server.waitReady(), server.output().constData());
    RawLine reader;
    QVERIFY(reader.open(QStringLiteral("127.0.133.1"), kAddress, kPort, 1 << 20));
    QVERIFY(logIn({&reader}, {QStringLiteral("reader")}));
    Crowd crowd;
    QVERIFY(crowd.logIn(kAddress, kPort));

    // The reader takes nothing while 160 KB pile up for it.
    crowd.startTalking(0, QStringLiteral("reader"));
    const bool backlog = QTest::qWaitFor([&] { return reader.unreadBytes() >= 160 * 1024; }, 60000);
    crowd.waitUntilQuiet();
    QVERIFY2(backlog, qPrintable(QStringLiteral("%1 bytes waiting").arg(reader.unreadBytes())));

    // Then it reads in pieces of every size, so that its reads begin anywhere, until it has
    // had every private message and every piece of every public one, or been told it missed
    // the public ones.
    QStringList reads;
    QList<qsizetype> starts; // where each read began in the stream
    QString stream;
    quint32 random = 12345;
    const auto received = [&] { return int(stream.count(QStringLiteral("#Ms"))); };
    const auto privates = [&] { return int(stream.count(QStringLiteral("#Preader;s"))); };
    const bool complete = QTest::qWaitFor([&] {
        for (int i = 0; i < 64; ++i) {
            random = random * 1103515245 + 12345;
            const QByteArray read = reader.readSome(1 + int(random >> 16) % 1500);
            if (read.isEmpty())
                break;
            starts << stream.size();
            reads << codec::decode(read);
            stream += reads.last();
        }
        return received() + missedIn(stream) >= crowd.pieces() && privates() >= crowd.privates();
    },
                                          60000);
    QVERIFY2(complete, qPrintable(QStringLiteral("%1 pieces said, %2 received, %3 told missed; %4 of %5 private")
                                      .arg(crowd.pieces())
                                      .arg(received())
                                      .arg(missedIn(stream))
                                      .arg(privates())
                                      .arg(crowd.privates())));
    // Nothing went missing untold, and the reader was told once it caught up.
    QCOMPARE(received() + missedIn(stream), crowd.pieces());
    QVERIFY(missedIn(stream) > 0);
    QVERIFY(stream.contains(QRegularExpression(QStringLiteral("#O%1\\d+ [^#]*$").arg(kMissed))));

    int inside = 0;
    for (qsizetype i = 0; i < reads.size(); ++i) {
        if (beginsSentUnit(stream, starts[i]))
            continue;
        ++inside;
        QVERIFY2(unitOf(reads[i]).isEmpty(), qPrintable(unitOf(reads[i]) + QStringLiteral(": ") + reads[i].left(60)));
    }
    // Most reads began inside somebody's text (so the check above saw them).
    QVERIFY2(inside > reads.size() / 2, qPrintable(QStringLiteral("%1 of %2").arg(inside).arg(reads.size())));
}

void TestSlowClients::pausedClientIsToldWhatItMissed()
{
    ServerProcess server(kAddress, kPort, ChatSession::sideConnectionPort, kAdminPort);
    QVERIFY2(server.waitReady(), server.output().constData());
    HeadlessClient client;
    Crowd crowd;
    QVERIFY(fillRoom(client, crowd, QStringLiteral("Соня")));

    // Five seconds of talk while the client's event loop stands still, as when its machine
    // stalls: its system takes what fits, the server holds the rest and drops the oldest.
    crowd.startTalking(5000 / kRoundMs);
    crowd.finish();

    // Told once it has caught up; a word after that comes in a read of its own.
    QVERIFY(QTest::qWaitFor([&] { return client.noticesContain(kMissed); }, 20000));
    crowd.say(0, QStringLiteral("конец"));
    accountedFor(client, crowd);
    obeyedNothingUnsent(client);
    // Told once, when it had caught up.
    QCOMPARE(client.view.notices.size(), 1);
    QVERIFY(missedIn(client.view.notices.first()) > 0);
}

void TestSlowClients::clientBehindASlowLink()
{
    // A network of the test's own: loopback shaped to 2 Mbit/s with the usual MTU. The thread
    // goes back to the network it came from at the end, whatever happens.
    const int home = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    QVERIFY(home >= 0);
    if (::unshare(CLONE_NEWNET) != 0) {
        ::close(home);
        QSKIP("no network namespace of the test's own (needs CAP_SYS_ADMIN): the 2 Mbit/s link cannot be made");
    }
    const auto back = qScopeGuard([home] {
        ::setns(home, CLONE_NEWNET);
        ::close(home);
    });
    const auto run = [](const QStringList &arguments) {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(arguments.first(), arguments.mid(1));
        if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            return arguments.join(u' ') + QStringLiteral(": ") + QString::fromLocal8Bit(p.readAll()) + p.errorString();
        return QString();
    };
    for (const QStringList &command : {QStringList{QStringLiteral("ip"), QStringLiteral("link"), QStringLiteral("set"),
                                                   QStringLiteral("lo"), QStringLiteral("up"), QStringLiteral("mtu"),
                                                   QStringLiteral("1500")},
                                       QStringList{QStringLiteral("tc"), QStringLiteral("qdisc"), QStringLiteral("add"),
                                                   QStringLiteral("dev"), QStringLiteral("lo"), QStringLiteral("root"),
                                                   QStringLiteral("tbf"), QStringLiteral("rate"), QStringLiteral("2mbit"),
                                                   QStringLiteral("burst"), QStringLiteral("32kbit"),
                                                   QStringLiteral("latency"), QStringLiteral("400ms")}}) {
        if (const QString failure = run(command); !failure.isEmpty())
            QSKIP(qPrintable(QStringLiteral("the link cannot be shaped here: ") + failure));
    }

    ServerProcess server(kAddress, kPort, ChatSession::sideConnectionPort, kAdminPort);
    QVERIFY2(server.waitReady(), server.output().constData());
    HeadlessClient client;
    Crowd crowd;
    QVERIFY(fillRoom(client, crowd, QStringLiteral("Медленный")));

    // Four seconds of talk, far more than the link carries to everybody; the client reads all
    // the while.
    crowd.startTalking(4000 / kRoundMs);
    QVERIFY(QTest::qWaitFor([&] { return crowd.done(); }, 60000));
    crowd.say(0, QStringLiteral("конец"));
    accountedFor(client, crowd);
    obeyedNothingUnsent(client);
}

QTEST_MAIN(TestSlowClients)
#include "tst_slowclients.moc"
