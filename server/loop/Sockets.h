#pragma once

#include "loop/NetAddress.h"

#include <QString>

// Plain non-blocking sockets, as thin as the system's: the server keeps thousands of them,
// and each should cost no more than the bytes it has to hold.
namespace sockets {

struct Failure {
    int code = 0; // errno
    QString text;
    bool addressInUse() const;
};

// A listening TCP socket bound to the address and port; -1 and the failure when it cannot be.
int listenTcp(const NetAddress &address, quint16 port, int backlog, Failure *failure);
// A bound UDP socket (nobody else may bind the port beside it); -1 and the failure otherwise.
int bindUdp(const NetAddress &address, quint16 port, Failure *failure);

// The next waiting connection, non-blocking; -1 when none is waiting (or on failure: `error`
// is then set to the errno, 0 when simply none is waiting).
int accept(int listener, NetAddress *peer, quint16 *peerPort, int *error);
// The local end of a connected socket.
NetAddress localAddress(int fd, quint16 *port);

void setNoDelay(int fd);
void setKeepAlive(int fd, int idleSeconds, int intervalSeconds, int count, unsigned userTimeoutMs);
void setSendBuffer(int fd, int bytes);
void setReceiveBuffer(int fd, int bytes);
// Bytes written to the socket that the peer's system has not acknowledged yet, sent or not
// (Linux); 0 when not known. Safe to call from any thread.
int unacknowledgedBytes(int fd);

// Closes at once with a reset: nothing more is owed to the peer, and the system keeps no
// state for the connection afterwards.
void resetAndClose(int fd);

QString errorText(int code);

} // namespace sockets
