#include "loop/Sockets.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sockets {
namespace {

void fail(Failure *failure, int code)
{
    if (failure)
        *failure = Failure{code, errorText(code)};
}

int boundSocket(const NetAddress &address, quint16 port, int type, Failure *failure)
{
    sockaddr_storage where{};
    const socklen_t length = address.toSockaddr(port, where);
    const int fd = ::socket(where.ss_family, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        fail(failure, errno);
        return -1;
    }
    const int on = 1;
    if (type == SOCK_STREAM) // a restarted server gets its port back at once
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (where.ss_family == AF_INET6)
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&where), length) != 0) {
        fail(failure, errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

bool Failure::addressInUse() const { return code == EADDRINUSE; }

QString errorText(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

int listenTcp(const NetAddress &address, quint16 port, int backlog, Failure *failure)
{
    const int fd = boundSocket(address, port, SOCK_STREAM, failure);
    if (fd < 0)
        return -1;
    if (::listen(fd, backlog) != 0) {
        fail(failure, errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

int bindUdp(const NetAddress &address, quint16 port, Failure *failure)
{
    return boundSocket(address, port, SOCK_DGRAM, failure);
}

int accept(int listener, NetAddress *peer, quint16 *peerPort, int *error)
{
    sockaddr_storage from{};
    socklen_t length = sizeof from;
    int fd;
    do {
        fd = ::accept4(listener, reinterpret_cast<sockaddr *>(&from), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // A connection that was reset while it waited is simply gone.
        const bool none = errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED || errno == EPROTO;
        *error = none ? 0 : errno;
        return -1;
    }
    *error = 0;
    *peer = NetAddress::fromSockaddr(reinterpret_cast<sockaddr *>(&from), peerPort);
    return fd;
}

NetAddress localAddress(int fd, quint16 *port)
{
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &length) != 0)
        return {};
    return NetAddress::fromSockaddr(reinterpret_cast<sockaddr *>(&local), port);
}

void setNoDelay(int fd)
{
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

void setKeepAlive(int fd, int idleSeconds, int intervalSeconds, int count, unsigned userTimeoutMs)
{
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idleSeconds, sizeof idleSeconds);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &intervalSeconds, sizeof intervalSeconds);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
    setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeoutMs, sizeof userTimeoutMs);
}

void setSendBuffer(int fd, int bytes) { setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes); }

void setReceiveBuffer(int fd, int bytes) { setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes); }

int unacknowledgedBytes(int fd)
{
    int bytes = 0;
    return ::ioctl(fd, SIOCOUTQ, &bytes) == 0 ? bytes : 0;
}

void resetAndClose(int fd)
{
    const linger reset{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(fd);
}

} // namespace sockets
