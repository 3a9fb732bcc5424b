#pragma once

#include "Crowd.h"
#include "ServerProcess.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

// One server to run a scenario against, and where its clients come from.
struct Target {
    ServerProcess::Kind kind = ServerProcess::Kind::Zarnik;
    std::string program;
    std::string address; // the server's own loopback address
    int sourceNet = 91;  // its clients connect from 127.<sourceNet>.x.y
    std::vector<std::string> serverArguments;
    // zarnik-server's clients speak the second protocol on its secure port (TLS).
    bool secure = false;
    // ... offering these key-exchange groups (TlsStream::kOpenSslGroups, or "" for what this
    // system's OpenSSL configuration says).
    std::string tlsGroups = "X25519:P-256:X448:P-521:P-384";
    std::string name() const
    {
        return kind == ServerProcess::Kind::Zarnik ? (secure ? "zarnik-server-tls" : "zarnik-server") : "ngircd";
    }
};

struct CommonSettings {
    int threads = 4;
    double connectsPerSecond = 2000;
    int maxArriving = 64; // clients on their way in at a time (CrowdOptions::maxArriving)
    int joinTimeoutSeconds = 120;
    // A server may give memory back a little after its crowd has settled or gone
    // (zarnik-server does every two seconds): its memory is read after this wait.
    int settleMs = 3000;
};

// The folder of the running program; the most open files it may have, raised to the limit.
std::string programDir();
void raiseOpenFileLimit();
// zarnik-server (beside this program) or ngircd (on PATH), each on a loopback address of its
// own with its clients on a network of their own; `program` is empty when it is not there.
Target defaultTarget(ServerProcess::Kind kind);
// Client threads: half the processors, 2 to 8.
CommonSettings defaultSettings();

double median(std::vector<double> values);
double percentile(std::vector<double> values, double share);

// N clients join; then one public message at a time, from a different client each round.
struct FanoutResult {
    std::string failure; // empty when the run went through
    int clients = 0;
    double joinMs = 0;       // until every client had the whole room
    int64_t residentKiB = 0; // the server's, once the room is full and quiet
    double idleCpuPerSecondMs = 0;
    std::vector<double> lastMs, firstMs, cpuMs; // a round each: the last and first of the other clients, server CPU
    DeliveryFigures deliveries;
};
FanoutResult runFanout(const Target &target, const CommonSettings &settings, int clients, int rounds, std::ostream &log);

// N clients send `rate` units a second for `seconds` (private messages, typing notices), and
// one public message a second goes to everybody; every unit is counted and checked.
struct LoadResult {
    std::string failure;
    int clients = 0;
    double seconds = 0;
    double joinMs = 0;
    DeliveryFigures joinDeliveries;  // while the crowd joined
    DeliveryFigures deliveries;      // under load
    std::vector<double> probeLastMs; // a public message to everybody, each second
    int probesIncomplete = 0;
    std::vector<int64_t> residentKiB; // the server's, each second
    double serverCpuShare = 0;        // of one core, over the loaded seconds
    bool whole() const;               // nothing lost, merged, split or out of order
};
LoadResult runLoad(const Target &target, const CommonSettings &settings, int clients, double rate, double privateShare,
                   int seconds, std::ostream &log);

// N clients join; waves of them leave and come back under new nicks; at the end all leave.
struct ChurnResult {
    std::string failure;
    int clients = 0;
    double joinMs = 0;
    int64_t residentFullKiB = 0;
    std::vector<double> leaveMs, rejoinMs; // until every present client saw the room again
    int64_t residentAfterKiB = 0;          // once everybody has gone
    DeliveryFigures deliveries;
};
ChurnResult runChurn(const Target &target, const CommonSettings &settings, int clients, int waves, double share,
                     std::ostream &log);

// The machine while the run goes: load average and processors.
std::string machineLoad();

// N clients join; then every client sends public messages, `rate` a second over the room, for
// `seconds`; every other client checks each one (its sender's numbers, its time on the way).
// The messages still on their way are awaited for at most `drainSeconds`.
struct RoomResult {
    std::string failure;
    int clients = 0;
    double seconds = 0;
    double joinMs = 0;
    int drainSeconds = 0;
    RoomFigures room;
    uint64_t expected = 0;            // sent × the other clients
    DeliveryFigures deliveries;       // merged, split, closed by the server, refusals
    std::vector<int64_t> residentKiB; // the server's, each second
    double serverCpuShare = 0;
    double deliveredShare() const { return expected ? double(room.got) / double(expected) : 0; }
};
RoomResult runRoom(const Target &target, const CommonSettings &settings, int clients, double rate, int seconds,
                   int drainSeconds, std::ostream &log);

// N clients connect at once (as fast as the server takes them) and log in: until the last was
// asked for its login, until every one holds the whole room, and the server's memory then.
struct ConnectResult {
    std::string failure;
    int clients = 0;
    double greetMs = 0;
    double joinMs = 0;
    int64_t residentEmptyKiB = 0; // before the first client
    int64_t residentKiB = 0;      // with all of them, quiet
    int64_t residentPeakKiB = 0;  // the most on the way there
    DeliveryFigures deliveries;
};
ConnectResult runConnect(const Target &target, const CommonSettings &settings, int clients, std::ostream &log);

// `senders` clients send private messages to one client only, `rate` a second in all, for
// `seconds`; the recipient's reader is busy `busyMs` every `busyEveryMs` (0: never). Every
// unit is checked at the recipient: lost, merged, split, out of order. What is still on its way
// after the load is awaited for at most `drainSeconds` (a legacy recipient takes 50 a second).
struct RecipientResult {
    std::string failure;
    int senders = 0;
    double seconds = 0;
    double offeredPerSecond = 0;  // sent over the load's seconds
    double receivedPerSecond = 0; // received, from the load's start to the last arrival
    double lastArrivalMs = 0;     // after the load's start
    DeliveryFigures deliveries;
    int64_t residentMaxKiB = 0;
    bool whole() const;
};
RecipientResult runOneRecipient(const Target &target, const CommonSettings &settings, int senders, double rate,
                                int seconds, int busyMs, int busyEveryMs, int drainSeconds, std::ostream &log);
