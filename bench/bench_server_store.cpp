// zarnik-server's store of messages (SQLite), two figures each beside its baseline:
//  - replay: a store of 1 000 000 public messages; a client logs in over the secure port and
//    asks for the 500 it missed. The time runs from its REPLAY to the MISSED_END after the last
//    of the 500 lines, median and worst of 20 clients. Baseline, same run: the same 500 lines
//    from a store that holds only those 500. Target: at most 100 ms.
//  - load: the project's 60-second load (tools/loadgen, as bench_server_load runs it) against
//    the server with its database, and against the same server with --no-database. The
//    database's share is the server's extra CPU over the baseline's. Target: at most 10 %.
//    Beside it, what storing costs per public message, measured on the store itself the way
//    the server writes (in memory, then one transaction every 50 ms).
// `--short` (or ZARNIK_BENCH_SHORT=1): 100 000 stored messages, 5 clients, the short load.
#include "BenchRun.h"
#include "Scenarios.h"

#include "accounts/SqliteStore.h"
#include "wire/Codec.h"
#include "wire/FramePayloads.h"
#include "wire/FrameReader.h"
#include "wire/Frames.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// Fills the store as the server would have, a day of a busy room's messages.
bool fillStore(const QString &folder, int count, QString *error)
{
    SqliteStore::Limits limits;
    limits.maxPublic = count;
    auto store = SqliteStore::open(QDir(folder).filePath(QString::fromLatin1(SqliteStore::kFileName)), limits, nullptr, error);
    if (!store)
        return false;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    for (int i = 0; i < count; ++i) {
        store->addPublic(QStringLiteral("user%1").arg(i % 1000),
                         QStringLiteral("сообщение номер %1 в общем чате, примерно такой длины, как обычно").arg(i),
                         now - (count - i) / 20);
        if (store->pendingRows() >= 5000 && !store->flush()) {
            *error = QStringLiteral("cannot fill the store");
            return false;
        }
    }
    return store->flush();
}

// One second-protocol client, blocking: enough to log in and time one replay.
class Client {
public:
    ~Client()
    {
        if (ssl_)
            SSL_free(ssl_);
        if (ctx_)
            SSL_CTX_free(ctx_);
        if (fd_ >= 0)
            ::close(fd_);
    }

    bool connect(const std::string &address, uint16_t port)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        inet_pton(AF_INET, address.c_str(), &to.sin_addr);
        if (::connect(fd_, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0)
            return false;
        ctx_ = SSL_CTX_new(TLS_client_method());
        SSL_CTX_set_min_proto_version(ctx_, TLS1_3_VERSION);
        ssl_ = SSL_new(ctx_);
        SSL_set_fd(ssl_, fd_);
        const unsigned char alpn[] = "\x08zarnik/2";
        SSL_set_alpn_protos(ssl_, alpn, sizeof alpn - 1);
        return SSL_connect(ssl_) == 1;
    }

    bool send(frames::FrameType type, const QByteArray &payload)
    {
        const QByteArray frame = frames::encodeFrame(type, payload);
        size_t written = 0;
        return SSL_write_ex(ssl_, frame.constData(), size_t(frame.size()), &written) == 1;
    }

    // Reads until a frame of `type` (its payload starting with `prefix`) has come.
    bool waitFor(frames::FrameType type, const QByteArray &prefix = {}, frames::Frame *found = nullptr)
    {
        for (;;) {
            for (; next_ < frames_.size(); ++next_) {
                const frames::Frame &f = frames_[next_];
                if (f.knownType() == frames::FrameType::Missed)
                    ++missed_;
                if (f.knownType() == type && f.payload.startsWith(prefix)) {
                    if (found)
                        *found = f;
                    ++next_;
                    return true;
                }
            }
            char buffer[65536];
            size_t n = 0;
            if (SSL_read_ex(ssl_, buffer, sizeof buffer, &n) != 1 || reader_.feed(QByteArrayView(buffer, qsizetype(n)), frames_))
                return false;
        }
    }

    bool logIn(const QString &nick)
    {
        return send(frames::FrameType::Hello, "ZRK2 1.7.7 files,accounts,history") && waitFor(frames::FrameType::Main, "#N")
               && send(frames::FrameType::Main,
                       codec::encode(QStringLiteral("#N%1|Онлайн|Нет|10.9.8.7|1.7.7|0|0|ZRK1|0|0|").arg(nick)))
               && waitFor(frames::FrameType::Main, "#V");
    }

    int missed() const { return missed_; }

private:
    int fd_ = -1;
    SSL_CTX *ctx_ = nullptr;
    SSL *ssl_ = nullptr;
    frames::FrameReader reader_{frames::Direction::ServerToClient};
    std::vector<frames::Frame> frames_;
    size_t next_ = 0;
    int missed_ = 0;
};

struct ReplayFigures {
    std::string failure;
    std::vector<double> ms;
    int lines = 0;
};

// A server on the filled state folder; `clients` replays of the 500 before the newest.
ReplayFigures timeReplays(const Target &target, const QString &folder, int stored, int clients)
{
    ReplayFigures result;
    ServerProcess server(target.kind, target.program, target.address);
    const uint16_t securePort = freePorts(target.address, 1).front();
    std::string error;
    if (!server.start({"--state-dir", folder.toStdString(), "--keep-messages", std::to_string(stored), "--secure-port",
                       std::to_string(securePort)},
                      &error)) {
        result.failure = error;
        return result;
    }
    quint64 store = 0;
    for (int i = 0; i < clients; ++i) {
        Client c;
        if (!c.connect(target.address, securePort) || !c.logIn(QStringLiteral("reader%1").arg(i))) {
            result.failure = "a client could not log in";
            return result;
        }
        frames::Frame end;
        if (store == 0) {
            // The store's number and its newest id, from a replay of nothing.
            if (!c.send(frames::FrameType::Replay, frames::formatReplay({0, ~quint64(0)}))
                || !c.waitFor(frames::FrameType::MissedEnd, {}, &end)) {
                result.failure = "no answer to a replay";
                return result;
            }
            store = frames::parseMissedEnd(end.payload)->store;
            continue;
        }
        const quint64 newest = quint64(stored);
        const auto sent = Clock::now();
        if (!c.send(frames::FrameType::Replay, frames::formatReplay({store, newest - frames::kMaxReplayLines}))
            || !c.waitFor(frames::FrameType::MissedEnd, {}, &end)) {
            result.failure = "no answer to a replay";
            return result;
        }
        result.ms.push_back(msSince(sent));
        result.lines = c.missed();
    }
    server.stop();
    return result;
}

// What one public message costs the store, as the server writes it: in memory, then a
// transaction every kFlushMs (here: every 500 messages, as 10 000 a second would give).
double storeMicrosecondsPerMessage(const QString &folder, int count)
{
    QString error;
    auto store = SqliteStore::open(QDir(folder).filePath(QStringLiteral("cost.db")), {}, nullptr, &error);
    if (!store)
        return -1;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        store->addPublic(QStringLiteral("user%1").arg(i % 1000), QStringLiteral("сообщение номер %1 в общем чате").arg(i), now);
        if (store->pendingRows() >= 500)
            store->flush();
    }
    store->flush();
    return msSince(start) * 1000 / count;
}

} // namespace

int main(int argc, char **argv)
{
    int qtArgc = 1;
    QCoreApplication app(qtArgc, argv);
    const bool shortRun = benchrun::takeShortFlag(argc, argv);
    raiseOpenFileLimit();
    Target zarnik = defaultTarget(ServerProcess::Kind::Zarnik);
    if (zarnik.program.empty()) {
        std::cerr << "zarnik-server is not built\n";
        return 1;
    }
    const int stored = shortRun ? 100000 : 1000000;
    const int clients = shortRun ? 5 : 20;
    bool missedTarget = false;

    QTemporaryDir big, small;
    QString error;
    const auto fillStart = Clock::now();
    if (!fillStore(big.path(), stored, &error) || !fillStore(small.path(), frames::kMaxReplayLines, &error)) {
        std::cerr << "cannot fill the store: " << error.toStdString() << "\n";
        return 1;
    }
    std::cerr << "filled " << stored << " messages in " << msSince(fillStart) / 1000 << " s\n";
    const ReplayFigures full = timeReplays(zarnik, big.path(), stored, clients + 1);
    const ReplayFigures bare = timeReplays(zarnik, small.path(), frames::kMaxReplayLines, clients + 1);
    if (!full.failure.empty() || !bare.failure.empty() || full.ms.empty() || bare.ms.empty()) {
        std::cerr << "replay failed: " << full.failure << bare.failure << "\n";
        return 1;
    }
    const auto med = [](std::vector<double> v) { return median(std::move(v)); };
    const double worst = *std::max_element(full.ms.begin(), full.ms.end());
    std::printf("replay: %d of %d stored lines in %.2f ms (median of %zu clients, worst %.2f); baseline: %d of %d stored "
                "in %.2f ms (median, worst %.2f); target <= 100 ms\n",
                full.lines, stored, med(full.ms), full.ms.size(), worst, bare.lines, frames::kMaxReplayLines, med(bare.ms),
                *std::max_element(bare.ms.begin(), bare.ms.end()));
    if (worst > 100 || full.lines != frames::kMaxReplayLines)
        missedTarget = true;

    // The load, with and without the database, on state folders of the run's own.
    const CommonSettings settings = defaultSettings();
    const int loadClients = shortRun ? 200 : 1000;
    const double rate = shortRun ? 2000 : 10000;
    const int seconds = shortRun ? 5 : 60;
    QTemporaryDir loadState;
    Target withDatabase = zarnik;
    withDatabase.serverArguments = {"--state-dir", loadState.path().toStdString()};
    Target without = zarnik;
    without.serverArguments = {"--state-dir", loadState.path().toStdString(), "--no-database"};
    const LoadResult on = runLoad(withDatabase, settings, loadClients, rate, 0.5, seconds, std::cerr);
    const LoadResult off = runLoad(without, settings, loadClients, rate, 0.5, seconds, std::cerr);
    if (!on.failure.empty() || !off.failure.empty()) {
        std::cerr << "load failed: " << on.failure << off.failure << "\n";
        return 1;
    }
    const double share = off.serverCpuShare > 0 ? on.serverCpuShare / off.serverCpuShare - 1 : 0;
    const double perMessageUs = storeMicrosecondsPerMessage(loadState.path(), shortRun ? 20000 : 200000);
    const double units = double(on.deliveries.privateSent + on.deliveries.typingSent) / on.seconds;
    const double serverUsPerUnit = units > 0 ? on.serverCpuShare * 1e6 / units : 0;
    std::printf("load: server CPU %.1f %% of a core with the database, %.1f %% without (database's share %+.1f %%; "
                "target <= 10 %%); %d clients, %.0f units a second for %d s, one public message a second, all delivered: %s\n",
                on.serverCpuShare * 100, off.serverCpuShare * 100, share * 100, loadClients, rate, seconds,
                on.whole() && off.whole() ? "yes" : "NO");
    std::printf("store: %.2f us a public message stored (in memory, one transaction every 500); the server's CPU under "
                "the load: %.2f us a unit (%.2f x)\n",
                perMessageUs, serverUsPerUnit, serverUsPerUnit > 0 ? perMessageUs / serverUsPerUnit : 0.0);
    if (share > 0.10 || !on.whole() || !off.whole())
        missedTarget = true;
    return missedTarget ? 2 : 0;
}
