// zarnik-server under a full room, beside an IRC server (ngircd) measured with the same
// clients in the same run (tools/loadgen): N clients join (default 100, 1000 and 2000), then
// one public message at a time from a different client each round. Figures, as medians:
//  - to the last: from the write of the message until the last of the other N-1 clients has it;
//  - server CPU: the server's CPU time for that one message;
//  - resident: the server's resident memory once the room is full and quiet;
//  - join: until every client holds the whole room.
// Starts the zarnik-server beside this executable, and ngircd when it is installed.
// Usage: bench_server_fanout [clients,clients,...] [rounds]
// (zarnik-loadgen compare has more options: repeats, the IRC server's path, threads.)
#include "Scenarios.h"

#include <QCoreApplication>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

std::string selfDir()
{
    char path[PATH_MAX] = {};
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    const std::string p(path, size_t(std::max<ssize_t>(0, n)));
    return p.substr(0, p.rfind('/'));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);

    std::vector<int> sizes;
    std::stringstream list(argc > 1 ? argv[1] : "100,1000,2000");
    for (std::string item; std::getline(list, item, ',');)
        sizes.push_back(std::max(2, std::atoi(item.c_str())));
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;

    std::vector<Target> targets;
    Target zarnik;
    zarnik.program = ServerProcess::defaultProgram(ServerProcess::Kind::Zarnik, selfDir());
    zarnik.address = "127.0.91.1";
    zarnik.sourceNet = 91;
    targets.push_back(zarnik);
    Target irc;
    irc.kind = ServerProcess::Kind::Ngircd;
    irc.program = ServerProcess::defaultProgram(ServerProcess::Kind::Ngircd, selfDir());
    irc.address = "127.0.92.1";
    irc.sourceNet = 92;
    if (!irc.program.empty())
        targets.push_back(irc);
    else
        std::printf("ngircd is not installed (apt-get install ngircd): zarnik-server alone\n");

    CommonSettings settings;
    settings.threads = std::clamp(int(std::thread::hardware_concurrency()) / 2, 2, 8);
    settings.joinTimeoutSeconds = 300;
    std::printf("before: %s\n", machineLoad().c_str());
    std::printf("clients  server          to the last (ms)  server CPU (ms)  resident (MiB)  join (ms)\n");
    int failed = 0;
    for (int clients : sizes) {
        for (const Target &target : targets) {
            const FanoutResult r = runFanout(target, settings, clients, rounds, std::cout);
            if (!r.failure.empty()) {
                std::printf("%-8d %-15s failed: %s\n", clients, target.name().c_str(), r.failure.c_str());
                ++failed;
                continue;
            }
            std::printf("%-8d %-15s %-17.1f %-16.1f %-15.1f %.0f\n", clients, target.name().c_str(), median(r.lastMs),
                        median(r.cpuMs), double(r.residentKiB) / 1024, r.joinMs);
            std::fflush(stdout);
        }
    }
    std::printf("after: %s\n", machineLoad().c_str());
    return failed == 0 ? 0 : 1;
}
