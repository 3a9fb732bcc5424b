#pragma once

#include "links/ClientLink.h"
#include "loop/LoopTimer.h"
#include "loop/Sockets.h"
#include "loop/TcpListener.h"
#include "rules/TokenBucket.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QString>
#include <optional>

class Connections;
class EventLoop;
class FloodLedger;
class FramedHub;
class LinkHub;
struct ServerOptions;

// A port that could not be bound.
struct ListenFailure {
    QString role; // "main port", "side port", "secure port", "file relay, UDP"
    quint16 port;
    sockets::Failure failure;
};

// The door of the room: the main, the side and the secure port, and who comes in.
// Connections are taken at a bounded rate, so that a crowd that reconnects as fast as it is
// closed cannot keep the server busy with nothing else. An address holds a bounded number of
// connections, whatever ports they came through, and one that has flooded is turned away for
// a while (see ChatServer::charge); past the connection limit or the limit of connections
// still to log in, the oldest of those makes room. A connection turned away on the main port
// is told why before it is closed. Those let in on the legacy ports go to the room's
// Connections; those of the secure port begin their handshake (FramedHub, which has limits of
// its own for handshakes) and go there once it is done.
class Admission {
public:
    // Connections taken from a listening port in one pass of the event loop, and in a second
    // (both ports together).
    static constexpr int kAcceptBatch = 32;
    static constexpr double kAcceptsPerSecond = 2000;
    static constexpr double kAcceptBurst = 1000;
    // Refused connections told why before they are closed at once; beyond this many at a
    // time, the rest are closed without a word.
    static constexpr int kMaxFarewells = 256;
    // Connections the system keeps waiting for the server to take them.
    static constexpr int kListenBacklog = 1024;

    // `framed`: the secure port's hub, nullptr when there is no secure port.
    Admission(const ServerOptions &options, EventLoop &loop, LinkHub &hub, FramedHub *framed, FloodLedger &ledger,
              Connections &connections, const QElapsedTimer &clock);
    Admission(const Admission &) = delete;
    Admission &operator=(const Admission &) = delete;

    // Binds the main port, then the side port; the failure, if any, of the first that failed.
    std::optional<ListenFailure> listen();
    // Binds the secure port (when there is a hub for it); its failure.
    std::optional<ListenFailure> listenSecure();
    bool secureListening() const { return secureListener_.isListening(); }
    // Takes nobody more.
    void close();

    // A connection has closed. True when it was one turned away and being told why, which
    // nothing else knew; otherwise its address holds one connection fewer.
    bool closed(Link *link);
    // Gives back the table's room (see MemoryTrim).
    void shrink();

private:
    enum class Door : quint8 { Main,
                               Side,
                               Secure };

    void accept(Door door);
    TcpListener &listenerOf(Door door);
    LoopTimer &retryOf(Door door);
    bool mayAccept(TcpListener &listener, LoopTimer &retry);
    void acceptFailed(TcpListener &listener, LoopTimer &retry);
    std::optional<QString> admit(int fd, const NetAddress &peer, Door door);
    void turnAway(int fd, const NetAddress &peer, const QString &address, const QString &notice);
    // The address holds one connection fewer.
    void forgetConnection(const QString &address);

    const ServerOptions &options_;
    LinkHub &hub_;
    FramedHub *framed_;
    FloodLedger &ledger_;
    Connections &connections_;
    const QElapsedTimer &clock_;
    TcpListener mainListener_;
    TcpListener sideListener_;
    TcpListener secureListener_;
    TokenBucket acceptBudget_;
    LoopTimer mainAcceptRetry_;
    LoopTimer sideAcceptRetry_;
    LoopTimer secureAcceptRetry_;
    QHash<QString, int> connectionsByAddress_;
    QSet<Link *> farewells_; // turned away, being told why
    int maxConnections_;
};
