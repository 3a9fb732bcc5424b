#include "loop/TcpListener.h"

#include <unistd.h>

TcpListener::TcpListener(EventLoop &loop, std::function<void()> connectionsWaiting)
    : loop_(loop), waiting_(std::move(connectionsWaiting))
{
}

TcpListener::~TcpListener() { close(); }

bool TcpListener::listen(const NetAddress &address, quint16 port, int backlog)
{
    close();
    fd_ = sockets::listenTcp(address, port, backlog, &failure_);
    if (fd_ < 0)
        return false;
    sockets::localAddress(fd_, &port_);
    paused_ = false;
    loop_.watch(fd_, this, EPOLLIN);
    return true;
}

void TcpListener::close()
{
    if (fd_ < 0)
        return;
    loop_.unwatch(fd_);
    ::close(fd_);
    fd_ = -1;
}

int TcpListener::accept(NetAddress *peer, quint16 *peerPort, int *error)
{
    if (fd_ < 0) {
        *error = 0;
        return -1;
    }
    return sockets::accept(fd_, peer, peerPort, error);
}

void TcpListener::pause()
{
    if (fd_ < 0 || paused_)
        return;
    paused_ = true;
    loop_.change(fd_, this, 0);
}

void TcpListener::resume()
{
    if (fd_ < 0 || !paused_)
        return;
    paused_ = false;
    loop_.change(fd_, this, EPOLLIN);
}

void TcpListener::pollEvent(quint32 events)
{
    if (fd_ >= 0 && !paused_ && (events & EPOLLIN))
        waiting_();
}
