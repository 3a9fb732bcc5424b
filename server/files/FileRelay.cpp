#include "files/FileRelay.h"

#include "room/ChatUser.h"

#include <algorithm>
#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Longer than any datagram (the largest UDP payload): a longer one is never cut to fit.
constexpr size_t kBufferBytes = 64 * 1024;

} // namespace

FileRelay::FileRelay(const Settings &settings, EventLoop &loop)
    : settings_(settings), loop_(loop), idleTimer_(loop, [this] { expireIdle(); }),
      waitTimer_(loop, [this] { sendWaiting(); })
{
    clock_.start();
}

FileRelay::~FileRelay()
{
    if (socket_ >= 0) {
        loop_.unwatch(socket_);
        ::close(socket_);
    }
}

bool FileRelay::listen()
{
    // Nobody else may bind the relay's port beside us and take the datagrams.
    socket_ = sockets::bindUdp(settings_.address, settings_.listenPort, &failure_);
    if (socket_ < 0)
        return false;
    // Room for a few datagrams that arrive while the server is busy elsewhere.
    sockets::setReceiveBuffer(socket_, 1024 * 1024);
    sockets::setSendBuffer(socket_, 1024 * 1024);
    buffer_.reset(new char[kBufferBytes]);
    loop_.watch(socket_, this, EPOLLIN);
    idleTimer_.startRepeating(1000);
    return true;
}

void FileRelay::offer(const ChatUser *sender, const ChatUser *recipient)
{
    transfers_.remove_if([sender](const Transfer &t) { return t.sender == sender; });
    Transfer transfer{sender, recipient, sender->main->peerHost(), 0, recipient->main->peerHost(), clock_.elapsed(), sender->main->peerAddress(), 0, 0, 0, {}};
    transfers_.push_back(std::move(transfer));
}

bool FileRelay::receivingFromAnother(const ChatUser *recipient, const ChatUser *sender) const
{
    return std::any_of(transfers_.begin(), transfers_.end(), [&](const Transfer &t) {
        return t.recipient == recipient && t.sender != sender && t.relayed > 0;
    });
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

qint64 FileRelay::idleLimitMs(const Transfer &transfer) const
{
    const qint64 idleMs = qint64(settings_.idleSeconds) * 1000;
    // The header and the first block, and then nothing: the sender waits for the recipient's
    // answer (see the head of the class).
    const bool awaitingAnswer = transfer.taken >= 1 && transfer.taken <= 2;
    return awaitingAnswer ? std::max(idleMs, qint64(settings_.answerSeconds) * 1000) : idleMs;
}

void FileRelay::expireIdle()
{
    const qint64 now = clock_.elapsed();
    transfers_.remove_if([&](const Transfer &t) { return now - t.lastActiveMs > idleLimitMs(t); });
    for (auto it = budgets_.begin(); it != budgets_.end();) {
        if (it->bytes.full(now) && it->datagrams.full(now))
            it = budgets_.erase(it);
        else
            ++it;
    }
}

void FileRelay::pollEvent(quint32 events)
{
    if (events & (EPOLLIN | EPOLLERR))
        readDatagrams();
}

void FileRelay::readDatagrams()
{
    // A stream of datagrams is taken a batch at a time, so that the chat is served between
    // two batches; the socket reports the rest at once.
    for (int batch = 0; batch < kDatagramsPerPass; ++batch) {
        sockaddr_storage source{};
        socklen_t sourceLength = sizeof source;
        const ssize_t size = ::recvfrom(socket_, buffer_.get(), kBufferBytes, MSG_DONTWAIT | MSG_TRUNC,
                                        reinterpret_cast<sockaddr *>(&source), &sourceLength);
        if (size < 0) {
            // Nothing more, or an error report left by an earlier datagram (a recipient's
            // port that was closed): either way, on to the next.
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                break;
            continue;
        }
        // Longer than any datagram of a transfer: not ours to pass on.
        if (size > kMaxDatagramBytes)
            continue;
        quint16 fromPort = 0;
        const NetAddress from = NetAddress::fromSockaddr(reinterpret_cast<sockaddr *>(&source), &fromPort);
        if (Transfer *transfer = transferFrom(from, fromPort))
            pass(*transfer, QByteArrayView(buffer_.get(), size));
    }
}

FileRelay::Transfer *FileRelay::transferFrom(const NetAddress &address, quint16 port)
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
    ++transfer.taken;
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
    sockaddr_storage to{};
    const socklen_t length = transfer.to.toSockaddr(settings_.recipientDataPort, to);
    ::sendto(socket_, datagram.data(), size_t(datagram.size()), MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&to), length);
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
