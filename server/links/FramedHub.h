#pragma once

#include "links/FramedLink.h"
#include "loop/DeadlineQueue.h"
#include "loop/EventLoop.h"
#include "loop/IntrusiveList.h"
#include "loop/LoopTimer.h"

#include "wire/Frames.h"

#include <QByteArrayView>
#include <QHash>
#include <QStringList>
#include <memory>
#include <vector>

class TlsContext;

// What the secure port's connections share: the event loop, the TLS context, a read buffer,
// the time-outs, and the owner that hears what they read and when they close. The hub owns
// the connections: one is deleted after its owner has been told that it closed, on a later
// pass of the event loop than any of its own events.
//
// A TLS handshake costs the server a little work and some memory before it knows anything of
// the client, and a client that starts one and never finishes holds both until its time is
// up. So the handshakes have kHandshakeMs, and only so many may be under way at once, overall
// and from one address; past either limit the oldest gives way, as logins that do not finish
// do. A crowd of half-open connections thus costs a bounded amount, keeps nobody who has
// finished from being served, and each newcomer still gets its turn.
class FramedHub {
public:
    class Owner {
    public:
        // The handshake is done and the client speaks the chat's protocol.
        virtual void framedReady(FramedLink *link) = 0;
        // A MAIN or SIDE frame's payload: one unit of the legacy main or side connection.
        virtual void framedUnit(FramedLink *link, frames::FrameType type, QByteArrayView payload) = 0;
        // A file frame (FILE_OFFER ... FILE_END).
        virtual void framedFileFrame(FramedLink *link, const frames::Frame &frame) = 0;
        // A frame of accounts or stored messages (ACCOUNT_REGISTER, ACCOUNT_LOGIN, REPLAY).
        virtual void framedStoreFrame(FramedLink *link, const frames::Frame &frame) = 0;
        // One frame of file data for the client, at most one piece, appended to `out`; false
        // when the owner holds none for it.
        virtual bool takeFileFrame(FramedLink *link, QByteArray &out) = 0;
        // The connection broke the rules of the stream and is being closed: one line for the
        // log, without anything the client sent.
        virtual void framedRefused(FramedLink *link, const QString &reason) = 0;
        // Told once, from the event loop (never from inside a call on the link), so that the
        // owner may forget the link in its handler; the hub deletes it afterwards.
        virtual void framedClosed(FramedLink *link) = 0;
        // The unit that tells a client how many public messages were dropped for it.
        virtual QByteArray missedNotice(int count) = 0;

    protected:
        ~Owner() = default;
    };

    static constexpr qsizetype kReadBufferBytes = 64 * 1024;
    static constexpr int kHandshakeMs = 10000;
    static constexpr int kMaxHandshakes = 1024;
    static constexpr int kMaxHandshakesPerAddress = 16;

    FramedHub(EventLoop &loop, Owner &owner, const TlsContext &tls, int handshakeMs = kHandshakeMs);
    ~FramedHub();
    FramedHub(const FramedHub &) = delete;
    FramedHub &operator=(const FramedHub &) = delete;

    // A connection for the accepted socket (non-blocking); its handshake begins, and the
    // oldest handshake gives way first when the limits are reached. nullptr when TLS has no
    // room for it (the socket is closed).
    FramedLink *adopt(int fd, const NetAddress &peer, QString peerText);
    int count() const { return links_.size(); }
    int handshakeCount() const { return handshakes_.size(); }

    // What the server's HELLO offers ("files" unless told otherwise).
    void setHelloFeatures(const QStringList &features);
    const QByteArray &helloFrame() const { return helloFrame_; }

    EventLoop &loop() { return loop_; }
    Owner &owner() { return owner_; }
    char *readBuffer() { return readBuffer_.get(); }

    // The link's.
    void handshakeDone(FramedLink *link);
    void setDeadline(FramedLink *link, qint64 dueMs) { deadlines_.schedule(link, dueMs); }
    void cancelDeadline(FramedLink *link) { deadlines_.cancel(link); }
    // The link stopped reading to give the others their turn; it goes on at the next pass.
    void readLater(FramedLink *link);
    // The link has units to write: they go out once this pass of the loop is over, together
    // with every other unit the pass gives it.
    void writeSoon(FramedLink *link);
    void closed(FramedLink *link);

private:
    void makeRoomForHandshake(const QString &address);
    void leftHandshake(FramedLink *link);
    void readWaiting();
    void writeWaiting();
    void tellClosed();

    EventLoop &loop_;
    Owner &owner_;
    const TlsContext &tls_;
    int handshakeMs_;
    DeadlineQueue<FramedLink, &FramedLink::deadlineHook> deadlines_;
    IntrusiveList<FramedLink, &FramedLink::hubHook> links_;
    IntrusiveList<FramedLink, &FramedLink::handshakeHook> handshakes_; // in the order they came
    QHash<QString, int> handshakesByAddress_;
    std::vector<FramedLink *> readLater_;
    LoopTimer readTimer_;
    std::vector<FramedLink *> writeSoon_;
    LoopTimer writeTimer_;
    std::vector<FramedLink *> closed_;
    LoopTimer closedTimer_;
    std::unique_ptr<char[]> readBuffer_;
    QByteArray helloFrame_;
};
