// One client receives at least 10 000 units a second: 1200 others send it private messages,
// nine a second each (within the server's budget of a user), each numbered by its sender; the
// recipient checks every one: none lost, two in one read or frame (merged), part of one
// (split), or out of order. The same with the recipient's reader busy for 200 ms in every
// second (its thread stops reading, as a client busy drawing). Over the second protocol
// (TLS, frames) beside legacy clients and ngircd under the same load generator (tools/loadgen)
// in the same run. The time of a run is until the last unit had arrived (what is still on its way
// ten seconds after the load is not waited for: a legacy recipient takes 50 units a second).
// Target for the second protocol: at least 10 000 units a second received, all of them whole
// and in order, busy reader or not; a missed target makes the exit code 2.
// `--short`: 2 s of load instead of 10, and 2 s of waiting after it; the busy reader over the
// second protocol alone.
#include "BenchServers.h"

namespace {

void recipient(benchmark::State &state, const Target &target, int seconds, int drain, int busyMs,
               CommonSettings settings)
{
    if (target.program.empty()) {
        state.SkipWithError("not installed");
        return;
    }
    const int senders = int(state.range(0));
    const double rate = 9.0 * senders;
    state.counters["load_average"] = benchrun::loadAverage();
    for (auto _ : state) {
        const RecipientResult r = runOneRecipient(target, settings, senders, rate, seconds, busyMs, busyMs ? 1000 : 0,
                                                  drain, std::cerr);
        if (!r.failure.empty()) {
            benchrun::fail(state, r.failure);
            break;
        }
        const DeliveryFigures &d = r.deliveries;
        state.SetIterationTime(r.lastArrivalMs / 1000);
        state.counters["offered_per_second"] = r.offeredPerSecond;
        state.counters["received_per_second"] = r.receivedPerSecond;
        state.counters["units_sent"] = double(d.privateSent);
        state.counters["units_received"] = double(d.privateGot);
        state.counters["missing"] = double(d.privateMissing);
        state.counters["out_of_order"] = double(d.privateOutOfOrder);
        state.counters["merged"] = double(d.merged);
        state.counters["split"] = double(d.split);
        state.counters["closed_by_server"] = double(d.closedByServer);
        state.counters["refusals"] = double(d.refusals);
        state.counters["busy_ms_a_second"] = busyMs;
        state.counters["resident_max_MiB"] = double(r.residentMaxKiB) / 1024;
        if (!target.secure)
            continue;
        const bool met = r.whole() && r.receivedPerSecond >= 10000;
        state.counters["target_met"] = met ? 1 : 0;
        if (!met)
            benchrun::miss("one recipient over the second protocol" + std::string(busyMs ? ", busy reader" : "") + ": "
                           + std::to_string(r.receivedPerSecond) + " units a second, "
                           + std::to_string(d.privateGot) + " of " + std::to_string(d.privateSent) + ", "
                           + std::to_string(d.privateMissing) + " lost, " + std::to_string(d.merged) + " merged, "
                           + std::to_string(d.split) + " split, " + std::to_string(d.privateOutOfOrder)
                           + " out of order (target: at least 10000 a second, none lost, merged, split or reordered)");
    }
}

} // namespace

int main(int argc, char **argv)
{
    BenchServers servers(argc, argv);
    CommonSettings settings = servers.settings;
    const int seconds = servers.shortRun ? 2 : 10;
    const int drain = servers.shortRun ? 2 : 10;
    Target legacy = servers.targets.front();
    Target secure = legacy;
    secure.secure = true;
    const Target &irc = servers.targets.back();
    for (int busyMs : {0, 200})
        for (const Target &target : {irc, legacy, secure}) {
            // The short run (CI) keeps the baselines of the reader that is not busy only.
            if (servers.shortRun && busyMs && !target.secure)
                continue;
            benchmark::RegisterBenchmark(("recipient/" + target.name() + (busyMs ? "/busy 200 ms a second" : "")).c_str(),
                                         recipient, target, seconds, drain, busyMs, settings)
                ->Arg(1200)
                ->Iterations(1)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        }
    return servers.run(argc, argv);
}
