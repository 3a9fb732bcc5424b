// zarnik-loadgen: crowds of chat clients on loopback against zarnik-server and, with the same
// clients and the same measures, against an IRC server (ngircd).
#include "Scenarios.h"

#include <QCoreApplication>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <map>
#include <sstream>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

const char *kUsage = R"(Usage: zarnik-loadgen COMMAND [options]

Commands:
  compare   fan-out against zarnik-server and ngircd, alternately, and a table of medians:
            one public message to the last of N-1 other clients, the server's CPU for it,
            the server's resident memory with N clients, the join of N clients
  fanout    the same for one server
  load      N clients send RATE units a second (private messages and typing notices) for
            SECONDS; one public message a second goes to everybody; every unit is counted
            (lost, merged with another in one read, split over reads, out of order)
  churn     N clients join; WAVES times a SHARE of them leave and come back under new nicks;
            then everybody leaves

Options:
  --clients N[,N...]   clients (compare, fanout: 1000,2000; load: 1000; churn: 5000)
  --rounds R           fan-out messages per run (7)
  --repeat K           runs of each server and size (compare: 5)
  --rate U             units a second over the crowd (load: 10000)
  --private-share S    share of private messages among them; the rest typing notices (0.5)
  --seconds T          length of the load (60)
  --waves W            churn waves (5)
  --share S            clients moving in a wave (0.1)
  --server NAME        zarnik, zarnik-tls (its secure port, the second protocol) or ngircd
                       (fanout, load, churn: zarnik)
  --zarnik PATH        zarnik-server (default: beside this program)
  --ircd PATH          ngircd (default: on PATH or in /usr/sbin); compare skips it when missing
  --threads T          client threads (half the processors, 2..8)
  --connect-rate C     new connections a second (2000)
  --join-timeout S     seconds a join may take (120; churn 300)
  --zarnik-address A   the server's address (127.0.91.1); its clients come from 127.91.x.y
  --ircd-address A     ngircd's address (127.0.92.1); its clients come from 127.92.x.y
  --source-net K       the clients come from 127.K.x.y instead
  --server-args "A B"  more arguments for zarnik-server (e.g. "--unit-gap-ms 50")
  --results            also print each figure as "RESULT name value", one a line

The machine's other work shows in the figures: run several times (compare does) and look at
the load average printed before and after. ZARNIK_LOADGEN_SERVER_LOG=FILE keeps what the
servers print.
)";

struct Arguments {
    std::string command;
    std::map<std::string, std::string> values;
    bool results = false;

    std::string get(const std::string &name, const std::string &fallback) const
    {
        const auto it = values.find(name);
        return it == values.end() ? fallback : it->second;
    }
    double number(const std::string &name, double fallback) const
    {
        const auto it = values.find(name);
        return it == values.end() ? fallback : std::atof(it->second.c_str());
    }
    std::vector<int> list(const std::string &name, const std::string &fallback) const
    {
        std::vector<int> out;
        std::stringstream in(get(name, fallback));
        for (std::string item; std::getline(in, item, ',');)
            if (!item.empty())
                out.push_back(std::max(2, std::atoi(item.c_str())));
        return out;
    }
};

Target targetFor(const std::string &name, const Arguments &args)
{
    const bool irc = name == "ngircd" || name == "irc";
    Target t = defaultTarget(irc ? ServerProcess::Kind::Ngircd : ServerProcess::Kind::Zarnik);
    t.secure = name == "zarnik-tls";
    const std::string prefix = irc ? "ircd" : "zarnik";
    t.program = args.get(prefix, t.program);
    t.address = args.get(prefix + "-address", t.address);
    t.sourceNet = int(args.number("source-net", t.sourceNet));
    if (!irc) {
        std::stringstream words(args.get("server-args", ""));
        for (std::string word; words >> word;)
            t.serverArguments.push_back(word);
    }
    return t;
}

CommonSettings settingsFrom(const Arguments &args, int defaultJoinTimeout)
{
    CommonSettings s = defaultSettings();
    s.threads = int(args.number("threads", s.threads));
    s.connectsPerSecond = args.number("connect-rate", s.connectsPerSecond);
    s.joinTimeoutSeconds = int(args.number("join-timeout", defaultJoinTimeout));
    return s;
}

void result(const Arguments &args, const std::string &name, double value)
{
    if (args.results)
        std::cout << "RESULT " << name << " " << value << "\n";
}

std::string fixed(double value, int digits = 1)
{
    std::ostringstream out;
    out << std::fixed << std::setprecision(digits) << value;
    return out.str();
}

void printDeliveries(const DeliveryFigures &d)
{
    std::cout << "  private messages: " << d.privateSent << " sent, " << d.privateGot << " received, "
              << d.privateMissing << " missing, " << d.privateOutOfOrder << " out of order\n"
              << "  typing notices:   " << d.typingSent << " sent, " << d.typingGot << " received\n"
              << "  reads with two units (merged): " << d.merged << ", with part of one (split): " << d.split
              << ", unexpected: " << d.unexpected << "\n"
              << "  refusals from the server: " << d.refusals << ", connections closed by the server: "
              << d.closedByServer << ", failed connects: " << d.connectFailures << ", connected again: "
              << d.connectRetries << "\n";
}

int fanout(const Arguments &args, const std::vector<Target> &targets, int repeat)
{
    const CommonSettings settings = settingsFrom(args, 120);
    const int rounds = int(args.number("rounds", 7));
    const std::vector<int> sizes = args.list("clients", "1000,2000");
    std::cout << "before: " << machineLoad() << "\n";
    struct Figures {
        std::vector<double> last, first, cpu, rssMiB, joinMs;
        int failures = 0;
    };
    std::map<std::pair<int, std::string>, Figures> all;
    int failed = 0;
    uint64_t merged = 0, split = 0, closed = 0;
    for (int run = 0; run < repeat; ++run) {
        for (int clients : sizes) {
            for (const Target &target : targets) {
                const FanoutResult r = runFanout(target, settings, clients, rounds, std::cout);
                Figures &f = all[{clients, target.name()}];
                merged += r.deliveries.merged;
                split += r.deliveries.split;
                closed += r.deliveries.closedByServer;
                std::cout << "run " << run + 1 << ", " << target.name() << ", " << clients << " clients: ";
                if (!r.failure.empty()) {
                    std::cout << "FAILED: " << r.failure << "\n";
                    printDeliveries(r.deliveries);
                    ++f.failures;
                    ++failed;
                    continue;
                }
                const double last = median(r.lastMs), first = median(r.firstMs), cpu = median(r.cpuMs);
                std::cout << "join " << int(r.joinMs) << " ms, " << r.residentKiB << " KiB resident, idle "
                          << fixed(r.idleCpuPerSecondMs, 2) << " ms CPU/s; fan-out to the last of " << clients - 1
                          << ": median " << fixed(last) << " ms (" << fixed(*std::min_element(r.lastMs.begin(), r.lastMs.end()))
                          << "–" << fixed(*std::max_element(r.lastMs.begin(), r.lastMs.end())) << "), first "
                          << fixed(first) << " ms, server CPU " << fixed(cpu) << " ms";
                if (r.deliveries.merged || r.deliveries.split)
                    std::cout << "; merged reads " << r.deliveries.merged << ", split " << r.deliveries.split;
                std::cout << "\n"
                          << std::flush;
                f.last.push_back(last);
                f.first.push_back(first);
                f.cpu.push_back(cpu);
                f.rssMiB.push_back(double(r.residentKiB) / 1024);
                f.joinMs.push_back(r.joinMs);
            }
        }
    }
    std::cout << "after: " << machineLoad() << "\n\n";
    std::cout << "Medians of " << repeat << " run(s), " << rounds << " messages each:\n"
              << "clients  server          to the last (ms)  to the first (ms)  server CPU (ms)  resident (MiB)  join (ms)\n";
    for (const auto &[key, f] : all) {
        std::cout << std::left << std::setw(9) << key.first << std::setw(16) << key.second;
        if (f.last.empty()) {
            std::cout << "failed\n";
            continue;
        }
        std::cout << std::setw(18) << fixed(median(f.last)) << std::setw(19) << fixed(median(f.first))
                  << std::setw(17) << fixed(median(f.cpu)) << std::setw(16) << fixed(median(f.rssMiB))
                  << fixed(median(f.joinMs), 0);
        if (f.failures)
            std::cout << "  (" << f.failures << " failed)";
        std::cout << "\n";
        const std::string prefix = key.second + "." + std::to_string(key.first) + ".";
        result(args, prefix + "last_ms", median(f.last));
        result(args, prefix + "cpu_ms", median(f.cpu));
        result(args, prefix + "resident_mib", median(f.rssMiB));
        result(args, prefix + "join_ms", median(f.joinMs));
    }
    result(args, "failed_runs", failed);
    result(args, "fanout.merged", double(merged));
    result(args, "fanout.split", double(split));
    result(args, "fanout.closed_by_server", double(closed));
    return failed == 0 ? 0 : 1;
}

int load(const Arguments &args, const Target &target)
{
    const CommonSettings settings = settingsFrom(args, 120);
    const int clients = args.list("clients", "1000").front();
    const double rate = args.number("rate", 10000);
    const int seconds = int(args.number("seconds", 60));
    const double share = args.number("private-share", 0.5);
    std::cout << "before: " << machineLoad() << "\n"
              << target.name() << ": " << clients << " clients, " << rate << " units a second for " << seconds
              << " s\n"
              << std::flush;
    const LoadResult r = runLoad(target, settings, clients, rate, share, seconds, std::cout);
    std::cout << "after: " << machineLoad() << "\n";
    if (!r.failure.empty()) {
        std::cout << "FAILED: " << r.failure << "\n";
        printDeliveries(r.deliveries);
        return 1;
    }
    const DeliveryFigures &d = r.deliveries;
    const double sent = double(d.privateSent + d.typingSent);
    std::cout << "joined after " << int(r.joinMs) << " ms (reads with two units while joining: "
              << r.joinDeliveries.merged << ", with part of one: " << r.joinDeliveries.split << "); "
              << fixed(sent / r.seconds, 0) << " units a second sent for " << fixed(r.seconds) << " s\n";
    printDeliveries(d);
    const auto [low, high] = std::minmax_element(r.residentKiB.begin(), r.residentKiB.end());
    std::cout << "  server resident memory: " << r.residentKiB.front() << " KiB before, " << *low << "–" << *high
              << " KiB under load, " << r.residentKiB.back() << " KiB at the end\n"
              << "  server CPU: " << fixed(100 * r.serverCpuShare) << " % of one core\n"
              << "  a public message to everybody, each second: to the last client median "
              << fixed(median(r.probeLastMs)) << " ms, 95th percentile " << fixed(percentile(r.probeLastMs, 0.95))
              << " ms, max " << fixed(r.probeLastMs.empty() ? 0 : *std::max_element(r.probeLastMs.begin(), r.probeLastMs.end()))
              << " ms; " << r.probesIncomplete << " not everywhere within a second\n"
              << (r.whole() ? "every unit arrived once, whole, in order\n" : "UNITS LOST, MERGED, SPLIT OR REORDERED\n");
    result(args, "load.sent", sent);
    result(args, "load.private_sent", double(d.privateSent));
    result(args, "load.private_received", double(d.privateGot));
    result(args, "load.typing_sent", double(d.typingSent));
    result(args, "load.typing_received", double(d.typingGot));
    result(args, "load.missing", double(d.privateMissing));
    result(args, "load.out_of_order", double(d.privateOutOfOrder));
    result(args, "load.merged", double(d.merged));
    result(args, "load.split", double(d.split));
    result(args, "load.closed_by_server", double(d.closedByServer));
    result(args, "load.probes", double(r.probeLastMs.size()));
    result(args, "load.probes_incomplete", r.probesIncomplete);
    result(args, "load.probe_median_ms", median(r.probeLastMs));
    result(args, "load.resident_first_kib", double(r.residentKiB.front()));
    result(args, "load.resident_last_kib", double(r.residentKiB.back()));
    result(args, "load.resident_max_kib", double(*high));
    result(args, "load.whole", r.whole() ? 1 : 0);
    return r.whole() ? 0 : 1;
}

int churn(const Arguments &args, const Target &target)
{
    const CommonSettings settings = settingsFrom(args, 300);
    const int clients = args.list("clients", "5000").front();
    const int waves = int(args.number("waves", 5));
    const double share = args.number("share", 0.1);
    std::cout << "before: " << machineLoad() << "\n"
              << target.name() << ": " << clients << " clients, " << waves << " waves of " << int(share * 100)
              << " % leaving and coming back\n"
              << std::flush;
    const ChurnResult r = runChurn(target, settings, clients, waves, share, std::cout);
    std::cout << "after: " << machineLoad() << "\n";
    if (!r.failure.empty()) {
        std::cout << "FAILED: " << r.failure << "\n";
        printDeliveries(r.deliveries);
        return 1;
    }
    std::cout << "  join of " << clients << ": " << int(r.joinMs) << " ms; resident " << r.residentFullKiB
              << " KiB with everybody, " << r.residentAfterKiB << " KiB once all had gone\n"
              << "  a wave leaving, until everybody saw it: median " << int(median(r.leaveMs))
              << " ms; coming back: median " << int(median(r.rejoinMs)) << " ms\n";
    printDeliveries(r.deliveries);
    result(args, "churn.join_ms", r.joinMs);
    result(args, "churn.leave_ms", median(r.leaveMs));
    result(args, "churn.rejoin_ms", median(r.rejoinMs));
    result(args, "churn.resident_full_kib", double(r.residentFullKiB));
    result(args, "churn.resident_after_kib", double(r.residentAfterKiB));
    result(args, "churn.merged", double(r.deliveries.merged));
    result(args, "churn.split", double(r.deliveries.split));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Qt only for the code page of the units.
    QCoreApplication app(argc, argv);
    Arguments args;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            std::cout << kUsage;
            return 0;
        }
        if (a == "--results") {
            args.results = true;
        } else if (a.rfind("--", 0) == 0 && i + 1 < argc) {
            args.values[a.substr(2)] = argv[++i];
        } else if (args.command.empty() && a.rfind("--", 0) != 0) {
            args.command = a;
        } else {
            std::cerr << "unknown argument " << a << "\n"
                      << kUsage;
            return 2;
        }
    }
    raiseOpenFileLimit();
    if (args.command == "compare") {
        std::vector<Target> targets{targetFor("zarnik", args)};
        const Target irc = targetFor("ngircd", args);
        if (irc.program.empty() || ::access(irc.program.c_str(), X_OK) != 0)
            std::cout << "ngircd not found (apt-get install ngircd, or --ircd PATH): zarnik-server alone\n";
        else
            targets.push_back(irc);
        return fanout(args, targets, int(args.number("repeat", 5)));
    }
    const Target target = targetFor(args.get("server", "zarnik"), args);
    if (target.program.empty() || ::access(target.program.c_str(), X_OK) != 0) {
        std::cerr << "cannot run " << target.name() << " (" << target.program << ")\n";
        return 2;
    }
    if (args.command == "fanout")
        return fanout(args, {target}, int(args.number("repeat", 1)));
    if (args.command == "load")
        return load(args, target);
    if (args.command == "churn")
        return churn(args, target);
    std::cerr << kUsage;
    return 2;
}
