#pragma once

#include <QObject>
#include <QString>

class QUdpSocket;

// The two file-transfer endpoints: the data endpoint (own port PortFS) and the
// acknowledgement endpoint (own port PortFC), bound on every local address.
class UdpEndpoints : public QObject {
    Q_OBJECT
public:
    explicit UdpEndpoints(QObject *parent = nullptr);
    ~UdpEndpoints() override;

    void setPorts(int dataPort, int ackPort);
    int dataPort() const { return m_dataPort; }
    int ackPort() const { return m_ackPort; }

    // Binds both endpoints that are not active yet. Returns the failure text, empty on success.
    QString activate();
    void deactivate();
    void deactivateAck();
    bool dataActive() const;
    bool ackActive() const;

    QUdpSocket *dataEndpoint() const { return m_data; }
    QUdpSocket *ackEndpoint() const { return m_ack; }

private:
    QString bind(QUdpSocket *socket, int port);
    QUdpSocket *m_data;
    QUdpSocket *m_ack;
    int m_dataPort = 1000;
    int m_ackPort = 1001;
};
