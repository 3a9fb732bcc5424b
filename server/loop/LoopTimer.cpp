#include "loop/LoopTimer.h"

#include "loop/EventLoop.h"
#include "loop/MonotonicClock.h"

LoopTimer::LoopTimer(EventLoop &loop, std::function<void()> fired) : loop_(loop), fired_(std::move(fired)) {}

LoopTimer::~LoopTimer() { stop(); }

void LoopTimer::start(qint64 ms)
{
    repeatMs_ = -1;
    loop_.schedule(this, monotonicMs() + std::max<qint64>(0, ms));
}

void LoopTimer::startRepeating(qint64 ms)
{
    repeatMs_ = std::max<qint64>(1, ms);
    loop_.schedule(this, monotonicMs() + repeatMs_);
}

void LoopTimer::stop() { loop_.cancel(this); }

void LoopTimer::fire()
{
    if (repeatMs_ > 0)
        loop_.schedule(this, monotonicMs() + repeatMs_);
    if (fired_)
        fired_();
}
