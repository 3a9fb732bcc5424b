#pragma once

#include "loop/IntrusiveList.h"
#include "loop/MonotonicClock.h"
#include "loop/NetAddress.h"

#include <QByteArray>
#include <QString>

class FramedLink;

// A user's main connection as the room sees it, whichever protocol it speaks: a ClientLink
// on the legacy chat port (units written one at a time, paced), or a FramedLink on the secure
// port (units in frames inside TLS). The room hands both the same units; how they travel is
// the link's own business.
class Link {
public:
    // A queued unit of a superseding kind replaces an unsent older one of the same kind and
    // tag: a newer user list, row index or row of one user makes the older one pointless.
    // A public message is plain, but may be dropped for a client that is behind.
    enum class Kind : quint8 { Plain,
                               Public,
                               UserList,
                               RowIndex,
                               RowUpdate };
    // Where a relayed unit comes from (the sender's address), so that each source waits in a
    // line of its own; the server's own units are kFromServer.
    using Source = quint64;
    static constexpr Source kFromServer = 0;

    Link(const NetAddress &peer, QString peerText) : peerText_(std::move(peerText)), peer_(peer), acceptedMs_(monotonicMs()) {}
    virtual ~Link() = default;
    Link(const Link &) = delete;
    Link &operator=(const Link &) = delete;

    virtual void send(const QByteArray &unit, Source source = kFromServer, Kind kind = Kind::Plain, quint64 tag = 0) = 0;
    // Sends what is queued and this last unit, then closes.
    virtual void sendThenClose(const QByteArray &unit) = 0;
    // Closes at once, discarding anything unsent.
    virtual void drop() = 0;
    // The connection belongs to a user now: it is worth what a long-lived connection needs.
    virtual void settleIn() = 0;
    // Hands the owner at once whatever the client has sent and is not handled yet.
    virtual void catchUp() = 0;
    // Nothing is waiting to go out (or the connection is gone).
    virtual bool idle() const = 0;
    // The second protocol's link, or nullptr for a legacy one.
    virtual FramedLink *framed() { return nullptr; }

    bool isOpen() const { return open_; }
    const QString &peerAddress() const { return peerText_; }
    const NetAddress &peerHost() const { return peer_; }
    qint64 ageMs() const { return monotonicMs() - acceptedMs_; }
    qint64 receivedBytes() const { return receivedBytes_; }

    ListHook pendingHook; // in the room's list of those still to log in or be paired (Connections)

protected:
    QString peerText_;
    NetAddress peer_;
    qint64 acceptedMs_;
    qint64 receivedBytes_ = 0;
    bool open_ = true;
};
