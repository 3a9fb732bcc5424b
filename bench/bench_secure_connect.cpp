// 1000 clients connect to zarnik-server at once, over TLS on its secure port (the second
// protocol) and in the clear on its chat port (legacy), with the same load generator's
// clients (tools/loadgen) in the same run. Nothing holds the clients back: all of them start
// connecting together, as fast as the server takes them.
//  - greet_ms: until the server had asked the last of them for its login (legacy: the TCP
//    connection; second protocol: TCP, the TLS 1.3 handshake and the HELLOs);
//  - the time of a run (join_ms): until every client held the whole room (legacy logins keep
//    the real client's 50 ms between writes and the server's pace, the second protocol none);
//  - resident_MiB: the server's memory with all of them in, quiet; resident_empty_MiB before
//    the first; per_client_KiB the difference a client; resident_peak_MiB the most on the way.
// Targets for TLS: greet and join at most 2× legacy's, resident memory at most 2× legacy's;
// a missed target makes the exit code 2. `--short`: the same 1000 clients (a few seconds).
// The TLS clients offer OpenSSL's own key-exchange groups (X25519 first), as a client does on
// a system that does not say otherwise; the "-system-groups" case offers what this machine's
// OpenSSL configuration says instead (which may put the far slower P-384 first), and is shown,
// not judged.
#include "BenchServers.h"
#include "TlsStream.h"

namespace {

struct Seen {
    double greetMs = -1, joinMs = -1, residentMiB = -1;
};
Seen &legacy()
{
    static Seen figures;
    return figures;
}

void connect(benchmark::State &state, const Target &target, CommonSettings settings)
{
    const int clients = int(state.range(0));
    state.counters["load_average"] = benchrun::loadAverage();
    for (auto _ : state) {
        const ConnectResult r = runConnect(target, settings, clients, std::cerr);
        if (!r.failure.empty()) {
            benchrun::fail(state, r.failure);
            break;
        }
        state.SetIterationTime(r.joinMs / 1000);
        const double resident = double(r.residentKiB) / 1024;
        state.counters["greet_ms"] = r.greetMs;
        state.counters["join_ms"] = r.joinMs;
        state.counters["resident_MiB"] = resident;
        state.counters["resident_empty_MiB"] = double(r.residentEmptyKiB) / 1024;
        state.counters["resident_peak_MiB"] = double(r.residentPeakKiB) / 1024;
        state.counters["per_client_KiB"] = double(r.residentKiB - r.residentEmptyKiB) / clients;
        state.counters["connect_retries"] = double(r.deliveries.connectRetries);
        state.counters["connect_failures"] = double(r.deliveries.connectFailures);
        if (!target.secure) {
            legacy() = Seen{r.greetMs, r.joinMs, resident};
            continue;
        }
        if (legacy().joinMs < 0 || target.tlsGroups == TlsStream::kSystemGroups)
            continue;
        const bool met = r.greetMs <= 2 * legacy().greetMs && r.joinMs <= 2 * legacy().joinMs
                         && resident <= 2 * legacy().residentMiB;
        state.counters["target_met"] = met ? 1 : 0;
        if (!met)
            benchrun::miss("1000 TLS clients: greet " + std::to_string(r.greetMs) + " ms, join "
                           + std::to_string(r.joinMs) + " ms, " + std::to_string(resident) + " MiB against legacy "
                           + std::to_string(legacy().greetMs) + " ms, " + std::to_string(legacy().joinMs) + " ms, "
                           + std::to_string(legacy().residentMiB) + " MiB (target: at most 2x each)");
    }
}

} // namespace

int main(int argc, char **argv)
{
    BenchServers servers(argc, argv);
    CommonSettings settings = servers.settings;
    settings.connectsPerSecond = 1e6;
    settings.maxArriving = 1000;
    Target plain = servers.targets.front();
    Target secure = plain;
    secure.secure = true;
    // The same over the key exchange this machine's OpenSSL configuration puts first.
    Target system = secure;
    system.tlsGroups = TlsStream::kSystemGroups;
    const std::vector<std::pair<std::string, Target>> cases{
        {plain.name(), plain}, {secure.name(), secure}, {secure.name() + "-system-groups", system}};
    for (const auto &[name, target] : cases)
        benchmark::RegisterBenchmark(("connect/" + name).c_str(), connect, target, settings)
            ->Arg(1000)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    return servers.run(argc, argv);
}
