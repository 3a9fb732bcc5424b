#pragma once

#include <QObject>
#include <QList>
#include <QString>

#include <optional>

class QTcpSocket;

// One TCP connection of the chat: the events a connection goes through and one unit per read.
// The main connection and the side connection are both of this kind.
class ChatSocket : public QObject {
    Q_OBJECT
public:
    explicit ChatSocket(QObject *parent = nullptr);
    ~ChatSocket() override;

    // Host and port are kept after a close so that reconnection can reuse them.
    void setEndpoint(const QString &host, quint16 port);
    QString host() const { return m_host; }
    quint16 port() const { return m_port; }
    void open();
    void close();
    bool isOpen() const;
    // Connecting or connected.
    bool isActive() const;
    // Sends one unit in one write; a no-op while the connection is not open.
    void send(const QString &unit);

    // The socket error as the classic socket library numbers it (10061 refused, ...).
    static int classicErrorCode(int qtSocketError);

    // The largest unit taken from one read; a bigger burst becomes several units.
    static constexpr qint64 kMaxUnitBytes = 256 * 1024;

Q_SIGNALS:
    void lookup();
    void connecting();
    void connected();
    void errorOccurred(int code);
    void disconnected();
    void unitReceived(const QString &unit);

private:
    void readUnits();
    void deliver();
    void schedule();
    QTcpSocket *m_socket;
    QString m_host;
    quint16 m_port = 0;
    bool m_wasConnected = false;
    // Reads waiting to be handed on, in order; an empty entry stands for the close.
    QList<std::optional<QByteArray>> m_pending;
    bool m_deliveryScheduled = false;
};
