#pragma once

// What the server benches share: the servers to run (zarnik-server, and ngircd when it is
// installed), the load generator's settings, a short mode for CI, and how busy the machine
// was. A run that fails is reported as an error and makes the exit code 1.
#include "Scenarios.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>

class BenchServers
{
public:
    bool shortRun = false;
    std::vector<Target> targets;
    CommonSettings settings = defaultSettings();

    // Takes `--short` out of the arguments; the rest are Google Benchmark's.
    BenchServers(int &argc, char **argv) : app_(qtArgc_, argv)
    {
        int kept = 1;
        for (int i = 1; i < argc; ++i) {
            if (std::strcmp(argv[i], "--short") == 0)
                shortRun = true;
            else
                argv[kept++] = argv[i];
        }
        argc = kept;
        if (const char *value = std::getenv("ZARNIK_BENCH_SHORT"); value && *value && std::strcmp(value, "0") != 0)
            shortRun = true;
        raiseOpenFileLimit();
        targets.push_back(defaultTarget(ServerProcess::Kind::Zarnik));
        targets.push_back(defaultTarget(ServerProcess::Kind::Ngircd));
        if (targets.back().program.empty())
            std::cerr << "ngircd is not installed (apt-get install ngircd): its runs are skipped\n";
        if (shortRun)
            settings.settleMs = 500;
    }

    int run(int argc, char **argv) const
    {
        benchmark::Initialize(&argc, argv);
        if (benchmark::ReportUnrecognizedArguments(argc, argv))
            return 2;
        benchmark::AddCustomContext("load_before", machineLoad());
        benchmark::RunSpecifiedBenchmarks();
        std::cerr << "after: " << machineLoad() << "\n";
        benchmark::Shutdown();
        return failed_ ? 1 : 0;
    }

    static void fail(benchmark::State &state, const std::string &why)
    {
        failed_ = true;
        state.SkipWithError(why.c_str());
    }

    // The one-minute load average while a run goes: how much else the machine was doing.
    static double loadAverage()
    {
        std::ifstream in("/proc/loadavg");
        double one = 0;
        in >> one;
        return one;
    }

private:
    int qtArgc_ = 1; // Qt only for the code page of the units
    QCoreApplication app_;
    static inline bool failed_ = false;
};
