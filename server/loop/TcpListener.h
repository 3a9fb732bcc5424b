#pragma once

#include "loop/EventLoop.h"
#include "loop/Sockets.h"

#include <functional>

// A listening TCP port on the event loop. The owner takes the waiting connections when told
// that there are some; while it pauses the listener, they wait in the system's queue.
class TcpListener final : public EventLoop::Handler {
public:
    TcpListener(EventLoop &loop, std::function<void()> connectionsWaiting);
    ~TcpListener();
    TcpListener(const TcpListener &) = delete;
    TcpListener &operator=(const TcpListener &) = delete;

    bool listen(const NetAddress &address, quint16 port, int backlog);
    const sockets::Failure &failure() const { return failure_; }
    bool isListening() const { return fd_ >= 0; }
    quint16 port() const { return port_; }
    void close();

    // The next waiting connection (-1: none; `error` tells a failure from an empty queue).
    int accept(NetAddress *peer, quint16 *peerPort, int *error);
    void pause();
    void resume();

    void pollEvent(quint32 events) override;

private:
    EventLoop &loop_;
    std::function<void()> waiting_;
    sockets::Failure failure_;
    int fd_ = -1;
    quint16 port_ = 0;
    bool paused_ = false;
};
