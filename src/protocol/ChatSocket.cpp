#include "protocol/ChatSocket.h"

#include "platform/Codec.h"

#include <QTcpSocket>

ChatSocket::ChatSocket(QObject *parent) : QObject(parent), m_socket(new QTcpSocket(this))
{
    // The peer frames units by writes, so the reads must not be held back.
    m_socket->setReadBufferSize(kMaxUnitBytes);
    connect(m_socket, &QTcpSocket::stateChanged, this, [this](QAbstractSocket::SocketState s) {
        if (s == QAbstractSocket::HostLookupState)
            Q_EMIT lookup();
        else if (s == QAbstractSocket::ConnectingState)
            Q_EMIT connecting();
    });
    connect(m_socket, &QTcpSocket::connected, this, [this] {
        m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        m_wasConnected = true;
        Q_EMIT connected();
    });
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
        // The peer closing an established connection is the ordinary end of a session, not
        // an error: the closed-connection handling alone runs for it.
        if (e == QAbstractSocket::RemoteHostClosedError && m_wasConnected)
            return;
        Q_EMIT errorOccurred(classicErrorCode(e));
    });
    connect(m_socket, &QTcpSocket::disconnected, this, [this] {
        if (!m_wasConnected)
            return;
        m_wasConnected = false;
        // Units read before the close are handled before it.
        if (!m_pending.isEmpty()) {
            m_pending.append(std::nullopt);
            schedule();
            return;
        }
        Q_EMIT disconnected();
    });
    connect(m_socket, &QTcpSocket::readyRead, this, &ChatSocket::readUnits);
}

ChatSocket::~ChatSocket()
{
    // No events for a connection torn down with its owner.
    m_socket->disconnect(this);
    m_socket->abort();
}

void ChatSocket::setEndpoint(const QString &host, quint16 port)
{
    m_host = host;
    m_port = port;
}

void ChatSocket::open()
{
    m_pending.clear();
    if (m_socket->state() != QAbstractSocket::UnconnectedState)
        m_socket->abort();
    m_socket->connectToHost(m_host, m_port);
}

void ChatSocket::close()
{
    m_pending.clear();   // what the old connection still had is not handled after a close
    if (m_socket->state() == QAbstractSocket::ConnectedState) {
        m_socket->disconnectFromHost();
        if (m_socket->state() != QAbstractSocket::UnconnectedState)
            m_socket->abort();
    } else if (m_socket->state() == QAbstractSocket::ClosingState) {
        m_socket->abort();
    }
}

bool ChatSocket::isOpen() const { return m_socket->state() == QAbstractSocket::ConnectedState; }

bool ChatSocket::isActive() const { return m_socket->state() != QAbstractSocket::UnconnectedState; }

void ChatSocket::send(const QString &unit)
{
    if (!isOpen() || unit.isEmpty())
        return;
    m_socket->write(codec::encode(unit));
    m_socket->flush();
}

void ChatSocket::readUnits()
{
    // The read buffer is capped, so one burst from a hostile peer cannot grow without bound.
    const QByteArray bytes = m_socket->readAll();
    if (bytes.isEmpty())
        return;
    m_pending.append(bytes);
    schedule();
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
        Q_EMIT unitReceived(codec::decode(*next));
    else
        Q_EMIT disconnected();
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
