#include "FileRelay.h"

#include "ChatUser.h"

#include <QVariant>

namespace {

QHostAddress plainAddress(const QHostAddress &address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4) : address;
}

} // namespace

FileRelay::FileRelay(const Settings &settings, QObject *parent)
    : QObject(parent), settings_(settings), buffer_(64 * 1024, Qt::Uninitialized)
{
    clock_.start();
    connect(&socket_, &QUdpSocket::readyRead, this, &FileRelay::readDatagrams);
    idleTimer_.setInterval(1000);
    connect(&idleTimer_, &QTimer::timeout, this, &FileRelay::expireIdle);
    waitTimer_.setSingleShot(true);
    waitTimer_.setTimerType(Qt::PreciseTimer);
    connect(&waitTimer_, &QTimer::timeout, this, &FileRelay::sendWaiting);
}

bool FileRelay::listen()
{
    // Nobody else may bind the relay's port beside us and take the datagrams.
    if (!socket_.bind(settings_.address, settings_.port, QAbstractSocket::DontShareAddress))
        return false;
    // Room for a few datagrams that arrive while the server is busy elsewhere.
    socket_.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, QVariant(1024 * 1024));
    socket_.setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, QVariant(1024 * 1024));
    idleTimer_.start();
    return true;
}

void FileRelay::offer(const ChatUser *sender, const ChatUser *recipient)
{
    transfers_.remove_if([sender](const Transfer &t) { return t.sender == sender; });
    Transfer transfer{sender, recipient, sender->main->peerHost(), 0, recipient->main->peerHost(), clock_.elapsed(),
                      sender->main->peerAddress(), 0, 0, {}};
    transfers_.push_back(std::move(transfer));
}

const ChatUser *FileRelay::complete(const ChatUser *recipient)
{
    for (auto it = transfers_.rbegin(); it != transfers_.rend(); ++it) {
        if (it->recipient != recipient || (isListening() && it->relayed == 0))
            continue;
        const ChatUser *sender = it->sender;
        transfers_.erase(std::next(it).base());
        return sender;
    }
    return nullptr;
}

void FileRelay::forget(const ChatUser *user)
{
    transfers_.remove_if([user](const Transfer &t) { return t.sender == user || t.recipient == user; });
}

QList<FileRelay::Report> FileRelay::report() const
{
    QList<Report> lines;
    const qint64 now = clock_.elapsed();
    for (const Transfer &t : transfers_)
        lines << Report{t.sender, t.recipient, t.relayed, t.dropped, int(t.waiting.size()), now - t.lastActiveMs};
    return lines;
}

void FileRelay::expireIdle()
{
    const qint64 now = clock_.elapsed();
    const qint64 idleMs = qint64(settings_.idleSeconds) * 1000;
    transfers_.remove_if([&](const Transfer &t) { return now - t.lastActiveMs > idleMs; });
    for (auto it = budgets_.begin(); it != budgets_.end();) {
        if (it->bytes.full(now) && it->datagrams.full(now))
            it = budgets_.erase(it);
        else
            ++it;
    }
}

void FileRelay::readDatagrams()
{
    // A stream of datagrams is taken a batch at a time, so that the chat is served between
    // two batches; the socket reports the rest at once.
    for (int batch = 0; batch < kDatagramsPerPass && socket_.hasPendingDatagrams(); ++batch) {
        QHostAddress from;
        quint16 fromPort = 0;
        const qint64 size = socket_.readDatagram(buffer_.data(), buffer_.size(), &from, &fromPort);
        if (size < 0)
            break;
        // Longer than any datagram of a transfer: not ours to pass on.
        if (size > kMaxDatagramBytes)
            continue;
        if (Transfer *transfer = transferFrom(plainAddress(from), fromPort))
            pass(*transfer, QByteArrayView(buffer_.constData(), size));
    }
}

FileRelay::Transfer *FileRelay::transferFrom(const QHostAddress &address, quint16 port)
{
    // Users behind one address: the first datagram of a transfer ties it to its source port,
    // and a later one from another port belongs to a newer offer from that address.
    Transfer *unbound = nullptr;
    for (Transfer &t : transfers_) {
        if (t.from != address)
            continue;
        if (t.fromPort == port)
            return &t;
        if (t.fromPort == 0)
            unbound = &t;
    }
    if (unbound)
        unbound->fromPort = port;
    return unbound;
}

void FileRelay::pass(Transfer &transfer, QByteArrayView datagram)
{
    transfer.lastActiveMs = clock_.elapsed();
    if (transfer.waiting.empty() && trySend(transfer, datagram))
        return;
    if (int(transfer.waiting.size()) >= kMaxWaitingDatagrams) {
        ++transfer.dropped;
        return;
    }
    transfer.waiting.push_back(datagram.toByteArray());
    if (!waitTimer_.isActive())
        sendWaiting();
}

bool FileRelay::trySend(Transfer &transfer, QByteArrayView datagram)
{
    const qint64 now = clock_.elapsed();
    Budget &budget = budgetOf(transfer.budgetKey);
    if (!budget.bytes.affords(double(datagram.size()), now) || !budget.datagrams.affords(1, now))
        return false;
    budget.bytes.spend(double(datagram.size()), now);
    budget.datagrams.spend(1, now);
    socket_.writeDatagram(datagram.data(), datagram.size(), transfer.to, settings_.recipientPort);
    ++transfer.relayed;
    return true;
}

void FileRelay::sendWaiting()
{
    qint64 nextMs = -1;
    for (Transfer &t : transfers_) {
        while (!t.waiting.empty() && trySend(t, t.waiting.front()))
            t.waiting.pop_front();
        if (t.waiting.empty())
            continue;
        Budget &budget = budgetOf(t.budgetKey);
        const qint64 wait = std::max(budget.bytes.msUntil(double(t.waiting.front().size())), budget.datagrams.msUntil(1));
        nextMs = nextMs < 0 ? wait : std::min(nextMs, wait);
    }
    if (nextMs >= 0)
        waitTimer_.start(int(std::max<qint64>(1, nextMs)));
}

FileRelay::Budget &FileRelay::budgetOf(const QString &key)
{
    auto it = budgets_.find(key);
    if (it == budgets_.end()) {
        const qint64 now = clock_.elapsed();
        it = budgets_.insert(key, Budget{TokenBucket(settings_.bytes, now), TokenBucket(settings_.datagrams, now)});
    }
    return *it;
}
