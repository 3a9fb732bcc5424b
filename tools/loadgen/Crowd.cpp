#include "Crowd.h"

#include "TlsStream.h"

#include "wire/Codec.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cmath>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <deque>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <random>
#include <sstream>
#include <string_view>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace {

int64_t nowNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

std::string nickOf(int index, int generation) { return "u" + std::to_string(index) + "g" + std::to_string(generation); }

// "u<index>g<generation>" at the start of the text; false when it is not one.
bool parseNick(std::string_view text, int *index, int *generation, size_t *length = nullptr)
{
    if (text.size() < 4 || text[0] != 'u')
        return false;
    const char *p = text.data() + 1;
    const char *end = text.data() + text.size();
    auto r = std::from_chars(p, end, *index);
    if (r.ec != std::errc() || r.ptr >= end || *r.ptr != 'g')
        return false;
    r = std::from_chars(r.ptr + 1, end, *generation);
    if (r.ec != std::errc())
        return false;
    if (length)
        *length = size_t(r.ptr - text.data());
    return true;
}

// "<prefix><digits>!" and nothing more; the number, or -1. `*more` tells whether anything
// followed the mark (a second unit in the same read).
long long markedNumber(std::string_view text, char prefix, bool *more)
{
    *more = false;
    if (text.empty() || text[0] != prefix)
        return -1;
    long long value = -1;
    const auto r = std::from_chars(text.data() + 1, text.data() + text.size(), value);
    if (r.ec != std::errc() || r.ptr >= text.data() + text.size() || *r.ptr != '!')
        return -1;
    *more = r.ptr + 1 != text.data() + text.size();
    return value;
}

// "p<seq>.<microseconds>!" of the room's load; false when it is not one.
bool roomMark(std::string_view text, long long *seq, long long *us, bool *more)
{
    *more = false;
    if (text.size() < 5 || text[0] != 'p')
        return false;
    const char *end = text.data() + text.size();
    auto r = std::from_chars(text.data() + 1, end, *seq);
    if (r.ec != std::errc() || r.ptr >= end || *r.ptr != '.')
        return false;
    r = std::from_chars(r.ptr + 1, end, *us);
    if (r.ec != std::errc() || r.ptr >= end || *r.ptr != '!')
        return false;
    *more = r.ptr + 1 != end;
    return true;
}

void atomicMin(std::atomic<int64_t> &into, int64_t value)
{
    for (int64_t seen = into.load(); value < seen && !into.compare_exchange_weak(seen, value);) {
    }
}
void atomicMax(std::atomic<int64_t> &into, int64_t value)
{
    for (int64_t seen = into.load(); value > seen && !into.compare_exchange_weak(seen, value);) {
    }
}

enum class UnitKind : uint8_t { Reply,
                                Probe,
                                Private,
                                Typing,
                                Room };

constexpr int64_t kArrivalTimeoutNs = 10'000'000'000;

} // namespace

int64_t Crowd::monotonicNs() { return nowNs(); }

size_t LatencyHistogram::binOf(int64_t ns)
{
    const int64_t us = std::max<int64_t>(0, ns / 1000);
    if (us < 1'000'000)
        return size_t(us / 10);
    return size_t(std::min<int64_t>(kFine + (us - 1'000'000) / 1000, kFine + kCoarse));
}

double LatencyHistogram::upperMs(size_t bin)
{
    if (bin < size_t(kFine))
        return double(bin + 1) * 0.01;
    return 1000.0 + double(bin - size_t(kFine) + 1);
}

void LatencyHistogram::add(int64_t ns)
{
    ++bins_[binOf(ns)];
    ++count_;
    maxNs_ = std::max(maxNs_, ns);
}

void LatencyHistogram::merge(const LatencyHistogram &other)
{
    for (size_t i = 0; i < bins_.size(); ++i)
        bins_[i] += other.bins_[i];
    count_ += other.count_;
    maxNs_ = std::max(maxNs_, other.maxNs_);
}

double LatencyHistogram::percentileMs(double share) const
{
    if (count_ == 0)
        return 0;
    const uint64_t rank = std::max<uint64_t>(1, uint64_t(std::ceil(share * double(count_))));
    uint64_t seen = 0;
    for (size_t i = 0; i < bins_.size(); ++i) {
        seen += bins_[i];
        if (seen >= rank)
            return std::min(upperMs(i), maxMs());
    }
    return maxMs();
}

uint64_t LatencyHistogram::within(double ms) const
{
    uint64_t n = 0;
    for (size_t i = 0; i < bins_.size() && upperMs(i) <= ms; ++i)
        n += bins_[i];
    return n;
}

struct Crowd::Conn {
    Client *client = nullptr;
    int fd = -1;
    bool side = false;
    bool connecting = false;
    struct Unit {
        std::string bytes; // a room's message is written at the moment it goes out
        UnitKind kind;
        uint32_t seq = 0;
    };
    std::deque<Unit> queue; // waiting for the client's own pause between two writes
    int64_t nextWriteNs = 0;
    std::string in;                 // IRC: a line still to come
    std::unique_ptr<TlsStream> tls; // the second protocol
    bool handshaking = false;
};

struct Crowd::Client {
    int index = 0;
    int worker = 0;
    int generation = 0;
    bool present = false;
    bool arriving = false; // connecting, or connected and not greeted yet
    int64_t arrivingSinceNs = 0;
    std::string nick;
    Conn main;
    Conn side;

    // The user list as this client has it: an open one is still arriving in reads.
    bool inList = false;  // the last read was (part of) a list
    bool listCut = false; // ... and it ended inside an entry
    uint32_t listCount = 0;
    // IRC: the channel's members as this client knows them; joined once the names came.
    bool joined = false;
    std::atomic<uint32_t> seenCount{0};
    std::atomic<bool> sawList{false};
    // The starts of the last few reads on the main connection, for the report of a straggler.
    mutable std::mutex readsMutex;
    std::deque<std::string> lastReads;

    int lastProbe = -1;

    // Load: per other client, the last number sent to it and the last one received from it.
    std::vector<uint32_t> sentTo, gotFrom;
    int64_t nextLoadNs = 0;
    double privateDebt = 0;

    // The room's load: own numbers, and the last number from each other client.
    uint32_t roomSeq = 0;
    int64_t nextRoomNs = 0;
    std::vector<uint32_t> roomFrom;
};

struct Crowd::Worker {
    int index = 0;
    int epoll = -1;
    int wake = -1;
    std::vector<Client *> clients;
    std::mutex mutex;
    std::vector<std::function<void()>> commands;
    std::deque<Client *> toConnect;
    int arriving = 0;
    double connectTokens = 0;
    int64_t tokensAtNs = 0;
    std::thread thread;
    std::mt19937 random;
    std::vector<char> buffer = std::vector<char>(1 << 20);

    std::atomic<uint64_t> privateSent{0}, privateGot{0}, privateMissing{0}, privateOutOfOrder{0};
    std::atomic<uint64_t> typingSent{0}, typingGot{0};
    std::atomic<uint64_t> merged{0}, split{0}, unexpected{0}, refusals{0}, closedByServer{0}, connectFailures{0};
    std::atomic<uint64_t> retries{0};
    int64_t nextStuckCheckNs = 0;

    std::atomic<uint64_t> roomSent{0}, roomGot{0}, roomMissing{0}, roomOutOfOrder{0};
    mutable std::mutex latencyMutex;
    LatencyHistogram latency;
    // The one recipient's thread (CrowdOptions::oneRecipient).
    bool recipientThread = false;
    int64_t nextBusyNs = 0;
};

Crowd::Crowd(CrowdOptions options) : options_(std::move(options))
{
    const int threads = std::max(1, options_.threads);
    for (int t = 0; t < threads + (options_.oneRecipient ? 1 : 0); ++t) {
        auto w = std::make_unique<Worker>();
        w->index = t;
        w->epoll = epoll_create1(EPOLL_CLOEXEC);
        w->wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        w->random.seed(uint32_t(1234 + t));
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.ptr = nullptr; // the wake-up
        epoll_ctl(w->epoll, EPOLL_CTL_ADD, w->wake, &e);
        w->recipientThread = t == threads;
        workers_.push_back(std::move(w));
    }
    for (int i = 0; i < options_.clients; ++i) {
        auto c = std::make_unique<Client>();
        c->index = i;
        c->worker = options_.oneRecipient ? (i == 0 ? threads : (i - 1) % threads) : i % threads;
        c->main.client = c.get();
        c->side.client = c.get();
        c->side.side = true;
        workers_[size_t(c->worker)]->clients.push_back(c.get());
        clients_.push_back(std::move(c));
    }
}

Crowd::~Crowd()
{
    stopping_ = true;
    for (auto &w : workers_) {
        const uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(w->wake, &one, sizeof one);
    }
    for (auto &w : workers_)
        if (w->thread.joinable())
            w->thread.join();
    for (auto &c : clients_)
        for (Conn *conn : {&c->main, &c->side})
            if (conn->fd >= 0)
                ::close(conn->fd);
    for (auto &w : workers_) {
        ::close(w->epoll);
        ::close(w->wake);
    }
}

void Crowd::start()
{
    for (auto &w : workers_) {
        Worker *raw = w.get();
        for (Client *c : raw->clients) {
            c->present = true;
            c->nick = nickOf(c->index + options_.nickOffset, c->generation);
            raw->toConnect.push_back(c);
        }
        raw->tokensAtNs = nowNs();
        raw->connectTokens = 8;
        raw->thread = std::thread([this, raw] { run(*raw); });
    }
}

void Crowd::post(int worker, std::function<void()> command)
{
    Worker &w = *workers_[size_t(worker)];
    {
        std::lock_guard<std::mutex> lock(w.mutex);
        w.commands.push_back(std::move(command));
    }
    const uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(w.wake, &one, sizeof one);
}

RoomView Crowd::expectedRoom() const
{
    // Read from the main thread while no wave is under way: `present` and `generation`
    // change only in leave() and rejoin(), whose commands the caller waits for.
    RoomView room;
    for (const auto &c : clients_)
        room.count += c->present;
    return room;
}

int Crowd::clientsSeeing(const RoomView &room) const
{
    int n = 0;
    for (const auto &c : clients_)
        n += c->present && c->sawList && c->seenCount.load() == room.count;
    return n;
}

std::string Crowd::describeStragglers(const RoomView &room, int max) const
{
    std::ostringstream out;
    int shown = 0;
    std::vector<const Client *> order;
    for (const auto &c : clients_)
        if (!c->sawList)
            order.push_back(c.get());
    for (const auto &c : clients_)
        if (c->sawList)
            order.push_back(c.get());
    for (const Client *c : order) {
        if (!c->present || (c->sawList && c->seenCount.load() == room.count))
            continue;
        if (shown++ >= max)
            break;
        out << "  client " << c->index << " (" << c->nick << "): sees " << c->seenCount.load() << " of " << room.count
            << " users" << (c->sawList ? "" : ", no list yet") << "; main "
            << (c->main.fd < 0 ? "closed" : c->main.connecting ? "connecting"
                                                               : "open")
            << (c->joined ? ", joined" : "")
            << "; last reads:";
        std::lock_guard<std::mutex> lock(c->readsMutex);
        for (const std::string &r : c->lastReads)
            out << " [" << r << "]";
        out << "\n";
    }
    return out.str();
}

void Crowd::leave(const std::vector<int> &indexes)
{
    std::vector<std::vector<int>> byWorker(workers_.size());
    for (int i : indexes)
        byWorker[size_t(clients_[size_t(i)]->worker)].push_back(i);
    std::atomic<int> pending{int(workers_.size())};
    for (size_t w = 0; w < workers_.size(); ++w) {
        post(int(w), [this, list = byWorker[w], &pending] {
            for (int i : list) {
                Client &c = *clients_[size_t(i)];
                c.present = false;
                if (c.arriving) {
                    c.arriving = false;
                    --workers_[size_t(c.worker)]->arriving;
                }
                for (Conn *conn : {&c.main, &c.side}) {
                    if (conn->fd >= 0) {
                        ::close(conn->fd); // also takes it out of the epoll set
                        conn->fd = -1;
                    }
                    conn->queue.clear();
                    conn->in.clear();
                    conn->tls.reset();
                    conn->handshaking = false;
                }
            }
            --pending;
        });
    }
    while (pending > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void Crowd::rejoin(const std::vector<int> &indexes)
{
    std::vector<std::vector<int>> byWorker(workers_.size());
    for (int i : indexes)
        byWorker[size_t(clients_[size_t(i)]->worker)].push_back(i);
    std::atomic<int> pending{int(workers_.size())};
    for (size_t w = 0; w < workers_.size(); ++w) {
        post(int(w), [this, w, list = byWorker[w], &pending] {
            for (int i : list) {
                Client &c = *clients_[size_t(i)];
                ++c.generation;
                c.nick = nickOf(c.index + options_.nickOffset, c.generation);
                c.present = true;
                c.inList = false;
                c.listCut = false;
                c.joined = false;
                c.sawList = false;
                c.listCount = 0;
                workers_[w]->toConnect.push_back(&c);
            }
            --pending;
        });
    }
    while (pending > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void Crowd::sendPublic(int from, int round)
{
    int expected = 0;
    for (const auto &c : clients_)
        expected += c->present && c->index != from;
    probeExpected_ = expected;
    probeGot_ = 0;
    probeFirstNs_ = INT64_MAX;
    probeLastNs_ = 0;
    probeSentNs_ = 0;
    probeFrom_ = from + options_.nickOffset;
    probeRound_ = round;
    Client *c = clients_[size_t(from)].get();
    post(c->worker, [this, c, round] {
        const std::string mark = "r" + std::to_string(round) + "!";
        std::string unit = options_.dialect != Dialect::Irc ? "#M" + c->nick + ";" + mark
                                                            : "PRIVMSG #room :" + mark + "\r\n";
        c->main.queue.push_back({std::move(unit), UnitKind::Probe});
    });
}

void Crowd::expectPublic(int fromNick, int round)
{
    int expected = 0;
    for (const auto &c : clients_)
        expected += c->present;
    probeExpected_ = expected;
    probeGot_ = 0;
    probeFirstNs_ = INT64_MAX;
    probeLastNs_ = 0;
    probeSentNs_ = 0;
    probeFrom_ = fromNick;
    probeRound_ = round;
}

ProbeFigures Crowd::probe() const
{
    ProbeFigures f;
    f.expected = probeExpected_;
    f.got = probeGot_;
    f.sentNs = probeSentNs_;
    f.firstNs = probeFirstNs_;
    f.lastNs = probeLastNs_;
    return f;
}

void Crowd::startLoad(double unitsPerSecond, double privateShare)
{
    const int n = options_.clients;
    loadPeriodNs_ = 1e9 * n / std::max(1.0, unitsPerSecond);
    privateShare_ = options_.dialect == Dialect::Irc || options_.oneRecipient ? 1.0 : std::clamp(privateShare, 0.0, 1.0);
    if (options_.oneRecipient)
        loadPeriodNs_ = 1e9 * (n - 1) / std::max(1.0, unitsPerSecond);
    std::atomic<int> pending{int(workers_.size())};
    for (auto &w : workers_) {
        Worker *raw = w.get();
        post(raw->index, [this, raw, n, &pending] {
            std::uniform_real_distribution<double> phase(0, loadPeriodNs_);
            const int64_t now = nowNs();
            for (Client *c : raw->clients) {
                c->sentTo.assign(size_t(n), 0);
                c->gotFrom.assign(size_t(n), 0);
                c->nextLoadNs = now + int64_t(phase(raw->random));
            }
            --pending;
        });
    }
    while (pending > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    loadOn_ = true;
}

void Crowd::stopLoad() { loadOn_ = false; }

void Crowd::startRoomLoad(double messagesPerSecond)
{
    const int n = options_.clients;
    roomPeriodNs_ = 1e9 * n / std::max(1.0, messagesPerSecond);
    roomStartNs_ = nowNs();
    std::atomic<int> pending{int(workers_.size())};
    for (auto &w : workers_) {
        Worker *raw = w.get();
        post(raw->index, [this, raw, n, &pending] {
            std::uniform_real_distribution<double> phase(0, roomPeriodNs_);
            const int64_t now = nowNs();
            for (Client *c : raw->clients) {
                c->roomFrom.assign(size_t(n), 0);
                c->nextRoomNs = now + int64_t(phase(raw->random));
            }
            --pending;
        });
    }
    while (pending > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    roomOn_ = true;
}

void Crowd::stopRoomLoad() { roomOn_ = false; }

RoomFigures Crowd::roomFigures() const
{
    RoomFigures f;
    for (const auto &w : workers_) {
        f.sent += w->roomSent;
        f.got += w->roomGot;
        f.missing += w->roomMissing;
        f.outOfOrder += w->roomOutOfOrder;
        std::lock_guard<std::mutex> lock(w->latencyMutex);
        f.latency.merge(w->latency);
    }
    return f;
}

void Crowd::resetDeliveries()
{
    for (auto &w : workers_)
        for (std::atomic<uint64_t> *counter : {&w->merged, &w->split, &w->unexpected, &w->refusals})
            *counter = 0;
}

DeliveryFigures Crowd::deliveries() const
{
    DeliveryFigures f;
    for (const auto &w : workers_) {
        f.privateSent += w->privateSent;
        f.privateGot += w->privateGot;
        f.privateMissing += w->privateMissing;
        f.privateOutOfOrder += w->privateOutOfOrder;
        f.typingSent += w->typingSent;
        f.typingGot += w->typingGot;
        f.merged += w->merged;
        f.split += w->split;
        f.unexpected += w->unexpected;
        f.refusals += w->refusals;
        f.closedByServer += w->closedByServer;
        f.connectFailures += w->connectFailures;
        f.connectRetries += w->retries;
    }
    return f;
}

// ---- the worker thread -------------------------------------------------------------------

namespace {

std::string zarnikLogin(const std::string &nick)
{
    return codec::encode(QString::fromStdString("#N" + nick) + QStringLiteral("|Онлайн|Нет|127.0.0.1|1.7.7|0|0|ZRK1|0|0|"))
        .toStdString();
}

} // namespace

void Crowd::run(Worker &w)
{
    // The second protocol carries the Zarnik units as they are.
    const bool zarnik = options_.dialect != Dialect::Irc;
    const bool secure = options_.dialect == Dialect::Secure;
    const int64_t gapNs = int64_t(options_.writeGapMs) * 1'000'000;
    const double connectRate = options_.connectsPerSecond / double(workers_.size());
    const int maxArriving = std::max(1, options_.maxArriving / int(workers_.size()));
    auto arrived = [&](Client &c) {
        if (c.arriving) {
            c.arriving = false;
            --w.arriving;
        }
    };

    auto watch = [&](Conn &conn, uint32_t events, int op) {
        epoll_event e{};
        e.events = events;
        e.data.ptr = &conn;
        epoll_ctl(w.epoll, op, conn.fd, &e);
    };
    auto openConn = [&](Conn &conn, uint16_t port) {
        Client &c = *conn.client;
        conn.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in source{};
        source.sin_family = AF_INET;
        const uint32_t host = (127u << 24) | (uint32_t(options_.sourceNet & 0xff) << 16)
                              | (uint32_t(c.index / 250) << 8) | uint32_t(c.index % 250 + 1);
        source.sin_addr.s_addr = htonl(host);
        const int on = 1;
        setsockopt(conn.fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        // Without its own source address a client still connects, from 127.0.0.1.
        (void)::bind(conn.fd, reinterpret_cast<sockaddr *>(&source), sizeof source);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(port);
        inet_pton(AF_INET, options_.serverAddress.c_str(), &server.sin_addr);
        conn.connecting = true;
        conn.queue.clear();
        conn.in.clear();
        conn.nextWriteNs = 0;
        const int r = ::connect(conn.fd, reinterpret_cast<sockaddr *>(&server), sizeof server);
        if (r != 0 && errno != EINPROGRESS) {
            ++w.connectFailures;
            ::close(conn.fd);
            conn.fd = -1;
            if (!conn.side)
                arrived(c);
            return;
        }
        watch(conn, EPOLLOUT | EPOLLIN, EPOLL_CTL_ADD);
    };
    auto closeConn = [&](Conn &conn) {
        if (!conn.side)
            arrived(*conn.client);
        if (conn.fd >= 0)
            ::close(conn.fd);
        conn.fd = -1;
        conn.queue.clear();
        conn.tls.reset();
        conn.handshaking = false;
    };
    auto queue = [&](Conn &conn, std::string bytes, UnitKind kind = UnitKind::Reply) {
        conn.queue.push_back({std::move(bytes), kind});
    };
    auto publishList = [&](Client &c, uint32_t count) {
        c.seenCount = count;
        c.sawList = true;
    };
    auto probeReceived = [&](Client &c, int from, long long round) {
        if (round != probeRound_.load() || from != probeFrom_.load() || c.lastProbe == round || c.index + options_.nickOffset == from)
            return;
        c.lastProbe = int(round);
        const int64_t now = nowNs();
        atomicMin(probeFirstNs_, now);
        atomicMax(probeLastNs_, now);
        ++probeGot_;
    };
    auto roomReceived = [&](Client &c, int from, long long seq, long long us) {
        const int64_t now = nowNs();
        if (from < 0 || size_t(from) >= c.roomFrom.size() || from == c.index)
            return;
        ++w.roomGot;
        {
            std::lock_guard<std::mutex> lock(w.latencyMutex);
            w.latency.add(now - (roomStartNs_ + us * 1000));
        }
        uint32_t &last = c.roomFrom[size_t(from)];
        if (seq == last + 1) {
            last = uint32_t(seq);
        } else if (seq > last + 1) {
            w.roomMissing += uint64_t(seq - last - 1);
            last = uint32_t(seq);
        } else {
            ++w.roomOutOfOrder;
        }
    };
    auto privateReceived = [&](Client &c, int from, long long seq) {
        if (from < 0 || size_t(from) >= c.gotFrom.size())
            return;
        ++w.privateGot;
        uint32_t &last = c.gotFrom[size_t(from)];
        if (seq == last + 1) {
            last = uint32_t(seq);
        } else if (seq > last + 1) {
            w.privateMissing += uint64_t(seq - last - 1);
            last = uint32_t(seq);
        } else {
            ++w.privateOutOfOrder;
        }
    };

    auto noteMerged = [&](Client &c, std::string_view read) {
        ++w.merged;
        static std::atomic<int> shown{0};
        if (shown++ < 5) {
            std::string head;
            for (char ch : read.substr(0, 40))
                head += (ch >= 0x20 && ch < 0x7f) ? ch : '.';
            std::string tail;
            for (char ch : read.substr(read.size() > 40 ? read.size() - 40 : 0))
                tail += (ch >= 0x20 && ch < 0x7f) ? ch : '.';
            std::fprintf(stderr, "client %d: two units in one read of %zu bytes: %s ... %s\n", c.index, read.size(),
                         head.c_str(), tail.c_str());
        }
    };
    // The list entries of one read (or its continuation): "nick|...|;" each. Only counted:
    // a client thread serves hundreds of clients, and every moment it spends on one read is
    // a moment the others' units wait unread (and may meet the next unit in one read).
    // As the client does, reads that follow a "#U" without a unit of their own belong to it
    // (a long list reaches the client in several reads).
    auto takeEntries = [&](Client &c, std::string_view text) {
        const char *p = text.data();
        const char *end = p + text.size();
        while (const void *semi = std::memchr(p, ';', size_t(end - p))) {
            ++c.listCount;
            p = static_cast<const char *>(semi) + 1;
        }
        const std::string_view rest(p, size_t(end - p));
        if (!rest.empty() && rest[0] == '#') {
            // Another unit behind the list, in the same read: the client would take it as
            // part of the list.
            noteMerged(c, text);
            c.inList = false;
            c.listCut = false;
            return;
        }
        c.listCut = !rest.empty();
        if (!c.listCut)
            publishList(c, c.listCount);
    };

    auto zarnikMainRead = [&](Client &c, std::string_view read) {
        {
            std::string head;
            for (char ch : read.substr(0, 12))
                head += (ch >= 0x20 && ch < 0x7f) ? ch : '.';
            std::lock_guard<std::mutex> lock(c.readsMutex);
            c.lastReads.push_back(head + "/" + std::to_string(read.size()));
            if (c.lastReads.size() > 6)
                c.lastReads.pop_front();
        }
        if (read.size() >= 2 && read.substr(0, 2) == "#U") {
            c.listCount = 0;
            c.inList = true;
            takeEntries(c, read.substr(2));
            return;
        }
        if (c.inList && !read.empty() && read[0] != '#') {
            takeEntries(c, read);
            return;
        }
        if (c.inList && c.listCut) {
            // A list that stopped inside an entry: the client had to take it as it was.
            ++w.split;
        }
        c.inList = false;
        c.listCut = false;
        if (read.substr(0, 2) == "#N") {
            if (read.size() != 2)
                noteMerged(c, read);
            ++greeted_;
            atomicMax(lastGreetedNs_, nowNs());
            queue(c.main, zarnikLogin(c.nick));
        } else if (read.substr(0, 2) == "#V") {
            if (read.size() != 2)
                noteMerged(c, read);
            arrived(c);
            queue(c.main, "#R1.7.7");
        } else if (read.substr(0, 3) == "#ID") {
            arrived(c);
            if (read.find('#', 1) != std::string_view::npos)
                noteMerged(c, read);
        } else if (read.substr(0, 2) == "#M") {
            const size_t semi = read.find(';');
            int from = -1, generation = 0;
            bool more = false;
            long long seq = 0, us = 0;
            if (semi != std::string_view::npos && roomMark(read.substr(semi + 1), &seq, &us, &more)) {
                if (!parseNick(read.substr(2), &from, &generation)) {
                    ++w.unexpected;
                    return;
                }
                if (more)
                    noteMerged(c, read);
                roomReceived(c, from, seq, us);
                return;
            }
            const long long round = semi == std::string_view::npos ? -1 : markedNumber(read.substr(semi + 1), 'r', &more);
            if (round < 0 || !parseNick(read.substr(2), &from, &generation)) {
                ++w.unexpected;
                return;
            }
            if (more)
                noteMerged(c, read);
            probeReceived(c, from, round);
        } else if (read.substr(0, 2) == "#P") {
            // #P<me>;<sender>;q<seq>!
            const size_t first = read.find(';');
            const size_t second = first == std::string_view::npos ? first : read.find(';', first + 1);
            int from = -1, generation = 0;
            bool more = false;
            const long long seq = second == std::string_view::npos ? -1 : markedNumber(read.substr(second + 1), 'q', &more);
            if (seq < 0 || !parseNick(read.substr(first + 1), &from, &generation)) {
                ++(read.find('!') == std::string_view::npos ? w.split : w.unexpected);
                return;
            }
            if (more)
                noteMerged(c, read);
            privateReceived(c, from, seq);
        } else if (read.substr(0, 2) == "#W") {
            if (w.refusals++ < 3)
                std::fprintf(stderr, "client %d refused: %s\n", c.index,
                             codec::decode(QByteArrayView(read.data(), qsizetype(read.size()))).toStdString().c_str());
        } else if (!read.empty() && read[0] != '#') {
            ++w.split;
        } else {
            ++w.unexpected;
        }
    };

    auto zarnikSideRead = [&](Client &c, std::string_view read) {
        // #J<me>;<sender>;MSG
        if (read.substr(0, 2) == "#J") {
            const size_t first = read.find(';');
            int from = -1, generation = 0;
            size_t nickLength = 0;
            if (first == std::string_view::npos || !parseNick(read.substr(first + 1), &from, &generation, &nickLength)) {
                ++w.unexpected;
                return;
            }
            const std::string_view rest = read.substr(first + 1 + nickLength);
            if (rest != ";MSG")
                ++(rest.size() > 4 ? w.merged : w.split);
            ++w.typingGot;
        } else if (read.substr(0, 3) != "#RK") {
            ++w.unexpected;
        }
    };

    auto ircLine = [&](Client &c, std::string_view line) {
        if (line.substr(0, 5) == "PING ") {
            queue(c.main, "PONG " + std::string(line.substr(5)) + "\r\n");
            return;
        }
        if (line.empty() || line[0] != ':')
            return;
        const size_t space = line.find(' ');
        if (space == std::string_view::npos)
            return;
        const std::string_view prefix = line.substr(1, space - 1);
        std::string_view rest = line.substr(space + 1);
        const std::string_view command = rest.substr(0, rest.find(' '));
        const std::string_view nick = prefix.substr(0, prefix.find('!'));
        int from = -1, generation = 0;
        const bool fromClient = parseNick(nick, &from, &generation);
        if (command == "001") {
            arrived(c);
            queue(c.main, "JOIN #room\r\n");
        } else if (command == "353") {
            const size_t colon = rest.find(" :");
            std::string_view names = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 2);
            while (!names.empty()) {
                const size_t end = names.find(' ');
                std::string_view name = names.substr(0, end);
                while (!name.empty() && (name[0] == '@' || name[0] == '+'))
                    name.remove_prefix(1);
                int index = 0, gen = 0;
                if (parseNick(name, &index, &gen))
                    ++c.listCount;
                if (end == std::string_view::npos)
                    break;
                names.remove_prefix(end + 1);
            }
        } else if (command == "366") {
            c.joined = true;
            publishList(c, c.listCount);
        } else if (command == "JOIN" && fromClient) {
            if (nick != c.nick && c.joined) {
                ++c.listCount;
                publishList(c, c.listCount);
            }
        } else if ((command == "PART" || command == "QUIT") && fromClient) {
            if (nick != c.nick && c.joined) {
                --c.listCount;
                publishList(c, c.listCount);
            }
        } else if (command == "PRIVMSG" && fromClient) {
            const size_t colon = rest.find(" :");
            if (colon == std::string_view::npos)
                return;
            const std::string_view target = rest.substr(8, colon - 8);
            const std::string_view text = rest.substr(colon + 2);
            bool more = false;
            long long seq = 0, us = 0;
            if (target == "#room" && roomMark(text, &seq, &us, &more)) {
                roomReceived(c, from, seq, us);
            } else if (target == "#room") {
                const long long round = markedNumber(text, 'r', &more);
                if (round >= 0)
                    probeReceived(c, from, round);
            } else {
                const long long seq = markedNumber(text, 'q', &more);
                if (seq >= 0)
                    privateReceived(c, from, seq);
            }
        } else if (command == "433" || command == "ERROR" || command == "432") {
            ++w.refusals;
        }
    };

    auto handleRead = [&](Conn &conn, std::string_view read) {
        Client &c = *conn.client;
        if (!zarnik) {
            {
                std::string head;
                for (char ch : read.substr(0, 30))
                    head += (ch >= 0x20 && ch < 0x7f) ? ch : '.';
                std::lock_guard<std::mutex> lock(c.readsMutex);
                c.lastReads.push_back(head + "/" + std::to_string(read.size()));
                if (c.lastReads.size() > 6)
                    c.lastReads.pop_front();
            }
            conn.in.append(read);
            size_t at = 0;
            for (size_t end; (end = conn.in.find("\r\n", at)) != std::string::npos; at = end + 2)
                ircLine(c, std::string_view(conn.in).substr(at, end - at));
            conn.in.erase(0, at);
        } else if (conn.side) {
            zarnikSideRead(c, read);
        } else {
            zarnikMainRead(c, read);
        }
    };

    // The second protocol's handshake, a step at a time; then the client's HELLO.
    auto stepHandshake = [&](Conn &conn) {
        const TlsStream::Step step = conn.tls->handshake();
        if (step == TlsStream::Step::Failed) {
            ++w.connectFailures;
            closeConn(conn);
            return;
        }
        if (step == TlsStream::Step::Done) {
            conn.handshaking = false;
            conn.tls->queueFrame(frames::FrameType::Hello, "ZRK2 1.7.7");
        }
        watch(conn, EPOLLIN | EPOLLRDHUP | (conn.tls->wantsWrite() ? uint32_t(EPOLLOUT) : 0u), EPOLL_CTL_MOD);
    };

    auto connected = [&](Conn &conn) {
        conn.connecting = false;
        watch(conn, EPOLLIN | EPOLLRDHUP, EPOLL_CTL_MOD);
        Client &c = *conn.client;
        if (secure) {
            conn.tls = std::make_unique<TlsStream>();
            conn.handshaking = true;
            if (!conn.tls->attach(conn.fd, options_.tlsGroups)) {
                ++w.connectFailures;
                closeConn(conn);
                return;
            }
            stepHandshake(conn);
            return;
        }
        if (!zarnik && !conn.side)
            queue(conn, "NICK " + c.nick + "\r\nUSER " + c.nick + " 0 * :load\r\n");
        // The side connection follows the main one, as the client opens it.
        if (zarnik && !conn.side)
            openConn(c.side, options_.sidePort);
    };

    auto roomText = [&](const Client &c, uint32_t seq) {
        const std::string mark = "p" + std::to_string(seq) + "." + std::to_string((nowNs() - roomStartNs_) / 1000) + "!";
        return zarnik ? "#M" + c.nick + ";" + mark : "PRIVMSG #room :" + mark + "\r\n";
    };
    auto countSent = [&](const Conn::Unit &unit, int64_t before) {
        switch (unit.kind) {
        case UnitKind::Probe:
            probeSentNs_ = before;
            break;
        case UnitKind::Private:
            ++w.privateSent;
            break;
        case UnitKind::Typing:
            ++w.typingSent;
            break;
        case UnitKind::Room:
            ++w.roomSent;
            break;
        case UnitKind::Reply:
            break;
        }
    };
    // The second protocol: every unit that waits goes into a frame at once (there is no gap),
    // typing notices as SIDE frames, and TLS takes as much as the socket does.
    auto writeSecure = [&](Conn &conn, int64_t now) -> int64_t {
        if (conn.fd < 0 || conn.connecting || conn.handshaking || !conn.tls)
            return INT64_MAX;
        const int64_t before = nowNs();
        while (!conn.queue.empty()) {
            Conn::Unit &unit = conn.queue.front();
            if (unit.kind == UnitKind::Room)
                unit.bytes = roomText(*conn.client, unit.seq);
            conn.tls->queueFrame(unit.kind == UnitKind::Typing ? frames::FrameType::Side : frames::FrameType::Main,
                                 unit.bytes);
            countSent(unit, before);
            conn.queue.pop_front();
        }
        if (!conn.tls->flush()) {
            if (conn.client->present)
                ++w.closedByServer;
            closeConn(conn);
            return INT64_MAX;
        }
        return conn.tls->unsent() > 0 ? now + 1'000'000 : INT64_MAX;
    };

    auto writeDue = [&](Conn &conn, int64_t now) -> int64_t {
        // Returns when this connection next wants to write (INT64_MAX: nothing waits).
        if (secure)
            return writeSecure(conn, now);
        while (conn.fd >= 0 && !conn.connecting && !conn.queue.empty()) {
            if (now < conn.nextWriteNs)
                return conn.nextWriteNs;
            Conn::Unit &unit = conn.queue.front();
            const int64_t before = nowNs();
            if (unit.kind == UnitKind::Room && unit.bytes.empty())
                unit.bytes = roomText(*conn.client, unit.seq);
            const ssize_t n = ::send(conn.fd, unit.bytes.data(), unit.bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return now + 1'000'000;
            if (n != ssize_t(unit.bytes.size())) {
                if (n > 0) {
                    unit.bytes.erase(0, size_t(n));
                    return now + 1'000'000;
                }
                return INT64_MAX;
            }
            countSent(unit, before);
            conn.queue.pop_front();
            conn.nextWriteNs = now + gapNs;
            if (gapNs > 0)
                return conn.queue.empty() ? INT64_MAX : conn.nextWriteNs;
        }
        return INT64_MAX;
    };

    auto makeLoad = [&](Client &c, int64_t now) -> int64_t {
        if (!loadOn_ || !c.present || c.main.fd < 0 || c.sentTo.empty())
            return INT64_MAX;
        const bool ready = zarnik ? c.sawList.load() : c.joined;
        if (!ready)
            return now + 10'000'000;
        const int n = int(clients_.size());
        if (options_.oneRecipient && c.index == 0)
            return INT64_MAX;
        std::uniform_int_distribution<int> pick(0, n - 2);
        while (c.nextLoadNs <= now) {
            int to = options_.oneRecipient ? 0 : pick(w.random);
            if (!options_.oneRecipient && to >= c.index)
                ++to;
            const Client &target = *clients_[size_t(to)];
            c.privateDebt += privateShare_;
            const bool privateUnit = c.privateDebt >= 1;
            if (privateUnit) {
                c.privateDebt -= 1;
                const std::string mark = "q" + std::to_string(++c.sentTo[size_t(to)]) + "!";
                if (zarnik)
                    queue(c.main, "#P" + target.nick + ";" + c.nick + ";" + mark, UnitKind::Private);
                else
                    queue(c.main, "PRIVMSG " + target.nick + " :" + mark + "\r\n", UnitKind::Private);
            } else {
                // On the second protocol the typing notice goes as a SIDE frame of the one connection.
                queue(secure ? c.main : c.side, "#J" + target.nick + ";" + c.nick + ";MSG", UnitKind::Typing);
            }
            c.nextLoadNs += int64_t(loadPeriodNs_);
        }
        return c.nextLoadNs;
    };

    auto makeRoom = [&](Client &c, int64_t now) -> int64_t {
        if (!roomOn_ || !c.present || c.main.fd < 0 || c.roomFrom.empty())
            return INT64_MAX;
        const bool ready = zarnik ? c.sawList.load() : c.joined;
        if (!ready)
            return now + 10'000'000;
        while (c.nextRoomNs <= now) {
            c.main.queue.push_back({std::string(), UnitKind::Room, ++c.roomSeq});
            c.nextRoomNs += int64_t(roomPeriodNs_);
        }
        return c.nextRoomNs;
    };

    // A frame of the second protocol: its payload is exactly what one read of a legacy
    // connection would be.
    std::vector<frames::Frame> frameList;
    auto readSecure = [&](Conn &conn) {
        frameList.clear();
        const TlsStream::ReadEnd end = conn.tls->read(frameList, w.buffer.data(), w.buffer.size());
        Client &c = *conn.client;
        for (const frames::Frame &f : frameList) {
            const std::string_view payload(f.payload.constData(), size_t(f.payload.size()));
            if (f.knownType() == frames::FrameType::Main)
                zarnikMainRead(c, payload);
            else if (f.knownType() == frames::FrameType::Side)
                zarnikSideRead(c, payload);
            else if (f.knownType() != frames::FrameType::Hello && f.knownType() != frames::FrameType::Pong)
                ++w.unexpected;
            if (conn.fd < 0)
                return;
        }
        if (end == TlsStream::ReadEnd::Drained) {
            if (conn.tls->wantsWrite())
                watch(conn, EPOLLIN | EPOLLRDHUP | EPOLLOUT, EPOLL_CTL_MOD);
            return;
        }
        if (c.present)
            ++w.closedByServer;
        closeConn(conn);
    };

    epoll_event events[512];
    while (!stopping_) {
        const int64_t now = nowNs();
        int64_t nextNs = now + 50'000'000;

        // New connections at the worker's share of the connect rate.
        if (!w.toConnect.empty()) {
            w.connectTokens = std::min(64.0, w.connectTokens + double(now - w.tokensAtNs) * connectRate / 1e9);
            w.tokensAtNs = now;
            while (!w.toConnect.empty() && w.connectTokens >= 1 && w.arriving < maxArriving) {
                Client *c = w.toConnect.front();
                w.toConnect.pop_front();
                if (!c->present)
                    continue;
                w.connectTokens -= 1;
                c->arriving = true;
                c->arrivingSinceNs = now;
                ++w.arriving;
                openConn(c->main, options_.mainPort);
            }
            if (!w.toConnect.empty())
                nextNs = std::min(nextNs, now + int64_t(1e9 / std::max(1.0, connectRate)));
        } else {
            w.tokensAtNs = now;
        }
        // A server that lost a connection on its way in (its queue of new connections was
        // full) never greets it: such a client tries again.
        if (now >= w.nextStuckCheckNs) {
            w.nextStuckCheckNs = now + 500'000'000;
            for (Client *c : w.clients) {
                if (!c->arriving || now - c->arrivingSinceNs < kArrivalTimeoutNs)
                    continue;
                closeConn(c->main);
                closeConn(c->side);
                ++w.retries;
                w.toConnect.push_back(c);
            }
        }
        // A reader busy elsewhere: the recipient's thread stops reading now and then.
        if (w.recipientThread && options_.busyMs > 0 && loadOn_) {
            if (w.nextBusyNs != 0 && now >= w.nextBusyNs)
                std::this_thread::sleep_for(std::chrono::milliseconds(options_.busyMs));
            if (w.nextBusyNs == 0 || now >= w.nextBusyNs)
                w.nextBusyNs = nowNs() + int64_t(options_.busyEveryMs) * 1'000'000;
            nextNs = std::min(nextNs, w.nextBusyNs);
        }
        for (Client *c : w.clients) {
            nextNs = std::min(nextNs, makeLoad(*c, now));
            nextNs = std::min(nextNs, makeRoom(*c, now));
            nextNs = std::min(nextNs, writeDue(c->main, now));
            nextNs = std::min(nextNs, writeDue(c->side, now));
        }

        const int timeoutMs = int(std::clamp<int64_t>((nextNs - nowNs() + 999'999) / 1'000'000, 0, 50));
        const int count = epoll_wait(w.epoll, events, 512, timeoutMs);
        for (int i = 0; i < count; ++i) {
            Conn *conn = static_cast<Conn *>(events[i].data.ptr);
            if (!conn) {
                uint64_t value;
                [[maybe_unused]] auto n = ::read(w.wake, &value, sizeof value);
                std::vector<std::function<void()>> commands;
                {
                    std::lock_guard<std::mutex> lock(w.mutex);
                    commands.swap(w.commands);
                }
                for (auto &command : commands)
                    command();
                continue;
            }
            if (conn->fd < 0)
                continue;
            if (conn->connecting) {
                int error = 0;
                socklen_t length = sizeof error;
                getsockopt(conn->fd, SOL_SOCKET, SO_ERROR, &error, &length);
                if (error != 0 || (events[i].events & (EPOLLERR | EPOLLHUP))) {
                    ++w.connectFailures;
                    closeConn(*conn);
                    continue;
                }
                if (events[i].events & EPOLLOUT)
                    connected(*conn);
                if (conn->fd < 0 || (!(events[i].events & EPOLLIN) && !conn->handshaking))
                    continue;
            }
            if (conn->tls && conn->handshaking) {
                stepHandshake(*conn);
                if (conn->handshaking || conn->fd < 0)
                    continue;
            }
            if (conn->tls) {
                if (events[i].events & EPOLLOUT) {
                    watch(*conn, EPOLLIN | EPOLLRDHUP, EPOLL_CTL_MOD);
                    writeSecure(*conn, nowNs());
                    if (conn->fd < 0)
                        continue;
                }
                readSecure(*conn);
                continue;
            }
            for (;;) {
                const ssize_t n = ::recv(conn->fd, w.buffer.data(), w.buffer.size(), MSG_DONTWAIT);
                if (n > 0) {
                    handleRead(*conn, std::string_view(w.buffer.data(), size_t(n)));
                    if (conn->fd < 0)
                        break;
                    continue;
                }
                if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                    break;
                if (n < 0 && errno == EINTR)
                    continue;
                if (conn->client->present)
                    ++w.closedByServer;
                closeConn(*conn);
                break;
            }
        }
    }
}
