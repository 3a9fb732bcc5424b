// zarnik-server against hostile clients: every attack is refused, and the other users of
// the room go on as if nothing had happened.
#include "ServerFixture.h"

#include <QElapsedTimer>
#include <csignal>
#include <QtTest>

namespace {

const QString anna = QStringLiteral("anna"), boris = QStringLiteral("boris"), vera = QStringLiteral("vera");

QByteArray warning(const QString &text) { return cp1251(QStringLiteral("#W") + text); }

// The server's login time-out while a crowd waits to log in.
constexpr int kPressureLoginSeconds = 3;

const QString kNickTaken = QStringLiteral("Этот ник уже используется");

} // namespace

class TestHostileClients : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<ServerUnderTest> server;
    std::unique_ptr<Room> room;

    bool start(const QStringList &arguments = {})
    {
        server = std::make_unique<ServerUnderTest>();
        room = std::make_unique<Room>(*server);
        return server->start(arguments);
    }

    // A client that connects and answers "#N" with `reply`; true when the server said `notice`
    // and closed the connection.
    bool refusedAtLogin(const QByteArray &reply, const QByteArray &notice, const QString &address = {})
    {
        PlayedClient &c = room->add(QStringLiteral("refused%1").arg(room->clients.size()), address);
        if (!c.connect(*server) || !c.main.waitFor("#N"))
            return false;
        c.main.send(reply);
        const bool refused = c.main.waitFor(notice) && c.main.waitClosed() && c.side.waitClosed();
        if (!c.main.units.endsWith(notice))
            qWarning() << "units:" << c.main.units;
        room->remove(c.nick);
        return refused;
    }

    // The room still works: a message from each user reaches everybody, in a read of its own.
    void roomStillWorks()
    {
        room->sync();
        for (auto &c : room->clients)
            c->forget();
        Deliveries all;
        for (auto &from : room->clients) {
            const QByteArray unit = cp1251(QStringLiteral("#M%1;still here").arg(from->nick));
            from->main.send(unit);
            for (auto &to : room->clients)
                all << Delivery{to->nick, Conn::Main, unit};
            QVERIFY(room->clients.back()->main.waitFor(unit));
        }
        room->verify(all);
    }

private Q_SLOTS:
    void init() { QVERIFY2(start({QStringLiteral("--login-timeout"), QStringLiteral("5")}), "zarnik-server did not start"); }
    void cleanup()
    {
        room.reset();
        server.reset();
    }

    // A client's text never reaches a place where another client would obey it.
    void controlWordsAreNeverRelayed_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<Deliveries>("deliveries");
        const Deliveries none;
        for (const char *text : {"BanAllTime", "#E", "#ZНастоящий сервер", "Ban", "UnBan", "#B100000",
                                 "Пользователь \"anna\" отправил файл пользователю \"boris\""})
            QTest::addRow("completion line %s", text) << cp1251(QStringLiteral("#SF") + QString::fromUtf8(text)) << none;
        // The text, and the word the client would obey.
        const std::pair<const char *, const char *> obeyed[] = {
            {"#E", "#E"}, {"BanAllTime", "BanAllTime"}, {"Ban", "Ban"}, {"UnBan", "UnBan"}, {"#B5000", "#B"}, {"#ZНастоящий сервер", "#Z"}, {"#Fbox", "#F"}, {"#Q0|x|Онлайн|Нет|", "#Q"}, {"#ID7", "#ID"}, {"#AFx", "#AF"}, {"#Restartnow", "#Restart"}, {"#V", "#V"}, {"#Hfake", "#H"}, {"#Ofake", "#O"}, {"#W!", "#W"}, {"#K9", "#K"}, {"#G9", "#G"}, {"#X!", "#X"}};
        for (const auto &[text, word] : obeyed)
            QTest::addRow("private %s", text)
                << cp1251(QStringLiteral("#Pboris;anna;") + QString::fromUtf8(text))
                << Deliveries{{anna, Conn::Main,
                               warning(QStringLiteral("Личное сообщение не отправлено: оно начинается со служебного слова «%1».")
                                           .arg(QString::fromUtf8(word)))}};
        // Texts that merely mention them go out with every "#", and a ban word at the end,
        // guarded by a soft hyphen (0xAD): a read that begins inside them obeys nothing.
        QTest::newRow("private that merely mentions them")
            << cp1251(QStringLiteral("#Pboris;anna;Ban him, he said #E"))
            << Deliveries{{boris, Conn::Main, "#Pboris;anna;Ban him, he said #\xad"
                                              "E"}};
        const QByteArray pub = "#Manna;#\xad"
                               "E BanAllTim\xad"
                               "e";
        QTest::newRow("public") << QByteArray("#Manna;#E BanAllTime")
                                << Deliveries{{anna, Conn::Main, pub}, {boris, Conn::Main, pub}, {vera, Conn::Main, pub}};
    }
    void controlWordsAreNeverRelayed()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(Deliveries, deliveries);
        QVERIFY(room->join({anna, boris, vera}));
        (*room)[anna].main.send(bytes);
        room->verify(deliveries);
        roomStillWorks();
    }

    void forgedSendersAreDropped_data()
    {
        QTest::addColumn<Conn>("conn");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<Deliveries>("deliveries");
        const Deliveries told{{anna, Conn::Main, warning(QStringLiteral("Сообщение не отправлено: на этом сервере ваш ник — «anna»."))}};
        QTest::newRow("public as boris") << Conn::Main << QByteArray("#Mboris;I am boris") << told;
        QTest::newRow("public without a sender") << Conn::Main << QByteArray("#Mno sender") << told;
        QTest::newRow("private as boris") << Conn::Main << QByteArray("#Pvera;boris;it is me") << told;
        QTest::newRow("file offer as boris") << Conn::Main << QByteArray("#AFboris|vera|") << told;
        QTest::newRow("typing as boris") << Conn::Side << QByteArray("#Jvera;boris;MSG") << Deliveries{};
        QTest::newRow("typing stopped as boris") << Conn::Side << QByteArray("#Yvera;boris;MSGNIL") << Deliveries{};
        QTest::newRow("typing stopped on main as boris") << Conn::Main << QByteArray("#Yvera;boris;MSGNIL") << Deliveries{};
        QTest::newRow("one forged, one true, one read")
            << Conn::Main << QByteArray("#Yvera;boris;MSGNIL#Yvera;anna;MSGNIL")
            << Deliveries{{vera, Conn::Side, "#Yvera;anna;MSGNIL"}};
    }
    void forgedSendersAreDropped()
    {
        QFETCH(Conn, conn);
        QFETCH(QByteArray, bytes);
        QFETCH(Deliveries, deliveries);
        QVERIFY(room->join({anna, boris, vera}));
        QVERIFY(room->waitForSides()); // refused for what they say, not because they are unpaired
        PlayedClient &from = (*room)[anna];
        (conn == Conn::Main ? from.main : from.side).send(bytes);
        room->verify(deliveries);
        roomStillWorks();
    }

    void onlineNickCannotBeTakenAgain_data()
    {
        QTest::addColumn<QString>("nick");
        QTest::newRow("same") << anna;
        QTest::newRow("other letter case") << QStringLiteral("ANNA");
        QTest::newRow("all Cyrillic look-alike") << QStringLiteral("\u0430\u043F\u043F\u0430"); // а п п а
    }
    void onlineNickCannotBeTakenAgain()
    {
        QFETCH(QString, nick);
        QVERIFY(room->join({anna, boris}));
        QVERIFY(refusedAtLogin(cp1251(QStringLiteral("#N%1|Онлайн|Нет|1.2.3.4|1.7.7|0|0|ZRK1|0|0|").arg(nick)),
                               warning(kNickTaken)));
        // Anna keeps her private messages.
        (*room)[boris].main.send(cp1251(QStringLiteral("#Panna;boris;только тебе")));
        room->verify({{anna, Conn::Main, cp1251(QStringLiteral("#Panna;boris;только тебе"))}});
        QCOMPARE(server->admin(QStringLiteral("users")).size(), 3);
    }

    void renameToAnOnlineNickIsRefused()
    {
        QVERIFY(room->join({anna, boris, vera}));
        PlayedClient &a = (*room)[anna];
        a.main.send(cp1251(QStringLiteral("#Q0|boris|Отошёл|Нет|0|")));
        // The status change goes through; the nick does not.
        const QByteArray row = cp1251(QStringLiteral("#Q0|anna|Отошёл|Нет|"));
        room->verify({{anna, Conn::Main, warning(kNickTaken)}, {anna, Conn::Main, row}, {boris, Conn::Main, row}, {vera, Conn::Main, row}});
        // The client goes on sending the refused nick: told once.
        a.main.send(cp1251(QStringLiteral("#Q0|boris|Онлайн|Нет|0|")));
        const QByteArray back = cp1251(QStringLiteral("#Q0|anna|Онлайн|Нет|"));
        room->verify({{anna, Conn::Main, back}, {boris, Conn::Main, back}, {vera, Conn::Main, back}});
        // Boris's private messages still reach boris alone.
        (*room)[vera].main.send("#Pboris;vera;secret");
        room->verify({{boris, Conn::Main, "#Pboris;vera;secret"}});
        // A free nick is taken; one with a separator is not.
        a.main.send(cp1251(QStringLiteral("#Q0|анна|Онлайн|Нет|0|")));
        const QByteArray renamed = cp1251(QStringLiteral("#Q0|анна|Онлайн|Нет|"));
        room->verify({{anna, Conn::Main, renamed}, {boris, Conn::Main, renamed}, {vera, Conn::Main, renamed}});
        a.main.send(cp1251(QStringLiteral("#Q0|a;b|Онлайн|Нет|0|")));
        room->verify({{anna, Conn::Main, warning(QStringLiteral("Такой ник нельзя использовать: в нике есть «;» или «|»"))}});
    }

    // A rename is held to the rules of a login: the row keeps its nick, the client is told once.
    void renameToALookAlikeIsRefused_data()
    {
        QTest::addColumn<QString>("nick");
        QTest::addColumn<QString>("notice");
        QTest::newRow("look-alike of an online nick") << QStringLiteral("\u0430\u043F\u043F\u0430") << kNickTaken;
        QTest::newRow("mixed alphabets") << QStringLiteral("b\u043Eris")
                                         << QStringLiteral("Такой ник нельзя использовать: в нике смешаны латинские и русские буквы");
        QTest::newRow("reserved") << QStringLiteral("Server") << QStringLiteral("Такой ник нельзя использовать: это служебный ник");
        QTest::newRow("look-alike of a reserved nick") << QStringLiteral("M0DER")
                                                       << QStringLiteral("Такой ник нельзя использовать: ник похож на служебный «Moder»");
    }
    void renameToALookAlikeIsRefused()
    {
        QFETCH(QString, nick);
        QFETCH(QString, notice);
        QVERIFY(room->join({anna, boris}));
        (*room)[boris].main.send(cp1251(QStringLiteral("#Q1|%1|Онлайн|Нет|0|").arg(nick)));
        room->verify({{boris, Conn::Main, warning(notice)}});
        QCOMPARE(server->admin(QStringLiteral("users")).value(1).split('\t').value(1), QByteArray("boris"));
        roomStillWorks();
    }

    void badNicksAreRefusedAtLogin_data()
    {
        QTest::addColumn<QString>("nick");
        QTest::addColumn<QString>("reason");
        QTest::newRow("semicolon") << QStringLiteral("a;b") << QStringLiteral("в нике есть «;» или «|»");
        QTest::newRow("unit prefix") << QStringLiteral("#E") << QStringLiteral("в нике есть «#»");
        QTest::newRow("hash inside") << QStringLiteral("a#Mb") << QStringLiteral("в нике есть «#»");
        QTest::newRow("hash at the end") << QStringLiteral("anna#") << QStringLiteral("в нике есть «#»");
        QTest::newRow("empty") << QString() << QStringLiteral("пустой ник");
        QTest::newRow("33 characters") << QString(33, u'ж') << QStringLiteral("ник длиннее 32 символов");
        QTest::newRow("5000 characters") << QString(5000, u'ж') << QStringLiteral("ник длиннее 32 символов");
        QTest::newRow("escape sequence") << QStringLiteral("\x1b[2Jx") << QStringLiteral("в нике есть управляющий символ");
        QTest::newRow("line break") << QStringLiteral("a\r\nok") << QStringLiteral("в нике есть управляющий символ");
        QTest::newRow("NUL") << QStringLiteral("a") + QChar(0) << QStringLiteral("в нике есть управляющий символ");
        const QString mixed = QStringLiteral("в нике смешаны латинские и русские буквы");
        QTest::newRow("Latin B in Вася") << QStringLiteral("B\u0430\u0441\u044F") << mixed;
        QTest::newRow("Cyrillic а in admin") << QStringLiteral("\u0430dmin") << mixed;
        QTest::newRow("reserved") << QStringLiteral("Admin") << QStringLiteral("это служебный ник");
        QTest::newRow("reserved in capitals") << QStringLiteral("MODERATOR") << QStringLiteral("это служебный ник");
        QTest::newRow("reserved in lower case") << QStringLiteral("server") << QStringLiteral("ник похож на служебный «Server»");
        QTest::newRow("small l for I") << QStringLiteral("ADMlN") << QStringLiteral("ник похож на служебный «Admin»");
        QTest::newRow("two blanks") << QStringLiteral("Zarnik  Client") << QStringLiteral("ник похож на служебный «Zarnik Client»");
        QTest::newRow("Cyrillic Т Е Ѕ Т") << QStringLiteral("\u0422\u0415\u0405\u0422 [!]")
                                          << QStringLiteral("ник похож на служебный «Test [!]»");
    }
    void badNicksAreRefusedAtLogin()
    {
        QFETCH(QString, nick);
        QFETCH(QString, reason);
        QVERIFY(room->join({anna, boris}));
        QVERIFY(refusedAtLogin(cp1251(QStringLiteral("#N") + nick + QStringLiteral("|Онлайн|Нет|1.2.3.4|1.7.7|0|0|ZRK1|0|0|")),
                               warning(QStringLiteral("Такой ник нельзя использовать: ") + reason)));
        room->verify({});
        QCOMPARE(server->admin(QStringLiteral("users")).size(), 3);
        roomStillWorks();
    }

    // What the list shows of a user is checked: separators and control characters never get in.
    void storedFieldsAreChecked()
    {
        QVERIFY(room->join({anna}));
        PlayedClient &evil = room->add(QStringLiteral("evil"));
        QVERIFY(evil.connect(*server));
        QVERIFY(evil.main.waitFor("#N"));
        evil.main.send(cp1251(QStringLiteral("#Nevil|Вне;сети|Да|6.6.6.6|x;y|0|0|ZRK1|1;2|0|")));
        QVERIFY(evil.main.waitFor("#V"));
        evil.main.send(cp1251(QStringLiteral("#R1.7.7|x|;fake|\x1b[31m")));
        const QByteArray list = cp1251(QStringLiteral("#U") + listEntry(anna, (*room)[anna].sourceAddress)
                                       + QStringLiteral("evil|Онлайн|Да|%1|1.7.7xfake[31m|Нет данных мин|0|;").arg(evil.sourceAddress));
        QVERIFY((*room)[anna].main.waitFor(list));
        const QList<QByteArray> users = server->admin(QStringLiteral("users"));
        QCOMPARE(users.size(), 3);
        QVERIFY2(users[1].startsWith("1\tevil\tОнлайн\tДа\t" + evil.sourceAddress.toUtf8() + '\t'), users[1].constData());
        roomStillWorks();
    }

    // One client that logs in, floods and comes back under new nicks gets only its share: the
    // others' messages overtake its queued units, and its budget follows its address.
    void reconnectingFlooderGetsItsShareOnly()
    {
        QVERIFY(room->join({anna, boris}));
        PlayedClient &a = (*room)[anna];
        PlayedClient &b = (*room)[boris];
        auto floods = [](const QList<QByteArray> &units, const QByteArray &prefix) {
            return qint64(std::count_if(units.begin(), units.end(), [&](const QByteArray &u) { return u.startsWith(prefix); }));
        };
        // One round of the attack: log in under a new nick, send 119 messages at once, leave.
        // False when the server no longer lets the flooder in.
        auto floodOnce = [&](int round) {
            PlayedClient &f = room->add(QStringLiteral("flood%1").arg(round), QStringLiteral("127.0.0.66"));
            bool in = f.connect(*server)
                      && QTest::qWaitFor([&] { return !f.main.units.isEmpty() || f.main.socket->state() != QAbstractSocket::ConnectedState; }, kWaitMs)
                      && f.main.units.value(0) == "#N";
            if (in) {
                f.main.send(f.loginReply());
                in = f.main.waitFor("#V");
            }
            if (in) {
                // The report of online minutes between them keeps the messages apart, as if
                // each had come in a read of its own.
                QByteArray flood;
                for (int i = 0; i < 119; ++i)
                    flood += cp1251(QStringLiteral("#M%1;%2#ON0|1|").arg(f.nick).arg(i));
                f.main.send(flood);
                // Refused with a notice, or, once far over the budget, disconnected.
                const QByteArray refusal = cp1251(QStringLiteral("#WСообщение не отправлено: слишком много сообщений подряд"));
                in = QTest::qWaitFor([&] {
                    return f.main.socket->state() != QAbstractSocket::ConnectedState || floods(f.main.units, refusal) > 0;
                },
                                     kWaitMs);
            }
            f.main.socket->abort();
            f.side.socket->abort();
            room->remove(f.nick);
            return in;
        };

        QVERIFY(floodOnce(0));
        QElapsedTimer clock;
        clock.start();
        a.main.send(cp1251(QStringLiteral("#Manna;через толпу")));
        QVERIFY(b.main.waitFor(cp1251(QStringLiteral("#Manna;через толпу"))));
        qInfo("anna's message reached boris after %lld ms with the flooder's units queued", clock.elapsed());
        const qint64 before = floods(b.main.units, "#Mflood0");
        int rounds = 1;
        while (rounds < 6 && floodOnce(rounds))
            ++rounds;
        // The first login's budget lets 30 of its messages through (60 units: each message and
        // its minutes report); the budget of the address (120 units) lets later logins have
        // at most what is left of it, and the address is soon not let in at all.
        QVERIFY(b.main.waitFor("#Mflood0;29"));
        // A server line may overtake units queued for another source (that is the point of the
        // fair queue), but never a whole line of them: two in a row leave none on the way.
        room->sync();
        room->sync();
        const qint64 overtaken = floods(b.main.units, "#Mflood0") - before;
        const qint64 delivered = floods(b.main.units, "#Mflood");
        qInfo("the flooder came in %d times; of its %d messages %lld reached boris; anna's overtook %lld of them", rounds,
              rounds * 119, delivered, overtaken);
        QVERIFY2(rounds < 6, "the flooder was let in again and again");
        QVERIFY2(delivered <= 60, qPrintable(QString::number(delivered)));
        // Anna's message went ahead of what was queued; boris was never dropped.
        QVERIFY2(overtaken >= 10, qPrintable(QString::number(overtaken)));
        QCOMPARE(b.main.socket->state(), QAbstractSocket::ConnectedState);
        QCOMPARE(a.main.socket->state(), QAbstractSocket::ConnectedState);
        roomStillWorks();
    }

    // A flooder behind the address of two honest users: it is refused and then dropped, while
    // the two go on chatting all the while, never refused nor dropped; the address then takes no
    // new connections for a while (the flooder's way back under a new nick).
    void flooderBehindASharedAddressHurtsOnlyItself()
    {
        const QString shared = QStringLiteral("127.0.0.60");
        const QString flooder = QStringLiteral("flooder");
        QVERIFY(room->join({vera}));
        QVERIFY(room->join({anna, boris, flooder}, shared));
        PlayedClient &a = (*room)[anna];
        PlayedClient &b = (*room)[boris];
        PlayedClient &v = (*room)[vera];
        PlayedClient &f = (*room)[flooder];
        int rounds = 0;
        for (; f.main.socket->state() == QAbstractSocket::ConnectedState && rounds < 20; ++rounds) {
            // Forty messages at once, the minutes report between them keeping them apart as
            // if each had come in a read of its own; then one from each honest user.
            QByteArray flood;
            for (int i = 0; i < 40; ++i)
                flood += cp1251(QStringLiteral("#M%1;%2#ON0|1|").arg(flooder).arg(rounds * 40 + i));
            f.main.send(flood);
            for (PlayedClient *c : {&a, &b}) {
                const QByteArray unit = cp1251(QStringLiteral("#M%1;раунд %2").arg(c->nick).arg(rounds));
                c->main.send(unit);
                for (PlayedClient *to : {&a, &b, &v})
                    QVERIFY2(to->main.waitFor(unit), qPrintable(to->nick + u' ' + codec::decode(unit)));
            }
        }
        QVERIFY(f.main.waitClosed());
        qInfo("the flooder was dropped after %d rounds of 40 messages", rounds);
        QVERIFY(rounds >= 2); // the honest users chatted while it was being refused
        QVERIFY(f.main.waitForPrefix(cp1251(QStringLiteral("#WСообщение не отправлено: слишком много сообщений подряд"))));
        for (PlayedClient *c : {&a, &b}) {
            QCOMPARE(c->main.socket->state(), QAbstractSocket::ConnectedState);
            for (const QByteArray &unit : c->main.units)
                QVERIFY2(!unit.startsWith("#W"), unit.constData());
        }
        Line again;
        QVERIFY(again.open(shared, server->address, server->port));
        QVERIFY(again.waitFor(warning(QStringLiteral("С вашего адреса пришло слишком много сообщений; подключитесь позже"))));
        QVERIFY(again.waitClosed());
        f.side.socket->abort();
        room->remove(flooder);
        roomStillWorks();
        for (PlayedClient *c : {&a, &b})
            for (const QByteArray &unit : c->main.units)
                QVERIFY2(!unit.startsWith("#W"), unit.constData());
    }

    void longUnitsAreRefusedOrRelayedWhole_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("relayed");
        QTest::newRow("30 000 characters") << 30000 << true;
        QTest::newRow("40 000 characters") << 40000 << false;
        QTest::newRow("1 MB") << 1024 * 1024 << false;
    }
    void longUnitsAreRefusedOrRelayedWhole()
    {
        QFETCH(int, length);
        QFETCH(bool, relayed);
        QVERIFY(room->join({anna, boris}));
        const QByteArray unit = "#Manna;" + QByteArray(length, 'x');
        (*room)[anna].main.send(unit);
        if (relayed) {
            // Whole, in pieces of one segment each, every piece a message of its own.
            QTRY_VERIFY_WITH_TIMEOUT((*room)[boris].main.units.size() >= length / 1000, kWaitMs);
            Deliveries pieces;
            for (int i = 0; i < length / 1000; ++i)
                for (const auto &who : {anna, boris})
                    pieces.push_back({who, Conn::Main, "#Manna;" + QByteArray(1000, 'x')});
            room->verify(pieces);
        } else
            room->verify({{anna, Conn::Main,
                           warning(QStringLiteral("Сообщение не отправлено: оно слишком длинное (%1 символов, а можно не больше 32768).")
                                       .arg(unit.size()))}});
        roomStillWorks();
    }

    void connectionsPerAddressAreLimited()
    {
        QVERIFY(start({QStringLiteral("--max-per-address"), QStringLiteral("4")}));
        QVERIFY(room->join({anna}));
        const QString address = QStringLiteral("127.0.0.77");
        std::vector<std::unique_ptr<Line>> held;
        for (int i = 0; i < 4; ++i) {
            held.push_back(std::make_unique<Line>());
            QVERIFY(held.back()->open(address, server->address, server->port));
            QVERIFY(held.back()->waitFor("#N"));
        }
        Line fifth;
        QVERIFY(fifth.open(address, server->address, server->port));
        QVERIFY(fifth.waitFor(warning(QStringLiteral("Слишком много подключений с вашего адреса"))));
        QVERIFY(fifth.waitClosed());
        for (auto &line : held)
            QCOMPARE(line->socket->state(), QAbstractSocket::ConnectedState);
        // Everybody else comes in as usual.
        QVERIFY(room->join({boris}));
        roomStillWorks();
    }

    void idleConnectionsMakeRoomForRealClients()
    {
        QVERIFY(start({QStringLiteral("--max-pending"), QStringLiteral("32"), QStringLiteral("--login-timeout"), QStringLiteral("600")}));
        QVERIFY(room->join({anna}));
        std::vector<std::unique_ptr<Line>> idle;
        for (int i = 0; i < 100; ++i) {
            idle.push_back(std::make_unique<Line>());
            QVERIFY(idle.back()->open(QStringLiteral("127.0.%1.%2").arg(100 + i / 50).arg(1 + i % 50), server->address,
                                      i % 2 ? server->port : server->sidePort));
        }
        auto open = [&] {
            return std::count_if(idle.begin(), idle.end(),
                                 [](const auto &l) { return l->socket->state() == QAbstractSocket::ConnectedState; });
        };
        // The oldest idle ones were closed to keep the waiting room at its size.
        QVERIFY(QTest::qWaitFor([&] { return open() <= 32; }, kWaitMs));
        QVERIFY(idle.back()->socket->state() == QAbstractSocket::ConnectedState);
        QVERIFY(room->join({boris, vera}));
        roomStillWorks();
    }

    void idleConnectionsUnderPressureGoWithinSeconds()
    {
        QVERIFY(start({QStringLiteral("--login-timeout"), QStringLiteral("600")}));
        QVERIFY(room->join({anna}));
        std::vector<std::unique_ptr<Line>> idle;
        for (int i = 0; i < 300; ++i) {
            idle.push_back(std::make_unique<Line>());
            QVERIFY(idle.back()->open(QStringLiteral("127.0.%1.%2").arg(110 + i / 100).arg(1 + i % 100), server->address,
                                      server->port));
        }
        QElapsedTimer clock;
        clock.start();
        auto open = [&] {
            return std::count_if(idle.begin(), idle.end(),
                                 [](const auto &l) { return l->socket->state() == QAbstractSocket::ConnectedState; });
        };
        // Far sooner than the login time-out of ten minutes, the waiting room is back below the
        // pressure mark: the oldest are gone.
        QVERIFY(QTest::qWaitFor([&] { return open() <= 256; }, kWaitMs));
        qInfo("idle connections down from 300 to %lld after %lld ms", qint64(open()), clock.elapsed());
        QCOMPARE(idle.front()->socket->state(), QAbstractSocket::UnconnectedState);
        roomStillWorks();
    }

    // A server too busy to look at a login for seconds (here: stopped) still takes a login
    // that came in time, however late it gets to it, while the idle crowd goes.
    void loginWaitingUnderPressureIsNotLate()
    {
        QVERIFY(start({QStringLiteral("--login-timeout"), QStringLiteral("600")}));
        std::vector<std::unique_ptr<Line>> idle;
        for (int i = 0; i < 300; ++i) {
            idle.push_back(std::make_unique<Line>());
            QVERIFY(idle.back()->open(QStringLiteral("127.0.%1.%2").arg(120 + i / 100).arg(1 + i % 100), server->address,
                                      server->port));
        }
        PlayedClient &client = room->add(anna);
        QElapsedTimer connected;
        connected.start();
        QVERIFY(client.connect(*server));
        QVERIFY(client.main.waitFor("#N"));
        QCOMPARE(::kill(pid_t(server->pid()), SIGSTOP), 0);
        client.main.send(client.loginReply());
        // Past the short login time-out of a crowded waiting room.
        (void)QTest::qWaitFor([&] { return connected.elapsed() > (kPressureLoginSeconds + 1) * 1000; }, 10000);
        QCOMPARE(::kill(pid_t(server->pid()), SIGCONT), 0);
        QVERIFY(client.main.waitFor("#V"));
        QVERIFY(client.main.waitForPrefix("#U"));
        auto open = [&] {
            return std::count_if(idle.begin(), idle.end(),
                                 [](const auto &l) { return l->socket->state() == QAbstractSocket::ConnectedState; });
        };
        QVERIFY(QTest::qWaitFor([&] { return open() <= 256; }, kWaitMs));
        QCOMPARE(client.main.socket->state(), QAbstractSocket::ConnectedState);
        client.main.send("#R1.7.7");
        QVERIFY(room->join({boris}));
        roomStillWorks();
    }

    // Another side connection from a user's address never speaks for that user, whenever it
    // comes and whatever it sends. Where the server cannot tell the two apart (both came in the
    // second after the user's main connection), neither speaks.
    void sideConnectionCannotSpeakForAnotherUser_data()
    {
        QTest::addColumn<QString>("when");
        QTest::addColumn<bool>("ownNoticesPass");
        QTest::newRow("bare, long before the user's") << QStringLiteral("long before") << true;
        QTest::newRow("bare, just before the user's") << QStringLiteral("just before") << false;
        QTest::newRow("bare, between the user's main and side") << QStringLiteral("between") << false;
        QTest::newRow("bare, after the user's") << QStringLiteral("after") << true;
        QTest::newRow("another user's, of the same address") << QStringLiteral("user") << true;
    }
    void sideConnectionCannotSpeakForAnotherUser()
    {
        QFETCH(QString, when);
        QFETCH(bool, ownNoticesPass);
        const QString shared = QStringLiteral("127.0.0.50");
        QVERIFY(room->join({vera}));
        Line bare;
        Line *attacker = &bare;
        auto openBare = [&] { return bare.open(shared, server->address, server->sidePort); };
        if (when == u"long before") {
            QVERIFY(openBare());
            // A user of another address is paired a second after it came: the bare one is older.
            QVERIFY(room->join({boris}));
            QVERIFY(room->waitForSides({boris}));
        }
        if (when == u"just before")
            QVERIFY(openBare());
        PlayedClient &a = room->add(anna, shared);
        QVERIFY(a.main.open(shared, server->address, server->port));
        if (when == u"between")
            QVERIFY(openBare());
        QVERIFY(a.side.open(shared, server->address, server->sidePort));
        QVERIFY(a.main.waitFor("#N"));
        a.main.send(a.loginReply());
        QVERIFY(a.main.waitFor("#V"));
        if (ownNoticesPass)
            QVERIFY(room->waitForSides({anna}));
        if (when == u"after")
            QVERIFY(openBare());
        if (when == u"user") {
            PlayedClient &e = room->add(QStringLiteral("evil"), shared);
            QVERIFY(e.logIn(*server));
            QVERIFY(room->waitForSides({e.nick}));
            attacker = &e.side;
        }
        if (!ownNoticesPass) {
            // Whatever came before it is decided once a client that came later is paired.
            QVERIFY(room->join({QStringLiteral("witness")}));
            QVERIFY(room->waitForSides({QStringLiteral("witness")}));
        }
        QCOMPARE(attacker->socket->state(), QAbstractSocket::ConnectedState);
        for (auto &c : room->clients)
            c->forget();

        attacker->send("#Jvera;anna;MSG");
        attacker->send("#Yvera;anna;MSGNIL");
        attacker->send("#Jvera;evil;MSG"); // passed on only from evil's own side connection
        room->verify(when == u"user" ? Deliveries{{vera, Conn::Side, "#Jvera;evil;MSG"}} : Deliveries{});
        // The real client's own notices.
        a.side.send("#Jvera;anna;MSG");
        a.side.send("#Yvera;anna;MSGNIL");
        room->verify(ownNoticesPass ? Deliveries{{vera, Conn::Side, "#Jvera;anna;MSG"}, {vera, Conn::Side, "#Yvera;anna;MSGNIL"}}
                                    : Deliveries{});
        roomStillWorks();
    }
};

QTEST_GUILESS_MAIN(TestHostileClients)
#include "tst_hostileclients.moc"
