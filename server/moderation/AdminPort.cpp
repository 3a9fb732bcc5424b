#include "moderation/AdminPort.h"

#include "moderation/AdminToken.h"
#include "moderation/Moderation.h"
#include "moderation/PeerOwner.h"

namespace {

// Replies go out as they are made: one write each, no pause between them.
constexpr int kReplyGapMs = 0;

} // namespace

AdminPort::AdminPort(ModerationTarget &server, const QString &token, EventLoop &loop)
    : target_(server), token_(token.toLatin1()), hub_(loop, *this, kReplyGapMs, 0), listener_(loop, [this] { accept(); }),
      idleTimer_(loop, [this] { closeIdle(); })
{
    idleTimer_.startRepeating(1000);
}

bool AdminPort::listen(const NetAddress &address, quint16 port) { return listener_.listen(address, port, 16); }

void AdminPort::accept()
{
    for (;;) {
        NetAddress peer;
        quint16 peerPort = 0;
        int error = 0;
        const int fd = listener_.accept(&peer, &peerPort, &error);
        if (fd < 0)
            return;
        quint16 localPort = 0;
        const NetAddress local = sockets::localAddress(fd, &localPort);
        const auto uid = localPeerUid(peer, peerPort, local, localPort);
        const bool trusted = uid && *uid == ownUid();
        makeRoom(trusted);
        ClientLink *link = hub_.adopt(fd, ClientLink::Role::Main, peer, peer.toString());
        Session &session = sessions_[link];
        session.trusted = trusted;
        session.order = nextOrder_++;
        session.idle.start();
    }
}

void AdminPort::makeRoom(bool forTrusted)
{
    if (count(forTrusted) < (forTrusted ? kMaxConnections : kMaxUnknownConnections))
        return;
    ClientLink *quietest = nullptr;
    qint64 longest = -1;
    quint64 oldest = 0;
    for (const auto &[link, session] : sessions_) {
        if (session.trusted != forTrusted)
            continue;
        const qint64 quiet = session.idle.elapsed();
        if (quiet > longest || (quiet == longest && session.order < oldest)) {
            quietest = link;
            longest = quiet;
            oldest = session.order;
        }
    }
    if (quietest)
        close(quietest, "error: closed to make room for a newer admin connection");
}

void AdminPort::linkReceived(ClientLink *link, QByteArrayView bytes)
{
    const auto it = sessions_.find(link);
    if (it == sessions_.end())
        return;
    Session &session = it->second;
    session.idle.restart();
    session.pending.append(bytes);
    qsizetype end;
    while ((end = session.pending.indexOf('\n')) >= 0) {
        if (end + 1 > kMaxLineBytes) {
            close(link, "error: line too long");
            return;
        }
        const QByteArray line = session.pending.left(end + 1);
        session.pending.remove(0, end + 1);
        if (!session.trusted) {
            if (!authenticate(link, session, line))
                return;
            continue;
        }
        const ModerationReply reply = runModerationCommand(target_, QString::fromUtf8(line));
        link->send((reply.lines.join(u'\n') + u'\n').toUtf8());
        if (reply.quit) {
            target_.stop();
            return;
        }
    }
    if (session.pending.size() > kMaxLineBytes)
        close(link, "error: line too long");
}

bool AdminPort::authenticate(ClientLink *link, Session &session, const QByteArray &line)
{
    const QByteArray words = line.trimmed();
    if (!token_.isEmpty() && words.startsWith("auth ") && tokensEqual(words.mid(5).trimmed(), token_)) {
        if (count(true) >= kMaxConnections)
            makeRoom(true);
        session.trusted = true;
        link->send("ok\n");
        return true;
    }
    close(link, token_.isEmpty() ? "error: the admin port is for the server's owner only"
                                 : "error: the admin port is for the server's owner only (or send: auth TOKEN)");
    return false;
}

void AdminPort::close(ClientLink *link, const QByteArray &reason)
{
    // Taken out at once, so that a stranger's next command finds nothing to run; the reason
    // still reaches the other end before the connection closes.
    sessions_.erase(link);
    link->sendThenClose(reason + '\n');
}

void AdminPort::linkClosed(ClientLink *link) { sessions_.erase(link); }

void AdminPort::closeIdle()
{
    QList<std::pair<ClientLink *, bool>> late;
    for (const auto &[link, session] : sessions_)
        if (session.idle.elapsed() > (session.trusted ? kIdleTimeoutMs : kAuthTimeoutMs))
            late.append({link, session.trusted});
    for (const auto &[link, trusted] : late)
        close(link, trusted ? "error: idle for too long" : "error: no token given in time");
}

int AdminPort::count(bool trusted) const
{
    int n = 0;
    for (const auto &entry : sessions_)
        n += entry.second.trusted == trusted;
    return n;
}
