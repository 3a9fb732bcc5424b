#pragma once

#include "loop/DeadlineHeap.h"

#include <functional>

class EventLoop;

// A timer of the server's event loop: once after a while, or again and again.
class LoopTimer {
public:
    LoopTimer(EventLoop &loop, std::function<void()> fired = {});
    ~LoopTimer();
    LoopTimer(const LoopTimer &) = delete;
    LoopTimer &operator=(const LoopTimer &) = delete;

    void setCallback(std::function<void()> fired) { fired_ = std::move(fired); }
    // Fires once, `ms` from now (0: on the next pass of the loop).
    void start(qint64 ms);
    // Fires every `ms`.
    void startRepeating(qint64 ms);
    void stop();
    bool isActive() const { return hook.index >= 0; }
    // When it fires (ms of the monotonic clock); while active.
    qint64 dueMs() const { return hook.dueMs; }

    // The loop's.
    void fire();
    DeadlineHook hook;

private:
    EventLoop &loop_;
    std::function<void()> fired_;
    qint64 repeatMs_ = -1;
};
