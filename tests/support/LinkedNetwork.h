#pragma once

#include "net/Factory.h"
#include "sockets/ChatSocket.h"
#include "sockets/FileTransfer.h"

// What the tests and benches (with the network side linked in, see LinkedNetwork.cpp) reach
// past the interfaces for: the socket behind a chat connection and the transfer behind the
// session's, made now if need be; null when they are not the network side's own.
inline ChatSocket *chatSocketOf(net::ChatLink &link) { return dynamic_cast<ChatSocket *>(net::objectBehind(link)); }
inline FileTransfer *fileTransferOf(net::Transfer &transfer)
{
    return dynamic_cast<FileTransfer *>(net::objectBehind(transfer));
}
