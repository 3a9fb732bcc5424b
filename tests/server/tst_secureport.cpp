// zarnik-server's secure port: TLS 1.3 with the chat's own protocol name, the HELLOs, and one
// room for second-protocol and legacy clients, where every rule of the server holds on both
// and only the way texts travel differs.
#include "SecureFixture.h"

#include "protocol/ServerTrust.h"
#include "rules/FieldRules.h"

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QtTest>

namespace {

using frames::FrameType;

const QString anna = QStringLiteral("anna"), boris = QStringLiteral("boris"), vera = QStringLiteral("vera");

QByteArray unit(const QString &text) { return cp1251(text); }

// A text that a legacy client gets guarded and in pieces: "#" signs, a ban word at its end,
// and longer than one piece.
QString longText()
{
    QString text;
    for (int i = 0; text.size() < 2500; ++i)
        text += QStringLiteral("строка %1 #E и #Restart; ").arg(i);
    return text + QStringLiteral("UnBan");
}

// What a legacy client gets of a relayed text: the pieces the server cuts, each guarded.
QList<QByteArray> legacyPieces(const QString &head, const QString &text)
{
    QList<QByteArray> units;
    for (const QString &piece : fields::relayedPieces(text))
        units << unit(head + piece);
    return units;
}

} // namespace

class TestSecurePort : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<ServerUnderTest> server;
    std::unique_ptr<Room> room;
    std::vector<std::unique_ptr<FramedClient>> framed;
    int marks = 0;

    bool start(const QStringList &arguments = {})
    {
        server = std::make_unique<ServerUnderTest>();
        room = std::make_unique<Room>(*server);
        return server->start(arguments);
    }

    FramedClient &addFramed(const QString &nick)
    {
        framed.push_back(std::make_unique<FramedClient>(nick, QStringLiteral("127.0.0.%1").arg(101 + framed.size())));
        return *framed.back();
    }
    FramedClient &f(const QString &nick)
    {
        for (auto &c : framed)
            if (c->nick == nick)
                return *c;
        qFatal("no framed client %s", qPrintable(nick));
    }

    // Whatever was sent before has been handled and has arrived everywhere: every legacy
    // client sends a unit that changes nothing (so that a free text it sent is complete), and a
    // server line and news go to everybody after it. The marks are then taken out of the records.
    void syncAll()
    {
        for (auto &c : room->clients)
            c->main.send("#Inobody|" + cp1251(c->nick) + "|999|");
        const QByteArray mark = "mark" + QByteArray::number(++marks);
        QCOMPARE(server->admin(QStringLiteral("line ") + QString::fromLatin1(mark)).last(), QByteArray("ok"));
        QCOMPARE(server->admin(QStringLiteral("news ") + QString::fromLatin1(mark)).last(), QByteArray("ok"));
        for (auto &c : room->clients) {
            QVERIFY(c->main.waitFor("#O" + mark));
            QVERIFY(c->side.waitFor("#RK" + mark));
            c->main.units.removeAll("#O" + mark);
            c->side.units.removeAll("#RK" + mark);
        }
        for (auto &c : framed) {
            QVERIFY(c->waitForMain("#O" + mark));
            QVERIFY(c->waitForSide("#RK" + mark));
            std::erase_if(c->frames, [&](const frames::Frame &fr) {
                return fr.payload == "#O" + mark || fr.payload == "#RK" + mark;
            });
        }
    }

    void forgetAll()
    {
        for (auto &c : room->clients)
            c->forget();
        for (auto &c : framed)
            c->forget();
    }

    // Two second-protocol clients and a legacy one, all logged in and each with the whole list.
    void joinMixedRoom()
    {
        QVERIFY(addFramed(anna).logIn(*server));
        QVERIFY(addFramed(boris).logIn(*server));
        PlayedClient &v = room->add(vera, QStringLiteral("127.0.0.21"));
        QVERIFY(v.logIn(*server));
        const QByteArray list = cp1251(QStringLiteral("#U") + listEntry(anna, f(anna).sourceAddress)
                                       + listEntry(boris, f(boris).sourceAddress) + listEntry(vera, v.sourceAddress));
        QVERIFY(v.main.waitFor(list));
        QVERIFY(f(anna).waitForMain(list));
        QVERIFY(f(boris).waitForMain(list));
        QVERIFY(room->waitForSides({vera}));
        syncAll();
        forgetAll();
    }

private Q_SLOTS:
    void init() { QVERIFY2(start(), "zarnik-server did not start"); }
    void cleanup()
    {
        framed.clear();
        room.reset();
        server.reset();
    }

    void handshakeHelloAndLogin()
    {
        FramedClient &a = addFramed(anna);
        QVERIFY(a.open(*server));
        QCOMPARE(a.tlsVersion(), QByteArray("TLSv1.3"));
        QCOMPARE(a.negotiatedProtocol(), QByteArray("zarnik/2"));
        a.sendHello("ZRK2 1.7.7 files,history,someday");
        QVERIFY(a.waitForMain("#N"));
        a.sendMain(a.loginReply());
        QVERIFY(a.waitForMain("#V"));
        // The server's HELLO first, then exactly the units a legacy client gets at its login.
        QVERIFY(!a.violation);
        QCOMPARE(a.frames.front(), (frames::Frame{frames::typeByte(FrameType::Hello), "ZRK2 1.7.7 files,accounts,history"}));
        QCOMPARE(a.mains(), (QList<QByteArray>{"#N", "#ID0", cp1251(QStringLiteral("#U") + listEntry(anna, a.sourceAddress)),
                                               "#V"}));
        // PING is answered in kind.
        a.sendFrame(FrameType::Ping, "0123456789abcdef");
        QVERIFY(a.waitForFrame(FrameType::Pong, "0123456789abcdef"));
    }

    // What the server prints at start is what a client is shown: the same key, in the same form.
    void fingerprintPrintedAsClientsShowIt()
    {
        FramedClient &a = addFramed(anna);
        QVERIFY(a.open(*server));
        const QByteArray presented = a.peerPublicKeyInfo();
        QVERIFY(!presented.isEmpty());
        const QString shown = trust::formatFingerprint(trust::keyFingerprint(presented));
        QVERIFY2(server->output().contains("secure port key, SHA-256: " + shown.toLatin1() + '\n'), server->output());
        // The certificate file is the one presented, as Qt's TLS reads it.
        const QList<QSslCertificate> file = QSslCertificate::fromPath(server->stateFolder() + QStringLiteral("/tls-cert.pem"));
        QCOMPARE(file.size(), 1);
        QCOMPARE(file.first().publicKey().toDer(), presented);
    }

    // The client's own TLS (Qt's, over OpenSSL) reaches the server and is told what it must
    // decide: a certificate signed by nobody but itself.
    void qtTlsReachesTheServer()
    {
        QSslSocket socket;
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setProtocol(QSsl::TlsV1_3OrLater);
        configuration.setAllowedNextProtocols({QByteArrayLiteral("zarnik/2")});
        socket.setSslConfiguration(configuration);
        QList<QSslError> errors;
        connect(&socket, &QSslSocket::sslErrors, &socket, [&](const QList<QSslError> &e) {
            errors = e;
            socket.ignoreSslErrors();
        });
        socket.connectToHostEncrypted(server->address, server->securePort);
        QVERIFY(socket.waitForEncrypted(kWaitMs));
        QCOMPARE(socket.sessionProtocol(), QSsl::TlsV1_3);
        QCOMPARE(socket.sslConfiguration().nextNegotiatedProtocol(), QByteArray("zarnik/2"));
        QVERIFY(std::any_of(errors.begin(), errors.end(),
                            [](const QSslError &e) { return e.error() == QSslError::SelfSignedCertificate; }));
        socket.write(frames::encodeFrame(FrameType::Hello, "ZRK2 1.7.7 files"));
        frames::FrameReader reader(frames::Direction::ServerToClient);
        std::vector<frames::Frame> got;
        bool sound = true;
        QVERIFY(QTest::qWaitFor([&] {
            if (socket.bytesAvailable() > 0)
                sound = sound && !reader.feed(socket.readAll(), got);
            return got.size() >= 2 || !sound;
        },
                                kWaitMs));
        QVERIFY(sound);
        QCOMPARE(got[0], (frames::Frame{frames::typeByte(FrameType::Hello), "ZRK2 1.7.7 files,accounts,history"}));
        QCOMPARE(got[1], (frames::Frame{frames::typeByte(FrameType::Main), "#N"}));
    }

    // TLS that is not for the chat gets nothing: not a frame, and the connection is closed.
    void otherHandshakesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("alpn");
        QTest::addColumn<int>("maxVersion");
        QTest::newRow("no protocol name") << QByteArray() << TLS1_3_VERSION;
        QTest::newRow("another protocol") << QByteArray("h2") << TLS1_3_VERSION;
        QTest::newRow("TLS 1.2") << QByteArray("zarnik/2") << TLS1_2_VERSION;
    }
    void otherHandshakesAreRefused()
    {
        QFETCH(QByteArray, alpn);
        QFETCH(int, maxVersion);
        FramedClient &a = addFramed(anna);
        if (a.open(*server, {alpn, maxVersion})) {
            a.sendHello();
            QVERIFY(a.waitClosed());
        }
        QVERIFY(a.frames.empty());
        // The port still serves the chat.
        QVERIFY(addFramed(boris).logIn(*server));
    }

    // One room: everybody sees everybody, and texts reach each client the way its protocol
    // carries them; a legacy client gets exactly what it gets in a room of legacy clients.
    void oneRoomForBoth()
    {
        joinMixedRoom();
        const QString text = longText();
        const QString withHash = QStringLiteral("см. #E и #");

        // One after another, so that each recipient gets them in this order.
        const QByteArray annaText = unit(QStringLiteral("#Manna;") + text);
        const QByteArray veraText = unit(QStringLiteral("#Mvera;") + withHash);
        f(anna).sendMain(annaText);
        QVERIFY(f(boris).waitForMain(annaText));
        QVERIFY(room->clients[0]->main.waitFor(legacyPieces(QStringLiteral("#Manna;"), text).last()));
        room->clients[0]->main.send(veraText);
        QVERIFY(f(boris).waitForMain(veraText));
        QVERIFY(room->clients[0]->main.waitFor(legacyPieces(QStringLiteral("#Mvera;"), withHash).last()));
        f(boris).sendMain(unit(QStringLiteral("#Pvera;boris;") + text));
        QVERIFY(room->clients[0]->main.waitFor(legacyPieces(QStringLiteral("#Pvera;boris;"), text).last()));
        room->clients[0]->main.send(unit(QStringLiteral("#Panna;vera;") + withHash));
        syncAll();

        for (const QString &nick : {anna, boris})
            QCOMPARE(f(nick).mains().mid(0, 2), (QList<QByteArray>{annaText, veraText}));
        QCOMPARE(f(anna).mains().mid(2), QList<QByteArray>{unit(QStringLiteral("#Panna;vera;") + withHash)});
        QCOMPARE(f(boris).mains().mid(2), QList<QByteArray>{});
        const QList<QByteArray> expected = legacyPieces(QStringLiteral("#Manna;"), text)
                                           + legacyPieces(QStringLiteral("#Mvera;"), withHash)
                                           + legacyPieces(QStringLiteral("#Pvera;boris;"), text);
        QCOMPARE(room->clients[0]->main.units, expected);
        QVERIFY(legacyPieces(QStringLiteral("#Manna;"), text).size() > 2);
        QCOMPARE(room->clients[0]->side.units, QList<QByteArray>{});
    }

    // Typing notices travel in SIDE frames on the one connection, and on the side connection of
    // a legacy client; "#Y" on the main connection goes to the side as it does today.
    void typingNoticesBothWays()
    {
        joinMixedRoom();
        f(anna).sendSide("#Jboris;anna;MSG");
        f(anna).sendSide("#Jvera;anna;MSG");
        f(boris).sendMain("#Yanna;boris;MSGNIL");
        QVERIFY(f(anna).waitForSide("#Yanna;boris;MSGNIL"));
        room->clients[0]->side.send("#Janna;vera;MSG");
        QVERIFY(f(anna).waitForSide("#Janna;vera;MSG"));
        // Another's nick as the sender is nobody's notice.
        f(anna).sendSide("#Jvera;boris;MSG");
        syncAll();
        QCOMPARE(f(boris).sides(), QList<QByteArray>{"#Jboris;anna;MSG"});
        QCOMPARE(f(anna).sides(), (QList<QByteArray>{"#Yanna;boris;MSGNIL", "#Janna;vera;MSG"}));
        QCOMPARE(room->clients[0]->side.units, QList<QByteArray>{"#Jvera;anna;MSG"});
        QCOMPARE(room->clients[0]->main.units, QList<QByteArray>{});
        QCOMPARE(f(anna).mains(), QList<QByteArray>{});
    }

    // The server's rules do not care how a unit came: each refusal a legacy client gets, a
    // second-protocol client gets too, and nothing reaches anybody else.
    void rulesHoldInFrames_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QByteArray>("notice");
        QTest::newRow("another's nick") << unit(QStringLiteral("#Mboris;forged"))
                                        << unit(QStringLiteral("#WСообщение не отправлено: на этом сервере ваш ник — «anna»."));
        QTest::newRow("too long") << unit(QStringLiteral("#Manna;") + QString(33000, u'x'))
                                  << unit(QStringLiteral("#WСообщение не отправлено: оно слишком длинное (33007 символов, а можно "
                                                         "не больше 32768)."));
        QTest::newRow("private control word")
            << unit(QStringLiteral("#Pboris;anna;BanAllTime"))
            << unit(QStringLiteral("#WЛичное сообщение не отправлено: оно начинается со служебного слова «BanAllTime»."));
        QTest::newRow("nick taken") << unit(QStringLiteral("#Q0|vera|Онлайн|Нет|0|"))
                                    << unit(QStringLiteral("#WЭтот ник уже используется"));
        QTest::newRow("nick in other letters") << unit(QStringLiteral("#Q0|BORIS|Онлайн|Нет|0|"))
                                               << unit(QStringLiteral("#WЭтот ник уже используется"));
        QTest::newRow("mixed letters") << unit(QStringLiteral("#Q0|bоris|Онлайн|Нет|0|")) // Cyrillic о
                                       << unit(QStringLiteral("#WТакой ник нельзя использовать: в нике смешаны латинские и "
                                                              "русские буквы"));
    }
    void rulesHoldInFrames()
    {
        QFETCH(QByteArray, sent);
        QFETCH(QByteArray, notice);
        joinMixedRoom();
        f(anna).sendMain(sent);
        QVERIFY(f(anna).waitForMain(notice));
        syncAll();
        QCOMPARE(f(anna).mains(), QList<QByteArray>{notice});
        QCOMPARE(f(boris).mains(), QList<QByteArray>{});
        QCOMPARE(room->clients[0]->main.units, QList<QByteArray>{});
    }

    void loginRulesHoldInFrames()
    {
        joinMixedRoom();
        // A nick online, in capitals, is that nick.
        FramedClient &twin = addFramed(QStringLiteral("ANNA"));
        QVERIFY(twin.open(*server));
        twin.sendHello();
        QVERIFY(twin.waitForMain("#N"));
        twin.sendMain(twin.loginReply());
        QVERIFY(twin.waitForMain(unit(QStringLiteral("#WЭтот ник уже используется"))));
        QVERIFY(twin.waitClosed());
        QVERIFY(!twin.violation);
        // A nick that no client may take.
        FramedClient &admin = addFramed(QStringLiteral("Admin"));
        QVERIFY(admin.open(*server));
        admin.sendHello();
        QVERIFY(admin.waitForMain("#N"));
        admin.sendMain(admin.loginReply());
        QVERIFY(admin.waitClosed());
        QVERIFY(admin.mains().last().startsWith(unit(QStringLiteral("#WТакой ник нельзя использовать: "))));
        framed.resize(2);
        syncAll();
        QCOMPARE(room->clients[0]->main.units, QList<QByteArray>{});
    }

    // One user's flood budget is the same whichever way its units come.
    void floodBudgetHolds()
    {
        joinMixedRoom();
        constexpr int kSent = 100; // past the budget, not so far that the client is taken for an attack
        for (int i = 0; i < kSent; ++i)
            f(anna).sendMain(unit(QStringLiteral("#Manna;%1").arg(i)));
        QVERIFY(f(anna).waitForMain(
            unit(QStringLiteral("#WСообщение не отправлено: слишком много сообщений подряд. Подождите немного."))));
        syncAll();
        // The legacy client gets them paced, after the server's own line.
        const qsizetype got = f(boris).mains().size();
        QVERIFY2(got > 0 && got < kSent, QByteArray::number(got));
        QVERIFY(QTest::qWaitFor([&] { return room->clients[0]->main.units.size() >= got; }, kWaitMs));
        syncAll();
        QCOMPARE(room->clients[0]->main.units.size(), got);
        QCOMPARE(f(boris).mains().size(), got);
        QVERIFY(!f(anna).closed);
    }

    // The owner's commands reach a second-protocol client on the right channel.
    void moderationReachesFramedClients()
    {
        joinMixedRoom();
        QCOMPARE(server->admin(QStringLiteral("ban anna 5000")).last(), QByteArray("ok"));
        QCOMPARE(server->admin(QStringLiteral("rawside anna #RKnews for anna")).last(), QByteArray("ok"));
        QCOMPARE(server->admin(QStringLiteral("warning * to all")).last(), QByteArray("ok"));
        syncAll();
        QCOMPARE(f(anna).mains(), (QList<QByteArray>{"#B5000", "#Wto all"}));
        QCOMPARE(f(anna).sides(), QList<QByteArray>{"#RKnews for anna"});
        QCOMPARE(f(boris).mains(), QList<QByteArray>{"#Wto all"});
        QCOMPARE(room->clients[0]->main.units, QList<QByteArray>{"#Wto all"});
    }

    // A user who leaves is gone from everybody's list, whichever protocol either side speaks.
    void leavingIsSeenByAll()
    {
        joinMixedRoom();
        framed.erase(framed.begin()); // anna closes
        const QByteArray list = cp1251(QStringLiteral("#U") + listEntry(boris, f(boris).sourceAddress)
                                       + listEntry(vera, room->clients[0]->sourceAddress));
        QVERIFY(f(boris).waitForMain(list));
        QVERIFY(room->clients[0]->main.waitFor(list));
    }
};

QTEST_GUILESS_MAIN(TestSecurePort)
#include "tst_secureport.moc"
