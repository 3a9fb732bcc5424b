#include "links/ClientLink.h"

#include "links/LinkHub.h"
#include "loop/Sockets.h"

#include <algorithm>
#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

// The units waiting for one connection, by source, and the rest of a unit that the system
// took only in part. Exists only while something waits.
struct ClientLink::Queue {
    struct Outgoing {
        QByteArray bytes;
        Kind kind;
        quint64 tag;
        quint64 order; // of arrival, over all lines
    };
    struct Line {
        Source source;
        std::vector<Outgoing> units; // from `head` on
        size_t head = 0;
        qint64 bytes = 0;
        size_t count() const { return units.size() - head; }
    };

    std::vector<Line> lines; // sources with units waiting, in the order of their next turn
    qint64 bytes = 0;        // of the units in the lines
    qsizetype publics = 0;   // public messages in the lines
    quint64 arrivals = 0;
    QByteArray writing; // the unit on its way
    qsizetype written = 0;

    bool empty() const { return lines.empty(); }
    Line *lineOf(Source source)
    {
        for (Line &line : lines)
            if (line.source == source)
                return &line;
        return nullptr;
    }
    // The shortest line goes first (the longest wait breaks ties): a user who says one thing
    // is not kept behind those who queue dozens, however many of them there are.
    size_t nextLine() const
    {
        size_t next = 0;
        for (size_t i = 1; i < lines.size(); ++i)
            if (lines[i].count() < lines[next].count())
                next = i;
        return next;
    }
    const Outgoing &peek() const
    {
        const Line &line = lines[nextLine()];
        return line.units[line.head];
    }
    QByteArray take()
    {
        const size_t at = nextLine();
        Line line = std::move(lines[at]);
        lines.erase(lines.begin() + qsizetype(at));
        if (line.units[line.head].kind == Kind::Public)
            --publics;
        QByteArray unit = std::move(line.units[line.head].bytes);
        ++line.head;
        line.bytes -= unit.size();
        bytes -= unit.size();
        if (line.count() > 0) {
            if (line.head * 2 > line.units.size()) {
                line.units.erase(line.units.begin(), line.units.begin() + qsizetype(line.head));
                line.head = 0;
            }
            lines.push_back(std::move(line));
        }
        return unit;
    }
};

ClientLink::ClientLink(LinkHub &hub, int fd, Role role, const NetAddress &peer, QString peerText)
    : Link(peer, std::move(peerText)), hub_(hub), fd_(fd), role_(role)
{
    sockets::setNoDelay(fd_);
    if (!hub_.loop().watch(fd_, this, EventLoop::kRead))
        markClosed(Closing::Reset);
}

ClientLink::~ClientLink()
{
    hub_.cancelRest(this);
    hub_.cancelDeadline(this);
    if (fd_ >= 0) {
        hub_.loop().unwatch(fd_);
        sockets::resetAndClose(fd_);
    }
}

qint64 ClientLink::queuedBytes() const { return queue_ ? queue_->bytes : 0; }

qint64 ClientLink::unsentBytes() const
{
    return queue_ ? queue_->bytes + queue_->writing.size() - queue_->written : 0;
}

bool ClientLink::idle() const
{
    return !open_ || (!flushing_ && (!queue_ || queue_->empty()) && missed_ == 0);
}

void ClientLink::settleIn()
{
    // Left out while the connection may still be one of a crowd that never logs in: every
    // system call counts when thousands of them arrive at once.
    if (settled_ || !open_)
        return;
    settled_ = true;
    settledMs_ = monotonicMs();
    // A client whose machine vanished (cable, Wi-Fi, power) holds its nick until the system
    // finds the connection dead; by default that takes two hours. Probe after 30 s of silence
    // and give up after three unanswered probes, or when sent data stays unacknowledged.
    sockets::setKeepAlive(fd_, 30, 10, 3, 60000);
    sockets::setSendBuffer(fd_, kSendBufferBytes);
}

void ClientLink::send(const QByteArray &unit, Source source, Kind kind, quint64 tag)
{
    if (!open_ || closeWhenSent_ || unit.isEmpty())
        return;
    if (writesAtOnce(kind, monotonicMs()) && lastUnitLeft())
        write(unit);
    else
        sendLater(unit, source, kind, tag);
}

void ClientLink::sendLater(const QByteArray &unit, Source source, Kind kind, quint64 tag)
{
    if (!open_ || closeWhenSent_ || unit.isEmpty())
        return;
    if (!enqueue(unit, source, kind, tag))
        return;
    if (unsentBytes() > kMaxUnsentBytes) {
        drop();
        return;
    }
    if (!flushing_ && !LinkHub::isResting(this))
        pump();
}

bool ClientLink::writesAtOnce(Kind kind, qint64 now)
{
    return open_ && !closeWhenSent_ && !queue_ && !flushing_ && missed_ == 0 && !LinkHub::isResting(this)
           && earliestWrite(now, kind, false) <= now;
}

bool ClientLink::enqueue(const QByteArray &unit, Source source, Kind kind, quint64 tag)
{
    if (!queue_)
        queue_ = std::make_unique<Queue>();
    Queue::Line *line = queue_->lineOf(source);
    const bool supersedes = kind != Kind::Plain && kind != Kind::Public;
    if (line && supersedes) {
        for (size_t i = line->head; i < line->units.size(); ++i) {
            const Queue::Outgoing &old = line->units[i];
            if (old.kind == kind && old.tag == tag) {
                line->bytes -= old.bytes.size();
                queue_->bytes -= old.bytes.size();
                line->units.erase(line->units.begin() + qsizetype(i));
                break;
            }
        }
    } else if (kind == Kind::Plain && source != kFromServer && line
               && (line->bytes + unit.size() > kMaxUnsentBytesPerSource
                   || qsizetype(line->count()) >= kMaxUnsentUnitsPerSource)) {
        return false;
    }
    if (line && line->count() == 0) {
        // Its only unit was superseded: the line takes its turn anew, at the back.
        queue_->lines.erase(queue_->lines.begin() + (line - queue_->lines.data()));
        line = nullptr;
    }
    if (!line) {
        queue_->lines.push_back(Queue::Line{source, {}, 0, 0});
        line = &queue_->lines.back();
    }
    line->units.push_back({unit, kind, tag, queue_->arrivals++});
    line->bytes += unit.size();
    queue_->bytes += unit.size();
    if (kind == Kind::Public && ++queue_->publics > kMaxQueuedPublic)
        dropOldestPublic();
    return true;
}

void ClientLink::dropOldestPublic()
{
    // Each line holds its units in the order they came: the oldest public message of the
    // queue is the oldest of the lines' first ones.
    Queue &q = *queue_;
    size_t oldestLine = q.lines.size();
    size_t oldestAt = 0;
    for (size_t l = 0; l < q.lines.size(); ++l) {
        const Queue::Line &line = q.lines[l];
        for (size_t i = line.head; i < line.units.size(); ++i) {
            if (line.units[i].kind != Kind::Public)
                continue;
            if (oldestLine == q.lines.size() || line.units[i].order < q.lines[oldestLine].units[oldestAt].order) {
                oldestLine = l;
                oldestAt = i;
            }
            break;
        }
    }
    if (oldestLine == q.lines.size())
        return;
    Queue::Line &line = q.lines[oldestLine];
    const qsizetype size = line.units[oldestAt].bytes.size();
    line.units.erase(line.units.begin() + qsizetype(oldestAt));
    line.bytes -= size;
    q.bytes -= size;
    --q.publics;
    if (line.count() == 0)
        q.lines.erase(q.lines.begin() + qsizetype(oldestLine));
    if (missed_++ == 0)
        nextNoticeMs_ = monotonicMs() + kMissedNoticeGapMs;
}

void ClientLink::sendThenClose(const QByteArray &unit)
{
    send(unit);
    closeWhenSent_ = true;
    if (open_ && idle())
        beginLinger();
}

void ClientLink::drop()
{
    if (open_)
        markClosed(Closing::Reset);
}

bool ClientLink::lastUnitLeft() const { return lastWriteMs_ == 0 || sockets::unacknowledgedBytes(fd_) == 0; }

qint64 ClientLink::earliestWrite(qint64 now, Kind kind, bool askSystem)
{
    qint64 at = readyAtMs_;
    if (kind == Kind::UserList && lastWriteMs_ > 0)
        at = std::max(at, lastWriteMs_ + kListLeadMs);
    if (at > now)
        return at;
    if (askSystem && !lastUnitLeft()) {
        departing_ = lastUnitLong_;
        const qint64 check = now + departureCheckMs_;
        if (now - lastWriteMs_ >= kPatientMs)
            departureCheckMs_ = std::min(2 * departureCheckMs_, kMaxDepartureCheckMs);
        return check;
    }
    if (departing_) {
        // The pause after a long unit counts from when the client took it, so that it has the
        // time to take it in.
        departing_ = false;
        readyAtMs_ = now + gapMs(now);
        return readyAtMs_;
    }
    return now;
}

int ClientLink::gapMs(qint64 now) const
{
    if (settled_ && now - settledMs_ < kWelcomeMs)
        return std::max(hub_.gapMs(), kWelcomeGapMs);
    return hub_.gapMs();
}

bool ClientLink::noticeDue(qint64 now, bool queued) const
{
    // Once the client has caught up, or every so often while it stays behind (a room that
    // talks faster than any client may be told).
    return missed_ > 0 && (!queued || now >= nextNoticeMs_);
}

void ClientLink::pump()
{
    while (open_ && !flushing_) {
        const qint64 now = monotonicMs();
        const bool queued = queue_ && !queue_->empty();
        const bool notice = noticeDue(now, queued);
        if (!queued && !notice)
            break;
        const qint64 at = earliestWrite(now, notice ? Kind::Plain : queue_->peek().kind);
        if (at > now) {
            hub_.restUntil(this, at);
            return;
        }
        if (notice)
            writeMissedNotice();
        else
            write(queue_->take());
    }
    if (!open_ || flushing_)
        return;
    if (queue_ && queue_->empty())
        queue_.reset();
    if (closeWhenSent_ && !lingering_)
        beginLinger();
}

void ClientLink::writeMissedNotice()
{
    const QByteArray notice = hub_.owner().missedNotice(missed_);
    missed_ = 0;
    if (!notice.isEmpty())
        write(notice);
}

void ClientLink::write(const QByteArray &unit)
{
    ssize_t n;
    do {
        n = ::send(fd_, unit.constData(), size_t(unit.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    wrote(unit, n, n < 0 ? errno : 0);
}

void ClientLink::wrote(const QByteArray &unit, ssize_t sent, int error)
{
    if (sent == unit.size()) {
        unitLeft(unit.size());
        return;
    }
    if (sent < 0 && error != EAGAIN && error != EWOULDBLOCK) {
        markClosed(Closing::Plain);
        return;
    }
    if (!queue_)
        queue_ = std::make_unique<Queue>();
    queue_->writing = unit;
    queue_->written = std::max<ssize_t>(sent, 0);
    flushing_ = true;
    hub_.loop().change(fd_, this, EventLoop::kRead | EventLoop::kWrite);
}

void ClientLink::continueWrite()
{
    Queue &q = *queue_;
    ssize_t n;
    do {
        n = ::send(fd_, q.writing.constData() + q.written, size_t(q.writing.size() - q.written),
                   MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            markClosed(Closing::Plain);
        return;
    }
    q.written += n;
    if (q.written < q.writing.size())
        return;
    const qsizetype size = q.writing.size();
    q.writing.clear();
    q.written = 0;
    flushing_ = false;
    hub_.loop().change(fd_, this, EventLoop::kRead);
    unitLeft(size);
    pump();
}

void ClientLink::unitLeft(qsizetype size)
{
    const qint64 now = monotonicMs();
    lastWriteMs_ = now;
    lastUnitLong_ = size > kLongUnitBytes;
    departureCheckMs_ = kDepartureCheckMs;
    readyAtMs_ = now + gapMs(now) + size / kBytesPerExtraMs;
}

void ClientLink::resume()
{
    if (open_ && !lingering_)
        pump();
}

QList<UnitAssembler::Unit> ClientLink::assemble(QStringView read, bool shortAtOnce)
{
    if (!assembler_)
        assembler_ = std::make_unique<UnitAssembler>(kMaxUnitLength);
    QList<UnitAssembler::Unit> units = assembler_->feed(read);
    if (shortAtOnce && assembler_->openUnitIsShortAndWhole())
        units << *assembler_->takeOpenUnit();
    if (assembler_->hasOpenUnit()) {
        hub_.setDeadline(this, monotonicMs() + hub_.settleMs());
    } else {
        hub_.cancelDeadline(this);
        assembler_.reset();
    }
    return units;
}

std::optional<UnitAssembler::Unit> ClientLink::takeOpenUnit()
{
    if (!assembler_)
        return std::nullopt;
    std::optional<UnitAssembler::Unit> unit = assembler_->takeOpenUnit();
    assembler_.reset();
    return unit;
}

void ClientLink::catchUp()
{
    if (!open_ || lingering_)
        return;
    readAvailable();
    if (open_ && assembler_ && assembler_->hasOpenUnit()) {
        hub_.cancelDeadline(this);
        hub_.owner().linkSettled(this);
    }
}

void ClientLink::deadlinePassed()
{
    if (!open_)
        return;
    if (lingering_) {
        // The client did not close after its last unit; it is not waited for.
        markClosed(Closing::Reset);
        return;
    }
    if (assembler_ && assembler_->hasOpenUnit())
        hub_.owner().linkSettled(this);
}

void ClientLink::pollEvent(quint32 events)
{
    if (!open_)
        return;
    if (events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR))
        readAvailable();
    if (open_ && flushing_ && (events & (EPOLLOUT | EPOLLHUP | EPOLLERR)))
        continueWrite();
}

void ClientLink::readAvailable()
{
    char *buffer = hub_.readBuffer();
    qint64 taken = 0;
    while (open_ && taken < kReadChunk) {
        const ssize_t n = ::recv(fd_, buffer, LinkHub::kReadBufferBytes, MSG_DONTWAIT);
        if (n > 0) {
            taken += n;
            // A closing connection is only waited on; what it still sends is not read.
            if (!lingering_) {
                receivedBytes_ += n;
                hub_.owner().linkReceived(this, QByteArrayView(buffer, n));
            }
            if (n < LinkHub::kReadBufferBytes)
                return;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        // The client closed (or the connection failed).
        markClosed(Closing::Plain);
        return;
    }
}

void ClientLink::beginLinger()
{
    // The last unit is on its way: say so, and close once the client has taken it and closed
    // its end (closing now, with its unread bytes, would reset the connection and lose it).
    lingering_ = true;
    hub_.cancelRest(this);
    ::shutdown(fd_, SHUT_WR);
    hub_.setDeadline(this, monotonicMs() + kLingerMs);
}

void ClientLink::markClosed(Closing how)
{
    if (!open_)
        return;
    open_ = false;
    queue_.reset();
    assembler_.reset();
    flushing_ = false;
    hub_.cancelRest(this);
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
