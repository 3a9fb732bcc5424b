// The network side's own half: the interfaces of net/NetModule.h over the socket classes.
// Built into libzarnik_net.so, and linked straight into programs that want no module.

#include "net/NetModule.h"
#include "sockets/LinkedNetwork.h"

#include "sockets/ChatSocket.h"
#include "sockets/FileTransfer.h"
#include "sockets/HttpFetch.h"
#include "sockets/NetworkState.h"

#include <QHostAddress>

namespace {

class SocketLink final : public net::ChatLink {
public:
    SocketLink()
    {
        QObject::connect(&m_socket, &ChatSocket::lookup, [this] { call(m_events.lookup); });
        QObject::connect(&m_socket, &ChatSocket::connecting, [this] { call(m_events.connecting); });
        QObject::connect(&m_socket, &ChatSocket::connected, [this] { call(m_events.connected); });
        QObject::connect(&m_socket, &ChatSocket::disconnected, [this] { call(m_events.disconnected); });
        QObject::connect(&m_socket, &ChatSocket::openChanged, [this] { call(m_events.openChanged); });
        QObject::connect(&m_socket, &ChatSocket::allSent, [this] { call(m_events.allSent); });
        QObject::connect(&m_socket, &ChatSocket::errorOccurred, [this](int code) { call(m_events.errorOccurred, code); });
        QObject::connect(&m_socket, &ChatSocket::unitReceived, [this](const QString &unit) { call(m_events.unitReceived, unit); });
        QObject::connect(&m_socket, &ChatSocket::listRefused, [this](qint64 limit) { call(m_events.listRefused, limit); });
        QObject::connect(&m_socket, &ChatSocket::unsentDropped, [this](const QStringList &units) { call(m_events.unsentDropped, units); });
    }
    // What the socket says while it goes reaches nobody.
    ~SocketLink() override { m_socket.disconnect(); }

    void setEvents(Events events) override { m_events = std::move(events); }
    void setEndpoint(const QString &host, quint16 port) override { m_socket.setEndpoint(host, port); }
    QString host() const override { return m_socket.host(); }
    quint16 port() const override { return m_socket.port(); }
    void setLocalAddress(const QString &address) override
    {
        m_socket.setLocalAddress(address.isEmpty() ? QHostAddress() : QHostAddress(address));
    }
    void open() override { m_socket.open(); }
    void close() override { m_socket.close(); }
    bool isOpen() const override { return m_socket.isOpen(); }
    bool isActive() const override { return m_socket.isActive(); }
    bool isSending() const override { return m_socket.isSending(); }
    Queued send(const QString &unit) override
    {
        switch (m_socket.send(unit)) {
        case ChatSocket::Queued::Yes:
            return Queued::Yes;
        case ChatSocket::Queued::NotOpen:
            return Queued::NotOpen;
        case ChatSocket::Queued::Backlog:
            break;
        }
        return Queued::Backlog;
    }
    qint64 queuedBytes() const override { return m_socket.queuedBytes(); }
    ChatLink *made() override { return this; }
    ChatSocket &socket() { return m_socket; }

private:
    template <typename Event, typename... Args> static void call(const Event &event, const Args &...args)
    {
        if (event)
            event(args...);
    }

    ChatSocket m_socket;
    Events m_events;
};

class UdpTransfer final : public net::Transfer {
public:
    UdpTransfer(TransferHost &host, TransferView &view) : m_transfer(host, view) {}

    void setPorts(int dataPort, int ackPort) override { m_transfer.endpoints().setPorts(dataPort, ackPort); }
    int dataPort() const override { return m_transfer.endpoints().dataPort(); }
    int ackPort() const override { return m_transfer.endpoints().ackPort(); }
    void setBindAddress(const QString &address) override
    {
        m_transfer.endpoints().setBindAddress(address.isEmpty() ? QHostAddress(QHostAddress::AnyIPv4)
                                                                : QHostAddress(address));
    }
    void setReceiveFolder(const QString &folder) override { m_transfer.setReceiveFolder(folder); }
    QString receiveFolder() const override { return m_transfer.receiveFolder(); }
    void openPanelForSelectedUser() override { m_transfer.openPanelForSelectedUser(); }
    void chooseFile(const QString &path) override { m_transfer.chooseFile(path); }
    void send() override { m_transfer.send(); }
    void cancel() override { m_transfer.cancel(); }
    void closePanel() override { m_transfer.closePanel(); }
    void accept() override { m_transfer.accept(); }
    void decline() override { m_transfer.decline(); }
    void openReceivedFolder() override { m_transfer.openReceivedFolder(); }
    void offerReceived(const QString &sender, const QString &recipient) override
    {
        m_transfer.offerReceived(sender, recipient);
    }
    void connectionEstablished() override { m_transfer.connectionEstablished(); }
    void connectionClosed() override { m_transfer.connectionClosed(); }
    void shutdown() override { m_transfer.shutdown(); }
    bool sending() const override { return m_transfer.sending(); }
    Transfer *made() override { return this; }
    FileTransfer &core() { return m_transfer; }

private:
    mutable FileTransfer m_transfer;
};

class HttpGet final : public net::Fetch {
public:
    explicit HttpGet(qint64 maxBodyBytes) : m_fetch(maxBodyBytes)
    {
        QObject::connect(&m_fetch, &HttpFetch::blockReceived, [this] {
            if (m_events.blockReceived)
                m_events.blockReceived();
        });
        QObject::connect(&m_fetch, &HttpFetch::finished, [this](const HttpFetch::Outcome &outcome) {
            if (m_events.finished)
                m_events.finished(outcome);
        });
    }
    ~HttpGet() override { m_fetch.disconnect(); }

    void setEvents(Events events) override { m_events = std::move(events); }
    void get(const QUrl &url) override { m_fetch.get(url); }
    void abort() override { m_fetch.abort(); }

private:
    HttpFetch m_fetch;
    Events m_events;
};

class SocketFactory final : public net::Factory {
public:
    net::ChatLink *chatLink() override { return new SocketLink; }
    net::Transfer *transfer(TransferHost &host, TransferView &view) override { return new UdpTransfer(host, view); }
    net::Fetch *fetch(qint64 maxBodyBytes) override { return new HttpGet(maxBodyBytes); }
    bool internetAvailable() override { return platform::internetAvailable(); }
};

} // namespace

ChatSocket *net::chatSocketOf(ChatLink &link)
{
    auto *made = dynamic_cast<SocketLink *>(link.made());
    return made ? &made->socket() : nullptr;
}

FileTransfer *net::fileTransferOf(Transfer &transfer)
{
    auto *made = dynamic_cast<UdpTransfer *>(transfer.made());
    return made ? &made->core() : nullptr;
}

extern "C" __attribute__((visibility("default"))) net::Factory *zarnik_net_factory()
{
    static SocketFactory factory;
    return &factory;
}
