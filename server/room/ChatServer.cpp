#include "room/ChatServer.h"

#include "links/ClientLink.h"
#include "moderation/ConsoleInput.h"
#include "rules/FieldRules.h"

#include "wire/Codec.h"
#include "wire/Wire.h"

#include <cerrno>

namespace {

// How long a stopping server waits for its last units to leave.
constexpr qint64 kMaxStopWaitMs = 2000;

QElapsedTimer startedClock()
{
    QElapsedTimer clock;
    clock.start();
    return clock;
}

FileRelay::Settings relaySettings(const ServerOptions &options)
{
    FileRelay::Settings s;
    s.address = options.listenAddress;
    s.listenPort = options.fileRelayPort;
    s.recipientDataPort = options.recipientDataPort;
    s.idleSeconds = options.fileIdleSeconds;
    s.answerSeconds = options.fileAnswerSeconds;
    const double bytesPerSecond = double(options.fileRateKiB) * 1024;
    // A burst of a quarter second, and never less than a few whole datagrams.
    s.bytes = {bytesPerSecond, std::max(bytesPerSecond / 4, 4.0 * FileRelay::kMaxDatagramBytes)};
    // Enough datagrams for the byte budget in whole 40000-byte blocks, and as many again.
    const double datagrams = std::max(64.0, 2 * bytesPerSecond / FileRelay::kMaxDatagramBytes);
    s.datagrams = {datagrams, std::max(16.0, datagrams / 4)};
    return s;
}

FrameFileRelay::Settings frameFileSettings(const ServerOptions &options)
{
    FrameFileRelay::Settings s;
    s.answerSeconds = options.fileAnswerSeconds;
    // The same budget as the UDP relay's: a quarter second of burst, a few pieces at least.
    const double bytesPerSecond = double(options.fileRateKiB) * 1024;
    s.bytes = {bytesPerSecond, std::max(bytesPerSecond / 4, 4.0 * FrameFileRelay::kPieceBytes)};
    return s;
}

// Lines about refused secure connections: a few at once, then one a second; the rest counted.
constexpr TokenBucket::Rate kRefusalLogRate{1, 20};

} // namespace

ChatServer::ChatServer(const ServerOptions &options, EventLoop &loop, const TlsContext *tls, Stores stores)
    : options_(options), loop_(loop), clock_(startedClock()), hub_(loop, *this, options.unitGapMs, kSettleMs),
      framedHub_(tls && options.securePort != 0
                     ? std::make_unique<FramedHub>(loop, static_cast<FramedHub::Owner &>(*this), *tls, options.handshakeTimeoutSeconds * 1000)
                     : nullptr),
      connections_(loop, clock_), admission_(options_, loop, hub_, framedHub_.get(), ledger_, connections_, clock_),
      listBroadcast_(loop, roster_, clock_, trim_), fileRelay_(relaySettings(options), loop),
      frameFiles_(frameFileSettings(options), loop,
                  [this](const ChatUser *sender, const ChatUser *recipient) { announceFileSent(sender, recipient); }),
      refusalLog_(kRefusalLogRate, 0), sweepTimer_(loop, [this] { sweep(); }), stopTimer_(loop),
      accounts_(stores.accounts && stores.messages ? stores.accounts : nullptr),
      messages_(stores.accounts && stores.messages ? stores.messages : nullptr),
      attemptTimer_(loop, [this] { runDueAttempts(); })
{
    sweepTimer_.startRepeating(500);
    if (accounts_) {
        hasher_ = std::make_unique<PasswordHasher>(loop);
        if (framedHub_)
            framedHub_->setHelloFeatures({frames::kFeatureFiles.toString(), frames::kFeatureAccounts.toString(),
                                          frames::kFeatureHistory.toString()});
    }
}

std::optional<ListenFailure> ChatServer::listen()
{
    if (!loop_.isValid())
        return ListenFailure{QStringLiteral("main port"), options_.mainPort, {errno, sockets::errorText(errno)}};
    return admission_.listen();
}

std::optional<ListenFailure> ChatServer::listenSecure() { return admission_.listenSecure(); }

std::optional<ListenFailure> ChatServer::listenForFiles()
{
    if (options_.fileRelayPort == 0 || fileRelay_.listen())
        return std::nullopt;
    return ListenFailure{QStringLiteral("file relay, UDP"), options_.fileRelayPort, fileRelay_.failure()};
}

void ChatServer::linkReceived(ClientLink *link, QByteArrayView bytes)
{
    if (link->role() == ClientLink::Role::Main)
        mainReceived(link, bytes);
    else
        sideReceived(link, bytes);
}

void ChatServer::linkSettled(ClientLink *link)
{
    if (link->role() == ClientLink::Role::Main)
        mainSettled(link);
    else
        sideSettled(link);
}

void ChatServer::linkClosed(ClientLink *link)
{
    if (admission_.closed(link))
        return;
    trim_.freed();
    if (link->role() == ClientLink::Role::Main)
        mainClosed(link);
    else
        connections_.sideClosed(link);
}

void ChatServer::mainClosed(Link *link)
{
    const std::unique_ptr<ChatUser> user = connections_.mainClosed(link);
    if (!user)
        return;
    endAttempt(user->serial);
    fileRelay_.forget(user.get());
    frameFiles_.forget(user.get());
    if (user->loggedIn) {
        if (cluster_)
            cluster_->userLeft(user->nick);
        roster_.remove(user.get());
        listBroadcast_.left(user.get());
        for (ChatUser *other : roster_.rows())
            other->ignores.remove(user->serial);
    }
}

void ChatServer::sweep()
{
    const bool pressed = connections_.underPressure();
    connections_.dropLate(options_.loginTimeoutSeconds);
    const qint64 now = clock_.elapsed();
    trim_.freed(ledger_.forgetSettled(now));
    throttle_.forgetQuiet(now);
    if (trim_.due(now, pressed)) {
        admission_.shrink();
        connections_.shrink();
        ledger_.shrink();
        trim_.done(now);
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
    if (user->claiming)
        return; // the first login reply is being answered
    if (const auto refusal = fields::nickRefusal(nick)) {
        refuseLogin(user, QStringLiteral("Такой ник нельзя использовать: ") + *refusal);
        return;
    }
    if (onlineWithNick(nick) || (cluster_ && roster_.sameNickElsewhere(nick))) {
        refuseLogin(user, QStringLiteral("Этот ник уже используется"));
        return;
    }
    if (const QString refusal = registeredRefusal(nick, user); !refusal.isEmpty()) {
        refuseLogin(user, refusal);
        return;
    }
    if (!cluster_) {
        admit(user, f);
        return;
    }
    // In a cluster the nick must be this server's first; the answer may come at once.
    user->claiming = true;
    const quint64 serial = user->serial;
    Link *main = user->main;
    cluster_->claimNick(nick, [this, main, serial, f](bool granted) {
        ChatUser *u = connections_.userOf(main);
        if (!u || u->serial != serial || u->refused || u->loggedIn) {
            if (granted && cluster_ && !onlineWithNick(f[0]))
                cluster_->userLeft(f[0]); // it went while it waited: the nick is free again
            return;
        }
        u->claiming = false;
        if (!granted || onlineWithNick(f[0])) {
            refuseLogin(u, QStringLiteral("Этот ник уже используется"));
            return;
        }
        admit(u, f);
    });
}

void ChatServer::admit(ChatUser *user, const QStringList &f)
{
    const QString &nick = f[0];
    user->nick = nick;
    user->status = fields::shared(fields::isStatusName(f[1]) ? f[1] : wire::kStatusOnline.toString());
    user->banText = fields::shared(fields::isBanText(f[2]) ? f[2] : wire::banText(false));
    user->version = fields::shared(fields::cleanVersion(f[4]));
    user->banCount = fields::shared(fields::isCounter(f[8]) ? f[8] : QStringLiteral("0"));
    connections_.loggedIn(user);
    roster_.append(user);
    // Its row at once and the list with the next broadcast: in a quiet room that is now,
    // before the version request; in a crowd, the next tick.
    listBroadcast_.joined(user);
    user->main->send(codec::encode(wire::kVersionRequest));
    accountLoggedIn(user);
    if (cluster_)
        cluster_->userShown(listed(*user));
}

ListedUser ChatServer::listed(const ChatUser &user)
{
    return {user.nick, user.status, user.banText, user.main ? user.main->peerAddress() : QString(), user.version,
            user.onlineText, user.banCount};
}

void ChatServer::refuseLogin(ChatUser *user, const QString &text)
{
    user->refused = true;
    user->main->sendThenClose(codec::encode(wire::kWarning.toString() + text));
    if (user->side)
        user->side->drop();
}

QList<ModerationTarget::UserLine> ChatServer::listUsers() const
{
    QList<UserLine> lines;
    for (const ChatUser *u : roster_.rows())
        lines << UserLine{u->row, u->nick, u->status, u->banText, u->main->peerAddress(), u->version,
                          u->onlineText, u->banCount};
    // The users of the other servers, in the rows this server's clients see them in.
    int row = roster_.size();
    for (const UserRoster::RemoteRow &r : roster_.remoteRows()) {
        const ListedUser &u = r.user;
        lines << UserLine{row++, u.nick, u.status, u.banText, u.address, u.version, u.onlineText, u.banCount};
    }
    return lines;
}

QList<ModerationTarget::TransferLine> ChatServer::listTransfers() const
{
    QList<TransferLine> lines;
    for (const FileRelay::Report &r : fileRelay_.report())
        lines << TransferLine{r.sender->nick, r.recipient->nick, r.relayed, r.dropped, r.waiting, r.idleMs};
    return lines;
}

int ChatServer::sendOnMain(const QString &nick, const QString &unit)
{
    int count = sendOnMainHere(nick, unit);
    if (!cluster_)
        return count;
    // The other servers deliver it to their own users; those listed here are counted.
    int elsewhere = 0;
    for (const UserRoster::RemoteRow &r : roster_.remoteRows())
        if (nick == u"*" || r.user.nick == nick)
            ++elsewhere;
    if (nick == u"*")
        cluster_->moderation(ClusterRoute::EveryMain, nick, unit);
    else if (elsewhere > 0)
        cluster_->moderation(ClusterRoute::Main, nick, unit);
    return count + elsewhere;
}

int ChatServer::sendOnMainHere(const QString &nick, const QString &unit)
{
    const QByteArray bytes = codec::encode(unit);
    if (nick != u"*")
        return sendToNick(nick, bytes);
    sendToAll(bytes);
    return roster_.size();
}

int ChatServer::sendOnSide(const QString &nick, const QString &unit)
{
    int count = sendOnSideHere(nick, unit);
    if (!cluster_)
        return count;
    int elsewhere = 0;
    for (const UserRoster::RemoteRow &r : roster_.remoteRows())
        if (nick == u"*" || r.user.nick == nick)
            ++elsewhere;
    if (elsewhere > 0)
        cluster_->moderation(ClusterRoute::Side, nick, unit);
    return count + elsewhere;
}

int ChatServer::sendOnSideHere(const QString &nick, const QString &unit)
{
    const QByteArray bytes = codec::encode(unit);
    int count = 0;
    for (ChatUser *user : roster_.rows())
        if ((nick == u"*" || user->nick == nick) && sendOnSideOf(user, bytes))
            ++count;
    return count;
}

int ChatServer::sendToEverySide(const QString &unit)
{
    if (cluster_)
        cluster_->moderation(ClusterRoute::EverySide, QStringLiteral("*"), unit);
    return connections_.sendToEverySide(codec::encode(unit));
}

void ChatServer::stop()
{
    if (stopTimer_.isActive())
        return;
    admission_.close();
    stopping_.start();
    stopTimer_.setCallback([this] {
        if (connections_.idle() || stopping_.elapsed() > kMaxStopWaitMs)
            loop_.quit();
    });
    stopTimer_.startRepeating(10);
}

Link::Source ChatServer::sourceOf(const Relayed &how)
{
    return how.from && !how.fromServer ? how.from->source : how.source;
}

void ChatServer::sendTo(ChatUser *recipient, const QByteArray &unit, const Relayed &how)
{
    recipient->main->send(unit, sourceOf(how), how.kind, how.tag);
}

bool ChatServer::sendOnSideOf(ChatUser *recipient, const QByteArray &unit, Link::Source source)
{
    if (FramedLink *framed = recipient->framed()) {
        framed->sendSide(unit);
        return true;
    }
    if (!recipient->side)
        return false;
    recipient->side->send(unit, source);
    return true;
}

void ChatServer::sendToAll(const QByteArray &unit, const Relayed &how, Audience audience)
{
    everybody_.clear();
    const Link::Source source = sourceOf(how);
    for (ChatUser *user : roster_.rows()) {
        if (ignores(user, how.from))
            continue;
        if (FramedLink *framed = user->framed()) {
            if (audience != Audience::Legacy)
                framed->send(unit, source, how.kind, how.tag);
        } else if (audience != Audience::Framed) {
            // Not the second protocol's: a legacy connection, written with the others at once.
            everybody_.push_back(static_cast<ClientLink *>(user->main));
        }
    }
    hub_.sendToMany(everybody_, unit, source, how.kind, how.tag);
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

QByteArray ChatServer::missedNotice(int count)
{
    // A line in the public chat, where the messages would have been; no box to close.
    return codec::encode(wire::kServerLine.toString()
                         + QStringLiteral("Пропущено сообщений общего чата: %1 (соединение не успевало их принимать)").arg(count));
}

bool ChatServer::ignores(const ChatUser *recipient, const ChatUser *from)
{
    return from && !recipient->ignores.isEmpty() && recipient->ignores.contains(from->serial);
}

// The other servers of a cluster. Their users' units come checked by the server they were sent
// to; here they go through the same guards and the same pacing as this server's own.

Link::Source ChatServer::remoteSource(const QString &nick) const
{
    // The line of the user's address, as its own server gives it (see Connections::addMain).
    for (const UserRoster::RemoteRow &r : roster_.remoteRows())
        if (r.user.nick == nick)
            return qHash(r.user.address) | 1;
    return Link::kFromServer;
}

void ChatServer::remoteShown(const QString &server, const ListedUser &user)
{
    const int row = roster_.remoteRow(server, user.nick);
    if (row < 0) {
        roster_.showRemote(server, user);
        listBroadcast_.changed();
        return;
    }
    const ListedUser before = roster_.remoteRows()[size_t(row - roster_.size())].user;
    roster_.showRemote(server, user);
    if (before.status == user.status && before.banText == user.banText) {
        listBroadcast_.changed();
        return;
    }
    QString update = wire::kRowUpdate.toString();
    for (const QString &field : {QString::number(row), user.nick, user.status, user.banText})
        update += field + u'|';
    // Tagged like a local user's (see handleRowUpdate): only the newest row matters.
    const quint64 tag = (quint64(qHash(server + u'/' + user.nick)) << 1) | (quint64(1) << 63);
    sendToAll(codec::encode(update), {nullptr, ClientLink::Kind::RowUpdate, tag, true});
}

void ChatServer::remoteLeft(const QString &server, const QString &nick)
{
    if (roster_.removeRemote(server, nick))
        listBroadcast_.changed();
}

void ChatServer::remoteSnapshot(const QString &server, const std::vector<ListedUser> &users)
{
    std::vector<ListedUser> before;
    for (const UserRoster::RemoteRow &r : roster_.remoteRows())
        if (r.server == server)
            before.push_back(r.user);
    if (before == users)
        return;
    roster_.removeServer(server);
    for (const ListedUser &user : users)
        roster_.showRemote(server, user);
    listBroadcast_.changed();
}

void ChatServer::remoteServerGone(const QString &server)
{
    if (const int count = roster_.removeServer(server); count > 0) {
        printLine(QStringLiteral("cluster: server %1 is gone; its %2 users left the list").arg(server).arg(count));
        listBroadcast_.changed();
    }
}

QStringList ChatServer::remoteServers() const
{
    QStringList servers;
    for (const UserRoster::RemoteRow &r : roster_.remoteRows())
        if (!servers.contains(r.server))
            servers << r.server;
    return servers;
}

void ChatServer::remotePublic(const QString &nick, const QString &text)
{
    Relayed how{nullptr, Link::Kind::Public};
    how.source = remoteSource(nick);
    for (const QString &piece : fields::relayedPieces(text))
        sendToAll(codec::encode(wire::publicMessage(nick, piece)), how, Audience::Legacy);
    sendToAll(codec::encode(wire::publicMessage(nick, text)), how, Audience::Framed);
}

void ChatServer::remotePrivate(const QString &recipient, const QString &sender, const QString &text)
{
    if (!fields::obeyedWord(text).isEmpty())
        return; // its server refused it; a server that did not is not believed
    Relayed how;
    how.source = remoteSource(sender);
    deliverPrivate(recipient, sender, text, how);
}

void ChatServer::remoteTyping(bool stopped, const QString &recipient, const QString &sender)
{
    deliverTyping(stopped, recipient, sender, nullptr, remoteSource(sender));
}

void ChatServer::remoteModeration(ClusterRoute route, const QString &nick, const QString &unit)
{
    switch (route) {
    case ClusterRoute::Main: sendOnMainHere(nick, unit); break;
    case ClusterRoute::EveryMain: sendOnMainHere(QStringLiteral("*"), unit); break;
    case ClusterRoute::Side: sendOnSideHere(nick, unit); break;
    case ClusterRoute::EverySide: connections_.sendToEverySide(codec::encode(unit)); break;
    }
}

void ChatServer::remoteFlooder(bool mainPort, const QString &address)
{
    const auto port = mainPort ? floodkeys::Port::Main : floodkeys::Port::Side;
    ledger_.overdraw(floodkeys::flooderMark(port, address), budgets::kFlooderAddress, clock_.elapsed());
}

std::vector<ListedUser> ChatServer::localUsers() const
{
    std::vector<ListedUser> users;
    for (const ChatUser *user : roster_.rows())
        users.push_back(listed(*user));
    return users;
}

void ChatServer::nickTaken(const QString &nick)
{
    for (ChatUser *user : roster_.withNick(nick))
        refuseLogin(user, QStringLiteral("Этот ник уже используется"));
}
