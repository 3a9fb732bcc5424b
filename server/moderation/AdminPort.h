#pragma once

#include "links/LinkHub.h"
#include "loop/EventLoop.h"
#include "loop/LoopTimer.h"
#include "loop/NetAddress.h"
#include "loop/TcpListener.h"

#include <QElapsedTimer>
#include <unordered_map>

class ModerationTarget;

// The moderation commands over TCP on a loopback address: one command a line (UTF-8), each
// answered by its lines, the last being "ok" or "error: ...".
//
// For the server's owner alone. A connection from a program of the account the server runs
// as is let in at once (the kernel tells whose socket the other end is); any other must
// send "auth TOKEN" with the token from the owner-only token file as its first line, within a
// few seconds, or it is closed. Connections that say nothing are closed after the idle time,
// and a new connection never finds the door shut: when the places are taken, the one that
// has been silent longest makes room (an owner's place is never given to a stranger).
class AdminPort : private LinkHub::Owner {
public:
    static constexpr qint64 kMaxLineBytes = 64 * 1024;
    static constexpr int kMaxConnections = 16;        // of the owner, or authenticated
    static constexpr int kMaxUnknownConnections = 16; // still to send the token
    static constexpr int kAuthTimeoutMs = 5000;
    static constexpr int kIdleTimeoutMs = 10 * 60 * 1000;

    // `token` empty: only the owner's own programs get in.
    AdminPort(ModerationTarget &server, const QString &token, EventLoop &loop);

    bool listen(const NetAddress &address, quint16 port);
    const sockets::Failure &failure() const { return listener_.failure(); }

    // Closes the connections past their time (the timer's handler).
    void closeIdle();

private:
    struct Session {
        bool trusted;
        quint64 order; // of arrival: the older of two equally quiet ones makes room
        QElapsedTimer idle;
        QByteArray pending; // the start of a line still to come
    };

    void accept();
    void linkReceived(ClientLink *link, QByteArrayView bytes) override;
    void linkSettled(ClientLink *) override {}
    void linkClosed(ClientLink *link) override;
    bool authenticate(ClientLink *link, Session &session, const QByteArray &line);
    void close(ClientLink *link, const QByteArray &reason);
    void makeRoom(bool forTrusted);
    int count(bool trusted) const;

    ModerationTarget &target_;
    QByteArray token_;
    LinkHub hub_;
    TcpListener listener_;
    // Open ones; a closed one is forgotten at once. (Node based: a session stays where it is
    // while another one is closed.)
    std::unordered_map<ClientLink *, Session> sessions_;
    quint64 nextOrder_ = 0;
    LoopTimer idleTimer_;
};
