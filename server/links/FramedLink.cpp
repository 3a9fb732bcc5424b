#include "links/FramedLink.h"

#include "links/FramedHub.h"
#include "loop/Sockets.h"
#include "tls/TlsContext.h"

#include "wire/FramePayloads.h"
#include "wire/Wire.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The server's HELLO: its version and what it offers.
bool supersedes(Link::Kind kind) { return kind != Link::Kind::Plain && kind != Link::Kind::Public; }

} // namespace

FramedLink::FramedLink(FramedHub &hub, int fd, ssl_st *ssl, const NetAddress &peer, QString peerText)
    : Link(peer, std::move(peerText)), hub_(hub), ssl_(ssl), fd_(fd)
{
    sockets::setNoDelay(fd_);
    if (!hub_.loop().watch(fd_, this, watched_))
        markClosed(Closing::Reset);
}

FramedLink::~FramedLink()
{
    hub_.cancelDeadline(this);
    if (fd_ >= 0) {
        hub_.loop().unwatch(fd_);
        sockets::resetAndClose(fd_);
    }
    SSL_free(ssl_);
}

qint64 FramedLink::unsentBytes() const { return queuedBytes_ + writing_.size() - written_; }

bool FramedLink::idle() const
{
    return !open_ || (queue_.empty() && written_ == writing_.size() && missed_ == 0);
}

void FramedLink::settleIn()
{
    if (!open_)
        return;
    // As for a legacy connection: a client whose machine vanished is found out in about a
    // minute, not in two hours.
    sockets::setKeepAlive(fd_, 30, 10, 3, 60000);
}

void FramedLink::send(const QByteArray &unit, Source source, Kind kind, quint64 tag)
{
    Q_UNUSED(source); // nothing is paced here, so no source waits behind another
    if (!open_ || closeWhenSent_ || unit.isEmpty())
        return;
    enqueue(frames::encodeFrame(frames::FrameType::Main, unit), kind, tag);
    pump();
}

void FramedLink::sendSide(const QByteArray &unit)
{
    if (!open_ || closeWhenSent_ || unit.isEmpty())
        return;
    enqueue(frames::encodeFrame(frames::FrameType::Side, unit), Kind::Plain, 0);
    pump();
}

void FramedLink::sendFrame(frames::FrameType type, QByteArrayView payload, Kind kind)
{
    if (!open_ || closeWhenSent_)
        return;
    enqueue(frames::encodeFrame(type, payload), kind, 0);
    pump();
}

void FramedLink::fileDataWaiting()
{
    if (!open_ || closeWhenSent_)
        return;
    fileWaiting_ = true;
    pump();
}

void FramedLink::sendThenClose(const QByteArray &unit)
{
    send(unit);
    closeWhenSent_ = true;
    fileWaiting_ = false;
    // Before the HELLOs nothing may go out; the client that never sends its HELLO is not told.
    if (open_ && stage_ != Stage::Open) {
        markClosed(Closing::Reset);
        return;
    }
    if (open_ && idle())
        beginLinger();
}

void FramedLink::drop()
{
    if (open_)
        markClosed(Closing::Reset);
}

void FramedLink::catchUp()
{
    // Frames are handled as they come; only what the system still holds is left to read.
    if (open_ && !reading_ && !lingering_ && stage_ != Stage::Handshake)
        readAvailable();
}

void FramedLink::enqueue(QByteArray frame, Kind kind, quint64 tag)
{
    if (supersedes(kind)) {
        for (auto it = queue_.begin(); it != queue_.end(); ++it) {
            if (it->kind == kind && it->tag == tag) {
                forget(*it);
                queue_.erase(it);
                break;
            }
        }
    }
    if (kind != Kind::UserList)
        queuedBytes_ += frame.size();
    if (kind == Kind::Public) {
        ++publics_;
        publicBytes_ += frame.size();
    }
    queue_.push_back(Outgoing{std::move(frame), kind, tag});
    while (publics_ > kMaxQueuedPublic || (publics_ > 1 && publicBytes_ > kMaxQueuedPublicBytes))
        dropOldestPublic();
    if (queuedBytes_ > kMaxUnsentBytes)
        drop();
}

void FramedLink::forget(const Outgoing &unit)
{
    if (unit.kind != Kind::UserList)
        queuedBytes_ -= unit.frame.size();
    if (unit.kind == Kind::Public) {
        --publics_;
        publicBytes_ -= unit.frame.size();
    }
}

void FramedLink::dropOldestPublic()
{
    const auto it = std::find_if(queue_.begin(), queue_.end(), [](const Outgoing &o) { return o.kind == Kind::Public; });
    if (it == queue_.end())
        return;
    forget(*it);
    queue_.erase(it);
    if (missed_++ == 0)
        nextNoticeMs_ = monotonicMs() + kMissedNoticeGapMs;
}

void FramedLink::pump()
{
    if (!open_ || stage_ != Stage::Open || wantsWrite_ || writeWantsRead_ || pumping_)
        return;
    pumping_ = true;
    while (open_) {
        if (written_ == writing_.size()) {
            writing_.clear();
            written_ = 0;
            if (!fill())
                break;
        }
        size_t n = 0;
        ERR_clear_error();
        const int result = SSL_write_ex(ssl_, writing_.constData() + written_, size_t(writing_.size() - written_), &n);
        if (result == 1) {
            written_ += qsizetype(n);
            continue;
        }
        const int error = SSL_get_error(ssl_, result);
        if (error == SSL_ERROR_WANT_WRITE) {
            wantsWrite_ = true;
        } else if (error == SSL_ERROR_WANT_READ) {
            writeWantsRead_ = true;
        } else {
            ERR_clear_error();
            markClosed(Closing::Plain);
        }
        break;
    }
    pumping_ = false;
    if (!open_)
        return;
    updateWatch();
    if (closeWhenSent_ && !lingering_ && idle())
        beginLinger();
}

bool FramedLink::fill()
{
    // A client that stays behind hears of what it missed every so often, and once more when
    // it has caught up.
    const bool caughtUp = queue_.empty();
    if (missed_ > 0 && (caughtUp || monotonicMs() >= nextNoticeMs_)) {
        const QByteArray notice = hub_.owner().missedNotice(missed_);
        missed_ = 0;
        if (!notice.isEmpty()) {
            writing_ = frames::encodeFrame(frames::FrameType::Main, notice);
            return true;
        }
    }
    // The chat first: whole frames, as many as wait, up to a record's worth.
    while (!queue_.empty()
           && (writing_.isEmpty() || writing_.size() + queue_.front().frame.size() <= kWriteBatchBytes)) {
        Outgoing &next = queue_.front();
        forget(next);
        if (writing_.isEmpty())
            writing_ = std::move(next.frame);
        else
            writing_.append(next.frame);
        queue_.pop_front();
    }
    if (!writing_.isEmpty())
        return true;
    // Nothing of the chat waits: one piece of a file.
    if (fileWaiting_ && !closeWhenSent_) {
        if (hub_.owner().takeFileFrame(this, writing_) && !writing_.isEmpty())
            return true;
        fileWaiting_ = false;
    }
    return false;
}

void FramedLink::updateWatch()
{
    if (!open_ || fd_ < 0)
        return;
    const bool write = wantsWrite_ || readWantsWrite_;
    const quint32 events = lingering_ ? EventLoop::kRead : EventLoop::kRead | (write ? EventLoop::kWrite : 0);
    if (events == watched_)
        return;
    watched_ = events;
    hub_.loop().change(fd_, this, events);
}

void FramedLink::pollEvent(quint32 events)
{
    if (!open_)
        return;
    if (lingering_) {
        drainLinger();
        return;
    }
    if (stage_ == Stage::Handshake) {
        continueHandshake();
        return;
    }
    const bool readable = events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR);
    const bool writable = events & (EPOLLOUT | EPOLLHUP | EPOLLERR);
    if ((writable && wantsWrite_) || (readable && writeWantsRead_)) {
        wantsWrite_ = false;
        writeWantsRead_ = false;
        pump();
    }
    if (open_ && (readable || (writable && readWantsWrite_)))
        readAvailable();
}

void FramedLink::continueHandshake()
{
    ERR_clear_error();
    const int result = SSL_do_handshake(ssl_);
    if (result == 1) {
        if (!TlsContext::protocolAgreed(ssl_)) {
            // TLS, but not to speak the chat: no HELLO will make sense.
            markClosed(Closing::Reset);
            return;
        }
        stage_ = Stage::AwaitingHello;
        wantsWrite_ = false;
        updateWatch();
        hub_.handshakeDone(this);
        // The client's HELLO may have come with the end of its handshake, already read.
        if (open_)
            readAvailable();
        return;
    }
    const int error = SSL_get_error(ssl_, result);
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
        wantsWrite_ = error == SSL_ERROR_WANT_WRITE;
        updateWatch();
        return;
    }
    // Not TLS 1.3, not our protocol, or not TLS at all: the handshake's own alert said so.
    ERR_clear_error();
    markClosed(Closing::Reset);
}

void FramedLink::readAvailable()
{
    if (!open_ || lingering_ || stage_ == Stage::Handshake || reading_)
        return;
    reading_ = true;
    char *buffer = hub_.readBuffer();
    qint64 taken = 0;
    while (open_ && !lingering_) {
        if (taken >= kReadChunk) {
            hub_.readLater(this);
            break;
        }
        size_t n = 0;
        ERR_clear_error();
        const int result = SSL_read_ex(ssl_, buffer, size_t(FramedHub::kReadBufferBytes), &n);
        if (result == 1) {
            taken += qint64(n);
            receivedBytes_ += qint64(n);
            takeBytes(QByteArrayView(buffer, qsizetype(n)));
            continue;
        }
        const int error = SSL_get_error(ssl_, result);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
            readWantsWrite_ = error == SSL_ERROR_WANT_WRITE;
            updateWatch();
            break;
        }
        ERR_clear_error();
        if (error == SSL_ERROR_ZERO_RETURN)
            peerClosed();
        else
            markClosed(Closing::Plain); // the connection failed, or the peer broke TLS itself
        break;
    }
    reading_ = false;
}

void FramedLink::takeBytes(QByteArrayView bytes)
{
    std::vector<frames::Frame> frames;
    const std::optional<frames::FrameViolation> violation = reader_.feed(bytes, frames);
    // The frames before a fault are sound; nothing after it is read.
    for (const frames::Frame &frame : frames) {
        if (!open_ || lingering_)
            return;
        handleFrame(frame);
    }
    if (violation && open_ && !lingering_)
        refuse(violation->logText());
}

void FramedLink::handleFrame(const frames::Frame &frame)
{
    using frames::FrameType;
    switch (frame.knownType()) {
    case FrameType::Hello:
        // The server's HELLO goes before anything the room has sent meanwhile.
        stage_ = Stage::Open;
        queue_.push_front(Outgoing{hub_.helloFrame(), Kind::Plain, 0});
        queuedBytes_ += queue_.front().frame.size();
        pump();
        return;
    case FrameType::Main:
    case FrameType::Side:
        hub_.owner().framedUnit(this, frame.knownType(), frame.payload);
        return;
    case FrameType::Ping:
        sendFrame(FrameType::Pong, frame.payload);
        return;
    case FrameType::Pong:
        return;
    case FrameType::FileOffer:
    case FrameType::FileAnswer:
    case FrameType::FileData:
    case FrameType::FileCredit:
    case FrameType::FileEnd:
        hub_.owner().framedFileFrame(this, frame);
        return;
    case FrameType::AccountRegister:
    case FrameType::AccountLogin:
    case FrameType::Replay:
        hub_.owner().framedStoreFrame(this, frame);
        return;
    case FrameType::AccountAnswer:
    case FrameType::Numbered:
    case FrameType::Missed:
    case FrameType::MissedEnd:
        return; // the server's own (a client's has no room: see the limits)
    }
}

void FramedLink::peerClosed()
{
    if (const auto violation = reader_.finish()) {
        refuse(violation->logText());
        return;
    }
    markClosed(Closing::Plain);
}

void FramedLink::refuse(const QString &reason)
{
    hub_.owner().framedRefused(this, reason);
    markClosed(Closing::Reset);
}

void FramedLink::beginLinger()
{
    // The last unit has left: say so in TLS and in TCP, and close once the client has closed
    // its end too (closing now, with its unread bytes, would reset the connection and lose it).
    lingering_ = true;
    ERR_clear_error();
    SSL_shutdown(ssl_);
    ERR_clear_error();
    ::shutdown(fd_, SHUT_WR);
    updateWatch();
    hub_.setDeadline(this, monotonicMs() + kLingerMs);
}

void FramedLink::drainLinger()
{
    // Whatever the client still sends is not read; its end of the connection is awaited.
    char bytes[4096];
    for (;;) {
        const ssize_t n = ::recv(fd_, bytes, sizeof bytes, MSG_DONTWAIT);
        if (n > 0)
            continue;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        markClosed(Closing::Plain);
        return;
    }
}

void FramedLink::deadlinePassed()
{
    // The handshake took too long, or the client did not close after its last unit.
    if (open_)
        markClosed(Closing::Reset);
}

void FramedLink::markClosed(Closing how)
{
    if (!open_)
        return;
    open_ = false;
    queue_.clear();
    queue_.shrink_to_fit();
    writing_.clear();
    written_ = 0;
    queuedBytes_ = 0;
    publics_ = 0;
    publicBytes_ = 0;
    fileWaiting_ = false;
    hub_.cancelDeadline(this);
    if (fd_ >= 0) {
        hub_.loop().unwatch(fd_);
        if (how == Closing::Reset)
            sockets::resetAndClose(fd_);
        else
            ::close(fd_);
        fd_ = -1;
    }
    hub_.closed(this);
}
