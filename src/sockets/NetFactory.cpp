// The network side's entry point: what net/Factory.h asks of the module, made of the socket
// classes themselves. Built into libzarnik_net.so, and linked straight into programs that
// want no module.

#include "net/Factory.h"

#include "sockets/ChatSocket.h"
#include "sockets/FileTransfer.h"
#include "sockets/HttpFetch.h"
#include "sockets/SecureChatSocket.h"
#include "sockets/NetworkState.h"

namespace {

class SocketFactory final : public net::Factory {
public:
    net::ChatLink *chatLink() override { return new ChatSocket; }
    net::SecureLink *secureLink() override { return new SecureChatSocket; }
    net::Transfer *transfer(TransferHost &host, TransferView &view) override { return new FileTransfer(host, view); }
    net::Fetch *fetch(qint64 maxBodyBytes) override { return new HttpFetch(maxBodyBytes); }
    bool internetAvailable() override { return platform::internetAvailable(); }
};

} // namespace

extern "C" __attribute__((visibility("default"))) net::Factory *zarnik_net_factory()
{
    static SocketFactory factory;
    return &factory;
}
