#pragma once

#include "DeadlineQueue.h"
#include "EventLoop.h"
#include "IntrusiveList.h"
#include "NetAddress.h"
#include "UnitAssembler.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <sys/types.h>

class LinkHub;

// One client connection (main or side) with a paced outgoing queue, on a plain socket.
//
// Clients take one read as one unit, so units are written one at a time: a unit is written,
// and the next one waits until the first has left this machine and the pause after it has
// passed. The pause is the hub's unit gap, longer after a long unit (the client needs the
// time to take it in), and a user list waits until the connection has been quiet for a
// while, so that the client has surely read whatever came before it.
//
// The queue is shared fairly: every unit comes from a source (the server itself, or the
// address of the client whose unit is relayed), each source's units wait in line behind
// each other, and the shortest line goes next. A client that floods the room only lengthens
// its own line; everybody else's next unit goes out after at most one of the flooder's.
//
// An idle connection holds no queue and no buffer: a unit that may go out at once is written
// straight from the shared unit the server built for all its recipients.
class ClientLink final : public EventLoop::Handler
{
public:
    // A queued unit of a superseding kind replaces an unsent older one of the same kind and
    // tag: a newer user list, row index or row of one user makes the older one pointless.
    // The newer one goes to the back of its line so that it lands after every unit that came
    // before it.
    enum class Kind : quint8 { Plain, UserList, RowIndex, RowUpdate };
    enum class Role : quint8 { Main, Side };
    using Source = quint64;
    static constexpr Source kFromServer = 0;

    // A client whose unsent units exceed this is too slow or not reading; it is dropped.
    static constexpr qint64 kMaxUnsentBytes = 4 * 1024 * 1024;
    // One source's share of that: beyond it the source's units are not queued for this client.
    static constexpr qint64 kMaxUnsentBytesPerSource = 256 * 1024;
    static constexpr qsizetype kMaxUnsentUnitsPerSource = 200;
    // The most taken from one connection before the others get their turn.
    static constexpr qint64 kReadChunk = 256 * 1024;
    // Room for a whole user list (about 60 bytes a user) in one write: a unit the system takes
    // only in parts reaches the client in parts, and the client reads each part as a unit.
    static constexpr int kSendBufferBytes = 256 * 1024;
    // The longest unit taken from a client: a long chat text, never a cut one.
    static constexpr qsizetype kMaxUnitLength = 32 * 1024;
    // A client that has just logged in is at its busiest (its windows, its history, the
    // whole room's list): until it has settled for this long, the pause after a unit is at
    // least the one the client keeps between its own units.
    static constexpr qint64 kWelcomeMs = 5000;
    static constexpr int kWelcomeGapMs = 50;
    // A user list goes out only after the connection has been quiet this long.
    static constexpr int kListLeadMs = 60;
    // After a long unit the pause grows by a millisecond for this many bytes.
    static constexpr int kBytesPerExtraMs = 4096;
    // While a unit has not left this machine, it is looked at again this often.
    static constexpr int kDepartureCheckMs = 5;
    // A unit this short leaves in one segment as it is written, unless the client has stopped
    // reading altogether (and then its reads hold several units whatever is done here): the
    // next one need not ask the system whether it has gone. A fan-out to thousands saves a
    // system call a recipient.
    static constexpr qsizetype kOneSegmentBytes = 1024;
    // A closing connection waits this long for the client to take the last unit and close.
    static constexpr int kLingerMs = 2000;

    ClientLink(LinkHub &hub, int fd, Role role, const NetAddress &peer, QString peerText);
    ~ClientLink();
    ClientLink(const ClientLink &) = delete;
    ClientLink &operator=(const ClientLink &) = delete;

    Role role() const { return role_; }

    // The connection belongs to a user now (logged in, or a side connection paired with one):
    // it is worth the socket options a long-lived connection needs.
    void settleIn();

    void send(const QByteArray &unit, Source source = kFromServer, Kind kind = Kind::Plain, quint64 tag = 0);
    // A unit for many connections is written by the hub for all of them together: whether
    // this one would write a unit of the kind at once, what send() returned for it once the
    // hub has written it on the socket, and, for one that is not written at once, the rest
    // of what send() does with it (queued, and on its way when its turn comes).
    bool writesAtOnce(Kind kind, qint64 now);
    int socket() const { return fd_; }
    void wrote(const QByteArray &unit, ssize_t sent, int error);
    void sendLater(const QByteArray &unit, Source source, Kind kind, quint64 tag);
    // Sends what is queued and this last unit, then closes.
    void sendThenClose(const QByteArray &unit);
    // Closes at once, discarding anything unsent.
    void drop();

    // The units a read completes. A short unit of free text that came whole is complete at
    // once; a longer one is completed by a later read or, once the client has been quiet for
    // the settle time, announced to the hub's owner (linkSettled).
    // `shortAtOnce` false: even a short unit waits (a login reply cut by the read boundary
    // is better whole than taken in halves).
    QList<UnitAssembler::Unit> assemble(QStringView read, bool shortAtOnce = true);
    std::optional<UnitAssembler::Unit> takeOpenUnit();
    // Hands the owner at once whatever the client has sent: bytes still unread, and an open
    // unit without waiting for the settle time. A busy server decides about a connection only
    // after it has looked at everything that connection sent in time.
    void catchUp();

    bool isOpen() const { return open_; }
    const QString &peerAddress() const { return peerText_; }
    const NetAddress &peerHost() const { return peer_; }
    qint64 ageMs() const;
    qint64 receivedBytes() const { return receivedBytes_; }
    qint64 unsentBytes() const;
    // Nothing is waiting to go out (or the connection is gone).
    bool idle() const;

    // The hub's timers.
    void resume();
    void deadlinePassed();
    void pollEvent(quint32 events) override;

    DeadlineHook pacerHook;
    DeadlineHook settleHook; // the rest of a unit, or the end of a polite close
    ListHook hubHook;
    ListHook pendingHook; // the owner's list of connections still to log in or pair

private:
    struct Queue;
    enum class Closing : quint8 { Plain, Reset };

    void readAvailable();
    int gapMs(qint64 now) const;
    void pump();
    qint64 earliestWrite(qint64 now, Kind kind);
    void write(const QByteArray &unit);
    void continueWrite();
    void unitLeft(qsizetype size);
    bool enqueue(const QByteArray &unit, Source source, Kind kind, quint64 tag);
    qint64 queuedBytes() const;
    void beginLinger();
    void markClosed(Closing how);

    LinkHub &hub_;
    std::unique_ptr<Queue> queue_;              // only while units wait
    std::unique_ptr<UnitAssembler> assembler_; // only while a unit is open
    QString peerText_;
    NetAddress peer_;
    qint64 acceptedMs_;
    qint64 settledMs_ = 0;
    qint64 receivedBytes_ = 0;
    qint64 readyAtMs_ = 0;   // the pause after the last unit ends
    qint64 lastWriteMs_ = 0; // the last unit left the socket (0: none yet)
    int fd_;
    Role role_;
    bool open_ = true;
    bool settled_ = false;
    bool flushing_ = false; // the system took only part of a unit; the rest waits
    bool departing_ = false; // the last unit had not left this machine when looked at
    bool lastUnitLong_ = false; // the last unit written was longer than one segment
    bool closeWhenSent_ = false;
    bool lingering_ = false;
};
