#pragma once

#include <QtGlobal>
#include <ctime>

// Milliseconds of the system's monotonic clock: one time line for every deadline of the
// server's connections, whichever part set it.
inline qint64 monotonicMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}
