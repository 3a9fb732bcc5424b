#pragma once

#include "net/NetModule.h"

// What libzarnik_net.so hands out, and how it is found: its one exported function returns
// its factory. Only the loader (NetModule.cpp), the module itself, and the programs that link
// the network side in or load it by hand (tests, benches) need this; the rest of the program
// makes what it needs through net/NetModule.h.
namespace net {

// Objects are deleted by their owner through the virtual destructors; the module stays loaded
// to the end of the process.
class Factory {
public:
    virtual ChatLink *chatLink() = 0;
    virtual SecureLink *secureLink() = 0;
    virtual Transfer *transfer(TransferHost &host, TransferView &view) = 0;
    virtual Fetch *fetch(qint64 maxBodyBytes) = 0;
    virtual bool internetAvailable() = 0;

protected:
    ~Factory() = default;
};

inline constexpr const char *kModuleFile = "libzarnik_net.so";
inline constexpr const char *kEntryPoint = "zarnik_net_factory";

// The factory, the module loaded from the program folder on the first call; null when it
// cannot be loaded, and then moduleError() says why, in words for the user.
Factory *factory();
QString moduleError();
// Loads the module from this path instead of what was in use; returns the error text, empty
// on success. After a failure there is no network side until a load succeeds.
QString loadModule(const QString &path);
// A program that has the network side linked in hands its factory over here.
void useFactory(Factory *linked);

// The object behind what chatLink() and transfer() handed out, made now if it was not yet;
// null when the network side cannot be loaded. For the tests and benches that look past the
// interfaces at the sockets.
ChatLink *objectBehind(ChatLink &link);
SecureLink *objectBehind(SecureLink &link);
Transfer *objectBehind(Transfer &transfer);

} // namespace net

extern "C" net::Factory *zarnik_net_factory();
