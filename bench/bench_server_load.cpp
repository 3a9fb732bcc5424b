// zarnik-server under load with the load generator's clients (tools/loadgen):
//  - load: 1000 clients send 10 000 units a second for 60 s (half private messages with
//    numbers, half typing notices on the side connection), and one public message a second
//    goes to everybody. The time of a run is the median, over those seconds, until the last
//    client had that message. Every recipient counts what it got from whom: lost, out of
//    order, two units in one read (merged), part of one (split) are all 0 in a whole run,
//    and the server's memory stays flat (resident_first/last/max_MiB). ngircd runs beside it
//    when it is installed.
//  - churn: a room of 5000 joins; five waves of a tenth of it leave and come back under new
//    nicks; then everybody leaves. The time is the join; leave_ms and rejoin_ms are the
//    medians until every present client saw the room again.
// `--short` (or ZARNIK_BENCH_SHORT=1): 200 clients × 2000 units a second × 5 s, and a room
// of 400 with two waves, for CI. The same runs, with a log second by second:
// zarnik-loadgen load / churn.
#include "BenchServers.h"

#include <algorithm>

namespace {

struct LoadShape {
    int clients;
    double rate;
    int seconds;
};

void load(benchmark::State &state, const Target &target, LoadShape shape, CommonSettings settings)
{
    if (target.program.empty()) {
        state.SkipWithError("not installed");
        return;
    }
    state.counters["load_average"] = benchrun::loadAverage();
    for (auto _ : state) {
        const LoadResult r = runLoad(target, settings, shape.clients, shape.rate, 0.5, shape.seconds, std::cerr);
        if (!r.failure.empty()) {
            benchrun::fail(state, r.failure);
            break;
        }
        const DeliveryFigures &d = r.deliveries;
        state.SetIterationTime(median(r.probeLastMs) / 1000);
        state.counters["units_sent"] = double(d.privateSent + d.typingSent);
        state.counters["units_received"] = double(d.privateGot + d.typingGot);
        state.counters["units_per_second"] = double(d.privateSent + d.typingSent) / r.seconds;
        state.counters["missing"] = double(d.privateMissing);
        state.counters["out_of_order"] = double(d.privateOutOfOrder);
        state.counters["merged"] = double(d.merged);
        state.counters["split"] = double(d.split);
        state.counters["closed_by_server"] = double(d.closedByServer);
        state.counters["probe_p95_ms"] = percentile(r.probeLastMs, 0.95);
        state.counters["probes_late"] = r.probesIncomplete;
        state.counters["resident_first_MiB"] = double(r.residentKiB.front()) / 1024;
        state.counters["resident_last_MiB"] = double(r.residentKiB.back()) / 1024;
        state.counters["resident_max_MiB"] = double(*std::max_element(r.residentKiB.begin(), r.residentKiB.end())) / 1024;
        state.counters["server_cpu_share"] = r.serverCpuShare;
        if (!r.whole())
            benchrun::fail(state, "units lost, merged, split or out of order");
    }
}

void churn(benchmark::State &state, const Target &target, int waves, CommonSettings settings)
{
    state.counters["load_average"] = benchrun::loadAverage();
    for (auto _ : state) {
        const ChurnResult r = runChurn(target, settings, int(state.range(0)), waves, 0.1, std::cerr);
        if (!r.failure.empty()) {
            benchrun::fail(state, r.failure);
            break;
        }
        state.SetIterationTime(r.joinMs / 1000);
        state.counters["leave_ms"] = median(r.leaveMs);
        state.counters["rejoin_ms"] = median(r.rejoinMs);
        state.counters["resident_full_MiB"] = double(r.residentFullKiB) / 1024;
        state.counters["resident_after_MiB"] = double(r.residentAfterKiB) / 1024;
        state.counters["merged"] = double(r.deliveries.merged);
        state.counters["split"] = double(r.deliveries.split);
    }
}

} // namespace

int main(int argc, char **argv)
{
    BenchServers servers(argc, argv);
    const Target &zarnik = servers.targets.front();
    const LoadShape shape = servers.shortRun ? LoadShape{200, 2000, 5} : LoadShape{1000, 10000, 60};
    CommonSettings churnSettings = servers.settings;
    churnSettings.joinTimeoutSeconds = 300;
    // ngircd beside it under the same crowd (private messages only: IRC has no typing notices).
    for (const Target &target : servers.targets)
        benchmark::RegisterBenchmark(("load/" + target.name()).c_str(), load, target, shape, servers.settings)
            ->Arg(shape.clients)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("churn/" + zarnik.name()).c_str(), churn, zarnik, servers.shortRun ? 2 : 5,
                                 churnSettings)
        ->Arg(servers.shortRun ? 400 : 5000)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    return servers.run(argc, argv);
}
