// Three zarnik-servers on one real Redis as one room: legacy clients on each server, the list
// of all of them, chat, nicks, moderation and files across servers, and servers and Redis
// killed in the middle of it.
#include "ClusterFixture.h"
#include "../server/SecureFixture.h"

#include <QtTest>

#include <csignal>

class TestCluster : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<RedisUnderTest> redis;
    std::vector<std::unique_ptr<ServerUnderTest>> servers;
    std::vector<std::unique_ptr<PlayedClient>> clients;
    int nextAddress = 0;

    ServerUnderTest &server(int i) { return *servers[size_t(i)]; }

    PlayedClient &addClient(const QString &nick)
    {
        auto c = std::make_unique<PlayedClient>();
        c->nick = nick;
        c->sourceAddress = QStringLiteral("127.0.1.%1").arg(10 + nextAddress++);
        clients.push_back(std::move(c));
        return *clients.back();
    }

    // Logs a client in on server `i`.
    PlayedClient &join(const QString &nick, int i)
    {
        PlayedClient &c = addClient(nick);
        if (!c.logIn(server(i)))
            qWarning() << nick << "did not log in on server" << i;
        return c;
    }

    bool everybodySees(const QStringList &nicks)
    {
        for (auto &c : clients)
            if (c->main.socket->state() == QAbstractSocket::ConnectedState && !listBecomes(c->main, nicks)) {
                qWarning() << c->nick << "sees" << listedNicks(c->main) << "not" << nicks;
                return false;
            }
        return true;
    }

    // The three servers of the room A (server 0), B (1), C (2), each with its list of all three.
    void threeUsers()
    {
        join(QStringLiteral("Анна"), 0);
        join(QStringLiteral("Борис"), 1);
        join(QStringLiteral("Вера"), 2);
        QVERIFY(everybodySees({QStringLiteral("Анна"), QStringLiteral("Борис"), QStringLiteral("Вера")}));
    }

    PlayedClient &client(const QString &nick)
    {
        for (auto &c : clients)
            if (c->nick == nick)
                return *c;
        qFatal("no client");
    }

    // One ACCOUNT_* request of a second-protocol client and its answer.
    static std::optional<frames::AccountAnswer> ask(FramedClient &c, frames::FrameType type, const QByteArray &payload)
    {
        const size_t from = c.frames.size();
        c.sendFrame(type, payload);
        frames::Frame answer;
        if (!c.waitForType(frames::FrameType::AccountAnswer, &answer, qsizetype(from)))
            return std::nullopt;
        return frames::parseAccountAnswer(answer.payload);
    }

    // Waits until server `i` lists exactly these registered nicks.
    bool accountsBecome(int i, const QStringList &nicks)
    {
        return QTest::qWaitFor([&] {
            QStringList listed;
            for (const QByteArray &line : server(i).admin(QStringLiteral("accounts")))
                if (line != "ok")
                    listed << QString::fromUtf8(line).section(u'\t', 0, 0);
            return listed == nicks;
        },
                               kClusterWaitMs);
    }

private Q_SLOTS:
    void init()
    {
        redis = std::make_unique<RedisUnderTest>();
        QVERIFY2(redis->start(), "redis-server did not start");
        for (int i = 0; i < 3; ++i) {
            auto s = std::make_unique<ServerUnderTest>();
            s->withSecurePort = i == 2; // the third has the second protocol's port too
            // Each its own state folder, its database among it: the servers share only Redis.
            QStringList arguments{QStringLiteral("--cluster"), redis->url()};
            if (!s->withSecurePort)
                arguments << QStringLiteral("--state-dir") << s->stateFolder();
            QVERIFY2(s->start(arguments), "zarnik-server did not start");
            // A failure or a sanitizer's finding fails the test; a warning is shown, not judged.
            const QByteArray said = s->errors();
            QVERIFY2(!said.contains("error") && !said.contains("Sanitizer"), said.constData());
            if (!said.isEmpty())
                qWarning("server %d said at start: %s", i, said.constData());
            servers.push_back(std::move(s));
        }
    }

    void cleanup()
    {
        clients.clear();
        // What a sanitizer build of the servers found on the way (their exit is a kill).
        for (auto &s : servers) {
            const QByteArray errors = s->errors();
            QVERIFY2(!errors.contains("Sanitizer") && !errors.contains("runtime error"), errors.constData());
        }
        servers.clear();
        redis.reset();
    }

    void badClusterAddressIsRefused_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("not redis") << QStringLiteral("http://127.0.0.1:6379/");
        QTest::newRow("no host") << QStringLiteral("redis:///room");
        QTest::newRow("password in the address") << QStringLiteral("redis://:secret@127.0.0.1/room");
        QTest::newRow("odd room") << QStringLiteral("redis://127.0.0.1/ro%20om");
    }
    void badClusterAddressIsRefused()
    {
        QFETCH(QString, url);
        QProcess p;
        p.start(QString::fromLocal8Bit(qgetenv("ZARNIK_SERVER")), {QStringLiteral("--cluster"), url});
        QVERIFY(p.waitForFinished(kWaitMs));
        QCOMPARE(p.exitCode(), 2);
        QVERIFY(p.readAllStandardError().contains("--cluster"));
    }

    void oneListOneRoom()
    {
        threeUsers();
        // Public: every server's clients, once each, as the server frames its own.
        client(QStringLiteral("Анна")).main.send(cp1251(QStringLiteral("#MАнна;всем привет")));
        const QByteArray pub = cp1251(QStringLiteral("#MАнна;всем привет"));
        for (auto &c : clients)
            QVERIFY2(c->main.waitFor(pub), qPrintable(c->nick));
        // Private: to its recipient on another server alone.
        client(QStringLiteral("Вера")).main.send(cp1251(QStringLiteral("#PБорис;Вера;тсс")));
        const QByteArray priv = cp1251(QStringLiteral("#PБорис;Вера;тсс"));
        QVERIFY(client(QStringLiteral("Борис")).main.waitFor(priv));
        // Everything sent before a server line of each server has arrived once that line has.
        QCOMPARE(server(0).admin(QStringLiteral("line mark")).last(), QByteArray("ok"));
        for (auto &c : clients)
            QVERIFY(c->main.waitFor("#Omark"));
        for (auto &c : clients) {
            QCOMPARE(countOf(c->main, pub), 1);
            QCOMPARE(countOf(c->main, priv), c->nick == u"Борис" ? 1 : 0);
        }
        // A status change shows on every server, by the row each server's list has.
        client(QStringLiteral("Борис")).main.send(cp1251(QStringLiteral("#Q1|Борис|Отошёл|Нет|0|")));
        for (auto &c : clients)
            QVERIFY(QTest::qWaitFor([&] {
                for (const QByteArray &u : c->main.units)
                    if (u.startsWith("#Q") && codec::decode(u).contains(QStringLiteral("|Борис|Отошёл|Нет|")))
                        return true;
                return false;
            },
                                    kClusterWaitMs));
        // A leave shows everywhere.
        client(QStringLiteral("Вера")).main.socket->disconnectFromHost();
        client(QStringLiteral("Вера")).side.socket->disconnectFromHost();
        QVERIFY(listBecomes(client(QStringLiteral("Анна")).main, {QStringLiteral("Анна"), QStringLiteral("Борис")}));
        QVERIFY(listBecomes(client(QStringLiteral("Борис")).main, {QStringLiteral("Анна"), QStringLiteral("Борис")}));
    }

    void bothProtocolsInOneRoomAcrossServers()
    {
        join(QStringLiteral("Анна"), 0);
        FramedClient eva(QStringLiteral("Ева"), QStringLiteral("127.0.1.99"));
        QVERIFY(eva.logIn(server(2)));
        PlayedClient &anna = client(QStringLiteral("Анна"));
        QVERIFY(listBecomes(anna.main, {QStringLiteral("Анна"), QStringLiteral("Ева")}));
        // Legacy to second protocol: the text as it was written, one frame.
        anna.main.send(cp1251(QStringLiteral("#MАнна;#E для всех")));
        QVERIFY(eva.waitForMain(cp1251(QStringLiteral("#MАнна;#E для всех"))));
        // And back, to a legacy client of another server, guarded as that server guards its own.
        eva.sendMain(cp1251(QStringLiteral("#MЕва;привет, Анна")));
        QVERIFY(anna.main.waitFor(cp1251(QStringLiteral("#MЕва;привет, Анна"))));
        eva.sendMain(cp1251(QStringLiteral("#PАнна;Ева;лично")));
        QVERIFY(anna.main.waitFor(cp1251(QStringLiteral("#PАнна;Ева;лично"))));
        // A file offered over the second protocol to a user of another server: refused, said why.
        frames::FileOffer offer;
        offer.id = 7;
        offer.peer = QStringLiteral("Анна");
        offer.name = QStringLiteral("отчёт.txt");
        offer.size = 10;
        const auto payload = frames::formatFileOffer(offer);
        QVERIFY(payload);
        eva.sendFrame(frames::FrameType::FileOffer, *payload);
        const QString why = QStringLiteral("подключён к другому серверу чата");
        QVERIFY(eva.waitUntil([&] {
            for (const frames::Frame &f : eva.frames)
                if (f.payload.contains(cp1251(why)) || f.payload.contains(why.toUtf8()))
                    return true;
            return false;
        }));
    }

    void typingNoticesAcrossServers()
    {
        threeUsers();
        // A side connection speaks once the server has paired it with its user.
        for (int i : {0, 1}) {
            PlayedClient &c = *clients[size_t(i)];
            const QString probe = QStringLiteral("rawside \"%1\" paired").arg(c.nick);
            QVERIFY(QTest::qWaitFor([&] { return server(i).admin(probe).last() == "ok" && c.side.units.contains("paired"); },
                                    kClusterWaitMs));
        }
        client(QStringLiteral("Анна")).side.send(cp1251(QStringLiteral("#JБорис;Анна;MSG")));
        QVERIFY(client(QStringLiteral("Борис")).side.waitFor(cp1251(QStringLiteral("#JБорис;Анна;MSG"))));
        client(QStringLiteral("Анна")).side.send(cp1251(QStringLiteral("#YБорис;Анна;MSGNIL")));
        QVERIFY(client(QStringLiteral("Борис")).side.waitFor(cp1251(QStringLiteral("#YБорис;Анна;MSGNIL"))));
        // Speaking for somebody else is dropped on the sender's server, whichever server has the recipient.
        client(QStringLiteral("Анна")).side.send(cp1251(QStringLiteral("#JБорис;Вера;MSG")));
        QCOMPARE(server(0).admin(QStringLiteral("news mark")).last(), QByteArray("ok"));
        QVERIFY(client(QStringLiteral("Борис")).side.waitFor("#RKmark"));
        QVERIFY(!client(QStringLiteral("Борис")).side.units.contains(cp1251(QStringLiteral("#JБорис;Вера;MSG"))));
    }

    void nickIsTheClustersOnce_data()
    {
        QTest::addColumn<QString>("nick");
        QTest::newRow("the same nick") << QStringLiteral("Анна");
        QTest::newRow("a look-alike") << QStringLiteral("AHHA"); // Latin letters that look Cyrillic
    }
    void nickIsTheClustersOnce()
    {
        QFETCH(QString, nick);
        join(QStringLiteral("Анна"), 0);
        QVERIFY(listBecomes(client(QStringLiteral("Анна")).main, {QStringLiteral("Анна")}));
        // The list of server 1 has her before the impostor comes.
        PlayedClient &watcher = join(QStringLiteral("Глеб"), 1);
        QVERIFY(listBecomes(watcher.main, {QStringLiteral("Анна"), QStringLiteral("Глеб")}));
        PlayedClient &impostor = addClient(nick);
        QVERIFY(impostor.connect(server(2)) && impostor.main.waitFor("#N"));
        impostor.main.send(impostor.loginReply());
        QVERIFY(impostor.main.waitFor(cp1251(QStringLiteral("#WЭтот ник уже используется"))));
        QVERIFY(impostor.main.waitClosed());
    }

    void aNickRaceHasOneWinner()
    {
        // Two servers asked for one nick at the same moment: Redis lets one have it.
        PlayedClient &a = addClient(QStringLiteral("Дина"));
        PlayedClient &b = addClient(QStringLiteral("Дина"));
        QVERIFY(a.connect(server(0)) && b.connect(server(1)));
        QVERIFY(a.main.waitFor("#N") && b.main.waitFor("#N"));
        a.main.send(a.loginReply());
        b.main.send(b.loginReply());
        const QByteArray refused = cp1251(QStringLiteral("#WЭтот ник уже используется"));
        QVERIFY(QTest::qWaitFor([&] { return a.main.units.contains(refused) || b.main.units.contains(refused); },
                                kClusterWaitMs));
        QVERIFY(QTest::qWaitFor([&] { return a.main.units.contains("#V") || b.main.units.contains("#V"); }, kClusterWaitMs));
        QVERIFY(a.main.units.contains(refused) != b.main.units.contains(refused));
    }

    void anyAdminPortModeratesTheWholeRoom()
    {
        threeUsers();
        const QList<QByteArray> users = server(1).admin(QStringLiteral("users"));
        QCOMPARE(users.size(), 4);
        for (const char *nick : {"Анна", "Борис", "Вера"})
            QVERIFY2(std::any_of(users.begin(), users.end(),
                                 [&](const QByteArray &l) { return l.contains("\t" + QByteArray(nick) + "\t"); }),
                     nick);
        // A ban and an exit for users of other servers.
        QCOMPARE(server(1).admin(QStringLiteral("ban Анна 60000")).last(), QByteArray("ok"));
        QVERIFY(client(QStringLiteral("Анна")).main.waitFor("#B60000"));
        QCOMPARE(server(1).admin(QStringLiteral("exit Вера")).last(), QByteArray("ok"));
        QVERIFY(client(QStringLiteral("Вера")).main.waitFor("#E"));
        QCOMPARE(server(2).admin(QStringLiteral("line для всех")).last(), QByteArray("ok"));
        for (auto &c : clients)
            QVERIFY(c->main.waitFor(cp1251(QStringLiteral("#Oдля всех"))));
        QCOMPARE(server(0).admin(QStringLiteral("exit Никто")).last(), QByteArray("error: no user 'Никто'"));
        QVERIFY(!client(QStringLiteral("Борис")).main.units.contains("#E"));
    }

    void aFileForAnotherServerIsRefused()
    {
        threeUsers();
        PlayedClient &anna = client(QStringLiteral("Анна"));
        anna.main.send(cp1251(QStringLiteral("#AFАнна|Борис|")));
        QVERIFY(anna.main.waitFor(cp1251(QStringLiteral("#WФайл не предложен: «Борис» подключён к другому серверу чата, "
                                                        "а файлы между серверами не передаются."))));
        QCOMPARE(server(0).admin(QStringLiteral("line mark")).last(), QByteArray("ok"));
        QVERIFY(client(QStringLiteral("Борис")).main.waitFor("#Omark"));
        for (const QByteArray &u : client(QStringLiteral("Борис")).main.units)
            QVERIFY(!u.startsWith("#AF"));
    }

    void aKilledServersUsersLeaveAndItsNicksComeFree()
    {
        threeUsers();
        QElapsedTimer killed;
        ::kill(pid_t(server(1).pid()), SIGKILL);
        killed.start();
        QVERIFY(listBecomes(client(QStringLiteral("Анна")).main, {QStringLiteral("Анна"), QStringLiteral("Вера")}));
        QVERIFY(listBecomes(client(QStringLiteral("Вера")).main, {QStringLiteral("Анна"), QStringLiteral("Вера")}));
        // The bound the servers promise (lease, two sweeps, the list's schedule), with room for a busy machine.
        QVERIFY2(killed.elapsed() < 12000, qPrintable(QString::number(killed.elapsed())));
        // Boris, reconnecting, gets his nick on another server.
        PlayedClient &again = join(QStringLiteral("Борис"), 2);
        QVERIFY(again.main.units.contains("#V"));
        QVERIFY(everybodySees({QStringLiteral("Анна"), QStringLiteral("Борис"), QStringLiteral("Вера")}));
    }

    void nothingAcceptedIsLostWhenAServerDies()
    {
        threeUsers();
        PlayedClient &vera = client(QStringLiteral("Вера"));
        PlayedClient &anna = client(QStringLiteral("Анна"));
        constexpr int kMessages = 40;
        for (int i = 0; i < kMessages; ++i) {
            vera.main.send(cp1251(QStringLiteral("#MВера;n%1").arg(i)));
            if (i == kMessages / 2)
                ::kill(pid_t(server(1).pid()), SIGKILL);
            // One unit a read, as the client sends them.
            QVERIFY(vera.main.waitFor(cp1251(QStringLiteral("#MВера;n%1").arg(i))));
        }
        QVERIFY(anna.main.waitFor(cp1251(QStringLiteral("#MВера;n%1").arg(kMessages - 1))));
        QCOMPARE(server(2).admin(QStringLiteral("line mark")).last(), QByteArray("ok"));
        QVERIFY(anna.main.waitFor("#Omark"));
        QList<QByteArray> got;
        for (const QByteArray &u : anna.main.units)
            if (u.startsWith(cp1251(QStringLiteral("#MВера;"))))
                got << u;
        QList<QByteArray> expected;
        for (int i = 0; i < kMessages; ++i)
            expected << cp1251(QStringLiteral("#MВера;n%1").arg(i));
        QCOMPARE(got, expected);
    }

    // A nick registered on one server is registered on every server, also on one that joins
    // later: refused to a legacy client of another while its owner is away, the owner's with
    // the password on a third, and free everywhere once the admin port of any server drops it.
    void registrationsAreTheClusters()
    {
        // A fourth server with the secure port, so that the owner may log in on another than A's.
        auto fourth = std::make_unique<ServerUnderTest>();
        QVERIFY(fourth->start({QStringLiteral("--cluster"), redis->url()}));
        servers.push_back(std::move(fourth));
        const int a = 2, b = 0, c = 3;
        // Every server is in the cluster (each one's user in everybody's list) before the
        // registration is said.
        join(QStringLiteral("Борис"), b);
        join(QStringLiteral("Вера"), 1);
        join(QStringLiteral("Глеб"), c);
        const QString nick = QStringLiteral("Анна");
        const QByteArray password = "тайна-1|x";
        const QByteArray hello = "ZRK2 1.7.7 files,accounts";
        auto owner = std::make_unique<FramedClient>(nick, QStringLiteral("127.0.1.98"));
        QVERIFY(owner->logIn(server(a), hello));
        QVERIFY(everybodySees({nick, QStringLiteral("Борис"), QStringLiteral("Вера"), QStringLiteral("Глеб")}));
        const auto registered = ask(*owner, frames::FrameType::AccountRegister, *frames::formatAccountRegister({password}));
        QVERIFY(registered);
        QVERIFY2(registered->ok, qPrintable(registered->text));
        owner->close();
        QVERIFY(everybodySees({QStringLiteral("Борис"), QStringLiteral("Вера"), QStringLiteral("Глеб")}));
        for (int i = 0; i < 4; ++i)
            QVERIFY2(accountsBecome(i, {nick}), qPrintable(QString::number(i)));
        // A server that comes after the registration was said has it too.
        auto late = std::make_unique<ServerUnderTest>();
        late->withSecurePort = false;
        QVERIFY(late->start({QStringLiteral("--cluster"), redis->url(), QStringLiteral("--state-dir"), late->stateFolder()}));
        servers.push_back(std::move(late));
        QVERIFY(accountsBecome(4, {nick}));

        PlayedClient &impostor = addClient(nick);
        QVERIFY(impostor.connect(server(b)) && impostor.main.waitFor("#N"));
        impostor.main.send(impostor.loginReply());
        QVERIFY(impostor.main.waitFor(cp1251(QStringLiteral("#WНик «Анна» зарегистрирован: войти под ним можно только с паролем владельца."))));
        QVERIFY(impostor.main.waitClosed());

        auto back = std::make_unique<FramedClient>(nick, QStringLiteral("127.0.1.97"));
        QVERIFY(back->open(server(c)));
        back->sendHello(hello);
        QVERIFY(back->waitForMain("#N"));
        const auto loggedIn = ask(*back, frames::FrameType::AccountLogin, *frames::formatAccountLogin({nick, password}));
        QVERIFY(loggedIn);
        QVERIFY2(loggedIn->ok, qPrintable(loggedIn->text));
        back->sendMain(back->loginReply());
        QVERIFY(back->waitForMain("#V"));
        QVERIFY(everybodySees({nick, QStringLiteral("Борис"), QStringLiteral("Вера"), QStringLiteral("Глеб")}));
        back->close();
        QVERIFY(everybodySees({QStringLiteral("Борис"), QStringLiteral("Вера"), QStringLiteral("Глеб")}));

        QCOMPARE(server(b).admin(QStringLiteral("dropaccount Анна")).last(), QByteArray("ok"));
        for (int i = 0; i < 5; ++i)
            QVERIFY2(accountsBecome(i, {}), qPrintable(QString::number(i)));
        // Free on the server where it was registered, for anybody, without a password.
        QVERIFY(join(nick, a).main.units.contains("#V"));
        QVERIFY(everybodySees({nick, QStringLiteral("Борис"), QStringLiteral("Вера"), QStringLiteral("Глеб")}));
    }

    void redisAwayAndBack()
    {
        threeUsers();
        PlayedClient &anna = client(QStringLiteral("Анна"));
        PlayedClient &boris = client(QStringLiteral("Борис"));
        redis->kill();
        // Each server goes on serving its own clients.
        anna.main.send(cp1251(QStringLiteral("#MАнна;пока Redis нет")));
        QVERIFY(anna.main.waitFor(cp1251(QStringLiteral("#MАнна;пока Redis нет"))));
        // A newcomer meanwhile gets in on its own server.
        PlayedClient &gleb = join(QStringLiteral("Глеб"), 2);
        QVERIFY(gleb.main.units.contains("#V"));
        QVERIFY(redis->start()); // empty: it kept nothing
        // Without a restart the servers publish again, read on and send what they kept: once.
        const QByteArray kept = cp1251(QStringLiteral("#MАнна;пока Redis нет"));
        QVERIFY(boris.main.waitFor(kept));
        QVERIFY(everybodySees({QStringLiteral("Анна"), QStringLiteral("Борис"), QStringLiteral("Вера"), QStringLiteral("Глеб")}));
        boris.main.send(cp1251(QStringLiteral("#MБорис;снова вместе")));
        QVERIFY(anna.main.waitFor(cp1251(QStringLiteral("#MБорис;снова вместе"))));
        QVERIFY(gleb.main.waitFor(cp1251(QStringLiteral("#MБорис;снова вместе"))));
        QCOMPARE(countOf(boris.main, kept), 1);
        QCOMPARE(countOf(gleb.main, kept), 1);
        // And nicks are the cluster's again.
        PlayedClient &impostor = addClient(QStringLiteral("Глеб"));
        QVERIFY(impostor.connect(server(0)) && impostor.main.waitFor("#N"));
        impostor.main.send(impostor.loginReply());
        QVERIFY(impostor.main.waitFor(cp1251(QStringLiteral("#WЭтот ник уже используется"))));
    }
};

QTEST_MAIN(TestCluster)
#include "tst_cluster.moc"
