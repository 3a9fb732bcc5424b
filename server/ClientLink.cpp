#include "ClientLink.h"

#include "UnitPacer.h"

#include <QHostAddress>
#include <QTcpSocket>

namespace {

QString displayAddress(const QHostAddress &address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).toString() : address.toString();
}

} // namespace

ClientLink::ClientLink(QTcpSocket *socket, UnitPacer &pacer, QObject *parent)
    : QObject(parent), socket_(socket), pacer_(pacer), peerAddress_(displayAddress(socket->peerAddress()))
{
    age_.start();
    socket_->setParent(this);
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // A peer that vanished without a word (half-open) is found out by the system in the end.
    socket_->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    // Room for a whole user list (about 60 bytes a user) in one write: a unit the system takes
    // only in parts reaches the client in parts, and the client reads each part as a unit.
    socket_->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, kSendBufferBytes);
    socket_->setReadBufferSize(kReadChunk);
    connect(socket_, &QTcpSocket::readyRead, this, &ClientLink::readAvailable);
    connect(socket_, &QTcpSocket::bytesWritten, this, &ClientLink::onBytesWritten);
    connect(socket_, &QTcpSocket::disconnected, this, &ClientLink::markClosed);
    connect(socket_, &QTcpSocket::errorOccurred, this, &ClientLink::markClosed);
    if (socket_->state() != QAbstractSocket::ConnectedState)
        markClosed();
}

void ClientLink::send(const QByteArray &unit, Kind kind)
{
    if (!open_ || unit.isEmpty())
        return;
    if (kind != Kind::Plain) {
        for (auto it = queue_.begin(); it != queue_.end(); ++it) {
            if (it->kind == kind) {
                queuedBytes_ -= it->bytes.size();
                queue_.erase(it);
                break;
            }
        }
    }
    queue_.push_back({unit, kind});
    queuedBytes_ += unit.size();
    if (queuedBytes_ + socket_->bytesToWrite() > kMaxUnsentBytes) {
        drop();
        return;
    }
    writeNext();
}

void ClientLink::drop()
{
    if (!open_)
        return;
    markClosed();
    socket_->abort();
}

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
    if (!open_ || flow_ != Flow::Ready || queue_.empty())
        return;
    const QByteArray bytes = std::move(queue_.front().bytes);
    queue_.pop_front();
    queuedBytes_ -= bytes.size();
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
    queue_.clear();
    queuedBytes_ = 0;
    QMetaObject::invokeMethod(this, [this] { Q_EMIT closed(this); }, Qt::QueuedConnection);
}
