// zarnik-server's second protocol (TLS on its secure port, framed units) under a crowd, beside
// the legacy protocol and beside ngircd, all three with the same load generator's clients
// (tools/loadgen) in the same run:
//  - room: 200 clients in one room send 2000 public messages a second in all for 20 s; every
//    other client checks each copy (its sender's numbers, its time on the way). The time of a
//    run is the 95th percentile of a copy's way; delivered_share counts the copies that came
//    within the drain after the load (30 s). Target for the second protocol: at least 99.99 %
//    delivered, the 95th percentile at or below ngircd's.
//  - load: the project's own load (bench_server_load: 1000 clients, 10 000 units a second for
//    60 s, one public message a second to everybody); the time is the median of that message's
//    way to the last client. Target for the second protocol: the 95th percentile at or below
//    ngircd's.
// Each kind runs ngircd first, then legacy clients, then second-protocol clients, so that the
// last one is judged against the figures of the same run; a missed target makes the exit code 2.
// `--short`: 2 s of the room with a 2 s drain, and 200 clients × 2000 units a second × 3 s.
#include "BenchServers.h"

#include <algorithm>
#include <map>

namespace {

struct Figures {
    double p95 = -1;
};
std::map<std::string, Figures> &seen()
{
    static std::map<std::string, Figures> figures;
    return figures;
}

Target variant(const Target &base, bool secure)
{
    Target t = base;
    t.secure = secure;
    return t;
}

void judge(benchmark::State &state, const std::string &kind, double p95, double delivered, double wantDelivered)
{
    const auto irc = seen().find(kind + "/ngircd");
    const bool ircRan = irc != seen().end() && irc->second.p95 >= 0;
    bool met = delivered >= wantDelivered;
    if (ircRan)
        met = met && p95 <= irc->second.p95;
    state.counters["target_met"] = met ? 1 : 0;
    if (!met)
        benchrun::miss(kind + " over the second protocol: 95th percentile " + std::to_string(p95) + " ms"
                       + (ircRan ? " against ngircd's " + std::to_string(irc->second.p95) + " ms" : "")
                       + ", delivered " + std::to_string(delivered * 100) + " %");
}

void room(benchmark::State &state, const Target &target, int seconds, int drainSeconds, CommonSettings settings)
{
    if (target.program.empty()) {
        state.SkipWithError("not installed");
        return;
    }
    state.counters["load_average"] = benchrun::loadAverage();
    for (auto _ : state) {
        const RoomResult r = runRoom(target, settings, int(state.range(0)), 2000, seconds, drainSeconds, std::cerr);
        if (!r.failure.empty()) {
            benchrun::fail(state, r.failure);
            break;
        }
        const LatencyHistogram &h = r.room.latency;
        state.SetIterationTime(h.percentileMs(0.95) / 1000);
        state.counters["delivered_share"] = r.deliveredShare();
        state.counters["within_30s_share"] = r.expected ? double(h.within(30000)) / double(r.expected) : 0;
        state.counters["p50_ms"] = h.percentileMs(0.5);
        state.counters["p95_ms"] = h.percentileMs(0.95);
        state.counters["p99_ms"] = h.percentileMs(0.99);
        state.counters["max_ms"] = h.maxMs();
        state.counters["messages_sent"] = double(r.room.sent);
        state.counters["copies_expected"] = double(r.expected);
        state.counters["copies_got"] = double(r.room.got);
        state.counters["missing"] = double(r.room.missing);
        state.counters["out_of_order"] = double(r.room.outOfOrder);
        state.counters["merged"] = double(r.deliveries.merged);
        state.counters["split"] = double(r.deliveries.split);
        state.counters["closed_by_server"] = double(r.deliveries.closedByServer);
        state.counters["refusals"] = double(r.deliveries.refusals);
        state.counters["drain_s"] = r.drainSeconds;
        state.counters["resident_first_MiB"] = double(r.residentKiB.front()) / 1024;
        state.counters["resident_max_MiB"] = double(*std::max_element(r.residentKiB.begin(), r.residentKiB.end())) / 1024;
        state.counters["server_cpu_share"] = r.serverCpuShare;
        seen()["room/" + target.name()].p95 = h.percentileMs(0.95);
        if (target.secure)
            judge(state, "room", h.percentileMs(0.95), r.deliveredShare(), 0.9999);
    }
}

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
        const double p95 = percentile(r.probeLastMs, 0.95);
        state.counters["probe_p95_ms"] = p95;
        state.counters["probes_late"] = r.probesIncomplete;
        state.counters["units_sent"] = double(d.privateSent + d.typingSent);
        state.counters["units_received"] = double(d.privateGot + d.typingGot);
        state.counters["missing"] = double(d.privateMissing);
        state.counters["out_of_order"] = double(d.privateOutOfOrder);
        state.counters["merged"] = double(d.merged);
        state.counters["split"] = double(d.split);
        state.counters["closed_by_server"] = double(d.closedByServer);
        state.counters["resident_first_MiB"] = double(r.residentKiB.front()) / 1024;
        state.counters["resident_max_MiB"] = double(*std::max_element(r.residentKiB.begin(), r.residentKiB.end())) / 1024;
        state.counters["server_cpu_share"] = r.serverCpuShare;
        seen()["load/" + target.name()].p95 = p95;
        if (!r.whole())
            benchrun::fail(state, "units lost, merged, split or out of order");
        else if (target.secure)
            judge(state, "load", p95, 1, 1);
    }
}

} // namespace

int main(int argc, char **argv)
{
    BenchServers servers(argc, argv);
    const Target &zarnik = servers.targets.front();
    const Target &irc = servers.targets.back();
    const std::vector<Target> order{irc, variant(zarnik, false), variant(zarnik, true)};
    const int seconds = servers.shortRun ? 2 : 20;
    const int drain = servers.shortRun ? 2 : 30;
    for (const Target &target : order)
        benchmark::RegisterBenchmark(("room/" + target.name()).c_str(), room, target, seconds, drain, servers.settings)
            ->Arg(200)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    const LoadShape shape = servers.shortRun ? LoadShape{200, 2000, 3} : LoadShape{1000, 10000, 60};
    for (const Target &target : order)
        benchmark::RegisterBenchmark(("load/" + target.name()).c_str(), load, target, shape, servers.settings)
            ->Arg(shape.clients)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    return servers.run(argc, argv);
}
