#include "ChatServer.h"

#include "ClientLink.h"

#include "platform/Codec.h"
#include "protocol/Wire.h"

#include <QTcpSocket>

namespace {

// A full user list goes to every client, so its cost grows with the square of the number of
// users. Lists are sent at most at this rate of bytes (summed over all clients); a change
// within the pause is carried by the next list. Small rooms never notice the limit.
constexpr qint64 kUserListBytesPerSecond = 20 * 1024 * 1024;
constexpr qint64 kMaxUserListPauseMs = 5000;

QByteArray rowIndexUnit(int row) { return codec::encode(wire::kId.toString() + QString::number(row)); }

} // namespace

ChatServer::ChatServer(const ServerOptions &options, QObject *parent)
    : QObject(parent), options_(options), pacer_(options.unitGapMs)
{
    clock_.start();
    mainServer_.setListenBacklogSize(1024);
    sideServer_.setListenBacklogSize(1024);
    connect(&mainServer_, &QTcpServer::newConnection, this, &ChatServer::acceptMain);
    connect(&sideServer_, &QTcpServer::newConnection, this, &ChatServer::acceptSide);

    usersTimer_.setSingleShot(true);
    connect(&usersTimer_, &QTimer::timeout, this, &ChatServer::broadcastUsers);

    sweepTimer_.setInterval(std::min(1000, options.loginTimeoutSeconds * 500));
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

void ChatServer::acceptMain()
{
    while (QTcpSocket *socket = mainServer_.nextPendingConnection()) {
        auto *link = new ClientLink(socket, pacer_, this);
        connect(link, &ClientLink::received, this, &ChatServer::mainReceived);
        connect(link, &ClientLink::closed, this, &ChatServer::mainClosed);
        auto user = std::make_unique<ChatUser>();
        user->serial = nextSerial_++;
        user->main = link;
        ChatUser *raw = user.get();
        users_.emplace(link, std::move(user));
        if (ClientLink *side = sidesWithoutUser_.claim(link->peerAddress()))
            attachSide(raw, side);
        else
            usersWithoutSide_.wait(link->peerAddress(), raw);
        link->send(codec::encode(wire::kLogin));
    }
}

void ChatServer::acceptSide()
{
    while (QTcpSocket *socket = sideServer_.nextPendingConnection()) {
        auto *link = new ClientLink(socket, pacer_, this);
        connect(link, &ClientLink::received, this, &ChatServer::sideReceived);
        connect(link, &ClientLink::closed, this, &ChatServer::sideClosed);
        sides_.insert(link, nullptr);
        if (ChatUser *user = usersWithoutSide_.claim(link->peerAddress()))
            attachSide(user, link);
        else
            sidesWithoutUser_.wait(link->peerAddress(), link);
    }
}

void ChatServer::attachSide(ChatUser *user, ClientLink *side)
{
    user->side = side;
    sides_[side] = user;
}

void ChatServer::mainClosed(ClientLink *link)
{
    const auto it = users_.find(link);
    if (it == users_.end())
        return;
    std::unique_ptr<ChatUser> user = std::move(it->second);
    users_.erase(it);
    usersWithoutSide_.forget(link->peerAddress(), user.get());
    // The client closes its side connection with the main one; one left open has no owner.
    if (user->side) {
        sides_[user->side] = nullptr;
        user->side->drop();
    }
    if (user->loggedIn) {
        roster_.remove(user.get());
        for (ChatUser *other : roster_.rows())
            other->ignores.remove(user->serial);
        listChanged();
    }
    link->deleteLater();
}

void ChatServer::sideClosed(ClientLink *link)
{
    if (ChatUser *owner = sides_.take(link))
        owner->side = nullptr;
    sidesWithoutUser_.forget(link->peerAddress(), link);
    link->deleteLater();
}

void ChatServer::dropLateClients()
{
    const qint64 limitMs = qint64(options_.loginTimeoutSeconds) * 1000;
    QList<ClientLink *> late;
    for (const auto &[link, user] : users_)
        if (!user->loggedIn && link->ageMs() >= limitMs)
            late << link;
    for (auto it = sides_.cbegin(); it != sides_.cend(); ++it)
        if (!it.value() && it.key()->ageMs() >= limitMs)
            late << it.key();
    for (ClientLink *link : late)
        link->drop();
}

void ChatServer::logIn(ChatUser *user, QString fields)
{
    // nick, status, ban text, address, version, online minutes, "0", kind, ban counter, id
    const QStringList f = wire::takePipeFields(fields, 10);
    user->nick = f[0];
    user->status = f[1];
    user->banText = f[2];
    user->version = f[4];
    user->banCount = f[8];
    user->loggedIn = true;
    roster_.append(user);
    // The newcomer gets its row and the list at once; the others with the next broadcast.
    sendRowAndList(user);
    user->main->send(codec::encode(wire::kVersionRequest));
    scheduleUsersBroadcast();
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
        user->main->send(rowIndexUnit(user->row), ClientLink::Kind::RowIndex);
        user->sentRow = user->row;
    }
    if (user->sentListVersion != roster_.version()) {
        user->main->send(roster_.usersUnit(), ClientLink::Kind::UserList);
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

void ChatServer::sendToAll(const QByteArray &unit, const ChatUser *from)
{
    for (ChatUser *user : roster_.rows())
        if (!ignores(user, from))
            user->main->send(unit);
}

int ChatServer::sendToNick(const QString &nick, const QByteArray &unit, const ChatUser *from)
{
    int count = 0;
    for (ChatUser *user : roster_.rows()) {
        if (user->nick == nick && !ignores(user, from)) {
            user->main->send(unit);
            ++count;
        }
    }
    return count;
}

int ChatServer::sendToSideOfNick(const QString &nick, const QByteArray &unit, const ChatUser *from)
{
    int count = 0;
    for (ChatUser *user : roster_.rows()) {
        if (user->side && user->nick == nick && !ignores(user, from)) {
            user->side->send(unit);
            ++count;
        }
    }
    return count;
}

bool ChatServer::ignores(const ChatUser *recipient, const ChatUser *from)
{
    return from && !recipient->ignores.isEmpty() && recipient->ignores.contains(from->serial);
}
