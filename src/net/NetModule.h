#pragma once

#include "filetransfer/TransferHost.h"
#include "filetransfer/TransferView.h"
#include "platform/Result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>

// The network side (the chat connections, the file transfer's endpoints and lookups, HTTP)
// lives in libzarnik_net.so beside the program, so that the program starts without Qt
// Network and the libraries it drags in. This is all that the rest of the program sees of
// it: three interfaces in Qt Core types (an address is its text, empty for "any" or "let the
// system choose") and the functions that make them.
//
// What they hand out can be used at once, before anything is loaded: settings are kept and
// questions answered as by an object that has done nothing yet. The module is loaded the first
// time one of them has to reach the network, and when it cannot be, each says so in its own
// way: a connection through `unavailable`, the transfer as one whose endpoints do not open,
// a fetch as a request that failed.
namespace net {

// One TCP connection of the chat (sockets/ChatSocket.h tells how it frames and paces units).
class ChatLink {
public:
    struct Events {
        std::function<void()> lookup, connecting, connected, disconnected, openChanged;
        // Every unit sent so far has been written and the pause after the last one is over.
        std::function<void()> allSent;
        // The socket error as the classic socket library numbers it (10061 refused, ...).
        std::function<void(int)> errorOccurred;
        std::function<void(const QString &)> unitReceived;
        // A user list went past the limit (in bytes) and was dropped whole.
        std::function<void(qint64)> listRefused;
        // The connection ended with these units never written, in order.
        std::function<void(const QStringList &)> unsentDropped;
        // The network side could not be loaded: the open never started.
        std::function<void(const QString &)> unavailable;
    };
    enum class Queued {
        Yes,     // it goes out in its turn
        NotOpen, // dropped: no open connection (a silent no-op, as sends on a closed line are)
        Backlog, // refused: too much is still waiting for a peer that does not read
    };

    virtual ~ChatLink() = default;
    virtual void setEvents(Events events) = 0;
    // Kept after a close, so that a reconnection reuses them.
    virtual void setEndpoint(const QString &host, quint16 port) = 0;
    virtual QString host() const = 0;
    virtual quint16 port() const = 0;
    // Takes effect at the next open().
    virtual void setLocalAddress(const QString &address) = 0;
    virtual void open() = 0;
    // Units still waiting go out first, then the connection closes; nothing sent after this
    // goes out, and nothing read after it is handed on.
    virtual void close() = 0;
    // Connected, and no close asked for.
    virtual bool isOpen() const = 0;
    // Looking up, connecting, connected or still sending before a close.
    virtual bool isActive() const = 0;
    // Units waiting to be written, the one on its way included.
    virtual bool isSending() const = 0;
    virtual Queued send(const QString &unit) = 0;
    virtual qint64 queuedBytes() const = 0;
};

// The chat over the server's secure port (sockets/SecureChatSocket.h tells how): TLS 1.3 with
// the second protocol's name in the handshake, then frames. It is the main connection of a
// session that reached the server this way, and carries the side connection's units as well
// (side()): there is no second connection.
//
// The ChatLink events mean what they mean for a legacy connection once the chat has begun:
// `connected` when both HELLOs are exchanged, `errorOccurred` and `disconnected` only after
// that. Everything before it that goes wrong ends the attempt with `failed`, so that the owner
// can decide whether the legacy port may be tried.
class SecureLink : public ChatLink {
public:
    enum class Failure {
        Refused,         // nothing listens on the secure port
        Timeout,         // no answer in time
        HandshakeFailed, // TLS did not come about
        WrongProtocol,   // TLS, but not this protocol
    };
    struct Peer {
        QByteArray publicKeyInfo;   // DER of the certificate's SubjectPublicKeyInfo; empty: none
        bool systemTrusted = false; // chains to a root the system trusts and names the host
    };
    struct SecureEvents {
        // TLS is up and the attempt's clock stopped: the owner looks at the key and answers
        // with acceptPeer() or close(). Nothing of the chat is sent before the answer.
        std::function<void(const Peer &)> peerPresented;
        std::function<void(Failure)> failed;
        // A file, account or stored-message frame (its type and payload as they came), after
        // the HELLOs, in turn with the units.
        std::function<void(quint8, const QByteArray &)> fileFrame;
    };

    virtual void setSecureEvents(SecureEvents events) = 0;
    virtual void acceptPeer() = 0;
    // The side connection's units in SIDE frames; its events are `unitReceived` alone.
    virtual ChatLink &side() = 0;
    // The features of the server's HELLO.
    virtual QStringList peerFeatures() const = 0;
    // A frame of the owner's own (a file frame); false when the chat is not open.
    virtual bool sendFrame(quint8 type, const QByteArray &payload) = 0;
    // How long an attempt may take before it fails with Timeout: each of the connection with
    // its handshake and the HELLO after the answer.
    static constexpr int kAttemptTimeoutMs = 3000;
};

// The file transfer: its endpoints, the panel's commands and the session's events
// (sockets/FileTransfer.h tells how it goes).
class Transfer {
public:
    virtual ~Transfer() = default;
    // The endpoints' own ports and local address; they take effect at the next activation.
    virtual void setPorts(int dataPort, int ackPort) = 0;
    virtual int dataPort() const = 0;
    virtual int ackPort() const = 0;
    virtual void setBindAddress(const QString &address) = 0;
    // Where received files land: the program folder or the per-user data folder by default.
    virtual void setReceiveFolder(const QString &folder) = 0;
    virtual QString receiveFolder() const = 0;

    virtual void openPanelForSelectedUser() = 0;      // "Отправить файл"
    virtual void chooseFile(const QString &path) = 0; // the file dialog's answer; empty when cancelled
    virtual void send() = 0;                          // "Отправить"
    virtual void cancel() = 0;                        // "Отмена"
    virtual void closePanel() = 0;                    // "x"
    virtual void accept() = 0;                        // "Принять"
    virtual void decline() = 0;                       // "Отклонить"
    virtual void openReceivedFolder() = 0;            // "Открыть папку"

    virtual void offerReceived(const QString &sender, const QString &recipient) = 0; // "#AF"
    virtual void connectionEstablished() = 0;
    virtual void connectionClosed() = 0;
    virtual void shutdown() = 0;

    virtual bool sending() const = 0;
    // The full path of the file chosen for sending; empty when none is.
    virtual QString chosenFile() const = 0;
};

// One HTTP GET into memory, with a bound on the body (sockets/HttpFetch.h tells which
// redirects it follows). One request at a time; abort() ends it without a report.
class Fetch {
public:
    struct Outcome {
        // The whole body, or the text the user is shown.
        platform::Result<QByteArray> body = platform::failure({});
        bool responseArrived = false; // a status line came back (an HTTP error status included)
    };
    struct Events {
        std::function<void()> blockReceived;
        // From the event loop, never inside get().
        std::function<void(const Outcome &)> finished;
    };

    virtual ~Fetch() = default;
    virtual void setEvents(Events events) = 0;
    // A request still running is abandoned first.
    virtual void get(const QUrl &url) = 0;
    virtual void abort() = 0;
};

std::unique_ptr<ChatLink> chatLink();
std::unique_ptr<SecureLink> secureLink();
std::unique_ptr<Transfer> transfer(TransferHost &host, TransferView &view);
std::unique_ptr<Fetch> fetch(qint64 maxBodyBytes);
// Whether the system says the internet can be reached; true when it cannot tell, or when the
// network side cannot be loaded (a request then says why it failed).
bool internetAvailable();

} // namespace net
