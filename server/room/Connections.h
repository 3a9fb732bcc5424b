#pragma once

#include "links/ClientLink.h"
#include "loop/IntrusiveList.h"
#include "loop/LoopTimer.h"
#include "room/ChatUser.h"
#include "room/SidePairing.h"

#include <QElapsedTimer>
#include <QHash>
#include <memory>
#include <unordered_map>

class EventLoop;

// Every client connection of the room and whose it is. A main connection is a user's from the
// start (its ChatUser joins the user list once it logs in); a side connection is the user's
// it is paired with (see SidePairing), or nobody's yet. The connections still to log in or to
// be paired wait in order of arrival: a busy server makes room by dropping the oldest of them,
// and each goes once it has waited past the login time-out (a shorter one while many wait).
class Connections {
public:
    // While more connections than this wait, the login time-out is the short one.
    static constexpr int kPressurePending = 256;
    static constexpr int kPressureLoginTimeoutSeconds = 3;

    Connections(EventLoop &loop, const QElapsedTimer &clock);
    ~Connections();
    Connections(const Connections &) = delete;
    Connections &operator=(const Connections &) = delete;

    // A new main connection (either protocol's): its user, who is asked for the login at once.
    ChatUser *addMain(Link *link);
    void addSide(ClientLink *link);
    // The user has logged in: it waits no more, and its connections are there to stay.
    void loggedIn(ChatUser *user);

    // The user of a main connection; nullptr for none.
    ChatUser *userOf(Link *main) const
    {
        const auto it = users_.find(main);
        return it == users_.end() ? nullptr : it->second.get();
    }
    bool isSide(ClientLink *link) const { return sides_.contains(link); }
    // The user a side connection is paired with; nullptr while it is nobody's.
    ChatUser *ownerOfSide(ClientLink *side) const { return sides_.value(side); }

    // A connection has closed. A main connection's user leaves the room with it (handed back
    // for the caller to see out; nullptr for a connection not known here); a side connection
    // is forgotten (false when not known here).
    std::unique_ptr<ChatUser> mainClosed(Link *link);
    bool sideClosed(ClientLink *link);

    int count() const { return int(users_.size() + sides_.size()); }
    // Main connections not logged in and side connections not paired, but for those kept as
    // perhaps a present user's (see SidePairing).
    int pendingCount() const { return int(users_.size()) - loggedIn_ + unpairedSides_ - pairing_.keptCount(); }
    bool underPressure() const { return pendingCount() > kPressurePending; }
    // Drops the oldest connection that is still to log in or pair (once it has been looked at
    // for a login that came in time).
    void makeRoomForPending();
    // Drops those that have waited longer than the login time-out.
    void dropLate(int loginTimeoutSeconds);

    // True when nothing waits to go out on any connection.
    bool idle() const;
    // The unit to every side connection, paired or not, and to every second-protocol
    // connection, logged in or not (its side units travel on it); how many.
    int sendToEverySide(const QByteArray &unit);
    // Gives back the tables' room (see MemoryTrim).
    void shrink();

private:
    bool isPending(Link *link) const;
    bool dropIfStillPending(Link *link);
    void attachSide(ChatUser *user, ClientLink *side);
    void decidePairings();
    void schedulePairings();
    void setSideOwner(ClientLink *side, ChatUser *owner);

    const QElapsedTimer &clock_;
    std::unordered_map<Link *, std::unique_ptr<ChatUser>> users_; // by main connection
    QHash<ClientLink *, ChatUser *> sides_;                       // owner, or nullptr while unpaired
    SidePairing<ChatUser *, ClientLink *> pairing_;
    LoopTimer pairingTimer_;
    IntrusiveList<Link, &Link::pendingHook> pending_; // in the order they came
    int loggedIn_ = 0;
    int unpairedSides_ = 0;
    quint64 nextSerial_ = 1;
};
