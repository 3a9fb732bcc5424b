#pragma once

#include "MonotonicClock.h"

#include <QTimer>
#include <functional>
#include <vector>

// Where an item waits in a DeadlineQueue. Lives inside the item, so waiting allocates nothing
// per item.
struct DeadlineHook {
    qint64 dueMs = 0;
    quint64 order = 0; // items due at the same time are served in the order they were put in
    int index = -1;    // in the heap; -1 while not waiting
};

// Items that each wait for a moment of their own, served by one timer: a binary heap on the
// items' due times. Thousands of connections wait here (for their pause between two units,
// for the rest of a unit), and every one can move or leave in logarithmic time.
template <typename T, DeadlineHook T::*Hook>
class DeadlineQueue
{
public:
    explicit DeadlineQueue(std::function<void(T *)> due) : due_(std::move(due))
    {
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] { serveDue(); });
    }
    DeadlineQueue(const DeadlineQueue &) = delete;
    DeadlineQueue &operator=(const DeadlineQueue &) = delete;

    static bool isWaiting(const T *item) { return (item->*Hook).index >= 0; }
    int size() const { return int(heap_.size()); }

    // Puts the item in (or moves it) so that it is served at `dueMs` of the monotonic clock.
    void schedule(T *item, qint64 dueMs)
    {
        DeadlineHook &hook = item->*Hook;
        hook.dueMs = dueMs;
        hook.order = nextOrder_++;
        if (hook.index < 0) {
            hook.index = int(heap_.size());
            heap_.push_back(item);
            siftUp(size_t(hook.index));
        } else {
            siftDown(size_t(hook.index));
            siftUp(size_t(hook.index));
        }
        arm();
    }

    void cancel(T *item)
    {
        DeadlineHook &hook = item->*Hook;
        if (hook.index < 0)
            return;
        const size_t at = size_t(hook.index);
        hook.index = -1;
        T *last = heap_.back();
        heap_.pop_back();
        if (at < heap_.size()) {
            heap_[at] = last;
            (last->*Hook).index = int(at);
            siftDown(at);
            siftUp(at);
        }
        if (heap_.empty())
            stopTimer();
        if (heap_.capacity() > 64 && heap_.size() * 4 < heap_.capacity())
            heap_.shrink_to_fit();
    }

    // Serves every item that is due now; an item served may schedule itself again.
    void serveDue()
    {
        const qint64 now = monotonicMs();
        // Items rescheduled while being served wait for the next round, so this ends.
        const quint64 lastOrder = nextOrder_;
        while (!heap_.empty()) {
            T *item = heap_.front();
            const DeadlineHook &hook = item->*Hook;
            if (hook.dueMs > now || hook.order >= lastOrder)
                break;
            cancel(item);
            due_(item);
        }
        arm();
    }

private:
    static bool before(const T *a, const T *b)
    {
        const DeadlineHook &x = a->*Hook;
        const DeadlineHook &y = b->*Hook;
        return x.dueMs != y.dueMs ? x.dueMs < y.dueMs : x.order < y.order;
    }
    void place(size_t at, T *item)
    {
        heap_[at] = item;
        (item->*Hook).index = int(at);
    }
    void siftUp(size_t at)
    {
        T *item = heap_[at];
        while (at > 0) {
            const size_t parent = (at - 1) / 2;
            if (!before(item, heap_[parent]))
                break;
            place(at, heap_[parent]);
            at = parent;
        }
        place(at, item);
    }
    void siftDown(size_t at)
    {
        T *item = heap_[at];
        const size_t n = heap_.size();
        for (;;) {
            size_t child = 2 * at + 1;
            if (child >= n)
                break;
            if (child + 1 < n && before(heap_[child + 1], heap_[child]))
                ++child;
            if (!before(heap_[child], item))
                break;
            place(at, heap_[child]);
            at = child;
        }
        place(at, item);
    }
    void arm()
    {
        if (heap_.empty()) {
            stopTimer();
            return;
        }
        const qint64 due = (heap_.front()->*Hook).dueMs;
        if (timer_.isActive() && armedDueMs_ <= due)
            return;
        armedDueMs_ = due;
        timer_.start(int(std::max<qint64>(0, due - monotonicMs())));
    }
    void stopTimer()
    {
        timer_.stop();
        armedDueMs_ = 0;
    }

    std::vector<T *> heap_;
    quint64 nextOrder_ = 0;
    qint64 armedDueMs_ = 0;
    QTimer timer_;
    std::function<void(T *)> due_;
};
