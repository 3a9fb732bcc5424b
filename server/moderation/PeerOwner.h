#pragma once

#include "loop/NetAddress.h"

#include <optional>

// The user account that owns the other end of a TCP connection on this machine (a loopback
// peer), asked of the kernel's socket table; nullopt when it cannot be told (another machine,
// no such interface on this system).
std::optional<uint> localPeerUid(const NetAddress &peer, quint16 peerPort, const NetAddress &local,
                                 quint16 localPort);

// The account this server runs as.
uint ownUid();
