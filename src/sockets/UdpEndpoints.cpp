#include "sockets/UdpEndpoints.h"

#include "filetransfer/TransferRules.h"

#include <QPointer>
#include <QUdpSocket>

UdpEndpoints::UdpEndpoints(QObject *parent)
    : QObject(parent), m_data(new QUdpSocket(this)), m_ack(new QUdpSocket(this))
{
    connect(m_data, &QUdpSocket::readyRead, this, [this] { readPending(m_data, true); });
    connect(m_ack, &QUdpSocket::readyRead, this, [this] { readPending(m_ack, false); });
}

UdpEndpoints::~UdpEndpoints() = default;

void UdpEndpoints::setPorts(int dataPort, int ackPort)
{
    m_dataPort = dataPort;
    m_ackPort = ackPort;
}

namespace {

transfer::BindError bindError(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::SocketAccessError:
        return transfer::BindError::AccessDenied;
    case QAbstractSocket::AddressInUseError:
        return transfer::BindError::AddressInUse;
    default:
        return transfer::BindError::Other;
    }
}

} // namespace

std::optional<transfer::BindFailure> UdpEndpoints::tryBind(QUdpSocket *socket, int port)
{
    if (socket->state() == QAbstractSocket::BoundState)
        return std::nullopt;
    if (port < 1 || port > 65535)
        return transfer::BindFailure{port, transfer::BindError::Other,
                                     QStringLiteral("недопустимый номер порта")};
    // Closing first clears an unbound socket's error state, so a retry reports afresh.
    socket->close();
    if (socket->bind(m_bindAddress, quint16(port)))
        return std::nullopt;
    return transfer::BindFailure{port, bindError(socket->error()), socket->errorString()};
}

QString UdpEndpoints::bind(QUdpSocket *socket, int port)
{
    const auto failure = tryBind(socket, port);
    return failure ? transfer::activationFailure({*failure}) : QString();
}

QString UdpEndpoints::activate()
{
    QList<transfer::BindFailure> failures;
    for (auto failure : {tryBind(m_data, m_dataPort), tryBind(m_ack, m_ackPort)})
        if (failure)
            failures << *failure;
    return transfer::activationFailure(failures);
}

QString UdpEndpoints::activateData() { return bind(m_data, m_dataPort); }
QString UdpEndpoints::activateAck() { return bind(m_ack, m_ackPort); }

void UdpEndpoints::deactivate()
{
    m_data->close();
    m_ack->close();
}

void UdpEndpoints::deactivateAck() { m_ack->close(); }

bool UdpEndpoints::dataActive() const { return m_data->state() == QAbstractSocket::BoundState; }
bool UdpEndpoints::ackActive() const { return m_ack->state() == QAbstractSocket::BoundState; }

QString UdpEndpoints::send(QUdpSocket *socket, int port, const QByteArray &datagram, const QHostAddress &to,
                           quint16 toPort)
{
    const QString failure = bind(socket, port);
    if (!failure.isEmpty())
        return failure;
    if (socket->writeDatagram(datagram, to, toPort) == datagram.size())
        return {};
    return QStringLiteral("Не удалось отправить пакет на %1:%2 (%3).").arg(to.toString()).arg(toPort).arg(socket->errorString());
}

QString UdpEndpoints::sendFromData(const QByteArray &datagram, const QHostAddress &to, quint16 port)
{
    return send(m_data, m_dataPort, datagram, to, port);
}

QString UdpEndpoints::sendFromAck(const QByteArray &datagram, const QHostAddress &to, quint16 port)
{
    return send(m_ack, m_ackPort, datagram, to, port);
}

void UdpEndpoints::readPending(QUdpSocket *socket, bool dataSide)
{
    // A handler may close the socket or destroy this object; stop reading then.
    QPointer<UdpEndpoints> alive(this);
    // A flood must not hold the event loop: what is left is read at the next wake-up.
    for (int n = 0; n < kMaxPerWake && alive && socket->state() == QAbstractSocket::BoundState
                    && socket->hasPendingDatagrams();
         ++n) {
        // One byte more than allowed tells a longer datagram (cut to fit) from one that
        // fits, without asking the size first.
        QByteArray bytes(kMaxDatagram + 1, Qt::Uninitialized);
        QHostAddress from;
        const qint64 got = socket->readDatagram(bytes.data(), bytes.size(), &from);
        if (got < 0 || got > kMaxDatagram)
            continue;
        bytes.truncate(got);
        if (dataSide)
            Q_EMIT dataDatagram(bytes, from);
        else
            Q_EMIT ackDatagram(bytes, from);
    }
}
