#pragma once

#include "loop/DeadlineHeap.h"
#include "loop/LoopTimer.h"
#include "loop/MonotonicClock.h"

#include <functional>

// Items that each wait for a moment of their own, served by one timer of the loop.
template <typename T, DeadlineHook T::*Hook>
class DeadlineQueue {
public:
    DeadlineQueue(EventLoop &loop, std::function<void(T *)> due) : timer_(loop), due_(std::move(due))
    {
        timer_.setCallback([this] { serveDue(); });
    }
    DeadlineQueue(const DeadlineQueue &) = delete;
    DeadlineQueue &operator=(const DeadlineQueue &) = delete;

    static bool isWaiting(const T *item) { return Heap::isWaiting(item); }
    int size() const { return heap_.size(); }

    // Puts the item in (or moves it) so that it is served at `dueMs` of the monotonic clock.
    void schedule(T *item, qint64 dueMs)
    {
        heap_.schedule(item, dueMs);
        arm();
    }

    void cancel(T *item)
    {
        heap_.cancel(item);
        if (heap_.empty())
            timer_.stop();
    }

private:
    using Heap = DeadlineHeap<T, Hook>;

    void serveDue()
    {
        const qint64 now = monotonicMs();
        // Items put back while being served wait for the next round, so this ends.
        const quint64 limit = heap_.nextOrder();
        while (T *item = heap_.takeDue(now, limit))
            due_(item);
        arm();
    }

    void arm()
    {
        if (heap_.empty()) {
            timer_.stop();
            return;
        }
        const qint64 due = heap_.topDueMs();
        if (timer_.isActive() && timer_.dueMs() <= due)
            return;
        timer_.start(due - monotonicMs());
    }

    Heap heap_;
    LoopTimer timer_;
    std::function<void(T *)> due_;
};
