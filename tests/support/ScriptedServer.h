#pragma once

#include "sockets/ChatSocket.h"
#include "wire/Codec.h"

#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <memory>

// A chat server played by the test: listens on one loopback address, records every read of
// every connection as one unit (raw bytes) and sends units on request.
class ScriptedServer {
public:
    struct Peer {
        QPointer<QTcpSocket> socket;
        QList<QByteArray> units;
    };

    ScriptedServer() : m_server(std::make_unique<QTcpServer>())
    {
        QObject::connect(m_server.get(), &QTcpServer::newConnection, m_server.get(), [this] {
            while (QTcpSocket *s = m_server->nextPendingConnection()) {
                s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
                auto peer = std::make_shared<Peer>();
                peer->socket = s;
                m_peers.append(peer);
                QObject::connect(s, &QTcpSocket::readyRead, s, [s, peer] { peer->units.append(s->readAll()); });
                if (!greeting.isEmpty())
                    s->write(greeting), s->flush();
            }
        });
    }

    bool listen(const QString &address, quint16 port) { return m_server->listen(QHostAddress(address), port); }
    quint16 port() const { return m_server->serverPort(); }
    void close() { m_server->close(); }

    int connections() const { return int(m_peers.size()); }
    Peer &peer(int i) { return *m_peers[i]; }
    Peer &last() { return *m_peers.last(); }

    // Sends one unit and waits until it has left, so that the next send is a read of its own.
    void send(int peerIndex, const QString &unit)
    {
        QTcpSocket *s = m_peers[peerIndex]->socket;
        QVERIFY(s);
        s->write(codec::encode(unit));
        s->flush();
        // A user list is handed on once the client has waited to see that no more of it comes.
        QTest::qWait(unit.startsWith(QStringLiteral("#U")) ? 30 + ChatSocket::kListGapMs : 30);
    }

    bool waitForConnections(int n, int ms = 5000)
    {
        return QTest::qWaitFor([&] { return connections() >= n; }, ms);
    }
    bool waitForUnits(int peerIndex, int n, int ms = 5000)
    {
        return QTest::qWaitFor([&] { return connections() > peerIndex && m_peers[peerIndex]->units.size() >= n; }, ms);
    }
    void dropAll()
    {
        for (auto &p : m_peers)
            if (p->socket)
                p->socket->disconnectFromHost();
    }

    QByteArray greeting;

private:
    std::unique_ptr<QTcpServer> m_server;
    QList<std::shared_ptr<Peer>> m_peers;
};
