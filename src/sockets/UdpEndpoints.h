#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>

#include "filetransfer/TransferRules.h"

#include <optional>

class QUdpSocket;

// The two file-transfer endpoints: the data endpoint (own port PortFS) and the
// acknowledgement endpoint (own port PortFC), bound on every local address unless a test
// gives them one. Datagrams longer than 40000 bytes are discarded unread.
class UdpEndpoints : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kMaxDatagram = 40000;
    static constexpr int kMaxPerWake = 64;

    explicit UdpEndpoints(QObject *parent = nullptr);
    ~UdpEndpoints() override;

    // Take effect at the next activation.
    void setPorts(int dataPort, int ackPort);
    int dataPort() const { return m_dataPort; }
    int ackPort() const { return m_ackPort; }
    void setBindAddress(const QHostAddress &address) { m_bindAddress = address; }
    QHostAddress bindAddress() const { return m_bindAddress; }

    // Binds both endpoints that are not active yet. Returns the failure text, empty on success.
    QString activate();
    QString activateData();
    QString activateAck();
    void deactivate();
    void deactivateAck();
    bool dataActive() const;
    bool ackActive() const;

    // Sending through an inactive endpoint binds it first; it never leaves from a port of
    // the system's choosing. Returns the failure text, empty once the datagram is handed over.
    QString sendFromData(const QByteArray &datagram, const QHostAddress &to, quint16 port);
    QString sendFromAck(const QByteArray &datagram, const QHostAddress &to, quint16 port);

    QUdpSocket *dataEndpoint() const { return m_data; }
    QUdpSocket *ackEndpoint() const { return m_ack; }

Q_SIGNALS:
    // One datagram at a time, in arrival order, on the thread of this object.
    void dataDatagram(const QByteArray &datagram, const QHostAddress &from);
    void ackDatagram(const QByteArray &datagram, const QHostAddress &from);

private:
    std::optional<transfer::BindFailure> tryBind(QUdpSocket *socket, int port);
    QString bind(QUdpSocket *socket, int port);
    QString send(QUdpSocket *socket, int port, const QByteArray &datagram, const QHostAddress &to, quint16 toPort);
    void readPending(QUdpSocket *socket, bool dataSide);

    QUdpSocket *m_data;
    QUdpSocket *m_ack;
    int m_dataPort = 1000;
    int m_ackPort = 1001;
    QHostAddress m_bindAddress{QHostAddress::AnyIPv4};
};
