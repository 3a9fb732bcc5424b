// The units clients send, what the server checks in them, and where it passes them on.
#include "room/ChatServer.h"

#include "links/ClientLink.h"
#include "rules/FieldRules.h"
#include "rules/NickSkeleton.h"

#include "wire/Codec.h"
#include "wire/Wire.h"

namespace {

bool hasPrefix(const QString &unit, QStringView prefix) { return unit.startsWith(prefix); }

QString quoted(const QString &text) { return QStringLiteral("«") + text + QStringLiteral("»"); }

} // namespace

FloodLedger::Verdict ChatServer::charge(floodkeys::Port port, const QString &address, const ChatUser *user,
                                        double units, double bytes)
{
    // A connection pays from budgets of its own first: the connection's and, once it is logged
    // in, its nick's, kept under the nick's skeleton (look-alike nicks are one nick) so that the
    // debt waits for a flooder that comes back under the same nick. Only what those allow is
    // charged to its address, whose total is far wider than a user's: many users share a home
    // or office address, and one of them flooding must not use up what the others have. The
    // address's total only refuses; it never drops a connection, which is for a connection's
    // own budgets alone. A connection dropped for flooding leaves a mark on its address that
    // turns new connections away for a while (the flooder's way back under a new nick), as
    // does a total far overdrawn; the users already there go on. The two connections of a user
    // have budgets of their own: typing notices come far faster than chat units.
    const bool main = port == floodkeys::Port::Main;
    const qint64 now = clock_.elapsed();
    if (!user) // a side connection that speaks for nobody: its bytes are bounded, its units dropped
        return FloodLedger::Verdict::Allowed;
    const FloodLedger::Budget &own = main ? budgets::kMainUser : budgets::kSideUser;
    auto verdict = ledger_.spend(floodkeys::connection(port, user->serial), own, units, bytes, now);
    if (user->loggedIn)
        verdict = std::max(verdict, ledger_.spend(floodkeys::nick(port, NickSkeleton(user->nick).text()), own, units,
                                                  bytes, now));
    if (verdict == FloodLedger::Verdict::Hostile) {
        ledger_.overdraw(floodkeys::flooderMark(port, address), budgets::kFlooderAddress, now);
        if (cluster_)
            cluster_->flooder(main, address); // turned away by every server of the cluster
    }
    if (verdict != FloodLedger::Verdict::Allowed)
        return verdict;
    const auto total = ledger_.spend(floodkeys::address(port, address),
                                     main ? budgets::kMainAddress : budgets::kSideAddress, units, bytes, now);
    return total == FloodLedger::Verdict::Allowed ? total : FloodLedger::Verdict::Refused;
}

void ChatServer::mainReceived(ClientLink *link, QByteArrayView bytes)
{
    ChatUser *user = connections_.userOf(link);
    if (!user || user->refused)
        return;
    if (!user->loggedIn && link->receivedBytes() > kMaxBytesBeforeLogin) {
        link->drop();
        return;
    }
    if (charge(floodkeys::Port::Main, link->peerAddress(), user, 0, double(bytes.size())) == FloodLedger::Verdict::Hostile) {
        link->drop();
        return;
    }
    QString text = codec::decode(bytes);
    if (!user->loginStarted) {
        // Nothing before the login reply counts, and it may share a read with the reply.
        const qsizetype login = text.indexOf(wire::kLogin);
        text.remove(0, login < 0 ? text.size() : login);
        user->loginStarted = login >= 0;
    }
    for (const UnitAssembler::Unit &unit : link->assemble(text, user->loggedIn)) {
        if (!link->isOpen() || user->refused)
            return;
        handleMainUnit(user, unit);
    }
}

void ChatServer::mainSettled(ClientLink *link)
{
    ChatUser *user = connections_.userOf(link);
    if (!user)
        return;
    if (const auto unit = link->takeOpenUnit(); unit && !user->refused)
        handleMainUnit(user, *unit);
}

void ChatServer::handleMainUnit(ChatUser *user, const UnitAssembler::Unit &piece)
{
    const QString &unit = piece.text;
    if (!user->loggedIn) {
        // Nothing counts before the login reply.
        if (hasPrefix(unit, wire::kLogin)) {
            if (piece.tooLong)
                refuseLogin(user, QStringLiteral("Такой ник нельзя использовать: ник длиннее %1 символов").arg(fields::kMaxNickLength));
            else
                logIn(user, unit.mid(wire::kLogin.size()));
        }
        return;
    }
    const auto verdict = charge(floodkeys::Port::Main, user->main->peerAddress(), user, 1, 0);
    if (verdict == FloodLedger::Verdict::Hostile) {
        user->main->drop();
        return;
    }
    const bool message = hasPrefix(unit, wire::kPublic) || hasPrefix(unit, wire::kPrivate) || hasPrefix(unit, wire::kFileOffer);
    if (verdict == FloodLedger::Verdict::Refused) {
        if (message)
            refuse(user, ChatUser::Refusal::Flood,
                   QStringLiteral("Сообщение не отправлено: слишком много сообщений подряд. Подождите немного."));
        return;
    }
    if (piece.tooLong) {
        if (message)
            refuse(user, ChatUser::Refusal::TooLong,
                   QStringLiteral("Сообщение не отправлено: оно слишком длинное (%1 символов, а можно не больше %2).")
                       .arg(piece.size)
                       .arg(ClientLink::kMaxUnitLength));
        return;
    }
    // Longer prefixes first where a shorter one would also match.
    if (hasPrefix(unit, wire::kOnline))
        handleOnline(user, unit.mid(wire::kOnline.size()));
    else if (hasPrefix(unit, wire::kFileOffer))
        relayFileOffer(user, unit.mid(wire::kFileOffer.size()));
    else if (hasPrefix(unit, wire::kFileSent))
        announceFileSent(user); // the client's own words are never passed on
    else if (hasPrefix(unit, wire::kPublic))
        relayPublic(user, unit.mid(wire::kPublic.size()));
    else if (hasPrefix(unit, wire::kPrivate))
        relayPrivate(user, unit.mid(wire::kPrivate.size()));
    else if (hasPrefix(unit, wire::kRowUpdate))
        handleRowUpdate(user, unit.mid(wire::kRowUpdate.size()));
    else if (hasPrefix(unit, wire::kIgnore))
        handleIgnore(user, unit.mid(wire::kIgnore.size()));
    else if (hasPrefix(unit, wire::kVersionReply))
        handleVersion(user, unit.mid(wire::kVersionReply.size()));
    else if (hasPrefix(unit, wire::kTypingStopped) || hasPrefix(unit, wire::kTyping)) {
        // The client sends some of its "#Y" on the main connection; they belong on the side one.
        QString rest = unit.mid(2);
        wire::takeSemiField(rest);
        if (wire::takeSemiField(rest) == user->nick)
            relayTyping(user, QStringView(unit).left(2), unit.mid(2));
    }
    // Anything else is not ours to read.
}

void ChatServer::refuse(ChatUser *user, ChatUser::Refusal kind, const QString &text)
{
    qint64 &last = user->lastRefusalMs[size_t(kind)];
    const qint64 now = clock_.elapsed();
    if (now - last < kRefusalNoticeGapMs)
        return;
    last = now;
    notice(user, text);
}

bool ChatServer::checkSender(ChatUser *user, const QString &sender)
{
    if (sender == user->nick)
        return true;
    refuse(user, ChatUser::Refusal::Sender,
           QStringLiteral("Сообщение не отправлено: на этом сервере ваш ник — %1.").arg(quoted(user->nick)));
    return false;
}

void ChatServer::relayPublic(ChatUser *user, QString rest)
{
    // sender;text — the text may hold anything: it goes out guarded (see fields::guardedText).
    // A client that falls behind may lose the oldest of these, and is told so.
    // A second-protocol client gets the text as it was written, in one frame.
    if (!checkSender(user, wire::takeSemiField(rest)))
        return;
    // The other servers first: their fan-outs run while this one's does.
    if (cluster_)
        cluster_->publicMessage(user->nick, rest);
    // With a store, it is kept with an id, which the clients that take ids get with it.
    const Relayed how{user, Link::Kind::Public};
    for (const QString &piece : fields::relayedPieces(rest))
        sendToAll(codec::encode(wire::publicMessage(user->nick, piece)), how, Audience::Legacy);
    const QByteArray unit = codec::encode(wire::publicMessage(user->nick, rest));
    if (const quint64 id = storePublic(user, rest))
        sendPublicToFramed(unit, id, how);
    else
        sendToAll(unit, how, Audience::Framed);
}

void ChatServer::relayPrivate(ChatUser *user, QString rest)
{
    // recipient;sender;text. A client whose own nick is not the recipient runs its notice
    // tests on the text (see fields::obeyedWord): such a text is not passed on.
    // To a registered nick that is offline, it is kept for its next log-in.
    const QString recipient = wire::takeSemiField(rest);
    if (!checkSender(user, wire::takeSemiField(rest)))
        return;
    const bool online = !roster_.withNick(recipient).isEmpty();
    const bool elsewhere = cluster_ && roster_.listedElsewhere(recipient);
    if (!online && !elsewhere && !keepsFor(recipient))
        return;
    if (const QString word = fields::obeyedWord(rest); !word.isEmpty()) {
        refuse(user, ChatUser::Refusal::ControlWord,
               QStringLiteral("Личное сообщение не отправлено: оно начинается со служебного слова %1.").arg(quoted(word)));
        return;
    }
    if (elsewhere)
        cluster_->privateMessage(recipient, user->nick, rest);
    else if (!online)
        keepPrivate(user, recipient, rest); // kept here: the stored messages are each server's own
    deliverPrivate(recipient, user->nick, rest, {user});
}

void ChatServer::deliverPrivate(const QString &recipient, const QString &sender, const QString &text, const Relayed &how)
{
    QStringList pieces; // made once a legacy recipient needs them
    for (ChatUser *to : roster_.rows()) {
        if (to->nick != recipient || ignores(to, how.from))
            continue;
        if (to->framed()) {
            sendTo(to, codec::encode(wire::privateMessage(recipient, sender, text)), how);
            continue;
        }
        if (pieces.isEmpty())
            pieces = fields::relayedPieces(text);
        for (const QString &piece : pieces)
            sendTo(to, codec::encode(wire::privateMessage(recipient, sender, piece)), how);
    }
}

void ChatServer::relayFileOffer(ChatUser *user, QString rest)
{
    // sender|recipient|: to the recipient alone; the relay learns who may send to whom.
    const QStringList f = wire::takePipeFields(rest, 2);
    if (!checkSender(user, f[0]))
        return;
    const QList<ChatUser *> recipients = roster_.withNick(f[1]);
    if (recipients.isEmpty() && cluster_ && roster_.listedElsewhere(f[1])) {
        // The UDP relay is this server's: the two clients' datagrams would go to two servers.
        refuse(user, ChatUser::Refusal::Elsewhere, elsewhereFileRefusal(f[1]));
        return;
    }
    if (recipients.isEmpty() || recipients.first() == user)
        return;
    ChatUser *recipient = recipients.first();
    if (ignores(recipient, user))
        return;
    if (fileRelay_.receivingFromAnother(recipient, user)) {
        refuse(user, ChatUser::Refusal::Busy,
               QStringLiteral("Файл не предложен: %1 сейчас принимает другой файл. Попробуйте позже.").arg(quoted(recipient->nick)));
        return;
    }
    sendTo(recipient, codec::encode(wire::fileOffer(user->nick, recipient->nick)), {user});
    fileRelay_.offer(user, recipient);
}

void ChatServer::announceFileSent(ChatUser *recipient)
{
    // The line every client shows is made here, from the two nicks of the live transfer.
    if (const ChatUser *sender = fileRelay_.complete(recipient))
        announceFileSent(sender, recipient);
}

void ChatServer::announceFileSent(const ChatUser *sender, const ChatUser *recipient)
{
    const QString line = wire::kServiceLine.toString() + QStringLiteral("Пользователь \"") + sender->nick
                         + QStringLiteral("\" отправил файл пользователю \"") + recipient->nick + u'"';
    sendToAll(codec::encode(line), {recipient, ClientLink::Kind::Plain, 0, true});
}

void ChatServer::handleRowUpdate(ChatUser *user, QString rest)
{
    // id|nick|status|ban text|counter| — the row is the sender's own, whatever id it names.
    if (rest.count(u'|') < 4)
        return;
    const QStringList f = wire::takePipeFields(rest, 5);
    bool shown = false;
    bool counted = false;
    const QString formerNick = user->nick;
    const QString &nick = f[1];
    if (nick != user->nick) {
        std::optional<QString> refusal = fields::nickRefusal(nick);
        if (refusal)
            refusal = QStringLiteral("Такой ник нельзя использовать: ") + *refusal;
        else if (onlineWithNick(nick, user) || (cluster_ && roster_.sameNickElsewhere(nick)))
            refusal = QStringLiteral("Этот ник уже используется");
        else if (const QString registered = registeredRefusal(nick, user); !registered.isEmpty())
            refusal = registered;
        if (!refusal) {
            user->nick = nick;
            shown = true;
        } else if (nick != user->refusedNick) {
            // Told once: the client goes on sending the refused nick with every change of its row.
            notice(user, *refusal);
        }
        user->refusedNick = refusal ? nick : QString();
    }
    if (fields::isStatusName(f[2]) && f[2] != user->status) {
        user->status = fields::shared(f[2]);
        shown = true;
    }
    if (fields::isBanText(f[3]) && f[3] != user->banText) {
        user->banText = fields::shared(f[3]);
        shown = true;
    }
    if (fields::isCounter(f[4]) && f[4] != user->banCount) {
        user->banCount = fields::shared(f[4]);
        roster_.touch();
        counted = true;
    }
    if (cluster_ && (shown || counted)) {
        if (formerNick != user->nick) {
            // The new nick is claimed as a login's is; should another server have taken it
            // meanwhile, the user gives it up (see nickTaken).
            cluster_->userLeft(formerNick);
            const QString taken = user->nick;
            cluster_->claimNick(taken, [this, taken](bool granted) {
                if (!granted)
                    nickTaken(taken);
            });
        }
        cluster_->userShown(listed(*user));
    }
    if (!shown)
        return;
    roster_.touch();
    QString update = wire::kRowUpdate.toString();
    for (const QString &field : {QString::number(user->row), user->nick, user->status, user->banText})
        update += field + u'|';
    // Only the newest row of a user matters to a client that has not got the older one yet.
    sendToAll(codec::encode(update), {user, ClientLink::Kind::RowUpdate, user->serial, true});
}

void ChatServer::handleOnline(ChatUser *user, QString rest)
{
    // id|minutes|
    const QStringList f = wire::takePipeFields(rest, 2);
    const auto minutes = wire::parseDecimal(f[1]);
    if (!minutes || *minutes < 0 || *minutes > 100'000'000)
        return;
    const QString text = QString::number(*minutes) + QStringLiteral(" мин");
    if (text != user->onlineText) {
        user->onlineText = text;
        listBroadcast_.changed();
        if (cluster_)
            cluster_->userShown(listed(*user));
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

void ChatServer::handleVersion(ChatUser *user, const QString &text)
{
    const QString version = fields::cleanVersion(text);
    if (version != user->version) {
        user->version = fields::shared(version);
        listBroadcast_.changed();
        if (cluster_)
            cluster_->userShown(listed(*user));
    }
}

void ChatServer::sideReceived(ClientLink *link, QByteArrayView bytes)
{
    if (!connections_.isSide(link))
        return;
    ChatUser *owner = connections_.ownerOfSide(link);
    if (!owner && link->receivedBytes() > kMaxBytesBeforeLogin) {
        link->drop();
        return;
    }
    if (charge(floodkeys::Port::Side, link->peerAddress(), owner, 0, double(bytes.size())) == FloodLedger::Verdict::Hostile) {
        link->drop();
        return;
    }
    for (const UnitAssembler::Unit &unit : link->assemble(codec::decode(bytes))) {
        if (!link->isOpen())
            return;
        handleSideUnit(link, unit);
    }
}

void ChatServer::sideSettled(ClientLink *link)
{
    if (const auto unit = link->takeOpenUnit())
        handleSideUnit(link, *unit);
}

void ChatServer::handleSideUnit(ClientLink *side, const UnitAssembler::Unit &unit)
{
    handleTypingUnit(connections_.ownerOfSide(side), side, unit);
}

void ChatServer::handleTypingUnit(ChatUser *owner, Link *connection, const UnitAssembler::Unit &unit)
{
    // Typing notices only: "#J"/"#Y" recipient;sender;...
    if (unit.tooLong || !(hasPrefix(unit.text, wire::kTyping) || hasPrefix(unit.text, wire::kTypingStopped)))
        return;
    QString rest = unit.text.mid(2);
    wire::takeSemiField(rest); // recipient
    ChatUser *from = ownerOfSide(owner, wire::takeSemiField(rest));
    if (!from)
        return;
    const auto verdict = charge(floodkeys::Port::Side, connection->peerAddress(), from, 1, 0);
    if (verdict == FloodLedger::Verdict::Hostile)
        connection->drop();
    if (verdict != FloodLedger::Verdict::Allowed)
        return;
    relayTyping(from, QStringView(unit.text).left(2), unit.text.mid(2));
}

void ChatServer::relayTyping(ChatUser *from, QStringView prefix, QString rest)
{
    // "#J" recipient;sender;MSG and "#Y" recipient;sender;MSGNIL go to the recipient's side,
    // made anew from the two nicks.
    const QString recipient = wire::takeSemiField(rest);
    const bool stopped = prefix != wire::kTyping;
    deliverTyping(stopped, recipient, from->nick, from, from->source);
    if (cluster_ && roster_.listedElsewhere(recipient))
        cluster_->typing(stopped, recipient, from->nick);
}

void ChatServer::deliverTyping(bool stopped, const QString &recipient, const QString &sender, const ChatUser *from,
                               Link::Source source)
{
    const QByteArray unit = codec::encode(stopped ? wire::typingStopped(recipient, sender) : wire::typing(recipient, sender));
    for (ChatUser *user : roster_.rows())
        if (user->nick == recipient && !ignores(user, from))
            sendOnSideOf(user, unit, source);
}

ChatUser *ChatServer::ownerOfSide(ChatUser *owner, const QString &senderNick)
{
    // A side connection speaks for the user it is paired with (see SidePairing), a second-
    // protocol connection for its own user, under that user's nick; otherwise for nobody.
    return owner && owner->loggedIn && owner->nick == senderNick ? owner : nullptr;
}
