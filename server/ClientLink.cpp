#include "ClientLink.h"

#include "UnitPacer.h"

#include <QTcpSocket>
#include <QTimerEvent>

#ifdef Q_OS_LINUX
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

namespace {

QHostAddress plainAddress(const QHostAddress &address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4) : address;
}

} // namespace

ClientLink::ClientLink(QTcpSocket *socket, UnitPacer &pacer, int settleMs, QObject *parent)
    : QObject(parent), socket_(socket), pacer_(pacer), settleMs_(settleMs),
      peerHost_(plainAddress(socket->peerAddress()))
{
    peerAddress_ = peerHost_.toString();
    age_.start();
    socket_->setParent(this);
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    socket_->setReadBufferSize(kReadChunk);
    connect(socket_, &QTcpSocket::readyRead, this, &ClientLink::readAvailable);
    connect(socket_, &QTcpSocket::bytesWritten, this, &ClientLink::onBytesWritten);
    connect(socket_, &QTcpSocket::disconnected, this, &ClientLink::markClosed);
    connect(socket_, &QTcpSocket::errorOccurred, this, &ClientLink::markClosed);
    if (socket_->state() != QAbstractSocket::ConnectedState)
        markClosed();
}

void ClientLink::settleIn()
{
    // Left out while the connection may still be one of a crowd that never logs in: every
    // system call counts when thousands of them arrive at once.
    if (settled_ || !open_)
        return;
    settled_ = true;
    socket_->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    tuneKeepAlive();
    // Room for a whole user list (about 60 bytes a user) in one write: a unit the system takes
    // only in parts reaches the client in parts, and the client reads each part as a unit.
    socket_->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, kSendBufferBytes);
}

void ClientLink::tuneKeepAlive()
{
#ifdef Q_OS_LINUX
    // A client whose machine vanished (cable, Wi-Fi, power) holds its nick until the system
    // finds the connection dead; by default that takes two hours. Probe after 30 s of silence
    // and give up after three unanswered probes, or when sent data stays unacknowledged.
    const int fd = int(socket_->socketDescriptor());
    if (fd < 0)
        return;
    const int idle = 30, interval = 10, count = 3;
    const unsigned int userTimeoutMs = 60000;
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
    setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeoutMs, sizeof userTimeoutMs);
#endif
}

void ClientLink::send(const QByteArray &unit, Source source, Kind kind, quint64 tag)
{
    if (!open_ || closeWhenSent_ || unit.isEmpty())
        return;
    Line &line = lines_[source];
    // A source is in turns_ exactly while its line holds units.
    const bool hasTurn = !line.units.empty();
    if (kind != Kind::Plain) {
        for (auto it = line.units.begin(); it != line.units.end(); ++it) {
            if (it->kind == kind && it->tag == tag) {
                line.bytes -= it->bytes.size();
                queuedBytes_ -= it->bytes.size();
                line.units.erase(it);
                break;
            }
        }
    } else if (source != kFromServer
               && (line.bytes + unit.size() > kMaxUnsentBytesPerSource
                   || qsizetype(line.units.size()) >= kMaxUnsentUnitsPerSource)) {
        if (!hasTurn)
            lines_.erase(source);
        return;
    }
    if (!hasTurn)
        turns_.push_back(source);
    line.units.push_back({unit, kind, tag});
    line.bytes += unit.size();
    queuedBytes_ += unit.size();
    if (queuedBytes_ + socket_->bytesToWrite() > kMaxUnsentBytes) {
        drop();
        return;
    }
    writeNext();
}

void ClientLink::sendThenClose(const QByteArray &unit)
{
    send(unit);
    closeWhenSent_ = true;
    if (open_ && flow_ == Flow::Ready && turns_.empty())
        socket_->disconnectFromHost();
}

void ClientLink::drop()
{
    if (!open_)
        return;
    markClosed();
#ifdef Q_OS_LINUX
    // Reset rather than close politely: nothing more is owed to this client, and the system
    // keeps no state for the connection afterwards.
    const int fd = int(socket_->socketDescriptor());
    const linger reset{1, 0};
    if (fd >= 0)
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
#endif
    socket_->abort();
}

QList<UnitAssembler::Unit> ClientLink::assemble(QStringView read, bool shortAtOnce)
{
    QList<UnitAssembler::Unit> units = assembler_.feed(read);
    if (shortAtOnce && assembler_.openUnitIsShortAndWhole())
        units << *assembler_.takeOpenUnit();
    if (assembler_.hasOpenUnit())
        settleTimer_.start(settleMs_, Qt::PreciseTimer, this);
    else
        settleTimer_.stop();
    return units;
}

void ClientLink::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != settleTimer_.timerId())
        return QObject::timerEvent(event);
    settleTimer_.stop();
    if (open_ && assembler_.hasOpenUnit())
        Q_EMIT unitSettled(this);
}

bool ClientLink::idle() const { return !open_ || (turns_.empty() && socket_->bytesToWrite() == 0); }

void ClientLink::resume()
{
    if (flow_ != Flow::Resting)
        return;
    flow_ = Flow::Ready;
    writeNext();
}

void ClientLink::readAvailable()
{
    const QByteArray bytes = socket_->readAll();
    if (!open_ || bytes.isEmpty())
        return;
    receivedBytes_ += bytes.size();
    Q_EMIT received(this, bytes);
}

void ClientLink::writeNext()
{
    if (!open_ || flow_ != Flow::Ready)
        return;
    if (turns_.empty()) {
        if (closeWhenSent_)
            socket_->disconnectFromHost();
        return;
    }
    // The shortest line goes first (the longest wait breaks ties): a user who says one thing
    // is not kept behind those who queue dozens, however many of them there are.
    auto next = turns_.begin();
    for (auto it = std::next(turns_.begin()); it != turns_.end(); ++it)
        if (lines_[*it].units.size() < lines_[*next].units.size())
            next = it;
    const Source source = *next;
    turns_.erase(next);
    Line &line = lines_[source];
    const QByteArray bytes = std::move(line.units.front().bytes);
    line.units.pop_front();
    line.bytes -= bytes.size();
    queuedBytes_ -= bytes.size();
    if (line.units.empty())
        lines_.erase(source);
    else
        turns_.push_back(source);
    flow_ = Flow::Flushing;
    socket_->write(bytes);
    // Hand the unit to the system now rather than on the next pass of the event loop; this
    // may report bytesWritten (or an error) before it returns.
    socket_->flush();
    onBytesWritten();
}

void ClientLink::onBytesWritten()
{
    if (!open_ || flow_ != Flow::Flushing || socket_->bytesToWrite() > 0)
        return;
    flow_ = Flow::Resting;
    pacer_.restThenResume(this);
}

void ClientLink::markClosed()
{
    if (!open_)
        return;
    open_ = false;
    lines_.clear();
    turns_.clear();
    queuedBytes_ = 0;
    settleTimer_.stop();
    QMetaObject::invokeMethod(this, [this] { Q_EMIT closed(this); }, Qt::QueuedConnection);
}
