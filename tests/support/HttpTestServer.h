#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <memory>

// A small HTTP/1.1 server played by the test. It serves the files the test writes under
// root() (GET /a/b.dat is root()/a/b.dat, 404 when missing), records the head of every
// request, and can be switched into the ways a real site fails.
class HttpTestServer {
public:
    enum class Mode {
        Serve,       // the file, or 404 when there is none
        NotFound,    // 404 for everything
        NeverAnswer, // reads the request and sends nothing back
        EndlessBody, // a 200 whose body trickles on for ever
        HugeBody,    // a 200 whose body is hugeBytes long, streamed as the client reads
        BrokenBody,  // a 200 that promises more than it sends, then closes
        Redirect,    // 302 to redirectTarget
    };

    Mode mode = Mode::Serve;
    qint64 hugeBytes = 50LL * 1024 * 1024;
    bool announceLength = true; // HugeBody: send Content-Length
    QByteArray redirectTarget;
    // Serve: a path named here is answered with a 302 to its address (a chain, a loop). The
    // client closes that connection, as the answer asks: a server that closed it at once would
    // now and then race Qt into sending the request again, which blurs a count of requests.
    QHash<QString, QByteArray> redirects;
    QByteArray extraHeaders; // added to every answer, e.g. "Set-Cookie: a=b\r\n"

    HttpTestServer() { setServer(std::make_unique<QTcpServer>()); }

    // Speaks https with this certificate and key from now on; before listen().
    void useTls(const QSslConfiguration &configuration)
    {
        auto tls = std::make_unique<QSslServer>();
        tls->setSslConfiguration(configuration);
        setServer(std::move(tls));
    }
    ~HttpTestServer()
    {
        for (auto &c : m_connections)
            if (c->socket)
                c->socket->abort();
    }

    bool listen(const QString &address, quint16 port = 0)
    {
        m_address = address;
        return m_server->listen(QHostAddress(address), port);
    }
    quint16 port() const { return m_port ? m_port : m_server->serverPort(); }
    QString baseUrl() const { return QStringLiteral("http://%1:%2").arg(m_address).arg(port()); }

    // Nothing listens any more: connections are refused. resume() listens again on the port.
    void refuse()
    {
        m_port = m_server->serverPort();
        m_server->close();
    }
    bool resume()
    {
        const bool ok = m_server->listen(QHostAddress(m_address), m_port);
        m_port = 0;
        return ok;
    }

    void setRoot(const QString &root) { m_root = root; }
    QString root() const { return m_root; }
    // Writes a file that the server then serves as /relative.
    void putFile(const QString &relative, const QByteArray &bytes)
    {
        const QString path = m_root + u'/' + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(f.write(bytes), bytes.size());
    }

    // The heads of the requests received so far (request line and headers, CR LF each).
    const QList<QByteArray> &requests() const { return m_requests; }
    int openConnections() const
    {
        int n = 0;
        for (const auto &c : m_connections)
            if (c->socket && c->socket->state() == QAbstractSocket::ConnectedState)
                ++n;
        return n;
    }
    qint64 bodyBytesSent() const { return m_bodyBytesSent; }
    void clear()
    {
        m_requests.clear();
        m_bodyBytesSent = 0;
    }

    bool waitForRequests(int n, int ms = 10000)
    {
        return QTest::qWaitFor([&] { return m_requests.size() >= n; }, ms);
    }

    // The value of one header of a request head; every value when it appears more than once.
    static QList<QByteArray> headerValues(const QByteArray &head, const QByteArray &name)
    {
        QList<QByteArray> values;
        const QList<QByteArray> lines = head.split('\n');
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
            const int colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
                values << line.mid(colon + 1).trimmed();
        }
        return values;
    }
    static QByteArray requestLine(const QByteArray &head) { return head.left(head.indexOf("\r\n")); }

private:
    struct Connection {
        QPointer<QTcpSocket> socket;
        QByteArray received;
        bool answered = false;
        qint64 hugeLeft = 0;
        std::unique_ptr<QTimer> trickle;
    };

    void setServer(std::unique_ptr<QTcpServer> server)
    {
        m_server = std::move(server);
        // A TLS connection is pending only once its handshake is done, after newConnection.
        const auto drain = [this] {
            while (QTcpSocket *s = m_server->nextPendingConnection())
                accept(s);
        };
        QObject::connect(m_server.get(), &QTcpServer::newConnection, m_server.get(), drain);
        QObject::connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, m_server.get(), drain);
    }

    void accept(QTcpSocket *s)
    {
        auto c = std::make_shared<Connection>();
        c->socket = s;
        m_connections.append(c);
        QObject::connect(s, &QTcpSocket::readyRead, s, [this, c] { readRequest(*c); });
        QObject::connect(s, &QTcpSocket::bytesWritten, s, [this, c] { feedHuge(*c); });
        QObject::connect(s, &QTcpSocket::disconnected, s, [c] {
            if (c->trickle)
                c->trickle->stop();
            c->hugeLeft = 0;
        });
    }

    void readRequest(Connection &c)
    {
        c.received += c.socket->readAll();
        const qsizetype end = c.received.indexOf("\r\n\r\n");
        if (end < 0 || c.answered)
            return;
        c.answered = true;
        const QByteArray head = c.received.left(end + 2);
        m_requests << head;
        const QByteArray target = requestLine(head).split(' ').value(1);
        answer(c, QString::fromUtf8(QByteArray::fromPercentEncoding(target)));
    }

    void send(Connection &c, const QByteArray &status, const QByteArray &body, bool close = true)
    {
        QByteArray out = "HTTP/1.1 " + status + "\r\nContent-Type: text/plain\r\nContent-Length: "
                         + QByteArray::number(body.size()) + "\r\nConnection: close\r\n" + extraHeaders + "\r\n";
        c.socket->write(out + body);
        m_bodyBytesSent += body.size();
        if (close)
            c.socket->disconnectFromHost();
    }

    void answer(Connection &c, const QString &path)
    {
        switch (mode) {
        case Mode::NeverAnswer:
            return;
        case Mode::NotFound:
            send(c, "404 Not Found", "<html>not here</html>");
            return;
        case Mode::Redirect:
            c.socket->write("HTTP/1.1 302 Found\r\nLocation: " + redirectTarget
                            + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            c.socket->disconnectFromHost();
            return;
        case Mode::EndlessBody: {
            c.socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n" + extraHeaders
                            + "\r\n");
            c.trickle = std::make_unique<QTimer>();
            QPointer<QTcpSocket> s = c.socket;
            QObject::connect(c.trickle.get(), &QTimer::timeout, [this, s] {
                if (!s)
                    return;
                const QByteArray line = "Server|192.0.2.1|2009|24|0|\r\n";
                s->write(line);
                m_bodyBytesSent += line.size();
            });
            c.trickle->start(5);
            return;
        }
        case Mode::HugeBody: {
            QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n" + extraHeaders;
            if (announceLength)
                head += "Content-Length: " + QByteArray::number(hugeBytes) + "\r\n";
            c.socket->write(head + "\r\n");
            c.hugeLeft = hugeBytes;
            feedHuge(c);
            return;
        }
        case Mode::BrokenBody:
            c.socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 100000\r\n"
                            "Connection: close\r\n\r\nA|a|1|o|0|\r\n");
            c.socket->flush();
            c.socket->disconnectFromHost();
            return;
        case Mode::Serve:
            if (const auto to = redirects.constFind(path); to != redirects.cend()) {
                c.socket->write("HTTP/1.1 302 Found\r\nLocation: " + *to
                                + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                return;
            }
            break;
        }
        QFile file(m_root + path);
        if (path.contains(QStringLiteral("..")) || !file.open(QIODevice::ReadOnly)) {
            send(c, "404 Not Found", "<html>not here</html>");
            return;
        }
        send(c, "200 OK", file.readAll());
    }

    // Streams a huge body only as fast as the client takes it, so that the test itself
    // never holds it in memory.
    void feedHuge(Connection &c)
    {
        if (!c.socket || c.hugeLeft <= 0 || c.socket->bytesToWrite() > 256 * 1024)
            return;
        static const QByteArray chunk(64 * 1024, 'x');
        const qint64 n = std::min<qint64>(chunk.size(), c.hugeLeft);
        c.socket->write(chunk.constData(), n);
        c.hugeLeft -= n;
        m_bodyBytesSent += n;
        if (c.hugeLeft == 0)
            c.socket->disconnectFromHost();
    }

    std::unique_ptr<QTcpServer> m_server;
    QString m_address;
    quint16 m_port = 0;
    QString m_root;
    QList<std::shared_ptr<Connection>> m_connections;
    QList<QByteArray> m_requests;
    qint64 m_bodyBytesSent = 0;
};
