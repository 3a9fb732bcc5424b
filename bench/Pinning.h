#pragma once

// The datagram benches time ping-pongs between processes on loopback, where every hop wakes
// the next process. Left to the scheduler, the same run on the same machine lands in one of
// two kinds: the processes share a processor (a hop is a context switch) or they do not (a
// hop wakes another, perhaps idle, processor, which costs far more and the same on every
// path); the ratio of two paths moved from 0.2 to 0.8 between runs here. Pinned to one
// processor, a hop costs what its work costs, and the ratio is the paths' own.
//
// `--unpinned` (taken out of the arguments) leaves the placement to the scheduler.
#include <cstring>
#include <sched.h>

namespace bench {

// Pins this thread, and so every thread and child process started from it later, to the last
// processor it may use; returns that processor, or -1 when `--unpinned` was given or the
// pinning failed. Call it first in main, before any thread is started.
inline int pinUnlessAsked(int &argc, char **argv)
{
    bool unpinned = false;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--unpinned") == 0)
            unpinned = true;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    argv[argc] = nullptr;
    if (unpinned)
        return -1;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return -1;
    for (int cpu = CPU_SETSIZE - 1; cpu >= 0; --cpu) {
        if (!CPU_ISSET(cpu, &allowed))
            continue;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        return sched_setaffinity(0, sizeof one, &one) == 0 ? cpu : -1;
    }
    return -1;
}

} // namespace bench
