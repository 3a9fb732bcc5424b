#pragma once

#include "loop/DeadlineHeap.h"
#include "loop/LoopTimer.h"

#include <sys/epoll.h>

// The server's event loop: its sockets, watched by the system (epoll), and its timers.
// Thousands of client sockets cost the loop nothing while they are quiet: epoll reports only
// the sockets that have something to say, and the timers wait in one heap. (Qt's own loop
// would look at every socket on every pass, and its application object alone is more memory
// than a thousand clients.)
class EventLoop {
public:
    static constexpr quint32 kRead = EPOLLIN | EPOLLRDHUP;
    static constexpr quint32 kWrite = EPOLLOUT;

    class Handler {
    public:
        // `events`: EPOLLIN, EPOLLOUT, EPOLLRDHUP, EPOLLHUP, EPOLLERR as the system reports them.
        virtual void pollEvent(quint32 events) = 0;

    protected:
        ~Handler() = default;
    };

    EventLoop();
    ~EventLoop();
    EventLoop(const EventLoop &) = delete;
    EventLoop &operator=(const EventLoop &) = delete;

    bool isValid() const { return epoll_ >= 0; }
    // A handler must stay alive until the pass of the loop that unwatched it is over: events
    // already taken from the system may still name it. (Timers run after the events of a
    // pass: a handler deleted from a timer is safe.)
    bool watch(int fd, Handler *handler, quint32 events);
    void change(int fd, Handler *handler, quint32 events);
    void unwatch(int fd);

    // Runs until quit(); its exit code.
    int run();
    void quit(int code = 0);

private:
    friend class LoopTimer;
    void schedule(LoopTimer *timer, qint64 dueMs) { timers_.schedule(timer, dueMs); }
    void cancel(LoopTimer *timer) { timers_.cancel(timer); }
    void fireDueTimers();

    int epoll_ = -1;
    bool quitting_ = false;
    int exitCode_ = 0;
    DeadlineHeap<LoopTimer, &LoopTimer::hook> timers_;
};
