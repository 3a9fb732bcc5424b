#pragma once

#include "filetransfer/TransferHost.h"
#include "filetransfer/TransferView.h"
#include "sockets/HttpFetch.h"

#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>

// The sockets, the lookups and HTTP live in libzarnik_net.so beside the program, loaded the
// first time something goes out to the network: the program starts without Qt Network and the
// libraries it drags in. What crosses over is only these interfaces, in Qt Core types; an
// address is its text, empty for "any" or "let the system choose".
namespace net {

// One TCP connection of the chat (see protocol/ChatSocket.h for the behaviour).
class ChatLink {
public:
    struct Events {
        std::function<void()> lookup, connecting, connected, disconnected, openChanged, allSent;
        std::function<void(int)> errorOccurred;
        std::function<void(const QString &)> unitReceived;
        std::function<void(qint64)> listRefused;
        std::function<void(const QStringList &)> unsentDropped;
        // The network side could not be loaded: the open never started.
        std::function<void(const QString &)> unavailable;
    };
    enum class Queued { Yes, NotOpen, Backlog };

    virtual ~ChatLink() = default;
    virtual void setEvents(Events events) = 0;
    virtual void setEndpoint(const QString &host, quint16 port) = 0;
    virtual QString host() const = 0;
    virtual quint16 port() const = 0;
    virtual void setLocalAddress(const QString &address) = 0;
    virtual void open() = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    virtual bool isActive() const = 0;
    virtual bool isSending() const = 0;
    virtual Queued send(const QString &unit) = 0;
    virtual qint64 queuedBytes() const = 0;
    // The connection itself, made now if it was not yet; null when the network side cannot load.
    virtual ChatLink *made() = 0;
};

// The file transfer (see filetransfer/FileTransfer.h).
class Transfer {
public:
    virtual ~Transfer() = default;
    virtual void setPorts(int dataPort, int ackPort) = 0;
    virtual int dataPort() const = 0;
    virtual int ackPort() const = 0;
    virtual void setBindAddress(const QString &address) = 0;
    virtual void setReceiveFolder(const QString &folder) = 0;
    virtual QString receiveFolder() const = 0;

    virtual void openPanelForSelectedUser() = 0;
    virtual void chooseFile(const QString &path) = 0;
    virtual void send() = 0;
    virtual void cancel() = 0;
    virtual void closePanel() = 0;
    virtual void accept() = 0;
    virtual void decline() = 0;
    virtual void openReceivedFolder() = 0;

    virtual void offerReceived(const QString &sender, const QString &recipient) = 0;
    virtual void connectionEstablished() = 0;
    virtual void connectionClosed() = 0;
    virtual void shutdown() = 0;

    virtual bool sending() const = 0;
    // The transfer itself, made now if it was not yet; null when the network side cannot load.
    virtual Transfer *made() = 0;
};

// One HTTP GET into memory (see directory/HttpFetch.h).
class Fetch {
public:
    struct Events {
        std::function<void()> blockReceived;
        std::function<void(const HttpFetch::Outcome &)> finished;
    };
    virtual ~Fetch() = default;
    virtual void setEvents(Events events) = 0;
    virtual void get(const QUrl &url) = 0;
    virtual void abort() = 0;
};

// What the module hands out. Objects are deleted by their owner through the virtual
// destructors; the module stays loaded to the end of the process.
class Factory {
public:
    virtual ChatLink *chatLink() = 0;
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

// Exe-side stand-ins that cost nothing until they are used: the real object is made (and the
// module loaded) at the first thing that needs the network.
std::unique_ptr<ChatLink> lazyChatLink();
std::unique_ptr<Transfer> lazyTransfer(TransferHost &host, TransferView &view);
std::unique_ptr<Fetch> lazyFetch(qint64 maxBodyBytes);

} // namespace net

extern "C" net::Factory *zarnik_net_factory();
