#pragma once

#include <QElapsedTimer>
#include <QtGlobal>
#include <algorithm>

// What one client may make the server do. Every unit it sends may be copied to every other
// client, and each client takes at most one unit per pause, so a client that outpaces its
// share fills everybody's queue; such a client is hostile and is dropped instead of them.
// Two buckets, refilled continuously: units and bytes. The bursts leave room for a pasted
// long text and for a quick typist's typing notices.
class FloodGuard
{
public:
    static constexpr double kUnitsPerSecond = 30;
    static constexpr double kUnitBurst = 120;
    static constexpr double kBytesPerSecond = 64 * 1024;
    static constexpr double kByteBurst = 1024 * 1024;

    FloodGuard() { clock_.start(); }

    // False once the client has gone over its budget.
    bool spend(qint64 bytes, qsizetype units)
    {
        const double seconds = clock_.restart() / 1000.0;
        units_ = std::min(kUnitBurst, units_ + seconds * kUnitsPerSecond) - double(units);
        bytes_ = std::min(kByteBurst, bytes_ + seconds * kBytesPerSecond) - double(bytes);
        return units_ >= 0 && bytes_ >= 0;
    }

private:
    QElapsedTimer clock_;
    double units_ = kUnitBurst;
    double bytes_ = kByteBurst;
};
