// The admin port of zarnik-server is for its owner: programs of other accounts get nothing
// done without the token, and no number of idle connections shuts the owner out.
#include "ServerFixture.h"

#include <QFile>
#include <QtTest>

#include <grp.h>
#include <unistd.h>

namespace {

constexpr uid_t kStrangerUid = 65534; // "nobody"

const QByteArray kOwnerOnly = "error: the admin port is for the server's owner only (or send: auth TOKEN)";

} // namespace

class TestAdminPort : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<ServerUnderTest> server;
    std::unique_ptr<Room> room;

    // A shell of another account on this machine, talking to the admin port: it writes
    // `input`, then prints the lines the server answers, `lines` of them or until the server
    // closes the connection. With `idleConnections` it instead opens that many connections and
    // holds them open.
    std::unique_ptr<QProcess> stranger(const QByteArray &input, int lines = 0, int idleConnections = 0)
    {
        auto process = std::make_unique<QProcess>();
        process->setChildProcessModifier([] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(kStrangerUid) != 0 || ::setuid(kStrangerUid) != 0)
                ::_exit(111);
        });
        const QString target = QStringLiteral("/dev/tcp/%1/%2").arg(server->address).arg(server->adminPort);
        const QString script = idleConnections > 0
                                   ? QStringLiteral("for i in $(seq %1); do exec {fd}<>%2 || exit 1; done; echo open; exec sleep 600").arg(idleConnections).arg(target)
                                   : QStringLiteral("exec 3<>%1 || exit 1; printf '%s' \"$INPUT\" >&3; n=0; "
                                                    "while IFS= read -r line <&3; do echo \"$line\"; n=$((n+1)); [ $n = %2 ] && exit 0; done")
                                         .arg(target)
                                         .arg(lines);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("INPUT"), QString::fromUtf8(input));
        process->setProcessEnvironment(env);
        process->start(QStringLiteral("/bin/bash"), {QStringLiteral("-c"), script});
        return process;
    }

    QByteArray strangerSays(const QByteArray &input, int lines = 0)
    {
        auto process = stranger(input, lines);
        if (!process->waitForFinished(kWaitMs))
            return "stranger did not finish";
        if (process->exitCode() == 111)
            return "cannot become another account";
        return process->readAllStandardOutput();
    }

    QByteArray token()
    {
        QFile file(server->tokenFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
    }

private Q_SLOTS:
    void init()
    {
        if (::geteuid() != 0)
            QSKIP("playing another account needs root");
        server = std::make_unique<ServerUnderTest>();
        room = std::make_unique<Room>(*server);
        QVERIFY2(server->start(), "zarnik-server did not start");
        QVERIFY(room->join({QStringLiteral("anna")}));
    }
    void cleanup()
    {
        room.reset();
        server.reset();
    }

    void strangerGetsNothingDone_data()
    {
        QTest::addColumn<QByteArray>("commands");
        QTest::newRow("quit") << QByteArray("quit\n");
        QTest::newRow("exit order to everybody") << QByteArray("raw * #E\n");
        QTest::newRow("user list") << QByteArray("users\n");
        QTest::newRow("wrong token, then quit") << QByteArray("auth 0123456789abcdef\nquit\n");
        QTest::newRow("empty token") << QByteArray("auth \nquit\n");
    }
    void strangerGetsNothingDone()
    {
        QFETCH(QByteArray, commands);
        QCOMPARE(strangerSays(commands), kOwnerOnly + '\n');
        QVERIFY(server->running());
        room->verify({});
        QCOMPARE(server->admin(QStringLiteral("users")).size(), 2);
    }

    void tokenLetsAnotherAccountIn()
    {
        const QByteArray secret = token();
        QCOMPARE(secret.size(), 64);
        const QByteArray answer = strangerSays("auth " + secret + "\nline from a script\nquit\n", 3);
        QCOMPARE(answer, QByteArray("ok\nok\nok\n"));
        QVERIFY((*room)[QStringLiteral("anna")].main.waitFor("#Ofrom a script"));
        QVERIFY(QTest::qWaitFor([&] { return !server->running(); }, kWaitMs));
        // The token dies with the server.
        QVERIFY(!QFile::exists(server->tokenFile()));
    }

    void tokenFileIsTheOwnersAlone()
    {
        const QFileDevice::Permissions permissions = QFile::permissions(server->tokenFile());
        QCOMPARE(permissions & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(QString::fromLatin1(token())).hasMatch());
        // A stranger's shell cannot read it.
        QProcess cat;
        cat.setChildProcessModifier([] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(kStrangerUid) != 0 || ::setuid(kStrangerUid) != 0)
                ::_exit(111);
        });
        cat.start(QStringLiteral("/bin/cat"), {server->tokenFile()});
        QVERIFY(cat.waitForFinished(kWaitMs));
        QVERIFY(cat.exitCode() != 0 && cat.exitCode() != 111);
        QVERIFY(cat.readAllStandardOutput().isEmpty());
    }

    void silentStrangerIsClosed()
    {
        // Says nothing at all: closed after the few seconds allowed for the token.
        QCOMPARE(strangerSays({}), QByteArray("error: no token given in time\n"));
    }

    void idleConnectionsShutNobodyOut()
    {
        auto idleStrangers = stranger({}, 0, 40);
        QVERIFY(idleStrangers->waitForReadyRead(kWaitMs));
        QCOMPARE(idleStrangers->readAllStandardOutput(), QByteArray("open\n"));
        std::vector<std::unique_ptr<QTcpSocket>> idleOwners;
        for (int i = 0; i < 20; ++i) {
            idleOwners.push_back(std::make_unique<QTcpSocket>());
            idleOwners.back()->connectToHost(server->address, server->adminPort);
            QVERIFY(idleOwners.back()->waitForConnected(kWaitMs));
        }
        // The owner's command still runs at once, and so does a stranger's with the token.
        QCOMPARE(server->admin(QStringLiteral("users")).size(), 2);
        QCOMPARE(strangerSays("auth " + token() + "\nusers\n", 3).count('\n'), 3);
        // The oldest idle ones made room and were told why.
        QTcpSocket &oldest = *idleOwners.front();
        QVERIFY(QTest::qWaitFor([&] { return oldest.state() == QAbstractSocket::UnconnectedState; }, kWaitMs));
        QCOMPARE(oldest.readAll(), QByteArray("error: closed to make room for a newer admin connection\n"));
        idleStrangers->kill();
        idleStrangers->waitForFinished(kWaitMs);
    }
};

QTEST_GUILESS_MAIN(TestAdminPort)
#include "tst_adminport.moc"
