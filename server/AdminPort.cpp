#include "AdminPort.h"

#include "AdminToken.h"
#include "Moderation.h"
#include "PeerOwner.h"

#include <QCoreApplication>
#include <QTcpSocket>

AdminPort::AdminPort(ModerationTarget &server, const QString &token, QObject *parent)
    : QObject(parent), target_(server), token_(token.toLatin1())
{
    connect(&server_, &QTcpServer::newConnection, this, &AdminPort::accept);
    idleTimer_.setInterval(1000);
    connect(&idleTimer_, &QTimer::timeout, this, &AdminPort::closeIdle);
    idleTimer_.start();
}

bool AdminPort::listen(const QHostAddress &address, quint16 port) { return server_.listen(address, port); }

void AdminPort::accept()
{
    while (QTcpSocket *socket = server_.nextPendingConnection()) {
        const auto uid = localPeerUid(socket->peerAddress(), socket->peerPort(), socket->localAddress(), socket->localPort());
        const bool trusted = uid && *uid == ownUid();
        makeRoom(trusted);
        socket->setParent(this);
        sessions_.push_back(Session{socket, trusted, {}});
        sessions_.back().idle.start();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            if (Session *session = find(socket))
                readLines(*session);
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            sessions_.remove_if([socket](const Session &s) { return s.socket == socket; });
            socket->deleteLater();
        });
    }
}

void AdminPort::makeRoom(bool forTrusted)
{
    if (count(forTrusted) < (forTrusted ? kMaxConnections : kMaxUnknownConnections))
        return;
    Session *quietest = nullptr;
    for (Session &s : sessions_)
        if (s.trusted == forTrusted && (!quietest || s.idle.elapsed() > quietest->idle.elapsed()))
            quietest = &s;
    if (quietest)
        close(*quietest, "error: closed to make room for a newer admin connection");
}

void AdminPort::readLines(Session &session)
{
    QTcpSocket *socket = session.socket;
    session.idle.restart();
    while (socket->canReadLine()) {
        const QByteArray line = socket->readLine(kMaxLineBytes);
        if (!line.endsWith('\n')) {
            close(session, "error: line too long");
            return;
        }
        if (!session.trusted) {
            if (!authenticate(session, line))
                return;
            continue;
        }
        const ModerationReply reply = runModerationCommand(target_, QString::fromUtf8(line));
        socket->write((reply.lines.join(u'\n') + u'\n').toUtf8());
        if (reply.quit) {
            socket->flush();
            target_.stop();
            return;
        }
    }
    if (socket->bytesAvailable() > kMaxLineBytes)
        close(session, "error: line too long");
}

bool AdminPort::authenticate(Session &session, const QByteArray &line)
{
    const QByteArray words = line.trimmed();
    if (!token_.isEmpty() && words.startsWith("auth ") && tokensEqual(words.mid(5).trimmed(), token_)) {
        if (count(true) >= kMaxConnections)
            makeRoom(true);
        session.trusted = true;
        session.socket->write("ok\n");
        return true;
    }
    close(session, token_.isEmpty() ? "error: the admin port is for the server's owner only"
                                    : "error: the admin port is for the server's owner only (or send: auth TOKEN)");
    return false;
}

void AdminPort::close(Session &session, const QByteArray &reason)
{
    QTcpSocket *socket = session.socket;
    // Taken out at once, so that a stranger's next command finds nothing to run.
    session.trusted = false;
    // Unread input would make the system reset the connection and lose the reason.
    socket->readAll();
    socket->write(reason + '\n');
    socket->disconnectFromHost();
    sessions_.remove_if([socket](const Session &s) { return s.socket == socket; });
    if (socket->state() == QAbstractSocket::UnconnectedState)
        socket->deleteLater();
}

void AdminPort::closeIdle()
{
    QList<QTcpSocket *> late;
    for (const Session &s : sessions_)
        if (s.idle.elapsed() > (s.trusted ? kIdleTimeoutMs : kAuthTimeoutMs))
            late << s.socket;
    for (QTcpSocket *socket : late)
        if (Session *session = find(socket))
            close(*session, session->trusted ? "error: idle for too long" : "error: no token given in time");
}

AdminPort::Session *AdminPort::find(QTcpSocket *socket)
{
    for (Session &s : sessions_)
        if (s.socket == socket)
            return &s;
    return nullptr;
}

int AdminPort::count(bool trusted) const
{
    int n = 0;
    for (const Session &s : sessions_)
        n += s.trusted == trusted;
    return n;
}
