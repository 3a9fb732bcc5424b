#pragma once

#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <QTimer>
#include <list>

class ModerationTarget;
class QTcpSocket;

// The moderation commands over TCP on a loopback address: one command a line (UTF-8), each
// answered by its lines, the last being "ok" or "error: ...".
//
// For the server's owner alone. A connection from a program of the account the server runs
// as is let in at once (the kernel tells whose socket the other end is); any other must
// send "auth TOKEN" with the token from the owner-only token file as its first line, within a
// few seconds, or it is closed. Connections that say nothing are closed after the idle time,
// and a new connection never finds the door shut: when the places are taken, the one that
// has been silent longest makes room (an owner's place is never given to a stranger).
class AdminPort : public QObject
{
public:
    static constexpr qint64 kMaxLineBytes = 64 * 1024;
    static constexpr int kMaxConnections = 16;       // of the owner, or authenticated
    static constexpr int kMaxUnknownConnections = 16; // still to send the token
    static constexpr int kAuthTimeoutMs = 5000;
    static constexpr int kIdleTimeoutMs = 10 * 60 * 1000;

    // `token` empty: only the owner's own programs get in.
    AdminPort(ModerationTarget &server, const QString &token, QObject *parent = nullptr);

    bool listen(const QHostAddress &address, quint16 port);
    QAbstractSocket::SocketError serverError() const { return server_.serverError(); }
    QString errorString() const { return server_.errorString(); }

    // Closes the connections past their time (the timer's handler).
    void closeIdle();

private:
    struct Session {
        QTcpSocket *socket;
        bool trusted;
        QElapsedTimer idle;
    };

    void accept();
    void readLines(Session &session);
    bool authenticate(Session &session, const QByteArray &line);
    void close(Session &session, const QByteArray &reason);
    void makeRoom(bool forTrusted);
    Session *find(QTcpSocket *socket);
    int count(bool trusted) const;

    ModerationTarget &target_;
    QByteArray token_;
    QTcpServer server_;
    std::list<Session> sessions_;
    QTimer idleTimer_;
};
