#pragma once

// What the benches on the load generator share: the servers to run (zarnik-server, and
// ngircd when it is installed), the load generator's settings and its short form for CI.
#include "BenchRun.h"
#include "Scenarios.h"

#include <QCoreApplication>

class BenchServers {
public:
    bool shortRun = false;
    std::vector<Target> targets;
    CommonSettings settings = defaultSettings();

    BenchServers(int &argc, char **argv) : app_(qtArgc_, argv)
    {
        shortRun = benchrun::takeShortFlag(argc, argv);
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
        benchmark::AddCustomContext("load_before", machineLoad());
        const int code = benchrun::run(argc, argv);
        std::cerr << "after: " << machineLoad() << "\n";
        return code;
    }

private:
    int qtArgc_ = 1; // Qt only for the code page of the units
    QCoreApplication app_;
};
