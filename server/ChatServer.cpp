#include "ChatServer.h"

#include "ClientLink.h"
#include "FieldRules.h"

#include "platform/Codec.h"
#include "protocol/Wire.h"

#include <QCoreApplication>
#include <QTcpSocket>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

// A full user list goes to every client, so its cost grows with the square of the number of
// users. Lists are sent at most at this rate of bytes (summed over all clients); a change
// within the pause is carried by the next list. Small rooms never notice the limit.
constexpr qint64 kUserListBytesPerSecond = 20 * 1024 * 1024;
constexpr qint64 kMaxUserListPauseMs = 5000;
// Connections closed since the allocator last gave memory back, before it does again.
constexpr qint64 kTrimAfterFreed = 256;
// How long a stopping server waits for its last units to leave.
constexpr qint64 kMaxStopWaitMs = 2000;

QByteArray rowIndexUnit(int row) { return codec::encode(wire::kId.toString() + QString::number(row)); }

QString plainAddressText(const QHostAddress &address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).toString() : address.toString();
}

// Room for the sockets of clients, beside the server's own files and listening sockets.
int connectionLimit()
{
#ifdef Q_OS_UNIX
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        return int(std::max<rlim_t>(64, std::min<rlim_t>(limit.rlim_cur, 1 << 20) - 64));
#endif
    return 1 << 16;
}

void closeUnwanted(QTcpSocket *socket, const QByteArray &notice)
{
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    if (!notice.isEmpty() && socket->state() == QAbstractSocket::ConnectedState) {
        socket->write(notice);
        socket->disconnectFromHost();
        if (socket->state() != QAbstractSocket::UnconnectedState) {
            // A peer that does not take the notice is not waited for.
            QTimer::singleShot(2000, socket, [socket] { socket->abort(); });
            return;
        }
    } else {
        socket->abort();
    }
    socket->deleteLater();
}

FileRelay::Settings relaySettings(const ServerOptions &options)
{
    FileRelay::Settings s;
    s.address = options.listenAddress;
    s.port = options.filePort;
    s.recipientPort = options.fileRecipientPort;
    s.idleSeconds = options.fileIdleSeconds;
    const double bytesPerSecond = double(options.fileRateKiB) * 1024;
    // A burst of a quarter second, and never less than a few whole datagrams.
    s.bytes = {bytesPerSecond, std::max(bytesPerSecond / 4, 4.0 * FileRelay::kMaxDatagramBytes)};
    // Enough datagrams for the byte budget in whole 40000-byte blocks, and as many again.
    const double datagrams = std::max(64.0, 2 * bytesPerSecond / FileRelay::kMaxDatagramBytes);
    s.datagrams = {datagrams, std::max(16.0, datagrams / 4)};
    return s;
}

} // namespace

ChatServer::ChatServer(const ServerOptions &options, QObject *parent)
    : QObject(parent), options_(options), pacer_(options.unitGapMs), relay_(relaySettings(options)),
      maxConnections_(connectionLimit())
{
    clock_.start();
    acceptBudget_ = TokenBucket({kAcceptsPerSecond, kAcceptBurst}, clock_.elapsed());
    for (QTimer *retry : {&mainAcceptRetry_, &sideAcceptRetry_})
        retry->setSingleShot(true);
    connect(&mainAcceptRetry_, &QTimer::timeout, this, &ChatServer::acceptMain);
    connect(&sideAcceptRetry_, &QTimer::timeout, this, &ChatServer::acceptSide);
    mainServer_.setListenBacklogSize(1024);
    sideServer_.setListenBacklogSize(1024);
    mainServer_.setMaxPendingConnections(kAcceptBatch);
    sideServer_.setMaxPendingConnections(kAcceptBatch);
    connect(&mainServer_, &QTcpServer::newConnection, this, &ChatServer::acceptMain);
    connect(&sideServer_, &QTcpServer::newConnection, this, &ChatServer::acceptSide);
    connect(&mainServer_, &QTcpServer::acceptError, this, [this] { acceptFailed(mainServer_); });
    connect(&sideServer_, &QTcpServer::acceptError, this, [this] { acceptFailed(sideServer_); });

    usersTimer_.setSingleShot(true);
    connect(&usersTimer_, &QTimer::timeout, this, &ChatServer::broadcastUsers);

    sweepTimer_.setInterval(std::min(500, options.loginTimeoutSeconds * 500));
    connect(&sweepTimer_, &QTimer::timeout, this, &ChatServer::dropLateClients);
    sweepTimer_.start();
}

ChatServer::~ChatServer()
{
    // Links are children of this object; they go before the users that point at them.
    for (auto &[link, user] : users_)
        delete link;
    for (auto it = sides_.cbegin(); it != sides_.cend(); ++it)
        delete it.key();
}

std::optional<ChatServer::ListenFailure> ChatServer::listen()
{
    if (!mainServer_.listen(options_.listenAddress, options_.port))
        return ListenFailure{QStringLiteral("main port"), options_.port, mainServer_.serverError(),
                             mainServer_.errorString()};
    if (!sideServer_.listen(options_.listenAddress, options_.sidePort)) {
        mainServer_.close();
        return ListenFailure{QStringLiteral("side port"), options_.sidePort, sideServer_.serverError(),
                             sideServer_.errorString()};
    }
    return std::nullopt;
}

std::optional<ChatServer::ListenFailure> ChatServer::listenForFiles()
{
    if (options_.filePort == 0 || relay_.listen())
        return std::nullopt;
    return ListenFailure{QStringLiteral("file relay, UDP"), options_.filePort, relay_.error(), relay_.errorString()};
}

bool ChatServer::admit(QTcpSocket *socket, bool main)
{
    const QString address = plainAddressText(socket->peerAddress());
    const QString channel = main ? QStringLiteral("m/a:") : QStringLiteral("s/a:");
    QString refusal;
    if (connectionsByAddress_.value(address) >= options_.maxPerAddress)
        refusal = QStringLiteral("Слишком много подключений с вашего адреса");
    else if (ledger_.hostile(channel + address, clock_.elapsed()))
        refusal = QStringLiteral("С вашего адреса пришло слишком много сообщений; подключитесь позже");
    if (!refusal.isEmpty()) {
        closeUnwanted(socket, main ? codec::encode(wire::kWarning.toString() + refusal) : QByteArray());
        return false;
    }
    if (pendingCount() >= options_.maxPending || int(users_.size() + sides_.size()) >= maxConnections_)
        makeRoomForPending();
    if (int(users_.size() + sides_.size()) >= maxConnections_) {
        closeUnwanted(socket, {});
        return false;
    }
    ++connectionsByAddress_[address];
    return true;
}

void ChatServer::acceptMain()
{
    for (int taken = 0; taken < kAcceptBatch; ++taken) {
        if (!mayAccept(mainAcceptRetry_))
            return;
        QTcpSocket *socket = mainServer_.nextPendingConnection();
        if (!socket)
            return;
        if (!admit(socket, true))
            continue;
        auto *link = new ClientLink(socket, pacer_, kSettleMs, this);
        connect(link, &ClientLink::received, this, &ChatServer::mainReceived);
        connect(link, &ClientLink::unitSettled, this, &ChatServer::mainSettled);
        connect(link, &ClientLink::closed, this, &ChatServer::mainClosed);
        auto user = std::make_unique<ChatUser>();
        user->serial = nextSerial_++;
        user->main = link;
        user->source = qHash(link->peerAddress()) | 1; // never the server's own line
        ChatUser *raw = user.get();
        users_.emplace(link, std::move(user));
        pendingOrder_.push_back(link);
        if (ClientLink *side = sidesWithoutUser_.claim(link->peerAddress()))
            attachSide(raw, side);
        else
            usersWithoutSide_.wait(link->peerAddress(), raw);
        link->send(codec::encode(wire::kLogin));
    }
    acceptLater(mainServer_, &ChatServer::acceptMain);
}

void ChatServer::acceptSide()
{
    for (int taken = 0; taken < kAcceptBatch; ++taken) {
        if (!mayAccept(sideAcceptRetry_))
            return;
        QTcpSocket *socket = sideServer_.nextPendingConnection();
        if (!socket)
            return;
        if (!admit(socket, false))
            continue;
        auto *link = new ClientLink(socket, pacer_, kSettleMs, this);
        connect(link, &ClientLink::received, this, &ChatServer::sideReceived);
        connect(link, &ClientLink::unitSettled, this, &ChatServer::sideSettled);
        connect(link, &ClientLink::closed, this, &ChatServer::sideClosed);
        sides_.insert(link, nullptr);
        ++unpairedSides_;
        pendingOrder_.push_back(link);
        if (ChatUser *user = usersWithoutSide_.claim(link->peerAddress()))
            attachSide(user, link);
        else
            sidesWithoutUser_.wait(link->peerAddress(), link);
    }
    acceptLater(sideServer_, &ChatServer::acceptSide);
}

bool ChatServer::mayAccept(QTimer &retry)
{
    // Connections are taken at a bounded rate: a crowd that reconnects as fast as it is
    // closed would otherwise keep the server busy with nothing else. The rest wait in the
    // system's queue (and, past it, retry as TCP does).
    const qint64 now = clock_.elapsed();
    if (acceptBudget_.affords(1, now)) {
        acceptBudget_.spend(1, now);
        return true;
    }
    if (!retry.isActive())
        retry.start(int(std::max<qint64>(1, acceptBudget_.msUntil(1))));
    return false;
}

void ChatServer::acceptLater(QTcpServer &server, void (ChatServer::*accept)())
{
    // A crowd of connections is taken a batch at a time, so that the users' units are
    // handled between two batches.
    if (server.hasPendingConnections())
        QMetaObject::invokeMethod(this, accept, Qt::QueuedConnection);
}

void ChatServer::acceptFailed(QTcpServer &server)
{
    // Out of file handles: Qt stops accepting for good. Make room and carry on shortly.
    makeRoomForPending();
    QTimer::singleShot(100, this, [&server] {
        if (server.isListening())
            server.resumeAccepting();
    });
}

void ChatServer::attachSide(ChatUser *user, ClientLink *side)
{
    user->side = side;
    setSideOwner(side, user);
    if (user->loggedIn)
        side->settleIn();
}

void ChatServer::setSideOwner(ClientLink *side, ChatUser *owner)
{
    const auto it = sides_.find(side);
    if (it == sides_.end())
        return;
    unpairedSides_ += (owner == nullptr) - (it.value() == nullptr);
    it.value() = owner;
}

void ChatServer::forgetConnection(ClientLink *link)
{
    const auto it = connectionsByAddress_.find(link->peerAddress());
    if (it != connectionsByAddress_.end() && --it.value() <= 0)
        connectionsByAddress_.erase(it);
    ++freedSinceTrim_;
    link->deleteLater();
}

void ChatServer::mainClosed(ClientLink *link)
{
    const auto it = users_.find(link);
    if (it == users_.end())
        return;
    std::unique_ptr<ChatUser> user = std::move(it->second);
    users_.erase(it);
    usersWithoutSide_.forget(link->peerAddress(), user.get());
    relay_.forget(user.get());
    // The client closes its side connection with the main one; one left open has no owner.
    if (user->side) {
        setSideOwner(user->side, nullptr);
        user->side->drop();
    }
    if (user->loggedIn) {
        roster_.remove(user.get());
        for (ChatUser *other : roster_.rows())
            other->ignores.remove(user->serial);
        listChanged();
    }
    forgetConnection(link);
}

void ChatServer::sideClosed(ClientLink *link)
{
    const auto it = sides_.find(link);
    if (it == sides_.end())
        return;
    if (it.value())
        it.value()->side = nullptr;
    else
        --unpairedSides_;
    sides_.erase(it);
    sidesWithoutUser_.forget(link->peerAddress(), link);
    forgetConnection(link);
}

bool ChatServer::isPending(ClientLink *link) const
{
    if (const auto it = users_.find(link); it != users_.end())
        return !it->second->loggedIn;
    return sides_.contains(link) && sides_.value(link) == nullptr;
}

int ChatServer::pendingCount() const { return int(users_.size()) - roster_.size() + unpairedSides_; }

void ChatServer::makeRoomForPending()
{
    while (!pendingOrder_.empty()) {
        const QPointer<ClientLink> link = pendingOrder_.front();
        pendingOrder_.pop_front();
        if (link && link->isOpen() && isPending(link)) {
            link->drop();
            return;
        }
    }
}

void ChatServer::dropLateClients()
{
    const bool pressed = pendingCount() > kPressurePending;
    const int timeoutSeconds = pressed ? std::min(options_.loginTimeoutSeconds, kPressureLoginTimeoutSeconds)
                                       : options_.loginTimeoutSeconds;
    const qint64 limitMs = qint64(timeoutSeconds) * 1000;
    // The oldest come first; what is left after the first young one is younger still.
    std::deque<QPointer<ClientLink>> kept;
    for (const QPointer<ClientLink> &link : pendingOrder_) {
        if (!link || !link->isOpen() || !isPending(link))
            continue;
        if (link->ageMs() >= limitMs)
            link->drop();
        else
            kept.push_back(link);
    }
    pendingOrder_.swap(kept);
    ledger_.forgetSettled(clock_.elapsed());
    // Thousands of closed connections leave their memory in the tables and with the
    // allocator; hand it back once the crowd is gone (giving it back costs time that a
    // server under pressure needs for its users).
    if (freedSinceTrim_ >= kTrimAfterFreed && !pressed) {
        freedSinceTrim_ = 0;
        auto shrink = [](auto &hash) {
            if (hash.capacity() > 4 * hash.size() + 64)
                hash.squeeze();
        };
        shrink(connectionsByAddress_);
        shrink(sides_);
        users_.rehash(0);
        ledger_.shrink();
#ifdef __GLIBC__
        malloc_trim(0);
#endif
    }
}

ChatUser *ChatServer::onlineWithNick(const QString &nick, const ChatUser *except) const
{
    for (ChatUser *user : roster_.rows())
        if (user != except && fields::sameNick(user->nick, nick))
            return user;
    return nullptr;
}

void ChatServer::logIn(ChatUser *user, QString rest)
{
    // nick, status, ban text, address, version, online minutes, "0", kind, ban counter, id.
    // The address a client reports is not used: the list shows the one its socket comes from.
    const QStringList f = wire::takePipeFields(rest, 10);
    const QString &nick = f[0];
    if (const auto refusal = fields::nickRefusal(nick)) {
        refuseLogin(user, QStringLiteral("Такой ник нельзя использовать: ") + *refusal);
        return;
    }
    if (onlineWithNick(nick)) {
        refuseLogin(user, QStringLiteral("Этот ник уже используется"));
        return;
    }
    user->nick = nick;
    user->status = fields::isStatusName(f[1]) ? f[1] : wire::kStatusOnline.toString();
    user->banText = fields::isBanText(f[2]) ? f[2] : wire::banText(false);
    user->version = fields::cleanVersion(f[4]);
    user->banCount = fields::isCounter(f[8]) ? f[8] : QStringLiteral("0");
    user->loggedIn = true;
    user->main->settleIn();
    if (user->side)
        user->side->settleIn();
    roster_.append(user);
    // The newcomer gets its row and the list at once; the others with the next broadcast.
    sendRowAndList(user);
    user->main->send(codec::encode(wire::kVersionRequest));
    scheduleUsersBroadcast();
}

void ChatServer::refuseLogin(ChatUser *user, const QString &text)
{
    user->refused = true;
    user->main->sendThenClose(codec::encode(wire::kWarning.toString() + text));
    if (user->side)
        user->side->drop();
}

void ChatServer::listChanged()
{
    roster_.touch();
    scheduleUsersBroadcast();
}

void ChatServer::scheduleUsersBroadcast()
{
    if (usersTimer_.isActive())
        return;
    usersTimer_.start(int(std::max<qint64>(0, nextUsersBroadcastMs_ - clock_.elapsed())));
}

void ChatServer::broadcastUsers()
{
    qint64 bytes = 0;
    for (ChatUser *user : roster_.rows()) {
        if (user->sentListVersion != roster_.version())
            bytes += roster_.usersUnit().size();
        sendRowAndList(user);
    }
    nextUsersBroadcastMs_ = clock_.elapsed() + std::min(kMaxUserListPauseMs, bytes * 1000 / kUserListBytesPerSecond);
}

void ChatServer::sendRowAndList(ChatUser *user)
{
    if (user->sentRow != user->row) {
        user->main->send(rowIndexUnit(user->row), ClientLink::kFromServer, ClientLink::Kind::RowIndex);
        user->sentRow = user->row;
    }
    if (user->sentListVersion != roster_.version()) {
        user->main->send(roster_.usersUnit(), ClientLink::kFromServer, ClientLink::Kind::UserList);
        user->sentListVersion = roster_.version();
    }
}

QList<ModerationTarget::UserLine> ChatServer::listUsers() const
{
    QList<UserLine> lines;
    for (const ChatUser *u : roster_.rows())
        lines << UserLine{u->row, u->nick, u->status, u->banText, u->main->peerAddress(), u->version,
                          u->onlineText, u->banCount};
    return lines;
}

QList<ModerationTarget::TransferLine> ChatServer::listTransfers() const
{
    QList<TransferLine> lines;
    for (const FileRelay::Report &r : relay_.report())
        lines << TransferLine{r.sender->nick, r.recipient->nick, r.relayed, r.dropped, r.waiting, r.idleMs};
    return lines;
}

int ChatServer::sendOnMain(const QString &nick, const QString &unit)
{
    const QByteArray bytes = codec::encode(unit);
    if (nick != u"*")
        return sendToNick(nick, bytes);
    sendToAll(bytes);
    return roster_.size();
}

int ChatServer::sendOnSide(const QString &nick, const QString &unit)
{
    const QByteArray bytes = codec::encode(unit);
    int count = 0;
    for (ChatUser *user : roster_.rows()) {
        if (user->side && (nick == u"*" || user->nick == nick)) {
            user->side->send(bytes);
            ++count;
        }
    }
    return count;
}

int ChatServer::sendToEverySide(const QString &unit)
{
    const QByteArray bytes = codec::encode(unit);
    for (auto it = sides_.cbegin(); it != sides_.cend(); ++it)
        it.key()->send(bytes);
    return int(sides_.size());
}

void ChatServer::stop()
{
    if (stopTimer_.isActive())
        return;
    mainServer_.close();
    sideServer_.close();
    stopping_.start();
    stopTimer_.setInterval(10);
    connect(&stopTimer_, &QTimer::timeout, this, [this] {
        bool sent = true;
        for (const auto &[link, user] : users_)
            sent = sent && link->idle();
        for (auto it = sides_.cbegin(); it != sides_.cend() && sent; ++it)
            sent = it.key()->idle();
        if (sent || stopping_.elapsed() > kMaxStopWaitMs)
            QCoreApplication::quit();
    });
    stopTimer_.start();
}

void ChatServer::sendTo(ChatUser *recipient, const QByteArray &unit, const Relayed &how)
{
    const ClientLink::Source source = how.from && !how.fromServer ? how.from->source : ClientLink::kFromServer;
    recipient->main->send(unit, source, how.kind, how.tag);
}

void ChatServer::sendToAll(const QByteArray &unit, const Relayed &how)
{
    for (ChatUser *user : roster_.rows())
        if (!ignores(user, how.from))
            sendTo(user, unit, how);
}

int ChatServer::sendToNick(const QString &nick, const QByteArray &unit, const Relayed &how)
{
    int count = 0;
    for (ChatUser *user : roster_.rows()) {
        if (user->nick == nick && !ignores(user, how.from)) {
            sendTo(user, unit, how);
            ++count;
        }
    }
    return count;
}

void ChatServer::notice(ChatUser *user, const QString &text)
{
    user->main->send(codec::encode(wire::kWarning.toString() + text));
}

bool ChatServer::ignores(const ChatUser *recipient, const ChatUser *from)
{
    return from && !recipient->ignores.isEmpty() && recipient->ignores.contains(from->serial);
}
