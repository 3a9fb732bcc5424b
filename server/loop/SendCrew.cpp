#include "loop/SendCrew.h"

#include "loop/Sockets.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <pthread.h>
#include <sys/socket.h>

namespace {

// Writes taken at a time: few enough that the threads end together, enough that they do not
// fight over the counter.
constexpr size_t kChunk = 16;

} // namespace

SendCrew::SendCrew(int helpers) : helpers_(std::max(0, helpers)) {}

SendCrew::~SendCrew()
{
    {
        std::lock_guard lock(mutex_);
        quitting_ = true;
    }
    start_.notify_all();
    for (std::thread &thread : threads_)
        thread.join();
}

int SendCrew::helpersFor(unsigned processors)
{
    // The machine is shared with the clients' own programs (and, in a test, with them all):
    // a quarter of it at most, and never more than three besides the loop.
    return int(std::clamp(processors / 4, 0u, 3u));
}

void SendCrew::sendToAll(const char *data, size_t size, const int *fds, Outcome *outcomes, size_t count,
                         bool onlyWhenTaken)
{
    if (count == 0)
        return;
    const bool together = helpers_ > 0 && count > kChunk;
    if (together && threads_.empty()) {
        threads_.reserve(size_t(helpers_));
        for (int i = 0; i < helpers_; ++i)
            threads_.emplace_back([this] { serve(); });
    }
    data_ = data;
    size_ = size;
    fds_ = fds;
    outcomes_ = outcomes;
    count_ = count;
    onlyWhenTaken_ = onlyWhenTaken;
    next_.store(0, std::memory_order_relaxed);
    if (together) {
        {
            std::lock_guard lock(mutex_);
            ++round_;
            open_ = true;
        }
        start_.notify_all();
    }
    work();
    if (together) {
        // A helper the system has not run yet is not waited for: it finds the batch closed.
        std::unique_lock lock(mutex_);
        open_ = false;
        finished_.wait(lock, [this] { return busy_ == 0; });
    }
}

void SendCrew::serve()
{
    // Signals are the loop's to take.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    unsigned long seen = 0;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            start_.wait(lock, [&] { return quitting_ || (round_ != seen && open_); });
            if (quitting_)
                return;
            seen = round_;
            ++busy_;
        }
        work();
        bool last;
        {
            std::lock_guard lock(mutex_);
            last = --busy_ == 0;
        }
        if (last)
            finished_.notify_one();
    }
}

void SendCrew::work()
{
    for (;;) {
        const size_t from = next_.fetch_add(kChunk, std::memory_order_relaxed);
        if (from >= count_)
            return;
        const size_t to = std::min(count_, from + kChunk);
        for (size_t i = from; i < to; ++i) {
            if (onlyWhenTaken_ && sockets::unacknowledgedBytes(fds_[i]) > 0) {
                outcomes_[i] = Outcome{0, 0, true};
                continue;
            }
            ssize_t n;
            do {
                n = ::send(fds_[i], data_, size_, MSG_NOSIGNAL | MSG_DONTWAIT);
            } while (n < 0 && errno == EINTR);
            outcomes_[i] = Outcome{n, n < 0 ? errno : 0};
        }
    }
}
