#pragma once

#include <QtGlobal>
#include <vector>

// Where an item waits in a DeadlineHeap. Lives inside the item, so waiting allocates nothing
// per item.
struct DeadlineHook {
    qint64 dueMs = 0;
    quint64 order = 0; // items due at the same time are served in the order they were put in
    int index = -1;    // in the heap; -1 while not waiting
};

// Items that each wait for a moment of their own (ms of the monotonic clock), earliest first:
// a binary heap on the items' hooks. Thousands of connections wait in such heaps, and every
// one can move or leave in logarithmic time.
template <typename T, DeadlineHook T::*Hook>
class DeadlineHeap {
public:
    static bool isWaiting(const T *item) { return (item->*Hook).index >= 0; }
    bool empty() const { return heap_.empty(); }
    int size() const { return int(heap_.size()); }
    T *top() const { return heap_.front(); }
    qint64 topDueMs() const { return (heap_.front()->*Hook).dueMs; }
    // The order the next item put in will get: what is put in from now on sorts after it.
    quint64 nextOrder() const { return nextOrder_; }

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
            place(at, last);
            siftDown(at);
            siftUp(at);
        }
        if (heap_.capacity() > 64 && heap_.size() * 4 < heap_.capacity())
            heap_.shrink_to_fit();
    }

    // The first item due by `nowMs` that was put in before `orderLimit`, taken out; nullptr
    // when none is.
    T *takeDue(qint64 nowMs, quint64 orderLimit)
    {
        if (heap_.empty())
            return nullptr;
        T *item = heap_.front();
        const DeadlineHook &hook = item->*Hook;
        if (hook.dueMs > nowMs || hook.order >= orderLimit)
            return nullptr;
        cancel(item);
        return item;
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

    std::vector<T *> heap_;
    quint64 nextOrder_ = 0;
};
