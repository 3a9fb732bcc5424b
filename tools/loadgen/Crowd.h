#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Which protocol the crowd speaks: the Zarnik chat protocol (a main and a side connection per
// client, one unit per read), its second protocol (one TLS connection to the secure port, the
// same units in frames, main and side alike, no gap between writes) or IRC (one connection,
// lines), joined to one channel.
enum class Dialect { Zarnik,
                     Secure,
                     Irc };

// Latencies, 10 us apart up to a second and 1 ms apart up to two minutes: a crowd's worth of
// arrivals in a fixed amount of memory.
class LatencyHistogram {
public:
    void add(int64_t ns);
    void merge(const LatencyHistogram &other);
    uint64_t count() const { return count_; }
    // The latency below which `share` of the arrivals came, in milliseconds.
    double percentileMs(double share) const;
    double maxMs() const { return double(maxNs_) / 1e6; }
    // How many came within `ms`.
    uint64_t within(double ms) const;

private:
    static constexpr int kFine = 100'000;   // 10 us each, the first second
    static constexpr int kCoarse = 119'000; // 1 ms each, up to 120 s
    std::vector<uint32_t> bins_ = std::vector<uint32_t>(size_t(kFine + kCoarse + 1));
    uint64_t count_ = 0;
    int64_t maxNs_ = 0;
    static size_t binOf(int64_t ns);
    static double upperMs(size_t bin);
};

struct CrowdOptions {
    Dialect dialect = Dialect::Zarnik;
    std::string serverAddress;
    uint16_t mainPort = 0;
    uint16_t sidePort = 0; // Zarnik only
    int clients = 1000;
    int threads = 4;
    // New connections a second, over the whole crowd, and clients on their way in (connected,
    // not yet greeted by the server) at a time: a server is given clients as fast as it takes them.
    double connectsPerSecond = 2000;
    int maxArriving = 64;
    // The clients connect from 127.<sourceNet>.x.y, one address each, as on a LAN.
    int sourceNet = 91;
    // A client's own pause between two writes on one connection (the real client's; an IRC
    // client has none).
    int writeGapMs = 50;
    // The second protocol: the key-exchange groups the clients offer (TlsStream).
    std::string tlsGroups = "X25519:P-256:X448:P-521:P-384";
    // Nicks are "u<index + nickOffset>g<generation>": crowds on the servers of one cluster
    // take ranges of their own (one room, one nick each).
    int nickOffset = 0;
    // One recipient: every private message of the load goes to client 0, which sends none and
    // is served by a thread of its own; that thread can be made busy, as a reader that stops
    // reading for `busyMs` every `busyEveryMs` (0: never).
    bool oneRecipient = false;
    int busyMs = 0;
    int busyEveryMs = 0;
};

// The room's load (startRoomLoad): public messages, each numbered by its sender and stamped
// with its time, checked by every other client on arrival.
struct RoomFigures {
    uint64_t sent = 0;
    uint64_t got = 0;
    uint64_t missing = 0;    // gaps in a sender's numbers at a recipient
    uint64_t outOfOrder = 0; // a number at or below one seen before
    LatencyHistogram latency;
};

// The room as a client should see it: how many users. (Counted, not named: a client thread
// serves hundreds of clients and must read each one's units as soon as they come.)
struct RoomView {
    uint32_t count = 0;
    bool operator==(const RoomView &) const = default;
};

// One message to the room and when its copies arrived (monotonic nanoseconds).
struct ProbeFigures {
    int expected = 0; // the present clients but the sender
    int got = 0;
    int64_t sentNs = 0;
    int64_t firstNs = 0;
    int64_t lastNs = 0;
};

// What the clients counted on the way in. A read that holds two units is merged, one that
// holds part of a unit is split; both are faults of the sender's pacing.
struct DeliveryFigures {
    uint64_t privateSent = 0;
    uint64_t privateGot = 0;
    uint64_t privateMissing = 0; // gaps in a sender's numbers at its recipient
    uint64_t privateOutOfOrder = 0;
    uint64_t typingSent = 0;
    uint64_t typingGot = 0;
    uint64_t merged = 0;
    uint64_t split = 0;
    uint64_t unexpected = 0;
    uint64_t refusals = 0; // notices from the server ("#W", IRC errors)
    uint64_t closedByServer = 0;
    uint64_t connectFailures = 0;
    uint64_t connectRetries = 0; // clients the server never greeted, connected again
};

// A crowd of chat clients, each on an address of its own, run by a few threads on epoll so
// that the figures are the server's and not the crowd's. The clients answer the login,
// follow the user list, and count and check every unit they get.
class Crowd {
public:
    explicit Crowd(CrowdOptions options);
    ~Crowd();
    Crowd(const Crowd &) = delete;
    Crowd &operator=(const Crowd &) = delete;

    // Every client connects (at the connect rate) and logs in.
    void start();
    int size() const { return options_.clients; }

    // The room the present clients make, and how many of them see exactly that room.
    RoomView expectedRoom() const;
    int clientsSeeing(const RoomView &room) const;
    // A few clients that do not see the room, with what they last saw.
    std::string describeStragglers(const RoomView &room, int max) const;

    // The clients leave (both connections closed), or come back under a new nick.
    void leave(const std::vector<int> &clients);
    void rejoin(const std::vector<int> &clients);

    // One public message from the client; every other present client should get it once.
    void sendPublic(int from, int round);
    ProbeFigures probe() const;
    // A public message from a client of another crowd (its nick's number `fromNick`) that
    // every present client of this one should get once: probe() counts it.
    void expectPublic(int fromNick, int round);

    // Private messages (and, in the Zarnik protocol, typing notices on the side connection)
    // from every client to random others, `unitsPerSecond` over the whole crowd.
    void startLoad(double unitsPerSecond, double privateShare);
    // Starts the counts of deliveries (merged, split, unexpected ...) afresh.
    void resetDeliveries();
    void stopLoad();
    DeliveryFigures deliveries() const;

    // Public messages from every client, `messagesPerSecond` over the whole crowd.
    void startRoomLoad(double messagesPerSecond);
    void stopRoomLoad();
    RoomFigures roomFigures() const;

    // Clients the server has greeted (asked for their login) since start(), and when the last
    // of them was (monotonic nanoseconds).
    int greeted() const { return greeted_; }
    int64_t lastGreetedNs() const { return lastGreetedNs_; }
    static int64_t monotonicNs();

private:
    struct Conn;
    struct Client;
    struct Worker;

    void post(int worker, std::function<void()> command);
    void run(Worker &worker);

    CrowdOptions options_;
    std::vector<std::unique_ptr<Client>> clients_;
    std::vector<std::unique_ptr<Worker>> workers_;
    std::atomic<bool> stopping_{false};

    // The message under way (sendPublic).
    std::atomic<int> probeRound_{-1};
    std::atomic<int> probeFrom_{-1};
    std::atomic<int> probeExpected_{0};
    std::atomic<int> probeGot_{0};
    std::atomic<int64_t> probeSentNs_{0};
    std::atomic<int64_t> probeFirstNs_{0};
    std::atomic<int64_t> probeLastNs_{0};

    std::atomic<bool> loadOn_{false};
    double loadPeriodNs_ = 0; // between two units of one client
    double privateShare_ = 1;

    std::atomic<bool> roomOn_{false};
    double roomPeriodNs_ = 0;
    int64_t roomStartNs_ = 0;

    std::atomic<int> greeted_{0};
    std::atomic<int64_t> lastGreetedNs_{0};
};
