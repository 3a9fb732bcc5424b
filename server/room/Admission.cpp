#include "room/Admission.h"

#include "links/FramedHub.h"
#include "links/LinkHub.h"
#include "room/Connections.h"
#include "room/FloodKeys.h"
#include "room/MemoryTrim.h"
#include "rules/FloodLedger.h"
#include "ServerOptions.h"

#include "wire/Codec.h"
#include "wire/Wire.h"

#include <sys/resource.h>

namespace {

// Room for the sockets of clients, beside the server's own files and listening sockets.
int connectionLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        return int(std::max<rlim_t>(64, std::min<rlim_t>(limit.rlim_cur, 1 << 20) - 64));
    return 1 << 16;
}

} // namespace

Admission::Admission(const ServerOptions &options, EventLoop &loop, LinkHub &hub, FramedHub *framed,
                     FloodLedger &ledger, Connections &connections, const QElapsedTimer &clock)
    : options_(options), hub_(hub), framed_(framed), ledger_(ledger), connections_(connections), clock_(clock),
      mainListener_(loop, [this] { accept(Door::Main); }), sideListener_(loop, [this] { accept(Door::Side); }),
      secureListener_(loop, [this] { accept(Door::Secure); }),
      acceptBudget_({kAcceptsPerSecond, kAcceptBurst}, clock.elapsed()),
      mainAcceptRetry_(loop, [this] {
          mainListener_.resume();
          accept(Door::Main);
      }),
      sideAcceptRetry_(loop, [this] {
          sideListener_.resume();
          accept(Door::Side);
      }),
      secureAcceptRetry_(loop, [this] {
          secureListener_.resume();
          accept(Door::Secure);
      }),
      maxConnections_(connectionLimit())
{
}

std::optional<ListenFailure> Admission::listen()
{
    if (!mainListener_.listen(options_.listenAddress, options_.mainPort, kListenBacklog))
        return ListenFailure{QStringLiteral("main port"), options_.mainPort, mainListener_.failure()};
    if (!sideListener_.listen(options_.listenAddress, options_.sidePort, kListenBacklog)) {
        mainListener_.close();
        return ListenFailure{QStringLiteral("side port"), options_.sidePort, sideListener_.failure()};
    }
    return std::nullopt;
}

std::optional<ListenFailure> Admission::listenSecure()
{
    if (!framed_ || options_.securePort == 0)
        return std::nullopt;
    if (!secureListener_.listen(options_.listenAddress, options_.securePort, kListenBacklog))
        return ListenFailure{QStringLiteral("secure port"), options_.securePort, secureListener_.failure()};
    return std::nullopt;
}

void Admission::close()
{
    mainListener_.close();
    sideListener_.close();
    secureListener_.close();
}

TcpListener &Admission::listenerOf(Door door)
{
    return door == Door::Main ? mainListener_ : door == Door::Side ? sideListener_
                                                                   : secureListener_;
}

LoopTimer &Admission::retryOf(Door door)
{
    return door == Door::Main ? mainAcceptRetry_ : door == Door::Side ? sideAcceptRetry_
                                                                      : secureAcceptRetry_;
}

void Admission::accept(Door door)
{
    TcpListener &listener = listenerOf(door);
    LoopTimer &retry = retryOf(door);
    // A crowd of connections is taken a batch at a time, so that the users' units are
    // handled between two batches (the listener is reported again while more wait).
    for (int taken = 0; taken < kAcceptBatch; ++taken) {
        if (!mayAccept(listener, retry))
            return;
        NetAddress peer;
        quint16 peerPort = 0;
        int error = 0;
        const int fd = listener.accept(&peer, &peerPort, &error);
        if (fd < 0) {
            if (error != 0)
                acceptFailed(listener, retry);
            return;
        }
        acceptBudget_.spend(1, clock_.elapsed());
        const std::optional<QString> address = admit(fd, peer, door);
        if (!address)
            continue;
        if (door == Door::Secure) {
            // The room hears of it once its handshake is done; until then the hub is its keeper.
            if (!framed_->adopt(fd, peer, *address))
                forgetConnection(*address);
            continue;
        }
        ClientLink *link = hub_.adopt(fd, door == Door::Main ? ClientLink::Role::Main : ClientLink::Role::Side, peer, *address);
        if (door == Door::Main)
            connections_.addMain(link);
        else
            connections_.addSide(link);
    }
}

bool Admission::mayAccept(TcpListener &listener, LoopTimer &retry)
{
    // The rest wait in the system's queue (and, past it, retry as TCP does).
    const qint64 now = clock_.elapsed();
    if (acceptBudget_.affords(1, now))
        return true;
    listener.pause();
    if (!retry.isActive())
        retry.start(int(std::max<qint64>(1, acceptBudget_.msUntil(1))));
    return false;
}

void Admission::acceptFailed(TcpListener &listener, LoopTimer &retry)
{
    // Out of file handles: make room and carry on shortly.
    connections_.makeRoomForPending();
    listener.pause();
    retry.start(100);
}

std::optional<QString> Admission::admit(int fd, const NetAddress &peer, Door door)
{
    // The secure port's units are the main connection's: one budget and one mark for both.
    const bool main = door != Door::Side;
    // The text of an address is kept once, in the count of its connections, and shared by
    // everything that shows it.
    QString address = peer.toString();
    const auto known = connectionsByAddress_.constFind(address);
    if (known != connectionsByAddress_.cend())
        address = known.key();
    const floodkeys::Port port = main ? floodkeys::Port::Main : floodkeys::Port::Side;
    QString refusal;
    if (known != connectionsByAddress_.cend() && known.value() >= options_.maxPerAddress)
        refusal = QStringLiteral("Слишком много подключений с вашего адреса");
    else if (ledger_.hostile(floodkeys::flooderMark(port, address), clock_.elapsed())
             || ledger_.hostile(floodkeys::address(port, address), clock_.elapsed()))
        refusal = QStringLiteral("С вашего адреса пришло слишком много сообщений; подключитесь позже");
    if (!refusal.isEmpty()) {
        // Nothing can be said in the clear to a client that expects TLS.
        turnAway(fd, peer, address, door == Door::Main ? wire::kWarning.toString() + refusal : QString());
        return std::nullopt;
    }
    // Handshakes make room among themselves (FramedHub); logins among the connections that
    // wait to log in.
    const int handshakes = framed_ ? framed_->handshakeCount() : 0;
    if ((door != Door::Secure && connections_.pendingCount() >= options_.maxPending)
        || connections_.count() + handshakes >= maxConnections_)
        connections_.makeRoomForPending();
    if (connections_.count() + handshakes >= maxConnections_) {
        turnAway(fd, peer, address, {});
        return std::nullopt;
    }
    ++connectionsByAddress_[address];
    return address;
}

void Admission::turnAway(int fd, const NetAddress &peer, const QString &address, const QString &notice)
{
    if (notice.isEmpty() || farewells_.size() >= kMaxFarewells) {
        sockets::resetAndClose(fd);
        return;
    }
    // Told why, then closed; the link belongs to nobody and is forgotten when it closes.
    ClientLink *link = hub_.adopt(fd, ClientLink::Role::Main, peer, address);
    farewells_.insert(link);
    link->sendThenClose(codec::encode(notice));
}

bool Admission::closed(Link *link)
{
    if (farewells_.remove(link))
        return true;
    forgetConnection(link->peerAddress());
    return false;
}

void Admission::forgetConnection(const QString &address)
{
    const auto it = connectionsByAddress_.find(address);
    if (it != connectionsByAddress_.end() && --it.value() <= 0)
        connectionsByAddress_.erase(it);
}

void Admission::shrink() { MemoryTrim::shrink(connectionsByAddress_); }
