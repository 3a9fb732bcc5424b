#include "filetransfer/UdpEndpoints.h"

#include <QUdpSocket>

UdpEndpoints::UdpEndpoints(QObject *parent)
    : QObject(parent), m_data(new QUdpSocket(this)), m_ack(new QUdpSocket(this))
{
}

UdpEndpoints::~UdpEndpoints() = default;

void UdpEndpoints::setPorts(int dataPort, int ackPort)
{
    m_dataPort = dataPort;
    m_ackPort = ackPort;
}

QString UdpEndpoints::bind(QUdpSocket *socket, int port)
{
    if (socket->state() == QAbstractSocket::BoundState)
        return {};
    if (port < 0 || port > 65535)
        return QStringLiteral("Порт %1 недопустим").arg(port);
    if (socket->bind(QHostAddress::AnyIPv4, quint16(port)))
        return {};
    QString reason = socket->errorString();
    if (socket->error() == QAbstractSocket::SocketAccessError && port < 1024)
        reason += QStringLiteral(" (порты ниже 1024 требуют прав администратора)");
    return QStringLiteral("Порт %1: %2").arg(port).arg(reason);
}

QString UdpEndpoints::activate()
{
    QStringList failures;
    const QString a = bind(m_data, m_dataPort);
    const QString b = bind(m_ack, m_ackPort);
    if (!a.isEmpty())
        failures << a;
    if (!b.isEmpty())
        failures << b;
    return failures.join(QStringLiteral("; "));
}

void UdpEndpoints::deactivate()
{
    m_data->close();
    m_ack->close();
}

void UdpEndpoints::deactivateAck() { m_ack->close(); }

bool UdpEndpoints::dataActive() const { return m_data->state() == QAbstractSocket::BoundState; }
bool UdpEndpoints::ackActive() const { return m_ack->state() == QAbstractSocket::BoundState; }
