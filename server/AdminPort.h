#pragma once

#include <QHostAddress>
#include <QObject>
#include <QTcpServer>

class ModerationTarget;
class QTcpSocket;

// The moderation commands over TCP on a loopback address: one command a line (UTF-8), each
// answered by its lines, the last being "ok" or "error: ...".
class AdminPort : public QObject
{
public:
    static constexpr qint64 kMaxLineBytes = 64 * 1024;
    static constexpr int kMaxConnections = 16;

    AdminPort(ModerationTarget &server, QObject *parent = nullptr);

    bool listen(const QHostAddress &address, quint16 port);
    QAbstractSocket::SocketError serverError() const { return server_.serverError(); }
    QString errorString() const { return server_.errorString(); }

private:
    void accept();
    void readLines(QTcpSocket *socket);

    ModerationTarget &target_;
    QTcpServer server_;
    int connections_ = 0;
};
