#include "room/Admission.h"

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

Admission::Admission(const ServerOptions &options, EventLoop &loop, LinkHub &hub, FloodLedger &ledger,
                     Connections &connections, const QElapsedTimer &clock)
    : options_(options), hub_(hub), ledger_(ledger), connections_(connections), clock_(clock),
      mainListener_(loop, [this] { accept(ClientLink::Role::Main); }),
      sideListener_(loop, [this] { accept(ClientLink::Role::Side); }),
      acceptBudget_({kAcceptsPerSecond, kAcceptBurst}, clock.elapsed()),
      mainAcceptRetry_(loop, [this] {
          mainListener_.resume();
          accept(ClientLink::Role::Main);
      }),
      sideAcceptRetry_(loop, [this] {
          sideListener_.resume();
          accept(ClientLink::Role::Side);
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

void Admission::close()
{
    mainListener_.close();
    sideListener_.close();
}

void Admission::accept(ClientLink::Role role)
{
    const bool main = role == ClientLink::Role::Main;
    TcpListener &listener = main ? mainListener_ : sideListener_;
    LoopTimer &retry = main ? mainAcceptRetry_ : sideAcceptRetry_;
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
        const std::optional<QString> address = admit(fd, peer, main);
        if (!address)
            continue;
        ClientLink *link = hub_.adopt(fd, role, peer, *address);
        if (main)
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

std::optional<QString> Admission::admit(int fd, const NetAddress &peer, bool main)
{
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
        turnAway(fd, peer, address, main ? wire::kWarning.toString() + refusal : QString());
        return std::nullopt;
    }
    if (connections_.pendingCount() >= options_.maxPending || connections_.count() >= maxConnections_)
        connections_.makeRoomForPending();
    if (connections_.count() >= maxConnections_) {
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

bool Admission::closed(ClientLink *link)
{
    if (farewells_.remove(link))
        return true;
    const auto it = connectionsByAddress_.find(link->peerAddress());
    if (it != connectionsByAddress_.end() && --it.value() <= 0)
        connectionsByAddress_.erase(it);
    return false;
}

void Admission::shrink() { MemoryTrim::shrink(connectionsByAddress_); }
