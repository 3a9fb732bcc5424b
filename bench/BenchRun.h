#pragma once

// How the benches that run whole programs (servers, crowds of clients) take their arguments
// and report: `--short` (or ZARNIK_BENCH_SHORT=1) makes a run CI can afford once, the rest
// are Google Benchmark's; each case runs once, its figures as counters, and a case that
// fails is reported as an error and makes the exit code 1.
//
// Every bench ends the same way: exit code 0 when it ran, 1 when it could not run or a case
// failed, 2 when it ran but missed a target of its own (its figures are still printed).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

namespace benchrun {

// Takes `--short` out of the arguments.
inline bool takeShortFlag(int &argc, char **argv)
{
    bool shortRun = false;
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
    return shortRun;
}

inline bool &failed()
{
    static bool any = false;
    return any;
}

inline void fail(benchmark::State &state, const std::string &why)
{
    failed() = true;
    state.SkipWithError(why.c_str());
}

// The case ran, its figures stand, but it missed a target of its own: said on the error
// stream, and the exit code is 2 unless something failed.
inline bool &missedTarget()
{
    static bool any = false;
    return any;
}

inline void miss(const std::string &what)
{
    missedTarget() = true;
    std::cerr << "MISSED: " << what << "\n";
}

// The one-minute load average while a case runs: how much else the machine was doing.
inline double loadAverage()
{
    std::ifstream in("/proc/loadavg");
    double one = 0;
    in >> one;
    return one;
}

inline int run(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return failed() ? 1 : missedTarget() ? 2
                                         : 0;
}

} // namespace benchrun
