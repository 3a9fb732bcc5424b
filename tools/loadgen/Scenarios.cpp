#include "Scenarios.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <numeric>
#include <random>
#include <sstream>
#include <thread>
#include <climits>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

template <typename Done>
bool waitUntil(Done done, int timeoutMs)
{
    const auto start = Clock::now();
    while (!done()) {
        if (msSince(start) > timeoutMs)
            return false;
        sleepMs(2);
    }
    return true;
}

CrowdOptions crowdOptions(const Target &target, const ServerProcess &server, const CommonSettings &settings, int clients)
{
    CrowdOptions o;
    o.dialect = target.kind != ServerProcess::Kind::Zarnik ? Dialect::Irc
                : target.secure                            ? Dialect::Secure
                                                           : Dialect::Zarnik;
    o.serverAddress = target.address;
    o.mainPort = o.dialect == Dialect::Secure ? server.ports().secure : server.ports().main;
    o.sidePort = server.ports().side;
    o.clients = clients;
    o.threads = settings.threads;
    o.connectsPerSecond = settings.connectsPerSecond;
    o.maxArriving = settings.maxArriving;
    o.tlsGroups = target.tlsGroups;
    o.sourceNet = target.sourceNet;
    // The real client keeps a gap between its writes only on the legacy protocol.
    o.writeGapMs = o.dialect == Dialect::Zarnik ? 50 : 0;
    return o;
}

// Waits until every present client sees the room; the time it took, or a failure text.
bool joinRoom(Crowd &crowd, const CommonSettings &settings, double *ms, std::string *failure)
{
    const int timeoutMs = settings.joinTimeoutSeconds * 1000;
    const auto start = Clock::now();
    const RoomView room = crowd.expectedRoom();
    const bool done = waitUntil([&] { return crowd.clientsSeeing(room) == int(room.count); }, timeoutMs);
    *ms = msSince(start);
    if (!done) {
        std::ostringstream out;
        out << "only " << crowd.clientsSeeing(room) << " of " << room.count << " clients saw the whole room after "
            << int(*ms) << " ms\n"
            << crowd.describeStragglers(room, 5);
        *failure = out.str();
    }
    return done;
}

// Until the server has been quiet (under 1 ms of CPU in 200 ms) or `maxMs` passed.
void waitQuiet(const ServerProcess &server, int maxMs)
{
    const auto start = Clock::now();
    int64_t before = server.cpuNs();
    while (msSince(start) < maxMs) {
        sleepMs(200);
        const int64_t now = server.cpuNs();
        if (now - before < 1'000'000)
            return;
        before = now;
    }
}

bool startServer(ServerProcess &server, const Target &target, std::string *failure)
{
    std::string error;
    if (!server.start(target.serverArguments, &error)) {
        *failure = error;
        return false;
    }
    return true;
}

} // namespace

std::string programDir()
{
    char path[PATH_MAX] = {};
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    const std::string p(path, size_t(std::max<ssize_t>(0, n)));
    return p.substr(0, p.rfind('/'));
}

void raiseOpenFileLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

Target defaultTarget(ServerProcess::Kind kind)
{
    Target t;
    t.kind = kind;
    t.program = ServerProcess::defaultProgram(kind, programDir());
    if (!t.program.empty() && ::access(t.program.c_str(), X_OK) != 0)
        t.program.clear();
    const bool zarnik = kind == ServerProcess::Kind::Zarnik;
    t.address = zarnik ? "127.0.91.1" : "127.0.92.1";
    t.sourceNet = zarnik ? 91 : 92;
    return t;
}

CommonSettings defaultSettings()
{
    CommonSettings s;
    s.threads = std::clamp(int(std::thread::hardware_concurrency()) / 2, 2, 8);
    return s;
}

double median(std::vector<double> values) { return percentile(std::move(values), 0.5); }

double percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t at = std::min(values.size() - 1, size_t(std::llround(share * double(values.size() - 1))));
    return values[at];
}

std::string machineLoad()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return "load average " + one + " " + five + " " + fifteen + " on " + std::to_string(sysconf(_SC_NPROCESSORS_ONLN))
           + " processors";
}

bool LoadResult::whole() const
{
    const DeliveryFigures &d = deliveries;
    return failure.empty() && d.privateGot == d.privateSent && d.typingGot == d.typingSent && d.privateMissing == 0
           && d.privateOutOfOrder == 0 && d.merged == 0 && d.split == 0 && d.closedByServer == 0;
}

FanoutResult runFanout(const Target &target, const CommonSettings &settings, int clients, int rounds, std::ostream &log)
{
    FanoutResult result;
    result.clients = clients;
    ServerProcess server(target.kind, target.program, target.address);
    if (!startServer(server, target, &result.failure))
        return result;
    Crowd crowd(crowdOptions(target, server, settings, clients));
    crowd.start();
    if (!joinRoom(crowd, settings, &result.joinMs, &result.failure)) {
        result.deliveries = crowd.deliveries();
        return result;
    }
    waitQuiet(server, 10000);
    // What the server holds for the crowd counts, not its high-water mark.
    sleepMs(settings.settleMs);
    result.residentKiB = server.residentKiB();
    {
        const int64_t before = server.cpuNs();
        sleepMs(1000);
        result.idleCpuPerSecondMs = double(server.cpuNs() - before) / 1e6;
    }
    for (int round = 0; round < rounds; ++round) {
        const int from = int((int64_t(round) * 7919) % clients);
        const int64_t cpuBefore = server.cpuNs();
        crowd.sendPublic(from, round);
        const bool all = waitUntil([&] {
            const ProbeFigures p = crowd.probe();
            return p.got == p.expected && p.sentNs != 0;
        },
                                   30000);
        // What the server does right after the last copy left belongs to the fan-out too.
        sleepMs(20);
        const int64_t cpuAfter = server.cpuNs();
        const ProbeFigures p = crowd.probe();
        if (!all) {
            result.failure = "round " + std::to_string(round) + ": only " + std::to_string(p.got) + " of "
                             + std::to_string(p.expected) + " clients had the message";
            break;
        }
        result.lastMs.push_back(double(p.lastNs - p.sentNs) / 1e6);
        result.firstMs.push_back(double(p.firstNs - p.sentNs) / 1e6);
        result.cpuMs.push_back(double(cpuAfter - cpuBefore) / 1e6);
        // The next message must not meet this one's pause between units.
        sleepMs(200);
    }
    result.deliveries = crowd.deliveries();
    (void)log;
    return result;
}

LoadResult runLoad(const Target &target, const CommonSettings &settings, int clients, double rate, double privateShare,
                   int seconds, std::ostream &log)
{
    LoadResult result;
    result.clients = clients;
    ServerProcess server(target.kind, target.program, target.address);
    if (!startServer(server, target, &result.failure))
        return result;
    Crowd crowd(crowdOptions(target, server, settings, clients));
    crowd.start();
    if (!joinRoom(crowd, settings, &result.joinMs, &result.failure))
        return result;
    waitQuiet(server, 5000);
    // zarnik-server pairs a side connection with its user only once the second after their
    // arrival is over (server/room/SidePairing.h); typing notices before that are not passed on.
    if (target.kind == ServerProcess::Kind::Zarnik)
        sleepMs(1500);
    result.residentKiB.push_back(server.residentKiB());
    result.joinDeliveries = crowd.deliveries();
    crowd.resetDeliveries();
    const int64_t cpuBefore = server.cpuNs();
    const auto start = Clock::now();
    crowd.startLoad(rate, privateShare);
    for (int second = 0; second < seconds; ++second) {
        const auto tick = start + std::chrono::seconds(second);
        std::this_thread::sleep_until(tick);
        if (!server.running()) {
            result.failure = "the server ended under load";
            break;
        }
        result.residentKiB.push_back(server.residentKiB());
        crowd.sendPublic((second * 7919) % clients, second);
        const bool all = waitUntil([&] {
            const ProbeFigures p = crowd.probe();
            return p.got == p.expected && p.sentNs != 0;
        },
                                   950);
        const ProbeFigures p = crowd.probe();
        if (all)
            result.probeLastMs.push_back(double(p.lastNs - p.sentNs) / 1e6);
        else
            ++result.probesIncomplete;
        if (second % 10 == 9) {
            const DeliveryFigures d = crowd.deliveries();
            log << "  " << second + 1 << " s: " << d.privateSent + d.typingSent << " units sent, "
                << d.privateGot + d.typingGot << " received, server " << result.residentKiB.back() << " KiB\n"
                << std::flush;
        }
    }
    std::this_thread::sleep_until(start + std::chrono::seconds(seconds));
    crowd.stopLoad();
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    result.serverCpuShare = double(server.cpuNs() - cpuBefore) / 1e9 / result.seconds;
    // The last units on their way: until the counts stop moving.
    uint64_t seen = ~0ull;
    for (int i = 0; i < 50; ++i) {
        sleepMs(200);
        const DeliveryFigures d = crowd.deliveries();
        const uint64_t now = d.privateGot + d.typingGot;
        if (now == seen && d.privateGot >= d.privateSent && d.typingGot >= d.typingSent)
            break;
        seen = now;
    }
    result.deliveries = crowd.deliveries();
    return result;
}

ChurnResult runChurn(const Target &target, const CommonSettings &settings, int clients, int waves, double share,
                     std::ostream &log)
{
    ChurnResult result;
    result.clients = clients;
    ServerProcess server(target.kind, target.program, target.address);
    if (!startServer(server, target, &result.failure))
        return result;
    Crowd crowd(crowdOptions(target, server, settings, clients));
    crowd.start();
    if (!joinRoom(crowd, settings, &result.joinMs, &result.failure))
        return result;
    waitQuiet(server, 10000);
    result.residentFullKiB = server.residentKiB();
    log << "  " << clients << " joined after " << int(result.joinMs) << " ms; server " << result.residentFullKiB
        << " KiB\n"
        << std::flush;
    std::mt19937 random(42);
    std::vector<int> everybody(static_cast<size_t>(clients));
    std::iota(everybody.begin(), everybody.end(), 0);
    for (int wave = 0; wave < waves; ++wave) {
        std::shuffle(everybody.begin(), everybody.end(), random);
        const std::vector<int> movers(everybody.begin(), everybody.begin() + std::max(1, int(share * clients)));
        double ms = 0;
        crowd.leave(movers);
        if (!joinRoom(crowd, settings, &ms, &result.failure))
            return result;
        result.leaveMs.push_back(ms);
        crowd.rejoin(movers);
        if (!joinRoom(crowd, settings, &ms, &result.failure))
            return result;
        result.rejoinMs.push_back(ms);
        log << "  wave " << wave + 1 << ": " << movers.size() << " left (seen by all after " << int(result.leaveMs.back())
            << " ms) and came back (after " << int(ms) << " ms)\n"
            << std::flush;
    }
    crowd.leave(everybody);
    // The server hands memory back once the crowd is gone and it has had a quiet moment.
    sleepMs(settings.settleMs);
    waitQuiet(server, 5000);
    result.residentAfterKiB = server.residentKiB();
    result.deliveries = crowd.deliveries();
    return result;
}

RoomResult runRoom(const Target &target, const CommonSettings &settings, int clients, double rate, int seconds,
                   int drainSeconds, std::ostream &log)
{
    RoomResult result;
    result.clients = clients;
    result.drainSeconds = drainSeconds;
    ServerProcess server(target.kind, target.program, target.address);
    if (!startServer(server, target, &result.failure))
        return result;
    Crowd crowd(crowdOptions(target, server, settings, clients));
    crowd.start();
    if (!joinRoom(crowd, settings, &result.joinMs, &result.failure))
        return result;
    waitQuiet(server, 5000);
    crowd.resetDeliveries();
    result.residentKiB.push_back(server.residentKiB());
    const int64_t cpuBefore = server.cpuNs();
    const auto start = Clock::now();
    crowd.startRoomLoad(rate);
    for (int second = 1; second <= seconds; ++second) {
        std::this_thread::sleep_until(start + std::chrono::seconds(second));
        if (!server.running()) {
            result.failure = "the server ended under load";
            return result;
        }
        result.residentKiB.push_back(server.residentKiB());
        if (second % 10 == 0) {
            const RoomFigures r = crowd.roomFigures();
            log << "  " << second << " s: " << r.sent << " messages sent, " << r.got << " copies received, server "
                << result.residentKiB.back() << " KiB\n"
                << std::flush;
        }
    }
    crowd.stopRoomLoad();
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    result.serverCpuShare = double(server.cpuNs() - cpuBefore) / 1e9 / result.seconds;
    // The copies still on their way: until all have come, the count stops moving for a
    // second, or the drain's time is up.
    const auto drainStart = Clock::now();
    uint64_t seen = 0;
    auto movedAt = Clock::now();
    for (;;) {
        sleepMs(50);
        const RoomFigures r = crowd.roomFigures();
        const uint64_t expected = r.sent * uint64_t(clients - 1);
        if (r.got >= expected || msSince(drainStart) > drainSeconds * 1000.0)
            break;
        if (r.got != seen) {
            seen = r.got;
            movedAt = Clock::now();
        } else if (msSince(movedAt) > 1000) {
            break;
        }
    }
    result.room = crowd.roomFigures();
    result.expected = result.room.sent * uint64_t(clients - 1);
    result.deliveries = crowd.deliveries();
    return result;
}

ConnectResult runConnect(const Target &target, const CommonSettings &settings, int clients, std::ostream &log)
{
    ConnectResult result;
    result.clients = clients;
    ServerProcess server(target.kind, target.program, target.address);
    if (!startServer(server, target, &result.failure))
        return result;
    waitQuiet(server, 2000);
    result.residentEmptyKiB = server.residentKiB();
    Crowd crowd(crowdOptions(target, server, settings, clients));
    const int64_t startNs = Crowd::monotonicNs();
    crowd.start();
    if (!joinRoom(crowd, settings, &result.joinMs, &result.failure))
        return result;
    if (!waitUntil([&] { return crowd.greeted() >= clients; }, 10000)) {
        result.failure = "only " + std::to_string(crowd.greeted()) + " of " + std::to_string(clients) + " were greeted";
        return result;
    }
    result.greetMs = double(crowd.lastGreetedNs() - startNs) / 1e6;
    waitQuiet(server, 10000);
    sleepMs(settings.settleMs);
    result.residentKiB = server.residentKiB();
    result.residentPeakKiB = server.peakResidentKiB();
    result.deliveries = crowd.deliveries();
    (void)log;
    return result;
}

bool RecipientResult::whole() const
{
    const DeliveryFigures &d = deliveries;
    return failure.empty() && d.privateSent > 0 && d.privateGot == d.privateSent && d.privateMissing == 0
           && d.privateOutOfOrder == 0 && d.merged == 0 && d.split == 0 && d.closedByServer == 0;
}

RecipientResult runOneRecipient(const Target &target, const CommonSettings &settings, int senders, double rate,
                                int seconds, int busyMs, int busyEveryMs, int drainSeconds, std::ostream &log)
{
    RecipientResult result;
    result.senders = senders;
    ServerProcess server(target.kind, target.program, target.address);
    if (!startServer(server, target, &result.failure))
        return result;
    CrowdOptions options = crowdOptions(target, server, settings, senders + 1);
    options.oneRecipient = true;
    options.busyMs = busyMs;
    options.busyEveryMs = busyEveryMs;
    Crowd crowd(options);
    crowd.start();
    double joinMs = 0;
    if (!joinRoom(crowd, settings, &joinMs, &result.failure))
        return result;
    waitQuiet(server, 5000);
    crowd.resetDeliveries();
    const auto start = Clock::now();
    crowd.startLoad(rate, 1.0);
    for (int second = 1; second <= seconds; ++second) {
        std::this_thread::sleep_until(start + std::chrono::seconds(second));
        result.residentMaxKiB = std::max(result.residentMaxKiB, server.residentKiB());
    }
    crowd.stopLoad();
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const uint64_t sent = crowd.deliveries().privateSent;
    result.offeredPerSecond = double(sent) / result.seconds;
    // Until the last unit has come (or the count stops moving for two seconds, or the drain's
    // time is up).
    uint64_t seen = 0;
    auto movedAt = Clock::now();
    const auto drainStart = Clock::now();
    for (;;) {
        const DeliveryFigures d = crowd.deliveries();
        if (d.privateGot >= d.privateSent || msSince(drainStart) > drainSeconds * 1000.0)
            break;
        if (d.privateGot != seen) {
            seen = d.privateGot;
            movedAt = Clock::now();
        } else if (msSince(movedAt) > 2000) {
            break;
        }
        sleepMs(1);
    }
    result.lastArrivalMs = msSince(start);
    result.deliveries = crowd.deliveries();
    result.receivedPerSecond = double(result.deliveries.privateGot) / (result.lastArrivalMs / 1000);
    log << "  " << result.deliveries.privateGot << " of " << result.deliveries.privateSent << " units at the recipient\n";
    return result;
}
