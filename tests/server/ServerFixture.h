#pragma once

// The real zarnik-server as a child process, and chat clients played by the test over raw
// sockets. Every read of a client connection is recorded as one unit, as the real client
// takes it, so a test sees exactly how the server framed its units.

#include "wire/Codec.h"

#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>
#include <memory>

inline constexpr int kWaitMs = 15000;

inline QByteArray cp1251(const QString &text) { return codec::encode(text); }

class ServerUnderTest {
public:
    const QString address = QStringLiteral("127.0.0.1");
    quint16 port = 0, sidePort = 0, adminPort = 0, fileRelayPort = 0, securePort = 0;
    // The admin token file of this run, and the server's state folder, in a folder of the
    // test's own.
    QTemporaryDir tokenFolder;
    QString tokenFile() const { return tokenFolder.filePath(QStringLiteral("admin.token")); }
    QString stateFolder() const { return tokenFolder.filePath(QStringLiteral("state")); }
    // The secure port is on, on a port of its own; off, the server is started with the options
    // of a server that has none (an older build, for one).
    bool withSecurePort = true;
    // Everything the server printed so far, on its output and on its error output.
    QByteArray output() { return stdout_(); }
    QByteArray errors()
    {
        err_ += process_.readAllStandardError();
        return err_;
    }

    // Another program may take a probed port before the server binds it: then try again.
    bool start(const QStringList &extraArguments = {})
    {
        for (int attempt = 0; attempt < 5; ++attempt) {
            QTcpServer probes[4];
            for (QTcpServer &probe : probes)
                if (!probe.listen(QHostAddress::LocalHost, 0))
                    return false;
            QUdpSocket udpProbe;
            if (!udpProbe.bind(QHostAddress::LocalHost, 0))
                return false;
            port = probes[0].serverPort();
            sidePort = probes[1].serverPort();
            adminPort = probes[2].serverPort();
            securePort = withSecurePort ? probes[3].serverPort() : 0;
            fileRelayPort = udpProbe.localPort();
            for (QTcpServer &probe : probes)
                probe.close();
            udpProbe.close();
            if (startOnce(extraArguments))
                return true;
            process_.waitForFinished(kWaitMs);
        }
        return false;
    }

    bool startOnce(const QStringList &extraArguments)
    {
        process_.setProgram(QString::fromLocal8Bit(qgetenv("ZARNIK_SERVER")));
        process_.setArguments(QStringList{QStringLiteral("--listen"), address, QStringLiteral("--port"),
                                          QString::number(port), QStringLiteral("--side-port"),
                                          QString::number(sidePort), QStringLiteral("--admin-port"),
                                          QString::number(adminPort), QStringLiteral("--file-port"),
                                          QString::number(fileRelayPort), QStringLiteral("--admin-token-file"), tokenFile()}
                              + secureArguments() + extraArguments);
        out_.clear();
        err_.clear();
        outTaken_ = 0;
        process_.start();
        if (!process_.waitForStarted(kWaitMs))
            return false;
        const bool started = QTest::qWaitFor([this] { return stdout_().contains("listening on") || !running(); }, kWaitMs)
                             && running();
        // What the server printed at start is not an answer to a console command.
        if (started)
            outTaken_ = out_.indexOf('\n', out_.indexOf("listening on")) + 1;
        return started;
    }

    ~ServerUnderTest()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(kWaitMs);
        }
    }

    QStringList secureArguments() const
    {
        if (!withSecurePort)
            return {};
        return {QStringLiteral("--secure-port"), QString::number(securePort), QStringLiteral("--state-dir"), stateFolder()};
    }

    bool running() const { return process_.state() == QProcess::Running; }
    qint64 pid() const { return process_.processId(); }

    // One moderation command on the admin port; the answer's lines, the last "ok" or "error: ...".
    QList<QByteArray> admin(const QString &command)
    {
        if (!admin_) {
            admin_ = std::make_unique<QTcpSocket>();
            admin_->connectToHost(address, adminPort);
            if (!admin_->waitForConnected(kWaitMs))
                return {"error: admin port unreachable"};
        }
        admin_->write(command.toUtf8() + '\n');
        admin_->flush();
        return answerFrom([this] { return admin_->readAll(); }, adminBuffer_);
    }

    // Writes raw bytes to the admin port in one write (several commands at once).
    void adminRaw(const QByteArray &bytes)
    {
        admin(QStringLiteral("help")); // connects, and proves the port answers
        admin_->write(bytes);
        admin_->flush();
    }

    // The same command typed on the server's standard input.
    QList<QByteArray> console(const QString &command)
    {
        process_.write(command.toUtf8() + '\n');
        return answerFrom([this] { return takeNewStdout(); }, consoleBuffer_);
    }

    QList<QByteArray> command(bool viaConsole, const QString &text) { return viaConsole ? console(text) : admin(text); }

private:
    QByteArray stdout_()
    {
        out_ += process_.readAllStandardOutput();
        return out_;
    }
    QByteArray takeNewStdout()
    {
        stdout_();
        const QByteArray fresh = out_.mid(outTaken_);
        outTaken_ = out_.size();
        return fresh;
    }

    template <typename Read>
    QList<QByteArray> answerFrom(Read read, QByteArray &buffer)
    {
        QList<QByteArray> lines;
        const bool answered = QTest::qWaitFor([&] {
            buffer += read();
            qsizetype end;
            while ((end = buffer.indexOf('\n')) >= 0) {
                const QByteArray line = buffer.left(end);
                buffer.remove(0, end + 1);
                if (line.startsWith("listening on"))
                    continue;
                lines << line;
                if (line == "ok" || line.startsWith("error"))
                    return true;
            }
            return false;
        },
                                              kWaitMs);
        if (!answered)
            lines << "error: no answer (test)";
        return lines;
    }

    QProcess process_;
    QByteArray out_;
    QByteArray err_;
    qsizetype outTaken_ = 0;
    QByteArray consoleBuffer_;
    QByteArray adminBuffer_;
    std::unique_ptr<QTcpSocket> admin_;
};

// One TCP connection that records every read as one unit.
class Line {
public:
    Line() : socket(std::make_unique<QTcpSocket>())
    {
        QObject::connect(socket.get(), &QTcpSocket::readyRead, socket.get(), [this] { units << socket->readAll(); });
    }

    bool open(const QString &sourceAddress, const QString &host, quint16 port)
    {
        // Each played client gets an address of its own, so that the server pairs its side
        // connection with the right main connection and shows that address in the list.
        if (!socket->bind(QHostAddress(sourceAddress), 0))
            return false;
        socket->connectToHost(host, port);
        return socket->waitForConnected(kWaitMs);
    }

    void send(const QByteArray &bytes)
    {
        socket->write(bytes);
        socket->flush();
    }

    bool waitFor(const QByteArray &unit)
    {
        return QTest::qWaitFor([&] { return units.contains(unit); }, kWaitMs);
    }
    bool waitForPrefix(const QByteArray &prefix, QByteArray *found = nullptr)
    {
        return QTest::qWaitFor([&] {
            for (const QByteArray &u : units)
                if (u.startsWith(prefix)) {
                    if (found)
                        *found = u;
                    return true;
                }
            return false;
        },
                               kWaitMs);
    }
    bool waitClosed()
    {
        return QTest::qWaitFor([&] { return socket->state() == QAbstractSocket::UnconnectedState; }, kWaitMs);
    }
    QByteArray lastWith(const QByteArray &prefix) const
    {
        for (qsizetype i = units.size() - 1; i >= 0; --i)
            if (units[i].startsWith(prefix))
                return units[i];
        return {};
    }

    std::unique_ptr<QTcpSocket> socket;
    QList<QByteArray> units;
};

// A chat client: its main and side connections, logged in with the usual reply.
struct PlayedClient {
    QString nick;
    QString sourceAddress;
    Line main;
    Line side;

    bool connect(ServerUnderTest &server)
    {
        return main.open(sourceAddress, server.address, server.port)
               && side.open(sourceAddress, server.address, server.sidePort);
    }

    // The reply the client builds; the address it reports is deliberately not its own.
    QByteArray loginReply(const QString &banCount = QStringLiteral("0")) const
    {
        return cp1251(QStringLiteral("#N%1|Онлайн|Нет|10.9.8.7|1.7.7|0|0|ZRK1|%2|0|").arg(nick, banCount));
    }

    bool logIn(ServerUnderTest &server)
    {
        if (!connect(server) || !main.waitFor("#N"))
            return false;
        main.send(loginReply());
        if (!main.waitFor("#V"))
            return false;
        main.send("#R1.7.7");
        return true;
    }

    // Every unit received so far on both connections is forgotten.
    void forget()
    {
        main.units.clear();
        side.units.clear();
    }
};

// "nick|status|ban|address|version|online|counter|;" as the server lists a user.
inline QString listEntry(const QString &nick, const QString &address, const QString &status = QStringLiteral("Онлайн"),
                         const QString &online = QStringLiteral("Нет данных мин"), const QString &banCount = QStringLiteral("0"),
                         const QString &banText = QStringLiteral("Нет"))
{
    return QStringList{nick, status, banText, address, QStringLiteral("1.7.7"), online, banCount}.join(u'|')
           + QStringLiteral("|;");
}

enum class Conn { Main,
                  Side };

struct Delivery {
    QString nick;
    Conn conn;
    QByteArray unit;
};
using Deliveries = QList<Delivery>;

// The played clients of one test, each on an address of its own, around one server.
class Room {
public:
    explicit Room(ServerUnderTest &server) : server_(server) {}

    std::vector<std::unique_ptr<PlayedClient>> clients;

    PlayedClient &operator[](const QString &nick)
    {
        for (auto &c : clients)
            if (c->nick == nick)
                return *c;
        qFatal("no client %s", qPrintable(nick));
    }

    PlayedClient &add(const QString &nick, const QString &sourceAddress = {})
    {
        auto c = std::make_unique<PlayedClient>();
        c->nick = nick;
        c->sourceAddress = sourceAddress.isEmpty() ? QStringLiteral("127.0.0.%1").arg(11 + nextAddress_++) : sourceAddress;
        clients.push_back(std::move(c));
        return *clients.back();
    }

    void remove(const QString &nick)
    {
        std::erase_if(clients, [&](const auto &c) { return c->nick == nick; });
    }

    // Logs the clients in one after another and waits until each has the whole list.
    bool join(const QStringList &nicks, const QString &sourceAddress = {})
    {
        for (const QString &nick : nicks)
            if (!add(nick, sourceAddress).logIn(server_))
                return false;
        const QByteArray expected = cp1251(QStringLiteral("#U") + listOfAll());
        for (auto &c : clients)
            if (!c->main.waitFor(expected))
                return false;
        for (auto &c : clients)
            c->forget();
        return true;
    }

    // The server pairs a side connection with its user only once about a second has passed
    // after both came (see server/room/SidePairing.h); typing notices need both ends paired. Waits
    // until the server can send on the side connection of these clients (all of the room when
    // none are named).
    bool waitForSides(const QStringList &nicks = {})
    {
        for (auto &c : clients) {
            if (!nicks.isEmpty() && !nicks.contains(c->nick))
                continue;
            const QString probe = QStringLiteral("rawside \"%1\" paired").arg(c->nick);
            if (!QTest::qWaitFor([&] { return server_.admin(probe).last() == "ok"; }, kWaitMs) || !c->side.waitFor("paired"))
                return false;
            c->side.units.removeAll("paired");
        }
        return true;
    }

    // The list entries of every client of the room, in the order they joined.
    QString listOfAll() const
    {
        QString list;
        for (const auto &c : clients)
            list += listEntry(c->nick, c->sourceAddress);
        return list;
    }

    // Once every client has a server line sent after the units under test, nothing sent
    // before it is still on the way. The line itself is then taken out of the record.
    // A unit of free text waits at the server until its client falls quiet or sends the
    // next unit: every client first sends a unit that changes nothing (an ignore request
    // for nobody), so that whatever it sent before is handled now.
    void sync()
    {
        for (auto &c : clients)
            if (c->main.socket->state() == QAbstractSocket::ConnectedState)
                c->main.send("#Inobody|" + cp1251(c->nick) + "|999|");
        const QByteArray mark = "sync" + QByteArray::number(++syncs_);
        QCOMPARE(server_.admin(QStringLiteral("line ") + QString::fromLatin1(mark)).last(), QByteArray("ok"));
        QCOMPARE(server_.admin(QStringLiteral("news ") + QString::fromLatin1(mark)).last(), QByteArray("ok"));
        for (auto &c : clients) {
            QVERIFY(c->main.waitFor("#O" + mark));
            QVERIFY(c->side.waitFor("#RK" + mark));
            c->main.units.removeAll("#O" + mark);
            c->side.units.removeAll("#RK" + mark);
        }
    }

    // Waits for the deliveries, then checks that every client got exactly those, in order,
    // and forgets them.
    void verify(const Deliveries &deliveries)
    {
        for (const Delivery &d : deliveries) {
            Line &line = d.conn == Conn::Main ? (*this)[d.nick].main : (*this)[d.nick].side;
            QVERIFY2(line.waitFor(d.unit), qPrintable(d.nick + u' ' + codec::decode(d.unit)));
        }
        sync();
        for (auto &c : clients) {
            if (c->main.units != expectedFor(deliveries, c->nick, Conn::Main))
                qWarning() << c->nick << "got" << c->main.units;
            QCOMPARE(c->main.units, expectedFor(deliveries, c->nick, Conn::Main));
            QCOMPARE(c->side.units, expectedFor(deliveries, c->nick, Conn::Side));
        }
        for (auto &c : clients)
            c->forget();
    }

private:
    static QList<QByteArray> expectedFor(const Deliveries &deliveries, const QString &nick, Conn conn)
    {
        QList<QByteArray> units;
        for (const Delivery &d : deliveries)
            if (d.nick == nick && d.conn == conn)
                units << d.unit;
        return units;
    }

    ServerUnderTest &server_;
    int syncs_ = 0;
    int nextAddress_ = 0;
};

Q_DECLARE_METATYPE(Deliveries)
Q_DECLARE_METATYPE(Conn)
