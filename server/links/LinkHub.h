#pragma once

#include "links/ClientLink.h"
#include "loop/DeadlineQueue.h"
#include "loop/EventLoop.h"
#include "loop/IntrusiveList.h"
#include "loop/LoopTimer.h"
#include "loop/SendCrew.h"

#include <QByteArrayView>
#include <memory>
#include <vector>

// What every client connection shares: the event loop, the pacer and the settle timer
// (one timer each for all connections), a read buffer, and the owner that hears what they
// read and when they close. The hub owns the connections: one is deleted after its owner
// has been told that it closed, on a later pass of the event loop than any of its own events.
class LinkHub {
public:
    class Owner {
    public:
        // One read of the connection.
        virtual void linkReceived(ClientLink *link, QByteArrayView bytes) = 0;
        // The open unit may be taken: nothing more came for the settle time.
        virtual void linkSettled(ClientLink *link) = 0;
        // Told once, from the event loop (never from inside a call on the link), so that the
        // owner may forget the link in its handler; the hub deletes it afterwards.
        virtual void linkClosed(ClientLink *link) = 0;
        // The unit that tells a client how many public messages were dropped for it because
        // it fell behind (see ClientLink); none by default.
        virtual QByteArray missedNotice(int count)
        {
            Q_UNUSED(count);
            return {};
        }

    protected:
        ~Owner() = default;
    };

    static constexpr qsizetype kReadBufferBytes = 64 * 1024;

    LinkHub(EventLoop &loop, Owner &owner, int gapMs, int settleMs);
    ~LinkHub();
    LinkHub(const LinkHub &) = delete;
    LinkHub &operator=(const LinkHub &) = delete;

    // A connection for the accepted socket (non-blocking), watched from now on.
    ClientLink *adopt(int fd, ClientLink::Role role, const NetAddress &peer, QString peerText);
    int count() const { return links_.size(); }

    EventLoop &loop() { return loop_; }
    Owner &owner() { return owner_; }
    int gapMs() const { return gapMs_; }
    int settleMs() const { return settleMs_; }
    char *readBuffer() { return readBuffer_.get(); }

    void restUntil(ClientLink *link, qint64 dueMs) { pacer_.schedule(link, dueMs); }
    void cancelRest(ClientLink *link) { pacer_.cancel(link); }
    static bool isResting(const ClientLink *link) { return Pacer::isWaiting(link); }
    void setDeadline(ClientLink *link, qint64 dueMs) { deadlines_.schedule(link, dueMs); }
    void cancelDeadline(ClientLink *link) { deadlines_.cancel(link); }

    // One unit for each of the connections, as their send() would have it; those that write
    // it at once are written together, from a few threads when there are many of them, each
    // only once its last unit has left.
    void sendToMany(const std::vector<ClientLink *> &links, const QByteArray &unit, ClientLink::Source source,
                    ClientLink::Kind kind = ClientLink::Kind::Plain, quint64 tag = 0);

    // Called by a link that has just closed.
    void closed(ClientLink *link);

private:
    void tellClosed();

    using Pacer = DeadlineQueue<ClientLink, &ClientLink::pacerHook>;
    EventLoop &loop_;
    Owner &owner_;
    int gapMs_;
    int settleMs_;
    Pacer pacer_;
    DeadlineQueue<ClientLink, &ClientLink::settleHook> deadlines_;
    IntrusiveList<ClientLink, &ClientLink::hubHook> links_;
    std::vector<ClientLink *> closed_;
    LoopTimer closedTimer_;
    std::unique_ptr<char[]> readBuffer_;
    SendCrew crew_;
    // sendToMany's own lists, kept between calls.
    std::vector<ClientLink *> atOnce_;
    std::vector<int> atOnceSockets_;
    std::vector<SendCrew::Outcome> outcomes_;
};
