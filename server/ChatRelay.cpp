// The units clients send, and where the server passes them on.
#include "ChatServer.h"

#include "ClientLink.h"
#include "UnitSplitter.h"

#include "platform/Codec.h"
#include "protocol/Wire.h"

namespace {

bool hasPrefix(const QString &unit, QStringView prefix) { return unit.startsWith(prefix); }

} // namespace

void ChatServer::mainReceived(ClientLink *link, const QByteArray &bytes)
{
    const auto it = users_.find(link);
    if (it == users_.end())
        return;
    ChatUser *user = it->second.get();
    if (!user->loggedIn && link->receivedBytes() > kMaxBytesBeforeLogin) {
        link->drop();
        return;
    }
    QString text = codec::decode(bytes);
    if (!user->loggedIn) {
        // Nothing before the login reply counts, and it may share a read with the reply.
        const qsizetype login = text.indexOf(wire::kLogin);
        if (login < 0)
            return;
        text.remove(0, login);
    }
    const QStringList units = unitsplit::splitClientUnits(text);
    if (user->loggedIn && !link->spend(bytes.size(), units.size())) {
        link->drop();
        return;
    }
    for (const QString &unit : units) {
        if (!link->isOpen())
            return;
        handleMainUnit(user, unit);
    }
}

void ChatServer::handleMainUnit(ChatUser *user, const QString &unit)
{
    if (!user->loggedIn) {
        // Nothing counts before the login reply.
        if (hasPrefix(unit, wire::kLogin))
            logIn(user, unit.mid(wire::kLogin.size()));
        return;
    }
    // Longer prefixes first where a shorter one would also match.
    if (hasPrefix(unit, wire::kOnline)) {
        handleOnline(user, unit.mid(wire::kOnline.size()));
    } else if (hasPrefix(unit, wire::kFileOffer)) {
        QString rest = unit.mid(wire::kFileOffer.size());
        const QStringList f = wire::takePipeFields(rest, 2); // sender, recipient
        sendToNick(f[1], codec::encode(unit), user);
    } else if (hasPrefix(unit, wire::kFileSent)) {
        sendToAll(codec::encode(wire::kServiceLine.toString() + unit.mid(wire::kFileSent.size())), user);
    } else if (hasPrefix(unit, wire::kPublic)) {
        sendToAll(codec::encode(unit), user);
    } else if (hasPrefix(unit, wire::kPrivate)) {
        QString rest = unit.mid(wire::kPrivate.size());
        sendToNick(wire::takeSemiField(rest), codec::encode(unit), user);
    } else if (hasPrefix(unit, wire::kRowUpdate)) {
        handleRowUpdate(user, unit.mid(wire::kRowUpdate.size()));
    } else if (hasPrefix(unit, wire::kIgnore)) {
        handleIgnore(user, unit.mid(wire::kIgnore.size()));
    } else if (hasPrefix(unit, wire::kVersionReply)) {
        const QString version = unit.mid(wire::kVersionReply.size());
        if (version != user->version) {
            user->version = version;
            listChanged();
        }
    } else if (hasPrefix(unit, wire::kTypingStopped) || hasPrefix(unit, wire::kTyping)) {
        // The client sends some of its "#Y" on the main connection; they belong on the side one.
        relayTyping(user, unit);
    }
    // Anything else is not ours to read.
}

void ChatServer::handleRowUpdate(ChatUser *user, QString rest)
{
    // id|nick|status|ban text|counter| — the row is the sender's own, whatever id it names.
    if (rest.count(u'|') < 4)
        return;
    const QStringList f = wire::takePipeFields(rest, 5);
    user->nick = f[1];
    user->status = f[2];
    user->banText = f[3];
    user->banCount = f[4];
    roster_.touch();
    QString update = wire::kRowUpdate.toString();
    for (const QString &field : {QString::number(user->row), user->nick, user->status, user->banText})
        update += field + u'|';
    sendToAll(codec::encode(update));
}

void ChatServer::handleOnline(ChatUser *user, QString rest)
{
    // id|minutes|
    const QStringList f = wire::takePipeFields(rest, 2);
    const auto minutes = wire::parseDecimal(f[1]);
    if (!minutes || *minutes < 0)
        return;
    const QString text = QString::number(*minutes) + QStringLiteral(" мин");
    if (text != user->onlineText) {
        user->onlineText = text;
        listChanged();
    }
}

void ChatServer::handleIgnore(ChatUser *user, QString rest)
{
    // nick to ignore|own nick|row|: the nick decides; the row only when no user has that nick.
    const QStringList f = wire::takePipeFields(rest, 3);
    QList<ChatUser *> targets = roster_.withNick(f[0]);
    if (targets.isEmpty()) {
        if (const auto row = wire::parseDecimal(f[2]); row && roster_.at(*row))
            targets << roster_.at(*row);
    }
    for (ChatUser *target : targets)
        if (target != user)
            user->ignores.insert(target->serial);
}

void ChatServer::sideReceived(ClientLink *link, const QByteArray &bytes)
{
    if (!sides_.contains(link))
        return;
    if (!sides_.value(link) && link->receivedBytes() > kMaxBytesBeforeLogin) {
        link->drop();
        return;
    }
    const QStringList units = unitsplit::splitClientUnits(codec::decode(bytes));
    if (!link->spend(bytes.size(), units.size())) {
        link->drop();
        return;
    }
    for (const QString &unit : units) {
        if (!link->isOpen())
            return;
        if (!hasPrefix(unit, wire::kTyping) && !hasPrefix(unit, wire::kTypingStopped))
            continue;
        QString rest = unit.mid(2);
        wire::takeSemiField(rest); // recipient
        if (ChatUser *from = ownerOfSide(link, wire::takeSemiField(rest)))
            relayTyping(from, unit);
    }
}

void ChatServer::relayTyping(ChatUser *from, const QString &unit)
{
    // "#J" recipient;sender;MSG and "#Y" recipient;sender;MSGNIL go to the recipient's side.
    QString rest = unit.mid(2);
    sendToSideOfNick(wire::takeSemiField(rest), codec::encode(unit), from);
}

ChatUser *ChatServer::ownerOfSide(ClientLink *side, const QString &senderNick)
{
    ChatUser *owner = sides_.value(side);
    if (owner && owner->loggedIn && owner->nick == senderNick)
        return owner;
    // Paired by order of arrival with the wrong user of this address (or not at all): the
    // nick in the notice tells whose side connection this is.
    for (ChatUser *user : roster_.rows()) {
        if (user != owner && user->nick == senderNick && user->main->peerAddress() == side->peerAddress()) {
            repairSide(side, user);
            return user;
        }
    }
    return owner && owner->loggedIn ? owner : nullptr;
}

void ChatServer::repairSide(ClientLink *side, ChatUser *user)
{
    ChatUser *previousOwner = sides_.value(side);
    ClientLink *previousSide = user->side;
    const QString &address = side->peerAddress();
    sidesWithoutUser_.forget(address, side);
    usersWithoutSide_.forget(address, user);
    attachSide(user, side);
    // The two swap: the other user gets the side connection this one had.
    if (previousOwner) {
        previousOwner->side = previousSide;
        if (previousSide)
            sides_[previousSide] = previousOwner;
        else
            usersWithoutSide_.wait(address, previousOwner);
    } else if (previousSide) {
        sides_[previousSide] = nullptr;
        sidesWithoutUser_.wait(address, previousSide);
    }
}
