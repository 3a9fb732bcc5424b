// zarnik-server as a black box: the real binary, spoken to over loopback in Windows-1251.
#include "ServerFixture.h"

#include <QtTest>

class TestServer : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<ServerUnderTest> server;
    std::unique_ptr<Room> room;

    PlayedClient &client(const QString &nick) { return (*room)[nick]; }
    PlayedClient &addClient(const QString &nick) { return room->add(nick); }
    bool join(const QStringList &nicks) { return room->join(nicks); }
    void syncAll() { room->sync(); }
    void verifyDeliveries(const Deliveries &deliveries) { room->verify(deliveries); }

private Q_SLOTS:
    void init()
    {
        server = std::make_unique<ServerUnderTest>();
        room = std::make_unique<Room>(*server);
        QVERIFY2(server->start({QStringLiteral("--login-timeout"), QStringLiteral("2")}), "zarnik-server did not start");
    }
    void cleanup()
    {
        room.reset();
        server.reset();
    }

    void helpListsOptionsAndCommands_data()
    {
        QTest::addColumn<QString>("word");
        for (const char *word : {"--listen", "--port", "--side-port", "--admin-port", "--login-timeout", "--unit-gap-ms",
                                 "ban NICK MS", "banforever NICK", "unban NICK", "countban NICK", "notice NICK TEXT",
                                 "servernotice NICK TEXT", "personal NICK TEXT", "warning NICK TEXT",
                                 "version NICK TEXT", "newversion NICK TEXT", "exit NICK", "line TEXT", "news TEXT",
                                 "restart TEXT", "users", "quit", "transfers", "--file-port", "--file-recipient-port",
                                 "--file-idle-timeout", "--file-answer-timeout", "--file-rate", "--admin-token-file", "--max-per-address",
                                 "--max-pending", "auth TOKEN", "UDP port 1000", "cap_net_bind_service", "--secure-port",
                                 "--tls-cert FILE", "--tls-key FILE", "--state-dir DIR", "--handshake-timeout S", "TCP ports 2009, 2019"})
            QTest::newRow(word) << QString::fromLatin1(word);
    }
    void helpListsOptionsAndCommands()
    {
        QFETCH(QString, word);
        QProcess help;
        help.start(QString::fromLocal8Bit(qgetenv("ZARNIK_SERVER")), {QStringLiteral("--help")});
        QVERIFY(help.waitForFinished(kWaitMs));
        QCOMPARE(help.exitCode(), 0);
        QVERIFY(QString::fromUtf8(help.readAllStandardOutput()).contains(word));
    }

    void badCommandLineIsRefused_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("unknown option") << QStringList{QStringLiteral("--bogus")};
        QTest::newRow("port not a number") << QStringList{QStringLiteral("--port"), QStringLiteral("x")};
        QTest::newRow("port out of range") << QStringList{QStringLiteral("--port"), QStringLiteral("70000")};
        QTest::newRow("missing value") << QStringList{QStringLiteral("--side-port")};
        QTest::newRow("bad address") << QStringList{QStringLiteral("--listen"), QStringLiteral("300.1.1.1")};
        QTest::newRow("certificate without key") << QStringList{QStringLiteral("--tls-cert"), QStringLiteral("/tmp/c.pem")};
        QTest::newRow("key without certificate") << QStringList{QStringLiteral("--tls-key"), QStringLiteral("/tmp/k.pem")};
        QTest::newRow("handshake time-out 0") << QStringList{QStringLiteral("--handshake-timeout"), QStringLiteral("0")};
        QTest::newRow("secure port out of range") << QStringList{QStringLiteral("--secure-port"), QStringLiteral("65536")};
    }
    void badCommandLineIsRefused()
    {
        QFETCH(QStringList, arguments);
        QProcess p;
        p.start(QString::fromLocal8Bit(qgetenv("ZARNIK_SERVER")), arguments);
        QVERIFY(p.waitForFinished(kWaitMs));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QVERIFY(p.exitCode() != 0);
        QVERIFY(!p.readAllStandardError().isEmpty());
    }

    void loginExchange()
    {
        PlayedClient &anna = addClient(QStringLiteral("Анна"));
        QVERIFY(anna.connect(*server));
        QVERIFY(anna.main.waitFor("#N"));
        QCOMPARE(anna.main.units, QList<QByteArray>{"#N"});
        anna.main.send(anna.loginReply(QStringLiteral("4")));
        QVERIFY(anna.main.waitFor("#V"));
        // The list carries the address seen on the socket, not the one the client reported.
        const QByteArray list = cp1251(QStringLiteral("#U") + listEntry(anna.nick, anna.sourceAddress, QStringLiteral("Онлайн"), QStringLiteral("Нет данных мин"), QStringLiteral("4")));
        QCOMPARE(anna.main.units, (QList<QByteArray>{"#N", "#ID0", list, "#V"}));
        anna.main.send("#R1.7.7");
        QCOMPARE(server->admin(QStringLiteral("users")),
                 (QList<QByteArray>{QStringLiteral("0\tАнна\tОнлайн\tНет\t127.0.0.11\t1.7.7\tНет данных мин\t4").toUtf8(),
                                    "ok"}));
        QVERIFY(anna.side.units.isEmpty());
    }

    void nothingCountsBeforeLogin()
    {
        QVERIFY(join({QStringLiteral("anna")}));
        PlayedClient &anna = client(QStringLiteral("anna"));
        // One that speaks before its login reply, then logs in on the same connection.
        PlayedClient &early = addClient(QStringLiteral("early"));
        QVERIFY(early.connect(*server));
        QVERIFY(early.main.waitFor("#N"));
        early.main.send("#Mearly;too soon");
        early.main.send(early.loginReply());
        QVERIFY(early.main.waitFor("#V"));
        // One that never logs in: its typing notice has no sender in the list.
        PlayedClient &never = addClient(QStringLiteral("never"));
        QVERIFY(never.connect(*server));
        QVERIFY(never.main.waitFor("#N"));
        never.side.send("#Janna;never;MSG");
        never.main.send("#Manna;not logged in");
        QVERIFY(never.main.waitClosed()); // the login timeout
        room->clients.pop_back();
        syncAll();
        for (const QByteArray &u : anna.main.units + early.main.units)
            QVERIFY2(!u.startsWith("#M"), u.constData());
        QCOMPARE(anna.side.units, QList<QByteArray>{});
    }

    void listKeepsJoinOrderAndFollowsLeaving()
    {
        QVERIFY(join({QStringLiteral("anna"), QStringLiteral("boris"), QStringLiteral("vera")}));
        PlayedClient &anna = client(QStringLiteral("anna"));
        PlayedClient &boris = client(QStringLiteral("boris"));
        PlayedClient &vera = client(QStringLiteral("vera"));
        boris.main.socket->abort();
        boris.side.socket->abort();
        const QByteArray list = cp1251(QStringLiteral("#U") + listEntry(QStringLiteral("anna"), anna.sourceAddress)
                                       + listEntry(QStringLiteral("vera"), vera.sourceAddress));
        QVERIFY(anna.main.waitFor(list));
        QVERIFY(vera.main.waitFor(list));
        // Vera moved up a row and is told so before the new list.
        QCOMPARE(vera.main.units, (QList<QByteArray>{"#ID1", list}));
        QCOMPARE(anna.main.units, QList<QByteArray>{list});

        // A newcomer joins at the end.
        PlayedClient &gleb = addClient(QStringLiteral("gleb"));
        QVERIFY(gleb.logIn(*server));
        QVERIFY(gleb.main.units.contains("#ID2"));
        QVERIFY(anna.main.waitFor(list + cp1251(listEntry(QStringLiteral("gleb"), gleb.sourceAddress))));
    }

    // Logins that keep coming for a second: the members get few whole lists, not one a
    // join, and everybody ends with the whole room.
    void burstOfJoinsIsFoldedIntoFewLists()
    {
        QVERIFY(join({QStringLiteral("anna")}));
        PlayedClient &anna = client(QStringLiteral("anna"));
        std::vector<PlayedClient *> crowd;
        for (int i = 0; i < 40; ++i) {
            PlayedClient &c = addClient(QStringLiteral("guest%1").arg(i));
            QVERIFY(c.connect(*server));
            crowd.push_back(&c);
        }
        for (PlayedClient *c : crowd)
            QVERIFY(c->main.waitFor("#N"));
        size_t next = 0;
        QTimer logins;
        QObject::connect(&logins, &QTimer::timeout, [&] {
            if (next < crowd.size())
                crowd[next]->main.send(crowd[next]->loginReply());
            ++next;
        });
        logins.start(30);
        const QByteArray whole = cp1251(QStringLiteral("#U") + room->listOfAll());
        QVERIFY(anna.main.waitFor(whole));
        for (PlayedClient *c : crowd)
            QVERIFY(c->main.waitFor(whole));
        const auto lists = std::count_if(anna.main.units.begin(), anna.main.units.end(),
                                         [](const QByteArray &u) { return u.startsWith("#U"); });
        QVERIFY2(lists <= 4, qPrintable(QStringLiteral("%1 lists for 40 joins").arg(lists)));
    }

    void relay_data()
    {
        QTest::addColumn<QString>("sender");
        QTest::addColumn<Conn>("conn");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<Deliveries>("deliveries");

        const QString anna = QStringLiteral("anna"), boris = QStringLiteral("boris"), vera = QStringLiteral("vera");
        auto toAll = [&](const QByteArray &unit) {
            return Deliveries{{anna, Conn::Main, unit}, {boris, Conn::Main, unit}, {vera, Conn::Main, unit}};
        };
        const QByteArray pub = cp1251(QStringLiteral("#Manna;Привет всем; и | всё\r\nвторая строка"));
        QTest::newRow("public to everybody") << anna << Conn::Main << pub << toAll(pub);
        const QByteArray priv = cp1251(QStringLiteral("#Pboris;anna;тайна"));
        QTest::newRow("private to the recipient only") << anna << Conn::Main << priv
                                                       << Deliveries{{boris, Conn::Main, priv}};
        QTest::newRow("private to nobody") << anna << Conn::Main << QByteArray("#Pnobody;anna;lost") << Deliveries{};
        QTest::newRow("typing on the side") << anna << Conn::Side << QByteArray("#Jboris;anna;MSG")
                                            << Deliveries{{boris, Conn::Side, "#Jboris;anna;MSG"}};
        QTest::newRow("typing stopped on the side") << anna << Conn::Side << QByteArray("#Yboris;anna;MSGNIL")
                                                    << Deliveries{{boris, Conn::Side, "#Yboris;anna;MSGNIL"}};
        QTest::newRow("typing stopped sent on main goes to the side")
            << anna << Conn::Main << QByteArray("#Yvera;anna;MSGNIL")
            << Deliveries{{vera, Conn::Side, "#Yvera;anna;MSGNIL"}};
        QTest::newRow("file offer to the recipient") << anna << Conn::Main << QByteArray("#AFanna|boris|")
                                                     << Deliveries{{boris, Conn::Main, "#AFanna|boris|"}};
        QTest::newRow("row update applied to the sender's own row")
            << boris << Conn::Main << cp1251(QStringLiteral("#Q7|borya|Отошёл|Да|3|"))
            << toAll(cp1251(QStringLiteral("#Q1|borya|Отошёл|Да|")));
        QTest::newRow("row update without its fields") << boris << Conn::Main << QByteArray("#Q1|x|") << Deliveries{};

        // Several units in one read of the server are taken apart by their shapes.
        const QByteArray hi = "#Manna;hi";
        QTest::newRow("merged: typing stopped and public")
            << anna << Conn::Main << QByteArray("#Yboris;anna;MSGNIL#Manna;hi")
            << toAll(hi) + Deliveries{{boris, Conn::Side, "#Yboris;anna;MSGNIL"}};
        QTest::newRow("merged: offer and a completion nobody can have")
            << anna << Conn::Main << cp1251(QStringLiteral("#AFanna|boris|#SFПользователь \"anna\" отправил файл пользователю \"vera\""))
            << Deliveries{{boris, Conn::Main, "#AFanna|boris|"}};
        QTest::newRow("merged: two typing notices on the side")
            << anna << Conn::Side << QByteArray("#Jvera;anna;MSG#Yvera;anna;MSGNIL")
            << Deliveries{{vera, Conn::Side, "#Jvera;anna;MSG"}, {vera, Conn::Side, "#Yvera;anna;MSGNIL"}};
        QTest::newRow("merged: row update and private")
            << anna << Conn::Main << cp1251(QStringLiteral("#Q0|anna|Не беспокоить|Нет|0|#Pvera;anna;x"))
            << toAll(cp1251(QStringLiteral("#Q0|anna|Не беспокоить|Нет|"))) + Deliveries{{vera, Conn::Main, "#Pvera;anna;x"}};
        // Whole, and with the "#" inside it guarded by a soft hyphen (0xAD).
        QTest::newRow("public text that looks like another public stays whole")
            << anna << Conn::Main << QByteArray("#Manna;see #Mfake;text") << toAll("#Manna;see #\xadMfake;text");
    }
    void relay()
    {
        QFETCH(QString, sender);
        QFETCH(Conn, conn);
        QFETCH(QByteArray, bytes);
        QFETCH(Deliveries, deliveries);
        QVERIFY(join({QStringLiteral("anna"), QStringLiteral("boris"), QStringLiteral("vera")}));
        if (conn == Conn::Side || std::any_of(deliveries.begin(), deliveries.end(), [](const Delivery &d) { return d.conn == Conn::Side; }))
            QVERIFY(room->waitForSides());
        PlayedClient &from = client(sender);
        (conn == Conn::Main ? from.main : from.side).send(bytes);
        verifyDeliveries(deliveries);
    }

    void onlineMinutesGoIntoTheList()
    {
        QVERIFY(join({QStringLiteral("anna"), QStringLiteral("boris")}));
        PlayedClient &anna = client(QStringLiteral("anna"));
        PlayedClient &boris = client(QStringLiteral("boris"));
        boris.main.send("#ON1|7|");
        const QByteArray list = cp1251(QStringLiteral("#U") + listEntry(QStringLiteral("anna"), anna.sourceAddress)
                                       + listEntry(QStringLiteral("boris"), boris.sourceAddress, QStringLiteral("Онлайн"),
                                                   QStringLiteral("7 мин")));
        verifyDeliveries({{QStringLiteral("anna"), Conn::Main, list}, {QStringLiteral("boris"), Conn::Main, list}});
    }

    void rowUpdateAndMinutesMergedInOneRead()
    {
        QVERIFY(join({QStringLiteral("anna"), QStringLiteral("boris")}));
        PlayedClient &anna = client(QStringLiteral("anna"));
        PlayedClient &boris = client(QStringLiteral("boris"));
        anna.main.send(cp1251(QStringLiteral("#Q0|anna|Отошёл|Да|2|#ON0|5|")));
        const QByteArray update = cp1251(QStringLiteral("#Q0|anna|Отошёл|Да|"));
        const QByteArray list = cp1251(QStringLiteral("#U")
                                       + listEntry(QStringLiteral("anna"), anna.sourceAddress, QStringLiteral("Отошёл"),
                                                   QStringLiteral("5 мин"), QStringLiteral("2"), QStringLiteral("Да"))
                                       + listEntry(QStringLiteral("boris"), boris.sourceAddress));
        verifyDeliveries({{QStringLiteral("anna"), Conn::Main, update}, {QStringLiteral("anna"), Conn::Main, list}, {QStringLiteral("boris"), Conn::Main, update}, {QStringLiteral("boris"), Conn::Main, list}});
    }

    void ignoredUserReachesNothing()
    {
        QVERIFY(join({QStringLiteral("anna"), QStringLiteral("boris"), QStringLiteral("vera")}));
        QVERIFY(room->waitForSides());
        PlayedClient &anna = client(QStringLiteral("anna"));
        PlayedClient &vera = client(QStringLiteral("vera"));
        vera.main.send("#Ianna|vera|0|");
        // The request is answered with nothing; once a later unit of vera's has gone round,
        // it is in force.
        vera.main.send("#Mvera;ignoring anna now");
        // Each client's copy comes in its own time (its units are paced apart).
        for (auto &c : room->clients)
            QVERIFY(c->main.waitFor("#Mvera;ignoring anna now"));
        for (auto &c : room->clients)
            c->forget();

        anna.main.send("#Manna;public");
        QVERIFY(client(QStringLiteral("boris")).main.waitFor("#Manna;public"));
        anna.main.send("#Pvera;anna;private");
        anna.main.send("#AFanna|vera|");
        anna.side.send("#Jvera;anna;MSG");
        anna.main.send("#Pboris;anna;to boris");
        verifyDeliveries({{QStringLiteral("anna"), Conn::Main, "#Manna;public"},
                          {QStringLiteral("boris"), Conn::Main, "#Manna;public"},
                          {QStringLiteral("boris"), Conn::Main, "#Pboris;anna;to boris"}});
        // Others still reach vera.
        client(QStringLiteral("boris")).main.send("#Pvera;boris;hello");
        QVERIFY(vera.main.waitFor("#Pvera;boris;hello"));
    }

    // Every member gets each unit for the room once, as a read of its own: a public message,
    // and then two server lines made in one pass of the server, the second of which waits out
    // each member's pause. A member who ignores the sender does not get the message. The same
    // in a small room and in one large enough to be written from several threads at once.
    void unitsForTheRoomReachEveryMember_data()
    {
        QTest::addColumn<int>("members");
        QTest::newRow("small room") << 3;
        QTest::newRow("large room") << 40;
    }
    void unitsForTheRoomReachEveryMember()
    {
        QFETCH(int, members);
        QStringList nicks;
        for (int i = 0; i < members; ++i)
            nicks << QStringLiteral("member%1").arg(i);
        QVERIFY(join(nicks));
        const QString sender = nicks.first(), ignoring = nicks.last();
        client(ignoring).main.send(cp1251(QStringLiteral("#I%1|%2|0|").arg(sender, ignoring)));
        const QByteArray ready = cp1251(QStringLiteral("#M%1;ready").arg(ignoring));
        client(ignoring).main.send(ready);
        for (auto &c : room->clients)
            QVERIFY(c->main.waitFor(ready));
        for (auto &c : room->clients)
            c->forget();

        const QByteArray message = cp1251(QStringLiteral("#M%1;hello").arg(sender));
        client(sender).main.send(message);
        QVERIFY(client(nicks[1]).main.waitFor(message));
        server->adminRaw("line first\nline second\n");
        Deliveries deliveries;
        for (const QString &nick : nicks) {
            if (nick != ignoring)
                deliveries << Delivery{nick, Conn::Main, message};
            deliveries << Delivery{nick, Conn::Main, "#Ofirst"} << Delivery{nick, Conn::Main, "#Osecond"};
        }
        verifyDeliveries(deliveries);
    }

    void moderation_data()
    {
        QTest::addColumn<bool>("viaConsole");
        QTest::addColumn<QString>("command");
        QTest::addColumn<Deliveries>("deliveries");
        const QString anna = QStringLiteral("anna"), boris = QStringLiteral("boris");
        auto toAll = [&](Conn conn, const QByteArray &unit) { return Deliveries{{anna, conn, unit}, {boris, conn, unit}}; };
        struct Row {
            const char *name;
            QString command;
            Deliveries deliveries;
        };
        const QList<Row> rows = {
            {"timed ban", QStringLiteral("ban anna 3000"), {{anna, Conn::Main, "#B3000"}}},
            {"ban without end", QStringLiteral("banforever anna"), {{anna, Conn::Main, "BanAllTime"}}},
            {"lift", QStringLiteral("unban boris"), {{boris, Conn::Main, "UnBan"}}},
            {"count a ban", QStringLiteral("countban anna"), {{anna, Conn::Main, "Ban"}}},
            {"plain notice", QStringLiteral("notice anna Привет, анна"), {{anna, Conn::Main, cp1251(QStringLiteral("#FПривет, анна"))}}},
            {"server notice to all", QStringLiteral("servernotice * Скоро"), toAll(Conn::Main, cp1251(QStringLiteral("#ZСкоро")))},
            {"personal notice", QStringLiteral("personal boris лично"), {{boris, Conn::Main, cp1251(QStringLiteral("#Xлично"))}}},
            {"warning with a line break", QStringLiteral("warning anna a\\r\\nb"), {{anna, Conn::Main, "#Wa\r\nb"}}},
            {"version notice", QStringLiteral("version anna 1.7.7"), {{anna, Conn::Main, "#G1.7.7"}}},
            {"new version", QStringLiteral("newversion * 1.8.0"), toAll(Conn::Main, "#K1.8.0")},
            {"exit order", QStringLiteral("exit boris"), {{boris, Conn::Main, "#E"}}},
            {"server line", QStringLiteral("line Всем привет"), toAll(Conn::Main, cp1251(QStringLiteral("#OВсем привет")))},
            {"news", QStringLiteral("news Новости дня"), toAll(Conn::Side, cp1251(QStringLiteral("#RKНовости дня")))},
            {"restart notice", QStringLiteral("restart через 5 минут"), toAll(Conn::Main, cp1251(QStringLiteral("#Restartчерез 5 минут")))},
        };
        for (bool console : {false, true})
            for (const Row &r : rows)
                QTest::addRow("%s %s", console ? "console" : "admin", r.name) << console << r.command << r.deliveries;
    }
    void moderation()
    {
        QFETCH(bool, viaConsole);
        QFETCH(QString, command);
        QFETCH(Deliveries, deliveries);
        QVERIFY(join({QStringLiteral("anna"), QStringLiteral("boris")}));
        QCOMPARE(server->command(viaConsole, command), QList<QByteArray>{"ok"});
        verifyDeliveries(deliveries);
    }

    void moderationRefusals_data()
    {
        QTest::addColumn<bool>("viaConsole");
        QTest::addColumn<QString>("command");
        for (bool console : {false, true}) {
            const char *via = console ? "console" : "admin";
            for (const char *command : {"ban nobody 100", "ban anna", "ban anna x", "ban anna -5", "notice", "exit",
                                        "frobnicate anna", "users extra", "notice \"anna unclosed"})
                QTest::addRow("%s %s", via, command) << console << QString::fromLatin1(command);
        }
    }
    void moderationRefusals()
    {
        QFETCH(bool, viaConsole);
        QFETCH(QString, command);
        QVERIFY(join({QStringLiteral("anna")}));
        const QList<QByteArray> answer = server->command(viaConsole, command);
        QCOMPARE(answer.size(), 1);
        QVERIFY2(answer.first().startsWith("error: "), answer.first().constData());
        verifyDeliveries({});
        QVERIFY(server->running());
    }

    void quitStopsTheServer()
    {
        QCOMPARE(server->console(QStringLiteral("quit")), QList<QByteArray>{"ok"});
        QVERIFY(QTest::qWaitFor([&] { return !server->running(); }, kWaitMs));
    }

    // A burst of units for one client arrives as that many reads, one unit each, in order.
    void burstArrivesOneUnitPerRead()
    {
        QVERIFY(join({QStringLiteral("anna")}));
        PlayedClient &anna = client(QStringLiteral("anna"));
        QByteArray commands;
        QList<QByteArray> expected;
        for (int i = 1; i <= 8; ++i) {
            commands += "notice anna " + QByteArray::number(i) + '\n';
            expected << "#F" + QByteArray::number(i);
        }
        commands += "ban anna 100\nunban anna\ncountban anna\nline done\n";
        expected << "#B100"
                 << "UnBan"
                 << "Ban"
                 << "#Odone";
        server->adminRaw(commands);
        QVERIFY(anna.main.waitFor("#Odone"));
        QCOMPARE(anna.main.units, expected);
    }

    void sideBurstArrivesOneUnitPerRead()
    {
        QVERIFY(join({QStringLiteral("anna"), QStringLiteral("boris")}));
        QVERIFY(room->waitForSides());
        PlayedClient &anna = client(QStringLiteral("anna"));
        PlayedClient &boris = client(QStringLiteral("boris"));
        // The client writes these one by one; they may reach the server together.
        QList<QByteArray> expected;
        for (int i = 0; i < 3; ++i) {
            anna.side.send("#Jboris;anna;MSG");
            anna.side.send("#Yboris;anna;MSGNIL");
            expected << "#Jboris;anna;MSG"
                     << "#Yboris;anna;MSGNIL";
        }
        QVERIFY(QTest::qWaitFor([&] { return boris.side.units.size() >= expected.size(); }, kWaitMs));
        QCOMPARE(boris.side.units, expected);
    }

    void clientThatNeverAnswersIsDropped()
    {
        QVERIFY(join({QStringLiteral("anna")}));
        PlayedClient &silent = addClient(QStringLiteral("silent"));
        QVERIFY(silent.connect(*server));
        QVERIFY(silent.main.waitFor("#N"));
        // The login timeout of this server is two seconds.
        QVERIFY(silent.main.waitClosed());
        QVERIFY(silent.side.waitClosed());
        QCOMPARE(server->admin(QStringLiteral("users")).size(), 2); // anna and "ok"
    }

    void sideConnectionWithoutUserIsDropped()
    {
        Line stray;
        QVERIFY(stray.open(QStringLiteral("127.0.0.99"), server->address, server->sidePort));
        QVERIFY(stray.waitClosed());
        QVERIFY(server->running());
    }

    void garbage_data()
    {
        QTest::addColumn<bool>("loggedIn");
        QTest::addColumn<Conn>("conn");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("dropped");

        QByteArray binary;
        for (int i = 0; i < 256; ++i)
            binary += char(i);
        const QByteArray huge(4 * 1024 * 1024, 'x');
        const QByteArray hashes(300 * 1024, '#');
        QByteArray fieldsWithoutEnd = "#I";
        while (fieldsWithoutEnd.size() < 200 * 1024)
            fieldsWithoutEnd += "#Iaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa|bbbbbbbbbbbbbbbbbbbbbbb";

        for (bool loggedIn : {false, true}) {
            const char *when = loggedIn ? "after login" : "before login";
            QTest::addRow("binary bytes %s", when) << loggedIn << Conn::Main << binary << false;
            QTest::addRow("binary bytes on the side %s", when) << loggedIn << Conn::Side << binary << false;
            QTest::addRow("huge line %s", when) << loggedIn << Conn::Main << huge << true;
            QTest::addRow("huge line on the side %s", when) << loggedIn << Conn::Side << huge << true;
            // Under the flood budget of a logged-in client, over the limit before login.
            QTest::addRow("hashes %s", when) << loggedIn << Conn::Main << hashes << !loggedIn;
            QTest::addRow("unfinished fields %s", when) << loggedIn << Conn::Main << fieldsWithoutEnd << !loggedIn;
        }
        for (const char *unit : {"#", "#Q", "#Qx|a|b|c|d|", "#Q99999999999999999999999|a|Онлайн|Да||", "#ON", "#ON|x|",
                                 "#ON0|-5|", "#ON0|99999999999999999999|", "#I", "#I||99999999999|", "#AF", "#SF", "#P",
                                 "#Pnobody", "#J", "#Y", "#R", "#N", "#N||||||||||", "Ban", "#E", "#U;;;", "#V"})
            QTest::addRow("unit %s", unit) << true << Conn::Main << cp1251(QString::fromLatin1(unit)) << false;
    }
    void garbage()
    {
        QFETCH(bool, loggedIn);
        QFETCH(Conn, conn);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, dropped);
        QVERIFY(join({QStringLiteral("anna")}));
        PlayedClient &hostile = addClient(QStringLiteral("hostile"));
        if (loggedIn) {
            QVERIFY(hostile.logIn(*server));
        } else {
            QVERIFY(hostile.connect(*server));
            QVERIFY(hostile.main.waitFor("#N"));
        }
        Line &line = conn == Conn::Main ? hostile.main : hostile.side;
        line.send(bytes);
        if (dropped)
            QVERIFY(line.waitClosed());

        // The server still works for everybody else.
        QVERIFY(server->running());
        PlayedClient &anna = client(QStringLiteral("anna"));
        anna.main.send("#Manna;still here");
        QVERIFY(anna.main.waitFor("#Manna;still here"));
        PlayedClient &late = addClient(QStringLiteral("late"));
        QVERIFY(late.logIn(*server));
        QVERIFY(late.main.waitForPrefix("#ID"));
    }

    // Two clients of one address that connect at the same moment: the server cannot tell whose
    // side connection is whose, so neither carries typing notices, in either nick; both are
    // kept (past the login time-out) and get the news. Once one has left, the other's side
    // connection is its own.
    void sideConnectionsOfOneAddress()
    {
        QVERIFY(join({QStringLiteral("vera")}));
        auto &a = addClient(QStringLiteral("a1"));
        auto &b = addClient(QStringLiteral("b1"));
        a.sourceAddress = b.sourceAddress = QStringLiteral("127.0.0.50");
        // Crossed: b's side connection comes before a's.
        QVERIFY(a.main.open(a.sourceAddress, server->address, server->port));
        QVERIFY(b.side.open(b.sourceAddress, server->address, server->sidePort));
        QVERIFY(b.main.open(b.sourceAddress, server->address, server->port));
        QVERIFY(a.side.open(a.sourceAddress, server->address, server->sidePort));
        // A stray side connection of another address, at the same time: it goes at the login time-out.
        Line stray;
        QVERIFY(stray.open(QStringLiteral("127.0.0.51"), server->address, server->sidePort));
        for (PlayedClient *c : {&a, &b}) {
            QVERIFY(c->main.waitFor("#N"));
            c->main.send(c->loginReply());
            QVERIFY(c->main.waitFor("#V"));
        }
        QVERIFY(room->waitForSides({QStringLiteral("vera")}));
        QVERIFY(stray.waitClosed());
        for (const char *nick : {"a1", "b1"})
            QVERIFY(server->admin(QStringLiteral("rawside %1 x").arg(QLatin1String(nick))).last().startsWith("error"));
        a.side.send("#Jvera;a1;MSG");
        b.side.send("#Jvera;b1;MSG");
        b.side.send("#Yvera;a1;MSGNIL");
        a.side.send("#Yvera;b1;MSGNIL");
        syncAll(); // news reaches a1 and b1 as well
        QCOMPARE(client(QStringLiteral("vera")).side.units, QList<QByteArray>{});

        b.main.socket->abort();
        b.side.socket->abort();
        room->remove(QStringLiteral("b1"));
        QVERIFY(room->waitForSides({QStringLiteral("a1")}));
        syncAll(); // the list without b1 has reached everybody
        for (auto &c : room->clients)
            c->forget();
        a.side.send("#Jvera;a1;MSG");
        verifyDeliveries({{QStringLiteral("vera"), Conn::Side, "#Jvera;a1;MSG"}});
    }
};

QTEST_GUILESS_MAIN(TestServer)
#include "tst_server.moc"
