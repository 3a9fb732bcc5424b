// Three zarnik-servers as one room on Redis (--cluster) beside one server alone, with the same
// load generator in the same run: N clients on each of the three servers (3N in the room) against
// one server with N, then one public message at a time, from a client of each server in turn.
// The time of a run is the median, over its rounds, from the write of the message until the last
// of the other clients of the room has it. Counters (medians over the rounds):
//  - first_ms: until the first of them has it;
//  - server_cpu_ms: CPU time per fan-out per server (the mean of the three; the busiest in
//    max_server_cpu_ms);
//  - join_ms: until every client holds the whole room;
//  - merged, split: reads that held two units or part of one (always 0).
// The targets (the cluster's last copy within 1.5 × the single server's, its CPU per fan-out
// per server within 1.3 ×) are checked at the end: exit 2 when one is missed.
// The servers run with --no-database (see main()).
// Starts a redis-server of its own (on a free port, nothing on disk) and stops it at the end.
// `--short` (or ZARNIK_BENCH_SHORT=1): 100 clients a server and three rounds, for CI.
#include "BenchServers.h"

#include <benchmark/benchmark.h>

#include <csignal>
#include <fcntl.h>
#include <map>
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

template <typename Done>
bool waitUntil(Done done, int timeoutMs)
{
    const auto start = Clock::now();
    while (!done()) {
        if (msSince(start) > timeoutMs)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// redis-server as a child: on `address`, nothing kept on disk; SIGKILL at the end.
class RedisProcess {
public:
    RedisProcess(std::string address, uint16_t port) : address_(std::move(address)), port_(port) {}
    ~RedisProcess()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    bool start()
    {
        pid_ = ::fork();
        if (pid_ == 0) {
            // Its lines must not land in the middle of the bench's own output.
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
            const std::string port = std::to_string(port_);
            ::execlp("redis-server", "redis-server", "--bind", address_.c_str(), "--port", port.c_str(), "--save", "",
                     "--appendonly", "no", "--dir", "/tmp", "--loglevel", "warning", static_cast<char *>(nullptr));
            ::_exit(127);
        }
        return pid_ > 0 && waitUntil([&] { return accepts() || exited(); }, 10000) && !exited();
    }

    std::string url() const { return "redis://" + address_ + ":" + std::to_string(port_) + "/bench"; }

private:
    bool exited()
    {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return true;
        }
        return pid_ <= 0;
    }
    bool accepts() const
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port_);
        ::inet_pton(AF_INET, address_.c_str(), &a.sin_addr);
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
        ::close(fd);
        return ok;
    }

    std::string address_;
    uint16_t port_;
    pid_t pid_ = -1;
};

struct ClusterResult {
    std::string failure;
    double joinMs = 0;
    std::vector<double> lastMs, firstMs, cpuMs, maxCpuMs;
    DeliveryFigures deliveries;
};

ClusterResult runClusterFanout(const Target &base, const CommonSettings &settings, int perServer, int rounds)
{
    ClusterResult result;
    const std::string redisAddress = "127.0.93.100";
    RedisProcess redis(redisAddress, freePorts(redisAddress, 1).at(0));
    if (!redis.start()) {
        result.failure = "redis-server did not start (apt-get install redis-server)";
        return result;
    }
    constexpr int kServers = 3;
    std::vector<std::unique_ptr<ServerProcess>> servers;
    std::vector<std::unique_ptr<Crowd>> crowds;
    for (int i = 0; i < kServers; ++i) {
        auto server = std::make_unique<ServerProcess>(ServerProcess::Kind::Zarnik, base.program,
                                                      "127.0.93." + std::to_string(i + 1));
        std::vector<std::string> arguments = base.serverArguments;
        arguments.insert(arguments.end(), {"--cluster", redis.url()});
        std::string error;
        if (!server->start(arguments, &error)) {
            result.failure = "server " + std::to_string(i) + ": " + error;
            return result;
        }
        CrowdOptions o;
        o.serverAddress = server->address();
        o.mainPort = server->ports().main;
        o.sidePort = server->ports().side;
        o.clients = perServer;
        o.threads = settings.threads; // as many as the single server's crowd: the clients must not be what is measured
        o.connectsPerSecond = settings.connectsPerSecond / kServers;
        o.sourceNet = 94 + i;
        o.nickOffset = i * perServer;
        servers.push_back(std::move(server));
        crowds.push_back(std::make_unique<Crowd>(o));
    }
    for (auto &crowd : crowds)
        crowd->start();
    const RoomView room{uint32_t(kServers * perServer)};
    const auto joinStart = Clock::now();
    const bool joined = waitUntil([&] {
        for (auto &crowd : crowds)
            if (crowd->clientsSeeing(room) != perServer)
                return false;
        return true;
    },
                                  settings.joinTimeoutSeconds * 1000);
    result.joinMs = msSince(joinStart);
    if (!joined) {
        result.failure = "the clients did not all see the room of " + std::to_string(room.count) + " after "
                         + std::to_string(int(result.joinMs)) + " ms: " + crowds[0]->describeStragglers(room, 3);
        return result;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(settings.settleMs));
    for (int round = 0; round < rounds; ++round) {
        const int sender = round % kServers;
        const int from = int((int64_t(round) * 7919) % perServer);
        std::vector<int64_t> cpuBefore;
        cpuBefore.reserve(servers.size());
        for (auto &s : servers)
            cpuBefore.push_back(s->cpuNs());
        for (int i = 0; i < kServers; ++i)
            if (i != sender)
                crowds[size_t(i)]->expectPublic(from + sender * perServer, round);
        crowds[size_t(sender)]->sendPublic(from, round);
        const bool all = waitUntil([&] {
            for (auto &crowd : crowds) {
                const ProbeFigures p = crowd->probe();
                if (p.got != p.expected)
                    return false;
            }
            return crowds[size_t(sender)]->probe().sentNs != 0;
        },
                                   30000);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!all) {
            result.failure = "round " + std::to_string(round) + ": not every client had the message";
            break;
        }
        const int64_t sent = crowds[size_t(sender)]->probe().sentNs;
        int64_t first = INT64_MAX, last = 0;
        for (auto &crowd : crowds) {
            const ProbeFigures p = crowd->probe();
            first = std::min(first, p.firstNs);
            last = std::max(last, p.lastNs);
        }
        double sum = 0, most = 0;
        for (size_t i = 0; i < servers.size(); ++i) {
            const double ms = double(servers[i]->cpuNs() - cpuBefore[i]) / 1e6;
            sum += ms;
            most = std::max(most, ms);
        }
        result.lastMs.push_back(double(last - sent) / 1e6);
        result.firstMs.push_back(double(first - sent) / 1e6);
        result.cpuMs.push_back(sum / kServers);
        result.maxCpuMs.push_back(most);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    for (auto &crowd : crowds) {
        const DeliveryFigures d = crowd->deliveries();
        result.deliveries.merged += d.merged;
        result.deliveries.split += d.split;
    }
    return result;
}

// Per size: the single server's and the cluster's medians, for the check at the end.
std::map<int, std::pair<double, double>> singleFigures, clusterFigures; // last ms, CPU ms

void single(benchmark::State &state, const Target &target, int rounds, CommonSettings settings)
{
    const int clients = int(state.range(0));
    for (auto _ : state) {
        const FanoutResult r = runFanout(target, settings, clients, rounds, std::cerr);
        if (!r.failure.empty()) {
            benchrun::fail(state, r.failure);
            break;
        }
        state.SetIterationTime(median(r.lastMs) / 1000);
        state.counters["first_ms"] = median(r.firstMs);
        state.counters["server_cpu_ms"] = median(r.cpuMs);
        state.counters["join_ms"] = r.joinMs;
        state.counters["merged"] = double(r.deliveries.merged);
        state.counters["split"] = double(r.deliveries.split);
        singleFigures[clients] = {median(r.lastMs), median(r.cpuMs)};
    }
}

void cluster(benchmark::State &state, const Target &target, int rounds, CommonSettings settings)
{
    const int perServer = int(state.range(0));
    for (auto _ : state) {
        const ClusterResult r = runClusterFanout(target, settings, perServer, rounds);
        if (!r.failure.empty()) {
            benchrun::fail(state, r.failure);
            break;
        }
        state.SetIterationTime(median(r.lastMs) / 1000);
        state.counters["first_ms"] = median(r.firstMs);
        state.counters["server_cpu_ms"] = median(r.cpuMs);
        state.counters["max_server_cpu_ms"] = median(r.maxCpuMs);
        state.counters["join_ms"] = r.joinMs;
        state.counters["merged"] = double(r.deliveries.merged);
        state.counters["split"] = double(r.deliveries.split);
        clusterFigures[perServer] = {median(r.lastMs), median(r.cpuMs)};
    }
}

} // namespace

int main(int argc, char **argv)
{
    BenchServers servers(argc, argv);
    // Both without the stored messages: what is measured is the cluster, and three servers of one
    // machine would otherwise share one database in the default state folder.
    Target zarnik = servers.targets.front();
    zarnik.serverArguments.emplace_back("--no-database");
    const std::vector<int> sizes = servers.shortRun ? std::vector<int>{100} : std::vector<int>{100, 1000, 2000};
    const int rounds = servers.shortRun ? 3 : 7;
    for (int clients : sizes) {
        benchmark::RegisterBenchmark("fanout_single/zarnik-server", single, zarnik, rounds, servers.settings)
            ->Arg(clients)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("fanout_cluster3/zarnik-server", cluster, zarnik, rounds, servers.settings)
            ->Arg(clients)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    const int code = servers.run(argc, argv);
    bool missed = false;
    for (const auto &[size, c] : clusterFigures) {
        const auto s = singleFigures.find(size);
        if (s == singleFigures.end() || s->second.first <= 0 || s->second.second <= 0)
            continue;
        const double time = c.first / s->second.first;
        const double cpu = c.second / s->second.second;
        const bool ok = time <= 1.5 && cpu <= 1.3;
        missed |= !ok;
        std::cerr << "3 x " << size << " against 1 x " << size << ": last copy " << time << " x (target 1.5), CPU per fan-out per server "
                  << cpu << " x (target 1.3): " << (ok ? "met" : "MISSED") << "\n";
    }
    return code != 0 ? code : (missed ? 2 : 0);
}
