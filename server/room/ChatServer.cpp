#include "room/ChatServer.h"

#include "links/ClientLink.h"
#include "rules/FieldRules.h"

#include "platform/Codec.h"
#include "protocol/Wire.h"

#include <sys/resource.h>
#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

// The allocator gives memory back at most this often, and only once something was freed.
constexpr qint64 kTrimGapMs = 2000;
// How long a stopping server waits for its last units to leave.
constexpr qint64 kMaxStopWaitMs = 2000;
// Connections the system keeps waiting for the server to take them.
constexpr int kListenBacklog = 1024;

QByteArray rowIndexUnit(int row) { return codec::encode(wire::kId.toString() + QString::number(row)); }

// Room for the sockets of clients, beside the server's own files and listening sockets.
int connectionLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        return int(std::max<rlim_t>(64, std::min<rlim_t>(limit.rlim_cur, 1 << 20) - 64));
    return 1 << 16;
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

ChatServer::ChatServer(const ServerOptions &options, EventLoop &loop)
    : options_(options), loop_(loop), hub_(loop, *this, options.unitGapMs, kSettleMs),
      mainListener_(loop, [this] { accept(ClientLink::Role::Main); }),
      sideListener_(loop, [this] { accept(ClientLink::Role::Side); }), relay_(relaySettings(options), loop),
      mainAcceptRetry_(loop, [this] {
          mainListener_.resume();
          accept(ClientLink::Role::Main);
      }),
      sideAcceptRetry_(loop, [this] {
          sideListener_.resume();
          accept(ClientLink::Role::Side);
      }),
      pairingTimer_(loop, [this] { decidePairings(); }),
      maxConnections_(connectionLimit()), usersTimer_(loop, [this] { broadcastUsers(); }),
      sweepTimer_(loop, [this] { dropLateClients(); }), stopTimer_(loop)
{
    clock_.start();
    acceptBudget_ = TokenBucket({kAcceptsPerSecond, kAcceptBurst}, clock_.elapsed());
    listBudget_ = TokenBucket({kListBytesPerSecond, kListBurstBytes}, clock_.elapsed());
    sweepTimer_.startRepeating(std::min(500, options.loginTimeoutSeconds * 500));
}

ChatServer::~ChatServer() = default;

std::optional<ChatServer::ListenFailure> ChatServer::listen()
{
    if (!loop_.isValid())
        return ListenFailure{QStringLiteral("main port"), options_.port, {errno, sockets::errorText(errno)}};
    if (!mainListener_.listen(options_.listenAddress, options_.port, kListenBacklog))
        return ListenFailure{QStringLiteral("main port"), options_.port, mainListener_.failure()};
    if (!sideListener_.listen(options_.listenAddress, options_.sidePort, kListenBacklog)) {
        mainListener_.close();
        return ListenFailure{QStringLiteral("side port"), options_.sidePort, sideListener_.failure()};
    }
    return std::nullopt;
}

std::optional<ChatServer::ListenFailure> ChatServer::listenForFiles()
{
    if (options_.filePort == 0 || relay_.listen())
        return std::nullopt;
    return ListenFailure{QStringLiteral("file relay, UDP"), options_.filePort, relay_.failure()};
}

std::optional<QString> ChatServer::admit(int fd, const NetAddress &peer, bool main)
{
    // The text of an address is kept once, in the count of its connections, and shared by
    // everything that shows it.
    QString address = peer.toString();
    const auto known = connectionsByAddress_.constFind(address);
    if (known != connectionsByAddress_.cend())
        address = known.key();
    // Flooding from an address turns new connections away; see charge().
    const QString channel = main ? QStringLiteral("m/") : QStringLiteral("s/");
    QString refusal;
    if (known != connectionsByAddress_.cend() && known.value() >= options_.maxPerAddress)
        refusal = QStringLiteral("Слишком много подключений с вашего адреса");
    else if (ledger_.hostile(channel + QStringLiteral("f:") + address, clock_.elapsed())
             || ledger_.hostile(channel + QStringLiteral("a:") + address, clock_.elapsed()))
        refusal = QStringLiteral("С вашего адреса пришло слишком много сообщений; подключитесь позже");
    if (!refusal.isEmpty()) {
        closeUnwanted(fd, peer, address, main ? wire::kWarning.toString() + refusal : QString());
        return std::nullopt;
    }
    if (pendingCount() >= options_.maxPending || int(users_.size() + sides_.size()) >= maxConnections_)
        makeRoomForPending();
    if (int(users_.size() + sides_.size()) >= maxConnections_) {
        closeUnwanted(fd, peer, address, {});
        return std::nullopt;
    }
    ++connectionsByAddress_[address];
    return address;
}

void ChatServer::closeUnwanted(int fd, const NetAddress &peer, const QString &address, const QString &notice)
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

void ChatServer::accept(ClientLink::Role role)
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
        pending_.pushBack(link);
        if (main)
            acceptMain(link);
        else
            acceptSide(link);
    }
}

void ChatServer::acceptMain(ClientLink *link)
{
    auto user = std::make_unique<ChatUser>();
    user->serial = nextSerial_++;
    user->main = link;
    user->source = qHash(link->peerAddress()) | 1; // never the server's own line
    ChatUser *raw = user.get();
    users_.emplace(link, std::move(user));
    pairing_.mainArrived(link->peerAddress(), raw, clock_.elapsed());
    decidePairings();
    link->send(codec::encode(wire::kLogin));
}

void ChatServer::acceptSide(ClientLink *link)
{
    sides_.insert(link, nullptr);
    ++unpairedSides_;
    pairing_.sideArrived(link->peerAddress(), link, clock_.elapsed());
    decidePairings();
}

bool ChatServer::mayAccept(TcpListener &listener, LoopTimer &retry)
{
    // Connections are taken at a bounded rate: a crowd that reconnects as fast as it is
    // closed would otherwise keep the server busy with nothing else. The rest wait in the
    // system's queue (and, past it, retry as TCP does).
    const qint64 now = clock_.elapsed();
    if (acceptBudget_.affords(1, now))
        return true;
    listener.pause();
    if (!retry.isActive())
        retry.start(int(std::max<qint64>(1, acceptBudget_.msUntil(1))));
    return false;
}

void ChatServer::acceptFailed(TcpListener &listener, LoopTimer &retry)
{
    // Out of file handles: make room and carry on shortly.
    makeRoomForPending();
    listener.pause();
    retry.start(100);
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
    pending_.remove(link);
    if (farewells_.remove(link))
        return;
    if (link->role() == ClientLink::Role::Main)
        mainClosed(link);
    else
        sideClosed(link);
}

void ChatServer::attachSide(ChatUser *user, ClientLink *side)
{
    user->side = side;
    setSideOwner(side, user);
    pending_.remove(side);
    if (user->loggedIn)
        side->settleIn();
}

void ChatServer::decidePairings()
{
    const auto decisions = pairing_.decide(clock_.elapsed());
    for (const auto &[user, side] : decisions.paired)
        attachSide(user, side);
    // Perhaps a present user's: not dropped as a connection that never logs in, nor to make
    // room for newcomers.
    for (ClientLink *side : decisions.kept)
        pending_.remove(side);
    for (ClientLink *side : decisions.orphaned)
        side->drop();
    schedulePairings();
}

void ChatServer::schedulePairings()
{
    const qint64 due = pairing_.nextDecisionMs();
    if (due < 0)
        pairingTimer_.stop();
    else
        pairingTimer_.start(std::max<qint64>(0, due - clock_.elapsed()));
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
}

void ChatServer::mainClosed(ClientLink *link)
{
    const auto it = users_.find(link);
    if (it == users_.end())
        return;
    std::unique_ptr<ChatUser> user = std::move(it->second);
    users_.erase(it);
    pairing_.mainLeft(link->peerAddress(), user.get());
    schedulePairings();
    relay_.forget(user.get());
    // The client closes its side connection with the main one; one left open has no owner.
    if (user->side) {
        setSideOwner(user->side, nullptr);
        user->side->drop();
    }
    if (user->loggedIn) {
        if (user->sentListVersion == 0)
            --awaitingFirstList_;
        roster_.remove(user.get());
        for (ChatUser *other : roster_.rows())
            other->ignores.remove(user->serial);
        noteListChange();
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
    pairing_.sideLeft(link->peerAddress(), link);
    schedulePairings();
    forgetConnection(link);
}

bool ChatServer::isPending(ClientLink *link) const
{
    if (const auto it = users_.find(link); it != users_.end())
        return !it->second->loggedIn;
    return sides_.contains(link) && sides_.value(link) == nullptr;
}

int ChatServer::pendingCount() const
{
    return int(users_.size()) - roster_.size() + unpairedSides_ - pairing_.keptCount();
}

bool ChatServer::dropIfStillPending(ClientLink *link)
{
    pending_.remove(link);
    if (!link->isOpen() || !isPending(link))
        return false;
    // Its login may have come in time and still wait: unread behind a busy loop, or held for
    // the settle time. A client that answered is not late.
    link->catchUp();
    if (!link->isOpen() || !isPending(link))
        return false;
    link->drop();
    return true;
}

void ChatServer::makeRoomForPending()
{
    while (ClientLink *link = pending_.front())
        if (dropIfStillPending(link))
            return;
}

void ChatServer::dropLateClients()
{
    const bool pressed = pendingCount() > kPressurePending;
    const int timeoutSeconds = pressed ? std::min(options_.loginTimeoutSeconds, kPressureLoginTimeoutSeconds)
                                       : options_.loginTimeoutSeconds;
    const qint64 limitMs = qint64(timeoutSeconds) * 1000;
    // The oldest come first; what is left after the first young one is younger still.
    // (Handling a login may change the list: it is read from its front again each time.)
    while (ClientLink *link = pending_.front()) {
        if (link->isOpen() && isPending(link) && link->ageMs() < limitMs)
            break;
        dropIfStillPending(link);
    }
    freedSinceTrim_ += ledger_.forgetSettled(clock_.elapsed());
    // Closed connections, forgotten budgets and old user lists leave their memory in the
    // tables and with the allocator; hand it back once things are calm (giving it back costs
    // time that a server under pressure needs for its users).
    if (freedSinceTrim_ > 0 && !pressed && clock_.elapsed() - lastTrimMs_ >= kTrimGapMs) {
        freedSinceTrim_ = 0;
        lastTrimMs_ = clock_.elapsed();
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
    user->status = fields::shared(fields::isStatusName(f[1]) ? f[1] : wire::kStatusOnline.toString());
    user->banText = fields::shared(fields::isBanText(f[2]) ? f[2] : wire::banText(false));
    user->version = fields::shared(fields::cleanVersion(f[4]));
    user->banCount = fields::shared(fields::isCounter(f[8]) ? f[8] : QStringLiteral("0"));
    user->loggedIn = true;
    pending_.remove(user->main);
    user->main->settleIn();
    if (user->side)
        user->side->settleIn();
    roster_.append(user);
    ++awaitingFirstList_;
    // The newcomer gets its row at once and the list with the next broadcast: in a quiet
    // room that is now, before the version request; in a crowd, the next tick.
    sendRow(user);
    noteListChange();
    if (usersTimer_.isActive() && usersDueMs_ <= clock_.elapsed()) {
        usersTimer_.stop();
        broadcastUsers();
    }
    user->main->send(codec::encode(wire::kVersionRequest));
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
    noteListChange();
}

void ChatServer::noteListChange()
{
    const qint64 now = clock_.elapsed();
    if (membersCurrent_) {
        membersCurrent_ = false;
        firstStaleMs_ = now;
    }
    lastListChangeMs_ = now;
    scheduleUsersBroadcast();
}

qint64 ChatServer::newcomersDueMs() const
{
    return awaitingFirstList_ > 0 ? lastListTickMs_ + kListTickMs : kNever;
}

qint64 ChatServer::membersDueMs(qint64 now)
{
    if (memberListVersion_ == roster_.version())
        return kNever;
    qint64 due;
    if (firstStaleMs_ == lastListChangeMs_ && now - lastMemberListMs_ >= kListQuietMs)
        due = now; // the first change after a quiet while goes out at once
    else
        due = std::min(lastListChangeMs_ + kListQuietMs, firstStaleMs_ + kListMaxStaleMs);
    due = std::max(due, lastMemberListMs_ + kListTickMs);
    listBudget_.refill(now);
    return std::max(due, now + listBudget_.msUntil(0));
}

void ChatServer::scheduleUsersBroadcast()
{
    const qint64 now = clock_.elapsed();
    const qint64 due = std::min(newcomersDueMs(), membersDueMs(now));
    if (due == kNever) {
        usersTimer_.stop();
        return;
    }
    if (usersTimer_.isActive() && usersDueMs_ <= due)
        return;
    usersDueMs_ = due;
    usersTimer_.start(int(std::max<qint64>(0, due - now)));
}

void ChatServer::broadcastUsers()
{
    const qint64 now = clock_.elapsed();
    const bool membersDue = membersDueMs(now) <= now;
    const bool newcomersDue = membersDue || newcomersDueMs() <= now;
    if (newcomersDue) {
        qint64 memberBytes = 0;
        for (ChatUser *user : roster_.rows()) {
            const bool newcomer = user->sentListVersion == 0;
            if (!newcomer && !membersDue)
                continue;
            if (!newcomer && user->sentListVersion != roster_.version())
                memberBytes += roster_.usersUnit().size();
            sendRowAndList(user);
        }
        awaitingFirstList_ = 0;
        lastListTickMs_ = now;
        ++freedSinceTrim_; // the list before this one goes once it has left
        if (membersDue) {
            memberListVersion_ = roster_.version();
            membersCurrent_ = true;
            lastMemberListMs_ = now;
            listBudget_.spend(double(memberBytes), now);
        }
    }
    scheduleUsersBroadcast();
}

void ChatServer::sendRow(ChatUser *user)
{
    if (user->sentRow != user->row) {
        user->main->send(rowIndexUnit(user->row), ClientLink::kFromServer, ClientLink::Kind::RowIndex);
        user->sentRow = user->row;
    }
}

void ChatServer::sendRowAndList(ChatUser *user)
{
    sendRow(user);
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
    mainListener_.close();
    sideListener_.close();
    stopping_.start();
    stopTimer_.setCallback([this] {
        bool sent = true;
        for (const auto &[link, user] : users_)
            sent = sent && link->idle();
        for (auto it = sides_.cbegin(); it != sides_.cend() && sent; ++it)
            sent = it.key()->idle();
        if (sent || stopping_.elapsed() > kMaxStopWaitMs)
            loop_.quit();
    });
    stopTimer_.startRepeating(10);
}

ClientLink::Source ChatServer::sourceOf(const Relayed &how)
{
    return how.from && !how.fromServer ? how.from->source : ClientLink::kFromServer;
}

void ChatServer::sendTo(ChatUser *recipient, const QByteArray &unit, const Relayed &how)
{
    recipient->main->send(unit, sourceOf(how), how.kind, how.tag);
}

void ChatServer::sendToAll(const QByteArray &unit, const Relayed &how)
{
    everybody_.clear();
    for (ChatUser *user : roster_.rows())
        if (!ignores(user, how.from))
            everybody_.push_back(user->main);
    hub_.sendToMany(everybody_, unit, sourceOf(how), how.kind, how.tag);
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
