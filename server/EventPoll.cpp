#include "EventPoll.h"

#include <QSocketNotifier>
#include <cerrno>
#include <unistd.h>

namespace {

// Events taken from the system at once, and the rounds of them handled before the event
// loop gets its turn again (its timers pace the units, so it must never wait long).
constexpr int kEventsPerRound = 256;
constexpr int kRoundsPerPass = 8;

} // namespace

EventPoll::EventPoll(QObject *parent) : QObject(parent)
{
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    if (epoll_ < 0)
        return;
    notifier_ = new QSocketNotifier(epoll_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &EventPoll::dispatch);
}

EventPoll::~EventPoll()
{
    delete notifier_;
    if (epoll_ >= 0)
        ::close(epoll_);
}

bool EventPoll::watch(int fd, Handler *handler, quint32 events)
{
    epoll_event event{};
    event.events = events;
    event.data.ptr = handler;
    return epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) == 0;
}

void EventPoll::change(int fd, Handler *handler, quint32 events)
{
    epoll_event event{};
    event.events = events;
    event.data.ptr = handler;
    epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &event);
}

void EventPoll::unwatch(int fd)
{
    epoll_event unused{};
    epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, &unused);
}

void EventPoll::dispatch()
{
    epoll_event events[kEventsPerRound];
    for (int round = 0; round < kRoundsPerPass; ++round) {
        const int count = epoll_wait(epoll_, events, kEventsPerRound, 0);
        if (count < 0 && errno == EINTR)
            continue;
        for (int i = 0; i < count; ++i)
            static_cast<Handler *>(events[i].data.ptr)->pollEvent(events[i].events);
        if (count < kEventsPerRound)
            return;
    }
}
