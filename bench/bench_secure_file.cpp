// A 100 MB file over the second protocol through zarnik-server (FILE_OFFER, FILE_ANSWER,
// FILE_CREDIT, FILE_DATA, FILE_END inside TLS), beside a raw TLS stream of as many bytes through
// a bare TLS relay of the bench's own, with the same clients (tools/loadgen's TlsStream) and
// the server's own certificate. zarnik-server has no mode that passes raw bytes on, and chat
// units cannot carry 100 MB (a user's budget is 64 KiB a second), so the bare relay is the
// closest honest equivalent: the same hops (sender -> relay -> recipient on loopback), TLS 1.3
// taken off and put on again in the middle, 16 KiB records on the way out as the server
// writes them.
//  - The sender offers, the recipient accepts and grants a window (1 MiB, as the protocol's
//    notes have it, and 256 KiB), and more as the data comes; both ends hash the file (SHA-256) as the real client does, and the recipient
//    checks every piece's offset and the digest of the end. The rate is the data's: from the
//    sender's first FILE_DATA to the recipient's last byte (the offer's round trip apart).
//  - Meanwhile ten other clients chat: each sends a public message eight times a second, and
//    the recipient times each one's way; the same chat with no transfer, just before, is the
//    idle figure.
// The server runs with --file-rate at its highest: the default budget of a sending address
// (128 MiB a second) is a policy, not the speed of the relay.
// Targets: the file at >= 50 % of the raw stream's rate; the chat's 95th percentile during
// the transfer within 2x idle's, with the 256 KiB window. A missed target makes the exit code 2.
// `--short`: one round instead of three.
#include "BenchRun.h"
#include "Crowd.h"
#include "Scenarios.h"
#include "ServerProcess.h"
#include "TlsStream.h"

#include "wire/Codec.h"
#include "wire/FramePayloads.h"

#include <QCoreApplication>
#include <QString>

#include <openssl/evp.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <chrono>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr qint64 kFileBytes = 100 * 1000 * 1000;
constexpr int kChatters = 10;
constexpr int kChatPerSecond = 8;

int64_t nowNs() { return Crowd::monotonicNs(); }

// A socket to host:port from the source address; blocking or not.
int dial(const std::string &source, const std::string &host, uint16_t port, bool blocking)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, source.c_str(), &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    inet_pton(AF_INET, host.c_str(), &to.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&from), sizeof from) != 0
        || ::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    if (!blocking)
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

// One second-protocol client driven by its own thread: TlsStream on a non-blocking socket,
// waiting in poll().
class Client {
public:
    std::string nick;
    std::vector<frames::Frame> inbox;
    bool broken = false;

    ~Client()
    {
        tls_.reset();
        if (fd_ >= 0)
            ::close(fd_);
    }

    bool open(const std::string &source, const std::string &host, uint16_t port, std::string name)
    {
        nick = std::move(name);
        fd_ = dial(source, host, port, false);
        if (fd_ < 0)
            return false;
        tls_ = std::make_unique<TlsStream>();
        if (!tls_->attach(fd_))
            return false;
        const int64_t deadline = nowNs() + 10'000'000'000;
        for (;;) {
            const TlsStream::Step step = tls_->handshake();
            if (step == TlsStream::Step::Done)
                break;
            if (step == TlsStream::Step::Failed || nowNs() > deadline)
                return false;
            wait(tls_->wantsWrite(), 100);
        }
        tls_->queueFrame(frames::FrameType::Hello, "ZRK2 1.7.7 files");
        if (!waitMain("#N"))
            return false;
        const QByteArray login = codec::encode(QString::fromStdString("#N" + nick)
                                               + QStringLiteral("|Онлайн|Нет|127.0.0.1|1.7.7|0|0|ZRK1|0|0|"));
        send(frames::FrameType::Main, std::string_view(login.constData(), size_t(login.size())));
        if (!waitMain("#V"))
            return false;
        send(frames::FrameType::Main, "#R1.7.7");
        return waitMain("#U");
    }

    void send(frames::FrameType type, std::string_view payload)
    {
        tls_->queueFrame(type, payload);
        flush();
    }
    void flush()
    {
        if (!tls_->flush())
            broken = true;
    }
    size_t unsent() const { return tls_->unsent(); }
    TlsStream &tls() { return *tls_; }

    // Waits up to `ms` for the socket, then reads what came and writes what waits.
    void pump(int ms)
    {
        wait(unsent() > 0 || tls_->wantsWrite(), ms);
        flush();
        if (tls_->read(inbox, buffer_.data(), buffer_.size()) != TlsStream::ReadEnd::Drained)
            broken = true;
    }

    // Until a MAIN frame that begins with `head` has come.
    bool waitMain(std::string_view head)
    {
        const int64_t deadline = nowNs() + 10'000'000'000;
        while (!broken && nowNs() < deadline) {
            for (const frames::Frame &f : inbox)
                if (f.knownType() == frames::FrameType::Main && f.payload.startsWith(QByteArrayView(head)))
                    return true;
            pump(50);
        }
        return false;
    }

private:
    void wait(bool write, int ms)
    {
        pollfd p{fd_, short(POLLIN | (write ? POLLOUT : 0)), 0};
        ::poll(&p, 1, ms);
    }

    int fd_ = -1;
    std::unique_ptr<TlsStream> tls_;
    std::vector<char> buffer_ = std::vector<char>(1 << 20);
};

std::string fileBytes()
{
    std::string bytes(size_t(kFileBytes), '\0');
    uint64_t x = 88172645463325252ull;
    for (size_t i = 0; i + 8 <= bytes.size(); i += 8) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        std::memcpy(&bytes[i], &x, 8);
    }
    return bytes;
}

struct Sha256 {
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    Sha256() { EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr); }
    ~Sha256() { EVP_MD_CTX_free(ctx); }
    void add(const char *p, size_t n) { EVP_DigestUpdate(ctx, p, n); }
    QByteArray result()
    {
        QByteArray out(32, '\0');
        unsigned int n = 0;
        EVP_DigestFinal_ex(ctx, reinterpret_cast<unsigned char *>(out.data()), &n);
        return out;
    }
};

// The chat's latencies at the recipient, in and out of the transfer.
struct ChatTimes {
    std::vector<double> idleMs, duringMs;
};

struct FileRound {
    std::string failure;
    double dataMBps = 0;  // first FILE_DATA sent to the last byte received
    double wholeMBps = 0; // the offer to the recipient's FILE_END
};

// The file once from sender to recipient through the server, the chat running meanwhile.
// The recipient's window: what it grants with its accept, and the step of its grants after.
struct Window {
    qint64 initial;
    qint64 step;
};

FileRound sendFile(Client &sender, Client &recipient, const std::string &bytes, const QByteArray &digest,
                   Window window, std::atomic<int64_t> &chatEpochNs, ChatTimes &times, uint64_t offerId)
{
    FileRound round;
    const qint64 kInitialCredit = window.initial;
    const qint64 kCreditStep = window.step;
    int64_t acceptedNs = INT64_MAX;
    std::atomic<int64_t> firstDataNs{0};
    std::atomic<bool> senderDone{false};
    std::string senderFailure;
    const int64_t offeredNs = nowNs();
    std::thread senderThread([&] {
        const QByteArray offer =
            frames::formatFileOffer({offerId, QString::fromStdString(recipient.nick), QStringLiteral("bench.bin"),
                                     quint64(bytes.size())})
                .value_or(QByteArray());
        sender.send(frames::FrameType::FileOffer, std::string_view(offer.constData(), size_t(offer.size())));
        uint64_t granted = 0, sent = 0;
        const int64_t deadline = nowNs() + 120'000'000'000;
        std::string frame;
        while (sent < uint64_t(bytes.size()) && !sender.broken && nowNs() < deadline) {
            sender.pump(sent < granted && sender.unsent() < (256u << 10) ? 0 : 5);
            for (const frames::Frame &f : sender.inbox) {
                if (f.knownType() == frames::FrameType::FileCredit)
                    if (const auto c = frames::parseFileCredit(f.payload); c && c->id == offerId)
                        granted += c->bytes;
                if (f.knownType() == frames::FrameType::FileEnd) {
                    senderFailure = "the transfer was cancelled: " + f.payload.toStdString();
                    return;
                }
            }
            sender.inbox.clear();
            while (sent < granted && sender.unsent() < (256u << 10)) {
                const size_t n = size_t(std::min<uint64_t>({granted - sent, uint64_t(frames::kMaxFileDataBytes),
                                                            uint64_t(bytes.size()) - sent}));
                frame.clear();
                for (int shift = 56; shift >= 0; shift -= 8)
                    frame.push_back(char(offerId >> shift));
                for (int shift = 56; shift >= 0; shift -= 8)
                    frame.push_back(char(sent >> shift));
                frame.append(bytes, size_t(sent), n);
                if (sent == 0)
                    firstDataNs = nowNs();
                sender.tls().queueFrame(frames::FrameType::FileData, frame);
                sent += n;
            }
            sender.flush();
        }
        const QByteArray end = frames::formatFileEnd({offerId, true, digest, QString()}).value_or(QByteArray());
        sender.send(frames::FrameType::FileEnd, std::string_view(end.constData(), size_t(end.size())));
        while (sender.unsent() > 0 && !sender.broken)
            sender.pump(5);
        if (sent < uint64_t(bytes.size()))
            senderFailure = "the sender got credit for " + std::to_string(granted) + " bytes only";
        senderDone = true;
    });

    // The recipient: accepts, grants, checks every piece and the digest, and times the chat.
    Sha256 recipientHash;
    uint64_t received = 0, creditedUpTo = 0, serverId = 0;
    bool accepted = false, ended = false;
    int64_t lastByteNs = 0;
    const int64_t deadline = nowNs() + 120'000'000'000;
    while (!ended && !recipient.broken && nowNs() < deadline && round.failure.empty()) {
        recipient.pump(5);
        for (const frames::Frame &f : recipient.inbox) {
            switch (f.knownType()) {
            case frames::FrameType::FileOffer:
                if (const auto o = frames::parseFileOffer(f.payload); o && !accepted) {
                    serverId = o->id;
                    accepted = true;
                    const QByteArray answer = frames::formatFileAnswer({serverId, true});
                    recipient.send(frames::FrameType::FileAnswer, std::string_view(answer.constData(), size_t(answer.size())));
                    const QByteArray credit = frames::formatFileCredit({serverId, quint64(kInitialCredit)});
                    recipient.send(frames::FrameType::FileCredit, std::string_view(credit.constData(), size_t(credit.size())));
                    creditedUpTo = kInitialCredit;
                    acceptedNs = nowNs();
                }
                break;
            case frames::FrameType::FileData:
                if (const auto d = frames::parseFileData(f.payload); d && d->id == serverId) {
                    if (d->offset != received) {
                        round.failure = "a piece at " + std::to_string(d->offset) + " where " + std::to_string(received)
                                        + " was due";
                        break;
                    }
                    recipientHash.add(d->bytes.data(), size_t(d->bytes.size()));
                    received += uint64_t(d->bytes.size());
                    lastByteNs = nowNs();
                    if (received + kInitialCredit >= creditedUpTo + kCreditStep) {
                        const QByteArray credit = frames::formatFileCredit({serverId, quint64(kCreditStep)});
                        recipient.send(frames::FrameType::FileCredit,
                                       std::string_view(credit.constData(), size_t(credit.size())));
                        creditedUpTo += kCreditStep;
                    }
                }
                break;
            case frames::FrameType::FileEnd:
                if (const auto e = frames::parseFileEnd(f.payload); e && e->id == serverId) {
                    ended = true;
                    if (!e->done)
                        round.failure = "the transfer was cancelled: " + e->reason.toStdString();
                    else if (received != uint64_t(bytes.size()))
                        round.failure = "the end came after " + std::to_string(received) + " bytes";
                    else if (e->sha256 != recipientHash.result())
                        round.failure = "the file's digest differs";
                }
                break;
            case frames::FrameType::Main: {
                long long seq = 0, us = 0;
                const qsizetype semi = f.payload.indexOf(';');
                if (semi > 0 && f.payload.startsWith("#M")) {
                    const QByteArray text = f.payload.mid(semi + 1);
                    // Only what was sent once the transfer was under way counts as during it.
                    if (std::sscanf(text.constData(), "p%lld.%lld!", &seq, &us) == 2
                        && chatEpochNs + us * 1000 >= acceptedNs)
                        times.duringMs.push_back(double(nowNs() - (chatEpochNs + us * 1000)) / 1e6);
                }
                break;
            }
            default:
                break;
            }
        }
        recipient.inbox.clear();
    }
    senderThread.join();
    if (round.failure.empty() && !senderFailure.empty())
        round.failure = senderFailure;
    if (round.failure.empty() && !ended)
        round.failure = "the transfer did not end";
    if (round.failure.empty() && firstDataNs > 0) {
        round.dataMBps = double(bytes.size()) / 1e6 / (double(lastByteNs - firstDataNs) / 1e9);
        round.wholeMBps = double(bytes.size()) / 1e6 / (double(nowNs() - offeredNs) / 1e9);
    }
    return round;
}

// The baseline: the same bytes as a raw TLS stream through a bare relay (a thread here) that
// takes TLS off and puts it on again, on the server's own certificate.
double rawStream(const std::string &folder, const std::string &bytes, std::string *failure)
{
    SSL_CTX *serverCtx = SSL_CTX_new(TLS_server_method());
    SSL_CTX_set_min_proto_version(serverCtx, TLS1_3_VERSION);
    SSL_CTX_set_mode(serverCtx, SSL_MODE_RELEASE_BUFFERS);
    if (SSL_CTX_use_certificate_chain_file(serverCtx, (folder + "/tls-cert.pem").c_str()) != 1
        || SSL_CTX_use_PrivateKey_file(serverCtx, (folder + "/tls-key.pem").c_str(), SSL_FILETYPE_PEM) != 1) {
        *failure = "cannot read the server's certificate";
        SSL_CTX_free(serverCtx);
        return 0;
    }
    const std::string address = "127.0.94.1";
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    inet_pton(AF_INET, address.c_str(), &where.sin_addr);
    socklen_t length = sizeof where;
    if (::bind(listener, reinterpret_cast<sockaddr *>(&where), sizeof where) != 0 || ::listen(listener, 4) != 0) {
        *failure = "cannot listen for the relay";
        ::close(listener);
        SSL_CTX_free(serverCtx);
        return 0;
    }
    ::getsockname(listener, reinterpret_cast<sockaddr *>(&where), &length);
    const uint16_t port = ntohs(where.sin_port);

    std::thread relay([&] {
        SSL *ends[2] = {};
        int fds[2] = {-1, -1};
        for (int i = 0; i < 2; ++i) {
            fds[i] = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            const int on = 1;
            setsockopt(fds[i], IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            ends[i] = SSL_new(serverCtx);
            SSL_set_fd(ends[i], fds[i]);
            SSL_accept(ends[i]);
        }
        std::vector<char> buffer(16 * 1024);
        for (;;) {
            size_t n = 0;
            if (SSL_read_ex(ends[0], buffer.data(), buffer.size(), &n) != 1)
                break;
            size_t written = 0;
            if (SSL_write_ex(ends[1], buffer.data(), n, &written) != 1)
                break;
        }
        for (int i = 0; i < 2; ++i) {
            SSL_free(ends[i]);
            ::close(fds[i]);
        }
    });

    auto open = [&](const char *source) -> std::pair<int, SSL *> {
        const int fd = dial(source, address, port, true);
        SSL *ssl = SSL_new(TlsStream::clientContext(TlsStream::kOpenSslGroups));
        SSL_set_fd(ssl, fd);
        SSL_connect(ssl);
        return {fd, ssl};
    };
    const auto [sendFd, sendSsl] = open("127.94.0.1");
    const auto [readFd, readSsl] = open("127.94.0.2");
    const int64_t startNs = nowNs();
    std::thread writer([&, ssl = sendSsl] {
        for (size_t at = 0; at < bytes.size();) {
            size_t n = 0;
            if (SSL_write_ex(ssl, bytes.data() + at, std::min<size_t>(64 * 1024, bytes.size() - at), &n) != 1)
                break;
            at += n;
        }
    });
    std::vector<char> buffer(1 << 20);
    size_t got = 0;
    while (got < bytes.size()) {
        size_t n = 0;
        if (SSL_read_ex(readSsl, buffer.data(), buffer.size(), &n) != 1)
            break;
        got += n;
    }
    const int64_t endNs = nowNs();
    writer.join();
    for (auto [fd, ssl] : {std::pair{sendFd, sendSsl}, std::pair{readFd, readSsl}}) {
        SSL_free(ssl);
        ::close(fd);
    }
    relay.join();
    ::close(listener);
    SSL_CTX_free(serverCtx);
    if (got < bytes.size()) {
        *failure = "the raw stream broke after " + std::to_string(got) + " bytes";
        return 0;
    }
    return double(bytes.size()) / 1e6 / (double(endNs - startNs) / 1e9);
}

void fileTransfer(benchmark::State &state, int rounds, Window window, bool judged)
{
    Target target = defaultTarget(ServerProcess::Kind::Zarnik);
    target.address = "127.0.93.1";
    ServerProcess server(target.kind, target.program, target.address);
    std::string error;
    if (!server.start({"--file-rate", "16777216"}, &error)) {
        benchrun::fail(state, error);
        return;
    }
    const std::string bytes = fileBytes();
    Sha256 hash;
    hash.add(bytes.data(), bytes.size());
    const QByteArray digest = hash.result();
    Client sender, recipient;
    std::vector<std::unique_ptr<Client>> chatters;
    if (!sender.open("127.93.0.1", target.address, server.ports().secure, "sender")
        || !recipient.open("127.93.0.2", target.address, server.ports().secure, "recipient")) {
        benchrun::fail(state, "the file's clients cannot log in");
        return;
    }
    for (int i = 0; i < kChatters; ++i) {
        chatters.push_back(std::make_unique<Client>());
        if (!chatters.back()->open("127.93.1." + std::to_string(i + 1), target.address, server.ports().secure,
                                   "chat" + std::to_string(i))) {
            benchrun::fail(state, "the chat's clients cannot log in");
            return;
        }
    }
    // The chat: ten clients, eight public messages a second each, for the whole run.
    std::atomic<bool> chatting{true};
    std::atomic<int64_t> chatEpochNs{nowNs()};
    std::thread chat([&] {
        uint32_t seq = 0;
        const int64_t periodNs = 1'000'000'000 / (kChatters * kChatPerSecond);
        int64_t next = nowNs();
        for (int turn = 0; chatting; ++turn) {
            Client &c = *chatters[size_t(turn % kChatters)];
            const std::string text = "#M" + c.nick + ";p" + std::to_string(++seq) + "."
                                     + std::to_string((nowNs() - chatEpochNs) / 1000) + "!";
            c.send(frames::FrameType::Main, text);
            next += periodNs;
            for (auto &other : chatters) {
                other->pump(0);
                other->inbox.clear();
            }
            std::this_thread::sleep_for(std::chrono::nanoseconds(std::max<int64_t>(0, next - nowNs())));
        }
    });

    ChatTimes times;
    std::vector<double> fileRates, wholeRates, rawRates;
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            // A second of chat alone first: the idle figure (of what was sent in that second: the
            // recipient did not read while the raw stream ran).
            const int64_t idleFrom = nowNs();
            const int64_t idleUntil = idleFrom + 1'000'000'000;
            while (nowNs() < idleUntil) {
                recipient.pump(5);
                for (const frames::Frame &f : recipient.inbox) {
                    long long seq = 0, us = 0;
                    const qsizetype semi = f.payload.indexOf(';');
                    if (f.knownType() == frames::FrameType::Main && semi > 0
                        && std::sscanf(f.payload.constData() + semi + 1, "p%lld.%lld!", &seq, &us) == 2
                        && chatEpochNs + us * 1000 >= idleFrom)
                        times.idleMs.push_back(double(nowNs() - (chatEpochNs + us * 1000)) / 1e6);
                }
                recipient.inbox.clear();
                sender.pump(0);
                sender.inbox.clear();
            }
            const FileRound r = sendFile(sender, recipient, bytes, digest, window, chatEpochNs, times, uint64_t(round) + 1);
            if (!r.failure.empty()) {
                chatting = false;
                chat.join();
                benchrun::fail(state, r.failure);
                return;
            }
            fileRates.push_back(r.dataMBps);
            wholeRates.push_back(r.wholeMBps);
            std::string rawFailure;
            rawRates.push_back(rawStream(server.stateFolder(), bytes, &rawFailure));
            if (!rawFailure.empty()) {
                chatting = false;
                chat.join();
                benchrun::fail(state, rawFailure);
                return;
            }
        }
    }
    chatting = false;
    chat.join();
    const double file = median(fileRates), raw = median(rawRates);
    const double idleP95 = percentile(times.idleMs, 0.95), duringP95 = percentile(times.duringMs, 0.95);
    state.SetIterationTime(double(kFileBytes) / 1e6 / file);
    state.counters["file_MBps"] = file;
    state.counters["whole_send_MBps"] = median(wholeRates);
    state.counters["raw_tls_MBps"] = raw;
    state.counters["share_of_raw"] = file / raw;
    state.counters["rounds"] = rounds;
    state.counters["window_KiB"] = double(window.initial) / 1024;
    state.counters["chat_idle_p95_ms"] = idleP95;
    state.counters["chat_during_p95_ms"] = duringP95;
    state.counters["chat_during_max_ms"] = times.duringMs.empty() ? 0 : *std::max_element(times.duringMs.begin(), times.duringMs.end());
    state.counters["chat_during_samples"] = double(times.duringMs.size());
    state.counters["chat_idle_samples"] = double(times.idleMs.size());
    state.counters["load_average"] = benchrun::loadAverage();
    const bool met = file >= 0.5 * raw && !times.duringMs.empty() && duringP95 <= 2 * idleP95;
    if (!judged)
        return;
    state.counters["target_met"] = met ? 1 : 0;
    if (!met)
        benchrun::miss("100 MB file: " + std::to_string(file) + " MB/s against the raw stream's " + std::to_string(raw)
                       + " MB/s (target >= 50 %); chat 95th percentile " + std::to_string(duringP95)
                       + " ms during the transfer, " + std::to_string(idleP95) + " ms idle (target within 2x)");
}

} // namespace

int main(int argc, char **argv)
{
    int qtArgc = 1;
    QCoreApplication app(qtArgc, argv); // the code page of the units
    const bool shortRun = benchrun::takeShortFlag(argc, argv);
    // What is granted and on its way is what a chat unit waits behind in the one stream: the
    // target is judged with a recipient that grants 256 KiB ahead; the protocol notes' example
    // (1 MiB) is shown beside it, not judged (the figures say what a larger window costs).
    struct Case {
        const char *name;
        Window window;
        bool judged;
    };
    for (const Case &c : {Case{"256 KiB window", {256 << 10, 64 << 10}, true},
                          Case{"1 MiB window, not judged", {1 << 20, 256 << 10}, false}})
        benchmark::RegisterBenchmark((std::string("file/zarnik-server-tls/100 MB, ") + c.name).c_str(), fileTransfer,
                                     shortRun ? 1 : 3, c.window, c.judged)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    return benchrun::run(argc, argv);
}
