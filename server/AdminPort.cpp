#include "AdminPort.h"

#include "Moderation.h"

#include <QCoreApplication>
#include <QTcpSocket>

AdminPort::AdminPort(ModerationTarget &server, QObject *parent) : QObject(parent), target_(server)
{
    connect(&server_, &QTcpServer::newConnection, this, &AdminPort::accept);
}

bool AdminPort::listen(const QHostAddress &address, quint16 port) { return server_.listen(address, port); }

void AdminPort::accept()
{
    while (QTcpSocket *socket = server_.nextPendingConnection()) {
        if (connections_ >= kMaxConnections) {
            socket->write("error: too many admin connections\n");
            socket->disconnectFromHost();
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            continue;
        }
        ++connections_;
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readLines(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            --connections_;
            socket->deleteLater();
        });
    }
}

void AdminPort::readLines(QTcpSocket *socket)
{
    while (socket->canReadLine()) {
        const QByteArray line = socket->readLine(kMaxLineBytes);
        if (!line.endsWith('\n')) {
            socket->write("error: line too long\n");
            socket->disconnectFromHost();
            return;
        }
        const ModerationReply reply = runModerationCommand(target_, QString::fromUtf8(line));
        socket->write((reply.lines.join(u'\n') + u'\n').toUtf8());
        if (reply.quit) {
            socket->flush();
            QCoreApplication::quit();
            return;
        }
    }
    if (socket->bytesAvailable() > kMaxLineBytes) {
        socket->write("error: line too long\n");
        socket->disconnectFromHost();
    }
}
