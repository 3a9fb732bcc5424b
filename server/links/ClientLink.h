#pragma once

#include "links/Link.h"
#include "links/UnitAssembler.h"
#include "loop/DeadlineQueue.h"
#include "loop/EventLoop.h"
#include "loop/IntrusiveList.h"
#include "loop/NetAddress.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <sys/types.h>

class LinkHub;

// One client connection (main or side) with a paced outgoing queue, on a plain socket.
//
// Clients take one read as one unit, so units are written one at a time: a unit is written,
// and the next one waits until the client's system has taken the first (nothing of it is left
// in this machine's send queue, acknowledged or not) and the pause after it has passed. A
// unit written behind one still on its way would reach the client in the same segment, or in
// the same read once it catches up. The pause is the hub's unit gap, longer after a long unit
// (the client needs the time to take it in), and a user list waits until the connection has
// been quiet for a while, so that the client has surely read whatever came before it.
//
// The queue is shared fairly: every unit comes from a source (the server itself, or the
// address of the client whose unit is relayed), each source's units wait in line behind
// each other, and the shortest line goes next. A client that floods the room only lengthens
// its own line; everybody else's next unit goes out after at most one of the flooder's.
//
// A client that falls behind (its machine stalls, its link is slow) is not fed faster than it
// takes: past kMaxQueuedPublic public messages its oldest ones are dropped, and once it has
// caught up (or every so often while it stays behind) it is told how many, in one unit that
// the hub's owner words. Private messages and the server's own units are never dropped for
// it; only a client that stops reading altogether runs into kMaxUnsentBytes (or the system's
// time-out) and is dropped itself.
//
// An idle connection holds no queue and no buffer: a unit that may go out at once is written
// straight from the shared unit the server built for all its recipients.
class ClientLink final : public Link, public EventLoop::Handler {
public:
    // A unit of a superseding kind (see Link::Kind) goes to the back of its line so that it
    // lands after every unit that came before it.
    enum class Role : quint8 { Main,
                               Side };

    // A client whose unsent units exceed this is not reading; it is dropped. Public messages
    // never bring it there (see kMaxQueuedPublic).
    static constexpr qint64 kMaxUnsentBytes = 4 * 1024 * 1024;
    // One source's share of that: beyond it the source's units are not queued for this client.
    static constexpr qint64 kMaxUnsentBytesPerSource = 256 * 1024;
    static constexpr qsizetype kMaxUnsentUnitsPerSource = 200;
    // Public messages waiting for one client: about two seconds of them at the usual gap.
    // Beyond, the oldest waiting one is dropped.
    static constexpr qsizetype kMaxQueuedPublic = 100;
    // While public messages are being dropped for a client, it is told so at most this often
    // (and once more when it has caught up).
    static constexpr qint64 kMissedNoticeGapMs = 10000;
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
    // While a unit has not left this machine, it is looked at again this often. Many
    // systems acknowledge a lone segment only after a delay (40 ms and more); a unit that has
    // waited longer than kPatientMs is for a client that is behind, and is looked at after
    // twice as long each time, up to the longest wait.
    static constexpr int kDepartureCheckMs = 5;
    static constexpr int kPatientMs = 200;
    static constexpr int kMaxDepartureCheckMs = 80;
    // A unit longer than this (a user list) takes the client a while to take in once it has
    // it: the pause after it counts from when it left.
    static constexpr qsizetype kLongUnitBytes = 1024;
    // A closing connection waits this long for the client to take the last unit and close.
    static constexpr int kLingerMs = 2000;

    ClientLink(LinkHub &hub, int fd, Role role, const NetAddress &peer, QString peerText);
    ~ClientLink() override;
    ClientLink(const ClientLink &) = delete;
    ClientLink &operator=(const ClientLink &) = delete;

    Role role() const { return role_; }

    // The connection belongs to a user now (logged in, or a side connection paired with one):
    // it is worth the socket options a long-lived connection needs.
    void settleIn() override;

    void send(const QByteArray &unit, Source source = kFromServer, Kind kind = Kind::Plain, quint64 tag = 0) override;
    // A unit for many connections is written by the hub for all of them together: whether
    // this one would write a unit of the kind at once (but for the system's queue, which the
    // hub's writes look at in passing), what send() returned for it once the hub has written
    // it on the socket, and, for one that is not written at once or that the hub held back
    // because the last unit had not left yet, the rest of what send() does with it (queued,
    // and on its way when its turn comes).
    bool writesAtOnce(Kind kind, qint64 now);
    int socket() const { return fd_; }
    void wrote(const QByteArray &unit, ssize_t sent, int error);
    void sendLater(const QByteArray &unit, Source source, Kind kind, quint64 tag);
    void sendThenClose(const QByteArray &unit) override;
    void drop() override;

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
    void catchUp() override;

    qint64 unsentBytes() const;
    bool idle() const override;
    // Public messages dropped for this client that it has not been told of yet.
    int missedUnits() const { return missed_; }

    // The hub's timers.
    void resume();
    void deadlinePassed();
    void pollEvent(quint32 events) override;

    DeadlineHook pacerHook;
    DeadlineHook settleHook; // the rest of a unit, or the end of a polite close
    ListHook hubHook;

private:
    struct Queue;
    enum class Closing : quint8 { Plain,
                                  Reset };

    void readAvailable();
    int gapMs(qint64 now) const;
    void pump();
    bool noticeDue(qint64 now, bool queued) const;
    void writeMissedNotice();
    bool lastUnitLeft() const;
    qint64 earliestWrite(qint64 now, Kind kind, bool askSystem = true);
    void write(const QByteArray &unit);
    void continueWrite();
    void unitLeft(qsizetype size);
    bool enqueue(const QByteArray &unit, Source source, Kind kind, quint64 tag);
    void dropOldestPublic();
    qint64 queuedBytes() const;
    void beginLinger();
    void markClosed(Closing how);

    LinkHub &hub_;
    std::unique_ptr<Queue> queue_;             // only while units wait
    std::unique_ptr<UnitAssembler> assembler_; // only while a unit is open
    qint64 settledMs_ = 0;
    qint64 readyAtMs_ = 0;    // the pause after the last unit ends
    qint64 lastWriteMs_ = 0;  // the last unit left the socket (0: none yet)
    qint64 nextNoticeMs_ = 0; // the earliest time for the next missed-messages notice
    int departureCheckMs_ = kDepartureCheckMs;
    int missed_ = 0;
    int fd_;
    Role role_;
    bool settled_ = false;
    bool flushing_ = false;  // the system took only part of a unit; the rest waits
    bool departing_ = false; // the last unit, a long one, had not left this machine when looked at
    bool lastUnitLong_ = false;
    bool closeWhenSent_ = false;
    bool lingering_ = false;
};
