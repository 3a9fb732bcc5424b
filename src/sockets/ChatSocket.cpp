#include "sockets/ChatSocket.h"

#include "wire/Codec.h"

#include <QTcpSocket>

#include <algorithm>

ChatSocket::ChatSocket(QObject *parent) : QObject(parent), m_socket(new QTcpSocket(this))
{
    // The peer frames units by writes, so the reads must not be held back.
    m_socket->setReadBufferSize(kMaxUnitBytes);
    m_gap.setSingleShot(true);
    m_gap.setInterval(kUnitGapMs);
    m_gap.setTimerType(Qt::PreciseTimer);
    connect(&m_gap, &QTimer::timeout, this, [this] {
        m_inFlight = false;
        if (m_outgoing.isEmpty())
            raise(m_events.allSent);
        else
            writeNext();
    });
    m_closeStall.setSingleShot(true);
    m_closeStall.setInterval(kCloseStallMs);
    connect(&m_closeStall, &QTimer::timeout, this, &ChatSocket::disconnectNow);
    m_listGap.setSingleShot(true);
    m_listGap.setTimerType(Qt::PreciseTimer);
    connect(&m_listGap, &QTimer::timeout, this, &ChatSocket::listGapPassed);

    connect(m_socket, &QTcpSocket::stateChanged, this, [this](QAbstractSocket::SocketState s) {
        if (s == QAbstractSocket::HostLookupState)
            raise(m_events.lookup);
        else if (s == QAbstractSocket::ConnectingState)
            raise(m_events.connecting);
        raise(m_events.openChanged);
    });
    connect(m_socket, &QTcpSocket::connected, this, [this] {
        m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        m_wasConnected = true;
        raise(m_events.connected);
    });
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
        // The peer closing an established connection is the ordinary end of a session, not
        // an error: the closed-connection handling alone runs for it.
        if (e == QAbstractSocket::RemoteHostClosedError && m_wasConnected)
            return;
        raise(m_events.errorOccurred, classicErrorCode(e));
    });
    connect(m_socket, &QTcpSocket::disconnected, this, [this] {
        if (!m_wasConnected)
            return;
        m_wasConnected = false;
        resetTraffic();
        if (m_joining)
            finishList();
        // Units read before the close are handled before it.
        if (!m_pending.isEmpty()) {
            m_pending.append(std::nullopt);
            schedule();
            return;
        }
        raise(m_events.disconnected);
    });
    connect(m_socket, &QTcpSocket::readyRead, this, &ChatSocket::readUnits);
    connect(m_socket, &QTcpSocket::bytesWritten, this, [this] {
        if (m_inFlight && !m_gap.isActive() && m_socket->bytesToWrite() == 0)
            unitLeft();
    });
}

ChatSocket::~ChatSocket()
{
    // No events for a connection torn down with its owner.
    m_events = {};
    m_socket->disconnect(this);
    m_socket->abort();
}

void ChatSocket::setEndpoint(const QString &host, quint16 port)
{
    m_host = host;
    m_port = port;
}

void ChatSocket::setLocalAddress(const QString &address)
{
    m_localAddress = address.isEmpty() ? QHostAddress() : QHostAddress(address);
}

void ChatSocket::resetTraffic()
{
    dropQueue();
    m_inFlight = false;
    m_closeRequested = false;
    m_gap.stop();
    m_closeStall.stop();
}

void ChatSocket::dropQueue()
{
    QStringList unsent;
    // A unit the system has not taken whole never reached the peer either.
    if (!m_lastWritten.isEmpty())
        unsent << codec::decode(m_lastWritten);
    for (const QByteArray &unit : std::as_const(m_outgoing))
        unsent << codec::decode(unit);
    m_outgoing.clear();
    m_lastWritten.clear();
    m_queuedBytes = 0;
    if (!unsent.isEmpty())
        raise(m_events.unsentDropped, unsent);
}

void ChatSocket::open()
{
    m_pending.clear();
    resetTraffic();
    m_joining = false;
    m_list.clear();
    m_listGap.stop();
    if (m_socket->state() != QAbstractSocket::UnconnectedState)
        m_socket->abort();
    // The server lists a user under the address it sees, so a machine with several
    // addresses picks the one its peers should reach.
    if (!m_localAddress.isNull())
        m_socket->bind(m_localAddress);
    m_socket->connectToHost(m_host, m_port);
}

void ChatSocket::close()
{
    m_pending.clear(); // what the old connection still had is not handled after a close
    m_joining = false;
    m_list.clear();
    m_listGap.stop();
    if (m_socket->state() == QAbstractSocket::ConnectedState) {
        if (!m_outgoing.isEmpty() || m_socket->bytesToWrite() > 0) {
            m_closeRequested = true; // the last unit's write ends the connection
            m_closeStall.start();
            raise(m_events.openChanged);
            return;
        }
        disconnectNow();
    } else if (m_socket->state() == QAbstractSocket::ClosingState) {
        m_socket->abort();
    }
}

void ChatSocket::disconnectNow()
{
    resetTraffic();
    m_socket->disconnectFromHost();
    if (m_socket->state() != QAbstractSocket::UnconnectedState)
        m_socket->abort();
}

bool ChatSocket::isOpen() const { return m_socket->state() == QAbstractSocket::ConnectedState && !m_closeRequested; }

bool ChatSocket::isActive() const { return m_socket->state() != QAbstractSocket::UnconnectedState; }

ChatSocket::Queued ChatSocket::send(const QString &unit)
{
    if (!isOpen() || unit.isEmpty())
        return Queued::NotOpen;
    QByteArray bytes = codec::encode(unit);
    // One unit alone always goes, however long: the bound is on what piles up behind it.
    if (queuedUnits() > 0
        && (queuedUnits() >= kMaxQueuedUnits || m_queuedBytes + bytes.size() > kMaxQueuedBytes))
        return Queued::Backlog;
    m_queuedBytes += bytes.size();
    m_outgoing.append(std::move(bytes));
    if (!m_inFlight)
        writeNext();
    return Queued::Yes;
}

qsizetype ChatSocket::queuedUnits() const { return m_outgoing.size() + (m_lastWritten.isEmpty() ? 0 : 1); }

void ChatSocket::writeNext()
{
    if (m_outgoing.isEmpty() || m_socket->state() != QAbstractSocket::ConnectedState)
        return;
    m_inFlight = true;
    m_lastWritten = m_outgoing.takeFirst();
    m_socket->write(m_lastWritten);
    m_socket->flush();
    // The gap counts from the moment the system has the whole unit.
    if (m_inFlight && !m_gap.isActive() && m_socket->bytesToWrite() == 0)
        unitLeft();
}

void ChatSocket::unitLeft()
{
    m_queuedBytes -= m_lastWritten.size();
    m_lastWritten.clear();
    if (m_closeRequested && m_outgoing.isEmpty()) {
        disconnectNow();
        return;
    }
    if (m_closeRequested)
        m_closeStall.start(); // the peer still reads: the close waits on
    m_gap.start();
}

void ChatSocket::readUnits()
{
    // The read buffer is capped, so one burst from a hostile peer cannot grow without bound.
    const QByteArray bytes = m_socket->readAll();
    if (bytes.isEmpty() || m_closeRequested)
        return;
    take(bytes);
}

namespace {

// A read that a server sends as a unit by itself, as opposed to the next piece of a user list.
// Rows of a list begin with a nick, and nicks do not begin with "#" followed by a unit code.
bool beginsAUnit(const QByteArray &read)
{
    if (read == "Ban" || read == "BanAllTime" || read == "UnBan")
        return true;
    if (!read.startsWith('#'))
        return false;
    static const char *const codes[] = {"Restart", "ID", "AF", "U", "M", "N", "P", "F", "Z", "X",
                                        "G", "W", "K", "O", "H", "E", "Q", "B", "V"};
    const QByteArrayView rest = QByteArrayView(read).sliced(1);
    for (const char *code : codes)
        if (rest.startsWith(code))
            return true;
    return false;
}

bool listEndsWithWholeRow(const QByteArray &list) { return list.endsWith(';') || list.size() == 2; }

} // namespace

int ChatSocket::listQuietMs() const
{
    return int(std::clamp<qint64>(4 * m_listLongestPause, kListGapMs, kListStallMs));
}

void ChatSocket::take(const QByteArray &bytes)
{
    // A read that begins a unit ends the list whatever the list's own end looks like: text
    // after its last ";" is no row, and must not make the units that follow part of it.
    if (m_joining && beginsAUnit(bytes))
        finishList();
    if (m_joining) {
        m_listLongestPause = std::max(m_listLongestPause, m_sinceListRead.restart());
        m_listGapChecked = false;
        if (!m_listDropped && m_list.size() + bytes.size() > kMaxListBytes) {
            m_listDropped = true;
            m_list.clear();
            raise(m_events.listRefused, kMaxListBytes);
        } else if (!m_listDropped) {
            m_list += bytes;
        }
        m_listGap.start(listQuietMs());
        return;
    }
    // A long list reaches us in several reads, and one of them may end right after a row;
    // so every list waits a moment for reads that carry more of it.
    if (bytes.startsWith("#U")) {
        m_joining = true;
        m_listDropped = false;
        m_listGapChecked = false;
        m_list = bytes;
        m_listLongestPause = 0;
        m_sinceListRead.start();
        m_listGap.start(listQuietMs());
        return;
    }
    m_pending.append(bytes);
    schedule();
}

void ChatSocket::listGapPassed()
{
    // A timer that fires late had the loop busy elsewhere, and reads of this list may be
    // waiting behind it: the gap is over only once a whole one passed with the loop free.
    const qint64 quiet = m_sinceListRead.elapsed();
    if (!m_listGapChecked && quiet > 2 * listQuietMs()) {
        m_listGapChecked = true;
        m_listGap.start(listQuietMs());
        return;
    }
    m_listGapChecked = false;
    const bool complete = listEndsWithWholeRow(m_list);
    if (!m_listDropped && !complete && quiet < kListStallMs) {
        m_listGap.start(int(kListStallMs - quiet));
        return;
    }
    finishList();
}

void ChatSocket::finishList()
{
    m_listGap.stop();
    m_joining = false;
    if (!m_listDropped) {
        m_pending.append(m_list);
        schedule();
    }
    m_list.clear();
    m_listDropped = false;
}

// Units are handed on from the event loop rather than from the socket's read signal, which
// the socket does not raise again while a handler of it runs. So a unit that arrives while
// a modal box of an earlier one is open is handled at once, inside that box's loop, as the
// chat has always done.
void ChatSocket::schedule()
{
    if (m_deliveryScheduled)
        return;
    m_deliveryScheduled = true;
    QMetaObject::invokeMethod(this, &ChatSocket::deliver, Qt::QueuedConnection);
}

void ChatSocket::deliver()
{
    m_deliveryScheduled = false;
    if (m_pending.isEmpty())
        return;
    const std::optional<QByteArray> next = m_pending.takeFirst();
    if (!m_pending.isEmpty())
        schedule();
    if (next)
        raise(m_events.unitReceived, codec::decode(*next));
    else
        raise(m_events.disconnected);
}

int ChatSocket::classicErrorCode(int e)
{
    switch (QAbstractSocket::SocketError(e)) {
    case QAbstractSocket::ConnectionRefusedError: return 10061;
    case QAbstractSocket::RemoteHostClosedError: return 10054;
    case QAbstractSocket::HostNotFoundError: return 11001;
    case QAbstractSocket::SocketAccessError: return 10013;
    case QAbstractSocket::SocketResourceError: return 10055;
    case QAbstractSocket::SocketTimeoutError: return 10060;
    case QAbstractSocket::NetworkError: return 10065;
    case QAbstractSocket::AddressInUseError: return 10048;
    case QAbstractSocket::SocketAddressNotAvailableError: return 10049;
    case QAbstractSocket::UnsupportedSocketOperationError: return 10045;
    default: return 10022;
    }
}
