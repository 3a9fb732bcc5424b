#pragma once

#include <QObject>
#include <sys/epoll.h>

class QSocketNotifier;

// The server's sockets, watched by the system (epoll) and reported to the Qt event loop
// through one notifier. Qt's own loop looks at every socket it watches on every pass; with
// thousands of clients that alone costs more than serving them, while epoll reports only the
// sockets that have something to say.
class EventPoll : public QObject
{
public:
    static constexpr quint32 kRead = EPOLLIN | EPOLLRDHUP;
    static constexpr quint32 kWrite = EPOLLOUT;

    class Handler
    {
    public:
        // `events`: EPOLLIN, EPOLLOUT, EPOLLRDHUP, EPOLLHUP, EPOLLERR as the system reports them.
        virtual void pollEvent(quint32 events) = 0;

    protected:
        ~Handler() = default;
    };

    explicit EventPoll(QObject *parent = nullptr);
    ~EventPoll() override;

    bool isValid() const { return epoll_ >= 0; }
    // A handler must stay alive until the pass of the event loop that unwatched it is over:
    // events already taken from the system may still name it.
    bool watch(int fd, Handler *handler, quint32 events);
    void change(int fd, Handler *handler, quint32 events);
    void unwatch(int fd);

private:
    void dispatch();

    int epoll_ = -1;
    QSocketNotifier *notifier_ = nullptr;
};
