#pragma once

#include "net/NetModule.h"

class ChatSocket;
class FileTransfer;

// For programs that link the network side in rather than load it.
namespace net {

// The socket behind a chat connection, made now if need be; null when it is not one of ours.
ChatSocket *chatSocketOf(ChatLink &link);
// The transfer behind the interface, made now if need be; null when it is not one of ours.
FileTransfer *fileTransferOf(Transfer &transfer);

} // namespace net
