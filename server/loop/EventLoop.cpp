#include "loop/EventLoop.h"

#include "loop/MonotonicClock.h"

#include <cerrno>
#include <climits>
#include <unistd.h>

namespace {

// Events taken from the system at once.
constexpr int kEventsPerRound = 256;

} // namespace

EventLoop::EventLoop() { epoll_ = epoll_create1(EPOLL_CLOEXEC); }

EventLoop::~EventLoop()
{
    if (epoll_ >= 0)
        ::close(epoll_);
}

bool EventLoop::watch(int fd, Handler *handler, quint32 events)
{
    epoll_event event{};
    event.events = events;
    event.data.ptr = handler;
    return epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) == 0;
}

void EventLoop::change(int fd, Handler *handler, quint32 events)
{
    epoll_event event{};
    event.events = events;
    event.data.ptr = handler;
    epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &event);
}

void EventLoop::unwatch(int fd)
{
    epoll_event unused{};
    epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, &unused);
}

int EventLoop::run()
{
    epoll_event events[kEventsPerRound];
    while (!quitting_) {
        int timeoutMs = -1;
        if (!timers_.empty())
            timeoutMs = int(std::clamp<qint64>(timers_.topDueMs() - monotonicMs(), 0, INT_MAX));
        const int count = epoll_wait(epoll_, events, kEventsPerRound, timeoutMs);
        if (count < 0 && errno != EINTR)
            return 1;
        for (int i = 0; i < count; ++i)
            static_cast<Handler *>(events[i].data.ptr)->pollEvent(events[i].events);
        fireDueTimers();
    }
    return exitCode_;
}

void EventLoop::fireDueTimers()
{
    const qint64 now = monotonicMs();
    // A timer started again while the due ones fire waits for the next pass, so this ends.
    const quint64 limit = timers_.nextOrder();
    while (LoopTimer *timer = timers_.takeDue(now, limit))
        timer->fire();
}

void EventLoop::quit(int code)
{
    quitting_ = true;
    exitCode_ = code;
}
