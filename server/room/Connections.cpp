#include "room/Connections.h"

#include "links/FramedLink.h"
#include "room/MemoryTrim.h"

#include "wire/Codec.h"
#include "wire/Wire.h"

#include <algorithm>

Connections::Connections(EventLoop &loop, const QElapsedTimer &clock)
    : clock_(clock), pairingTimer_(loop, [this] { decidePairings(); })
{
}

Connections::~Connections() = default;

ChatUser *Connections::addMain(Link *link)
{
    auto user = std::make_unique<ChatUser>();
    user->serial = nextSerial_++;
    user->main = link;
    user->source = qHash(link->peerAddress()) | 1; // never the server's own line
    ChatUser *raw = user.get();
    users_.emplace(link, std::move(user));
    pending_.pushBack(link);
    // A second-protocol connection carries its side units itself: no side connection is its.
    if (!link->framed()) {
        pairing_.mainArrived(link->peerAddress(), raw, clock_.elapsed());
        decidePairings();
    }
    link->send(codec::encode(wire::kLogin));
    return raw;
}

void Connections::addSide(ClientLink *link)
{
    sides_.insert(link, nullptr);
    ++unpairedSides_;
    pending_.pushBack(link);
    pairing_.sideArrived(link->peerAddress(), link, clock_.elapsed());
    decidePairings();
}

void Connections::loggedIn(ChatUser *user)
{
    user->loggedIn = true;
    ++loggedIn_;
    pending_.remove(user->main);
    user->main->settleIn();
    if (user->side)
        user->side->settleIn();
}

void Connections::attachSide(ChatUser *user, ClientLink *side)
{
    user->side = side;
    setSideOwner(side, user);
    pending_.remove(side);
    if (user->loggedIn)
        side->settleIn();
}

void Connections::decidePairings()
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

void Connections::schedulePairings()
{
    const qint64 due = pairing_.nextDecisionMs();
    if (due < 0)
        pairingTimer_.stop();
    else
        pairingTimer_.start(std::max<qint64>(0, due - clock_.elapsed()));
}

void Connections::setSideOwner(ClientLink *side, ChatUser *owner)
{
    const auto it = sides_.find(side);
    if (it == sides_.end())
        return;
    unpairedSides_ += (owner == nullptr) - (it.value() == nullptr);
    it.value() = owner;
}

std::unique_ptr<ChatUser> Connections::mainClosed(Link *link)
{
    pending_.remove(link);
    const auto it = users_.find(link);
    if (it == users_.end())
        return nullptr;
    std::unique_ptr<ChatUser> user = std::move(it->second);
    users_.erase(it);
    if (user->loggedIn)
        --loggedIn_;
    if (!link->framed()) {
        pairing_.mainLeft(link->peerAddress(), user.get());
        schedulePairings();
    }
    // The client closes its side connection with the main one; one left open has no owner.
    if (user->side) {
        setSideOwner(user->side, nullptr);
        user->side->drop();
    }
    return user;
}

bool Connections::sideClosed(ClientLink *link)
{
    pending_.remove(link);
    const auto it = sides_.find(link);
    if (it == sides_.end())
        return false;
    if (it.value())
        it.value()->side = nullptr;
    else
        --unpairedSides_;
    sides_.erase(it);
    pairing_.sideLeft(link->peerAddress(), link);
    schedulePairings();
    return true;
}

bool Connections::isPending(Link *link) const
{
    if (const auto it = users_.find(link); it != users_.end())
        return !it->second->loggedIn;
    // Nobody's main connection: one of the side connections, the only others that wait.
    auto *side = static_cast<ClientLink *>(link);
    return sides_.contains(side) && sides_.value(side) == nullptr;
}

bool Connections::dropIfStillPending(Link *link)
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

void Connections::makeRoomForPending()
{
    while (Link *link = pending_.front())
        if (dropIfStillPending(link))
            return;
}

void Connections::dropLate(int loginTimeoutSeconds)
{
    const int timeoutSeconds =
        underPressure() ? std::min(loginTimeoutSeconds, kPressureLoginTimeoutSeconds) : loginTimeoutSeconds;
    const qint64 limitMs = qint64(timeoutSeconds) * 1000;
    // The oldest come first; what is left after the first young one is younger still.
    // (Handling a login may change the list: it is read from its front again each time.)
    while (Link *link = pending_.front()) {
        if (link->isOpen() && isPending(link) && link->ageMs() < limitMs)
            break;
        dropIfStillPending(link);
    }
}

bool Connections::idle() const
{
    for (const auto &[link, user] : users_)
        if (!link->idle())
            return false;
    for (auto it = sides_.cbegin(); it != sides_.cend(); ++it)
        if (!it.key()->idle())
            return false;
    return true;
}

int Connections::sendToEverySide(const QByteArray &unit)
{
    int count = 0;
    for (auto it = sides_.cbegin(); it != sides_.cend(); ++it, ++count)
        it.key()->send(unit);
    for (const auto &[link, user] : users_) {
        if (FramedLink *framed = link->framed()) {
            framed->sendSide(unit);
            ++count;
        }
    }
    return count;
}

void Connections::shrink()
{
    MemoryTrim::shrink(sides_);
    users_.rehash(0);
}
