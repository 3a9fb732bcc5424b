// zarnik-server under a full room, beside an IRC server (ngircd) measured with the same
// clients in the same run (tools/loadgen): N clients join (100, 1000 and 2000), then one
// public message at a time from a different client each round. The time of a run is the
// median, over its rounds, from the write of the message until the last of the other N-1
// clients has it. Counters (medians over the rounds):
//  - first_ms: until the first of them has it;
//  - server_cpu_ms: the server's CPU time for that one message;
//  - resident_MiB: the server's resident memory once the room is full and quiet;
//  - join_ms: until every client holds the whole room;
//  - merged, split: reads of a client that held two units or part of one (always 0).
// Starts the zarnik-server beside this executable, and ngircd when it is installed.
// `--short` (or ZARNIK_BENCH_SHORT=1): 100 clients and three rounds, for CI.
// Medians of several runs: --benchmark_repetitions=5 (zarnik-loadgen compare alternates the
// two servers run by run instead).
#include "BenchServers.h"

#include <benchmark/benchmark.h>

namespace {

void fanout(benchmark::State &state, const Target &target, int rounds, CommonSettings settings)
{
    const int clients = int(state.range(0));
    if (target.program.empty()) {
        state.SkipWithError("not installed");
        return;
    }
    state.counters["load_average"] = benchrun::loadAverage();
    for (auto _ : state) {
        const FanoutResult r = runFanout(target, settings, clients, rounds, std::cerr);
        if (!r.failure.empty()) {
            benchrun::fail(state, r.failure);
            break;
        }
        state.SetIterationTime(median(r.lastMs) / 1000);
        state.counters["first_ms"] = median(r.firstMs);
        state.counters["server_cpu_ms"] = median(r.cpuMs);
        state.counters["resident_MiB"] = double(r.residentKiB) / 1024;
        state.counters["join_ms"] = r.joinMs;
        state.counters["merged"] = double(r.deliveries.merged);
        state.counters["split"] = double(r.deliveries.split);
    }
}

} // namespace

int main(int argc, char **argv)
{
    BenchServers servers(argc, argv);
    const std::vector<int> sizes = servers.shortRun ? std::vector<int>{100} : std::vector<int>{100, 1000, 2000};
    const int rounds = servers.shortRun ? 3 : 7;
    // Each size for both servers before the next size, so that they meet the same machine.
    for (int clients : sizes)
        for (const Target &target : servers.targets)
            benchmark::RegisterBenchmark(("fanout/" + target.name()).c_str(), fanout, target, rounds, servers.settings)
                ->Arg(clients)
                ->Iterations(1)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
    return servers.run(argc, argv);
}
