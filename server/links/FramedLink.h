#pragma once

#include "links/Link.h"
#include "loop/DeadlineHeap.h"
#include "loop/EventLoop.h"
#include "loop/IntrusiveList.h"

#include "wire/FrameReader.h"

#include <QByteArray>
#include <QByteArrayView>
#include <deque>

class FramedHub;
struct ssl_st;

// One client connection on the secure port: TLS 1.3 from the first byte, then the second
// protocol's frames (docs/second-protocol.md), on the server's own event loop. OpenSSL works
// on the non-blocking socket: whenever it needs the socket to be readable or writable before
// it can go on (the handshake, a record half written), the link says so to the loop and goes
// on when the loop reports it. No thread waits for any client.
//
// A frame says where its unit ends, so nothing here is paced: units go out as fast as the
// client's connection takes them, several to one TLS record when they wait together. A unit is
// not written the moment it is sent but once the loop's pass is over (FramedHub::writeSoon):
// a room of hundreds that sends thousands of messages a second would otherwise cost one TLS
// record and one system call per copy, and the clients as many reads. What
// bounds a client that falls behind is the same as for a legacy connection: past
// kMaxQueuedPublic public messages (or kMaxQueuedPublicBytes of them) the oldest is dropped,
// and the client is told how many in one unit once it has caught up (or every so often while
// it stays behind); private messages, the server's own units and file frames are never
// dropped, and a client that stops reading altogether runs into kMaxUnsentBytes and is dropped
// itself. File data is the owner's to hold: a piece of it is asked for only when no chat unit
// waits, so that a chat unit never waits behind more than one piece.
//
// The first frame each way is a HELLO: units the room sends before the client's HELLO has come
// wait, and go out after the server's own.
class FramedLink final : public Link, public EventLoop::Handler {
public:
    enum class Stage : quint8 { Handshake,
                                AwaitingHello,
                                Open };

    // Unsent frames beyond this (a user list, superseded by the next one, not counted) mean the
    // client is not reading; it is dropped.
    static constexpr qint64 kMaxUnsentBytes = 4 * 1024 * 1024;
    // Public messages waiting for one client: a client that reads ten thousand units a second
    // may be busy for a few tenths of a second without losing one.
    static constexpr qsizetype kMaxQueuedPublic = 4096;
    static constexpr qint64 kMaxQueuedPublicBytes = 1024 * 1024;
    static constexpr qint64 kMissedNoticeGapMs = 10000;
    // The most taken from one connection before the others get their turn.
    static constexpr qint64 kReadChunk = 256 * 1024;
    // Frames that wait together go out together up to one TLS record's worth.
    static constexpr qsizetype kWriteBatchBytes = 16 * 1024;
    // A closing connection waits this long for the client to close its end.
    static constexpr int kLingerMs = 2000;

    FramedLink(FramedHub &hub, int fd, ssl_st *ssl, const NetAddress &peer, QString peerText);
    ~FramedLink() override;

    // A unit of the main connection, as a MAIN frame.
    void send(const QByteArray &unit, Source source = kFromServer, Kind kind = Kind::Plain, quint64 tag = 0) override;
    void sendThenClose(const QByteArray &unit) override;
    void drop() override;
    void settleIn() override;
    void catchUp() override;
    bool idle() const override;
    FramedLink *framed() override { return this; }

    // A unit of the legacy side connection, as a SIDE frame: the one connection carries both.
    void sendSide(const QByteArray &unit);
    // A frame of the server's own (the fields of a file frame): never dropped, in order with
    // the units; a numbered public message (Kind::Public) may be, as a public MAIN unit may.
    void sendFrame(frames::FrameType type, QByteArrayView payload, Kind kind = Kind::Plain);
    // The owner holds file data for this client: it is asked for a piece whenever no chat unit
    // waits (FramedHub::Owner::takeFileFrame), until it has none.
    void fileDataWaiting();

    Stage stage() const { return stage_; }
    // The client's HELLO, once it has come.
    const std::optional<frames::Hello> &peerHello() const { return reader_.peerHello(); }
    qint64 unsentBytes() const;
    int missedUnits() const { return missed_; }

    // The hub's.
    void deadlinePassed();
    void writeQueued();
    void readAvailable();
    void pollEvent(quint32 events) override;

    DeadlineHook deadlineHook; // the handshake's time, or the end of a polite close
    ListHook hubHook;
    ListHook handshakeHook; // among the connections still in their handshake

private:
    // A frame waiting: its header, and its payload as the sender gave it (shared, not copied:
    // a user list that goes to a thousand clients in one pass is held once, not a thousand times).
    struct Outgoing {
        QByteArray head;
        QByteArray payload;
        Kind kind;
        quint64 tag;
        qsizetype size() const { return head.size() + payload.size(); }
    };
    enum class Closing : quint8 { Plain,
                                  Reset };

    void continueHandshake();
    void takeBytes(QByteArrayView bytes);
    void handleFrame(const frames::Frame &frame);
    void peerClosed();
    void refuse(const QString &reason);
    void enqueue(frames::FrameType type, QByteArray payload, Kind kind, quint64 tag);
    void forget(const Outgoing &unit);
    void dropOldestPublic();
    void pump();
    void pumpSoon();
    bool fill();
    void updateWatch();
    void beginLinger();
    void drainLinger();
    void markClosed(Closing how);

    FramedHub &hub_;
    ssl_st *ssl_;
    int fd_;
    Stage stage_ = Stage::Handshake;
    frames::FrameReader reader_{frames::Direction::ClientToServer};
    std::deque<Outgoing> queue_;
    qint64 queuedBytes_ = 0; // of the queue, user lists left out
    qsizetype publics_ = 0;
    qint64 publicBytes_ = 0;
    QByteArray writing_; // on its way: whole frames, handed to TLS until all of it is taken
    qsizetype written_ = 0;
    qint64 nextNoticeMs_ = 0;
    int missed_ = 0;
    quint32 watched_ = EventLoop::kRead;
    bool wantsWrite_ = false;     // TLS waits for the socket to take more
    bool writeWantsRead_ = false; // a write waits for the socket to have something to read
    bool readWantsWrite_ = false; // a read waits for the socket to take more
    bool fileWaiting_ = false;
    bool reading_ = false;
    bool pumping_ = false;
    bool pumpQueued_ = false; // the hub writes for this link at the end of the pass
    bool closeWhenSent_ = false;
    bool lingering_ = false;
};
