// Registered nicks and stored messages on the real server: a registered nick is its owner's
// on both protocols while the owner is away, passwords are slow to guess, the admin port sees
// and drops registrations, a client that comes back gets exactly what it missed, a private
// message to an absent owner waits for its next log-in, and a database that cannot be used
// stops the server at start with the reason.
#include "SecureFixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QtTest>

namespace {

using frames::FrameType;

const QString anna = QStringLiteral("Anna"), boris = QStringLiteral("Boris");
const QByteArray password = "тайна-1|x";
const QByteArray kHistoryHello = "ZRK2 1.7.7 files,accounts,history";

QByteArray unit(const QString &text) { return cp1251(text); }

QString refusalFor(const QString &nick)
{
    return QStringLiteral("#WНик «%1» зарегистрирован: войти под ним можно только с паролем владельца.").arg(nick);
}

// The frames of one type from `from` on.
std::vector<frames::Frame> framesOf(const FramedClient &c, FrameType type, size_t from = 0)
{
    std::vector<frames::Frame> out;
    for (size_t i = from; i < c.frames.size(); ++i)
        if (c.frames[i].knownType() == type)
            out.push_back(c.frames[i]);
    return out;
}

} // namespace

class TestAccounts : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<ServerUnderTest> server;
    std::unique_ptr<Room> room;
    int nextAddress = 0;

    bool start(const QStringList &arguments = {})
    {
        server = std::make_unique<ServerUnderTest>();
        room = std::make_unique<Room>(*server);
        return server->start(arguments);
    }

    std::unique_ptr<FramedClient> framedClient(const QString &nick)
    {
        return std::make_unique<FramedClient>(nick, QStringLiteral("127.0.5.%1").arg(10 + nextAddress++));
    }

    // One ACCOUNT_* request and its answer.
    static std::optional<frames::AccountAnswer> ask(FramedClient &c, FrameType type, const QByteArray &payload)
    {
        const size_t from = c.frames.size();
        c.sendFrame(type, payload);
        frames::Frame answer;
        if (!c.waitForType(FrameType::AccountAnswer, &answer, qsizetype(from)))
            return std::nullopt;
        return frames::parseAccountAnswer(answer.payload);
    }
    static std::optional<frames::AccountAnswer> tryPassword(FramedClient &c, const QString &nick, const QByteArray &secret)
    {
        return ask(c, FrameType::AccountLogin, *frames::formatAccountLogin({nick, secret}));
    }

    // HELLO, the password for the nick (when one is given), the login reply; true once the
    // server asked for the version, as it does of a client it let in.
    bool logIn(FramedClient &c, const QByteArray &secret = {}, const QByteArray &hello = kHistoryHello)
    {
        if (!c.open(*server))
            return false;
        c.sendHello(hello);
        if (!c.waitForMain("#N"))
            return false;
        if (!secret.isEmpty()) {
            const auto answer = tryPassword(c, c.nick, secret);
            if (!answer || !answer->ok)
                return false;
        }
        c.sendMain(c.loginReply());
        if (!c.waitForMain("#V"))
            return false;
        c.sendMain("#R1.7.7");
        return true;
    }

    // Anna registers her nick and leaves.
    void registerAnna()
    {
        auto a = framedClient(anna);
        QVERIFY(logIn(*a));
        const auto answer = ask(*a, FrameType::AccountRegister, *frames::formatAccountRegister({password}));
        QVERIFY(answer);
        QVERIFY2(answer->ok, qPrintable(answer->text));
        QCOMPARE(answer->request, frames::AccountRequest::Register);
        QVERIFY(answer->text.contains(anna));
        a->close();
        QVERIFY(QTest::qWaitFor([&] { return !server->admin(QStringLiteral("users")).join('\n').contains(anna.toUtf8()); },
                                kWaitMs));
    }

    // A legacy client asks for the nick; true when it was refused with `refusal` and closed.
    bool legacyRefused(const QString &nick, const QString &refusal)
    {
        PlayedClient &c = room->add(nick);
        if (!c.connect(*server) || !c.main.waitFor("#N"))
            return false;
        c.main.send(c.loginReply());
        return c.main.waitFor(unit(refusal)) && c.main.waitClosed();
    }

    // The MISSED lines of an answer, as units, and its MISSED_END.
    static QList<QByteArray> missedUnits(const FramedClient &c, size_t from = 0)
    {
        QList<QByteArray> units;
        for (const frames::Frame &f : framesOf(c, FrameType::Missed, from))
            units << frames::parseMissed(f.payload)->unit.toByteArray();
        return units;
    }

private Q_SLOTS:
    void cleanup()
    {
        room.reset();
        server.reset();
    }

    // While its owner is away, nobody else gets a registered nick: not a legacy client, not
    // a second-protocol client without the password or with a wrong one, not under a nick
    // that only differs in case, and not after a restart. The owner gets it with the password.
    void registeredNickIsTheOwnersOnBothProtocols()
    {
        QVERIFY(start());
        registerAnna();

        QVERIFY(legacyRefused(anna, refusalFor(anna)));
        QVERIFY(legacyRefused(QStringLiteral("ANNA"), refusalFor(anna)));

        auto noPassword = framedClient(anna);
        QVERIFY(noPassword->open(*server));
        noPassword->sendHello(kHistoryHello);
        QVERIFY(noPassword->waitForMain("#N"));
        noPassword->sendMain(noPassword->loginReply());
        QVERIFY(noPassword->waitForMain(unit(refusalFor(anna))));
        QVERIFY(noPassword->waitClosed());

        auto wrong = framedClient(anna);
        QVERIFY(wrong->open(*server));
        wrong->sendHello(kHistoryHello);
        QVERIFY(wrong->waitForMain("#N"));
        const auto refused = tryPassword(*wrong, anna, "тайна-2|x");
        QVERIFY(refused);
        QVERIFY(!refused->ok);
        QCOMPARE(refused->text, QStringLiteral("Неверный пароль."));
        wrong->sendMain(wrong->loginReply());
        QVERIFY(wrong->waitForMain(unit(refusalFor(anna))));

        // The hash, not the password, is what the server keeps, and it keeps it over a restart.
        QVERIFY(server->console(QStringLiteral("quit")).last() == "ok");
        QVERIFY(QTest::qWaitFor([&] { return !server->running(); }, kWaitMs));
        QFile db(server->stateFolder() + QStringLiteral("/zarnik.db"));
        QVERIFY(db.open(QIODevice::ReadOnly));
        QVERIFY(!db.readAll().contains(password));
        QCOMPARE(QFile::permissions(db.fileName()) & 0077, QFileDevice::Permissions());
        QVERIFY(server->start());
        QVERIFY(legacyRefused(QStringLiteral("anna"), refusalFor(anna)));

        auto owner = framedClient(anna);
        QVERIFY(logIn(*owner, password));
        QVERIFY(owner->waitUntil([&] {
            return std::any_of(owner->frames.begin(), owner->frames.end(), [](const frames::Frame &f) {
                return f.knownType() == FrameType::Main && f.payload.startsWith("#UAnna|");
            });
        }));
        QVERIFY(!server->output().contains(password.toHex()));
        QVERIFY(!server->errors().contains(password.toHex()));
    }

    // After a few mistakes every wrong password makes the next answer wait longer, for the
    // account whichever connection or address the next attempt comes from.
    void wrongPasswordsSlowDown()
    {
        QVERIFY(start());
        registerAnna();
        auto guesser = framedClient(anna);
        QVERIFY(guesser->open(*server));
        guesser->sendHello(kHistoryHello);
        QVERIFY(guesser->waitForMain("#N"));
        QList<quint64> retries;
        for (int i = 0; i < 5; ++i) {
            const auto answer = tryPassword(*guesser, anna, "guess-" + QByteArray::number(i));
            QVERIFY(answer);
            QVERIFY(!answer->ok);
            retries << answer->retryMs;
        }
        QCOMPARE(retries.mid(0, 3), (QList<quint64>{0, 0, 0}));
        QVERIFY2(retries[3] > 0 && retries[4] > retries[3], qPrintable(QString::number(retries[4])));

        // Another connection from another address waits as long, however right its password.
        auto owner = framedClient(anna);
        QVERIFY(owner->open(*server));
        owner->sendHello(kHistoryHello);
        QVERIFY(owner->waitForMain("#N"));
        QElapsedTimer waited;
        waited.start();
        const auto answer = tryPassword(*owner, anna, password);
        QVERIFY(answer);
        QVERIFY(answer->ok);
        QVERIFY2(waited.elapsed() >= qint64(retries[4]) - 200, qPrintable(QString::number(waited.elapsed())));
        // The owner's success forgets the account's mistakes.
        auto again = framedClient(anna);
        QVERIFY(again->open(*server));
        again->sendHello(kHistoryHello);
        QVERIFY(again->waitForMain("#N"));
        const auto next = tryPassword(*again, anna, "guess-again");
        QVERIFY(next);
        QCOMPARE(next->retryMs, quint64(0));
    }

    // Guesses spread over many connections at once are checked one after another, each waiting
    // for what the failures before it cost.
    void parallelGuessesWaitInTurn()
    {
        QVERIFY(start());
        registerAnna();
        std::vector<std::unique_ptr<FramedClient>> guessers;
        for (int i = 0; i < 6; ++i) {
            guessers.push_back(framedClient(anna));
            QVERIFY(guessers.back()->open(*server));
            guessers.back()->sendHello(kHistoryHello);
            QVERIFY(guessers.back()->waitForMain("#N"));
        }
        QElapsedTimer clock;
        clock.start();
        for (size_t i = 0; i < guessers.size(); ++i)
            guessers[i]->sendFrame(FrameType::AccountLogin, *frames::formatAccountLogin({anna, "guess-" + QByteArray::number(int(i))}));
        QList<qint64> answeredMs;
        QVERIFY(QTest::qWaitFor([&] {
            for (auto &g : guessers) {
                const bool had = !framesOf(*g, FrameType::AccountAnswer).empty();
                g->pump();
                if (!had && !framesOf(*g, FrameType::AccountAnswer).empty())
                    answeredMs << clock.elapsed();
            }
            return answeredMs.size() == int(guessers.size());
        },
                                30000));
        // Three free failures, then waits of 1 s and 2 s before the fifth and the sixth.
        QVERIFY2(answeredMs.last() - answeredMs.first() >= 2800, qPrintable(QString::number(answeredMs.last() - answeredMs.first())));
    }

    // The admin port lists registrations (never a hash) and drops them; a dropped nick is free.
    void adminListsAndDrops()
    {
        QVERIFY(start());
        registerAnna();
        const QList<QByteArray> list = server->admin(QStringLiteral("accounts"));
        QCOMPARE(list.size(), 2);
        QVERIFY(list[0].startsWith("Anna\t20"));
        QVERIFY(!list[0].contains("argon2"));
        QCOMPARE(list.last(), QByteArray("ok"));
        QVERIFY(server->admin(QStringLiteral("dropaccount nobody")).last().startsWith("error: no registered nick"));
        QCOMPARE(server->admin(QStringLiteral("dropaccount anna")).last(), QByteArray("ok"));
        QCOMPARE(server->admin(QStringLiteral("accounts")), QList<QByteArray>{"ok"});
        QVERIFY(room->add(anna).logIn(*server));
    }

    // A client that comes back with the last id it saw gets exactly the public messages it
    // missed, oldest first, then the live ones with newer ids; one replay a connection.
    void reconnectGetsExactlyWhatItMissed()
    {
        QVERIFY(start());
        auto b = framedClient(boris);
        QVERIFY(b->logIn(*server));
        auto a = framedClient(anna);
        QVERIFY(logIn(*a));
        const auto say = [&](const QString &text) { b->sendMain(unit(QStringLiteral("#MBoris;") + text)); };
        for (int i = 1; i <= 3; ++i)
            say(QStringLiteral("до %1").arg(i));
        QVERIFY(a->waitUntil([&] { return framesOf(*a, FrameType::Numbered).size() == 3; }));
        const auto seen = framesOf(*a, FrameType::Numbered);
        QCOMPARE(frames::parseNumbered(seen[2].payload)->unit.toByteArray(), unit(QStringLiteral("#MBoris;до 3")));
        const quint64 lastSeen = frames::parseNumbered(seen[2].payload)->id;
        // The store's number comes with any replay's end.
        a->sendFrame(FrameType::Replay, frames::formatReplay({0, 0}));
        frames::Frame end;
        QVERIFY(a->waitForType(FrameType::MissedEnd, &end));
        const quint64 store = frames::parseMissedEnd(end.payload)->store;
        a->close();
        QVERIFY(QTest::qWaitFor([&] { return !server->admin(QStringLiteral("users")).join('\n').contains("\tAnna\t"); }, kWaitMs));

        for (int i = 1; i <= 5; ++i)
            say(QStringLiteral("пока не было %1").arg(i));
        QVERIFY(b->waitUntil([&] { return framesOf(*b, FrameType::Main).size() >= 5 && b->mains().contains(unit(QStringLiteral("#MBoris;пока не было 5"))); }));
        auto back = framedClient(anna);
        QVERIFY(logIn(*back));
        say(QStringLiteral("после"));
        QVERIFY(back->waitUntil([&] { return !framesOf(*back, FrameType::Numbered).empty(); }));
        back->sendFrame(FrameType::Replay, frames::formatReplay({store, lastSeen}));
        QVERIFY(back->waitForType(FrameType::MissedEnd, &end));
        QList<QByteArray> expected;
        for (int i = 1; i <= 5; ++i)
            expected << unit(QStringLiteral("#MBoris;пока не было %1").arg(i));
        QCOMPARE(missedUnits(*back), expected);
        const auto missed = framesOf(*back, FrameType::Missed);
        QCOMPARE(frames::parseMissed(missed.front().payload)->id, lastSeen + 1);
        QVERIFY(frames::parseMissed(missed.front().payload)->time > 1700000000);
        const auto e = *frames::parseMissedEnd(end.payload);
        QCOMPARE(e.shown, quint64(5));
        QCOMPARE(e.skipped, quint64(0));
        QCOMPARE(e.newestId, lastSeen + 5);
        // The live one is not among the missed, and carries the next id.
        const auto live = framesOf(*back, FrameType::Numbered);
        QCOMPARE(live.size(), size_t(1));
        QCOMPARE(frames::parseNumbered(live[0].payload)->id, lastSeen + 6);
        // A second replay on the same connection is not answered.
        const size_t before = back->frames.size();
        back->sendFrame(FrameType::Replay, frames::formatReplay({store, 0}));
        say(QStringLiteral("последняя"));
        QVERIFY(back->waitUntil([&] { return framesOf(*back, FrameType::Numbered, before).size() == 1; }));
        QVERIFY(framesOf(*back, FrameType::Missed, before).empty());
        QVERIFY(framesOf(*back, FrameType::MissedEnd, before).empty());
        // A client without "history" gets the same messages as plain units, without ids.
        QVERIFY(b->waitForMain(unit(QStringLiteral("#MBoris;последняя"))));
        QVERIFY(framesOf(*b, FrameType::Numbered).empty());
    }

    // A client far behind gets the newest 500 lines, in the order the room saw them, and is
    // told how many older ones were left out.
    void farBehindGetsTheNewest500()
    {
        QVERIFY(start());
        auto a = framedClient(anna);
        QVERIFY(logIn(*a));
        a->sendFrame(FrameType::Replay, frames::formatReplay({0, 0}));
        frames::Frame end;
        QVERIFY(a->waitForType(FrameType::MissedEnd, &end));
        const auto first = *frames::parseMissedEnd(end.payload);
        QCOMPARE(first.shown, quint64(0));
        a->close();
        // Twelve senders of fifty each stay within every flood budget.
        auto observer = framedClient(QStringLiteral("Vera"));
        QVERIFY(observer->logIn(*server));
        std::vector<std::unique_ptr<FramedClient>> senders;
        for (int s = 0; s < 12; ++s) {
            senders.push_back(framedClient(QStringLiteral("s%1").arg(s)));
            QVERIFY(senders.back()->logIn(*server));
        }
        for (int i = 0; i < 50; ++i)
            for (auto &sender : senders)
                sender->sendMain(unit(QStringLiteral("#M%1;строка %2").arg(sender->nick).arg(i)));
        const auto publics = [&] {
            QList<QByteArray> units;
            for (const QByteArray &u : observer->mains())
                if (u.startsWith("#Ms"))
                    units << u;
            return units;
        };
        QVERIFY(observer->waitUntil([&] { return publics().size() == 600; }, 30000));
        auto back = framedClient(anna);
        QVERIFY(logIn(*back));
        back->sendFrame(FrameType::Replay, frames::formatReplay({first.store, first.newestId}));
        QVERIFY(back->waitForType(FrameType::MissedEnd, &end));
        const auto e = *frames::parseMissedEnd(end.payload);
        QCOMPARE(e.shown, quint64(500));
        QCOMPARE(e.skipped, quint64(100));
        QCOMPARE(missedUnits(*back), publics().mid(100));
    }

    // Ids of another store (one made anew) are not trusted: the newest lines come instead.
    void replayFromAnotherStoreGetsTheNewest()
    {
        QVERIFY(start());
        auto b = framedClient(boris);
        QVERIFY(b->logIn(*server));
        for (int i = 1; i <= 3; ++i)
            b->sendMain(unit(QStringLiteral("#MBoris;строка %1").arg(i)));
        QVERIFY(b->waitForMain(unit(QStringLiteral("#MBoris;строка 3"))));
        auto a = framedClient(anna);
        QVERIFY(logIn(*a));
        a->sendFrame(FrameType::Replay, frames::formatReplay({12345, 2}));
        QVERIFY(a->waitForType(FrameType::MissedEnd));
        QCOMPARE(missedUnits(*a).size(), 3);
    }

    // A private message to a registered nick that is away waits for its next log-in, and its
    // sender is told; it arrives once. To an unregistered absent nick nothing is kept.
    void offlinePrivateMessageArrivesAtNextLogIn_data()
    {
        QTest::addColumn<bool>("history");
        QTest::newRow("under the divider") << true;
        QTest::newRow("client without history: at log-in") << false;
    }
    void offlinePrivateMessageArrivesAtNextLogIn()
    {
        QFETCH(bool, history);
        QVERIFY(start());
        registerAnna();
        QVERIFY(room->join({boris}));
        PlayedClient &b = (*room)[boris];
        b.main.send(unit(QStringLiteral("#PAnna;Boris;привет, #E не страшно")));
        QVERIFY(b.main.waitFor(unit(QStringLiteral(
            "#O«Anna» сейчас нет в чате: сообщение сохранено и будет передано, когда этот пользователь войдёт."))));
        b.main.units.clear();
        b.main.send(unit(QStringLiteral("#PNobody;Boris;никому")));
        room->sync();
        QCOMPARE(b.main.units, QList<QByteArray>{});

        const QByteArray kept = unit(QStringLiteral("#PAnna;Boris;привет, #E не страшно"));
        auto a = framedClient(anna);
        QVERIFY(logIn(*a, password, history ? kHistoryHello : QByteArray("ZRK2 1.7.7 files")));
        if (history) {
            a->sendFrame(FrameType::Replay, frames::formatReplay({0, 0}));
            QVERIFY(a->waitForType(FrameType::MissedEnd));
            QCOMPARE(missedUnits(*a), QList<QByteArray>{kept});
            QCOMPARE(frames::parseMissed(framesOf(*a, FrameType::Missed).front().payload)->id, quint64(0));
        } else {
            QVERIFY(a->waitForMain(kept));
        }
        a->close();
        room->sync();
        auto again = framedClient(anna);
        QVERIFY(logIn(*again, password));
        again->sendFrame(FrameType::Replay, frames::formatReplay({0, 0}));
        QVERIFY(again->waitForType(FrameType::MissedEnd));
        QVERIFY(missedUnits(*again).isEmpty());
        QVERIFY(!again->mains().contains(kept));
    }

    // A database that cannot be used stops the server at start with the reason, before it
    // takes anybody in; --no-database runs without one.
    void unusableDatabaseStopsTheStart_data()
    {
        QTest::addColumn<int>("damage");
        QTest::newRow("not a database") << 0;
        QTest::newRow("a folder in its place") << 1;
        QTest::newRow("a state folder that is a file") << 2;
    }
    void unusableDatabaseStopsTheStart()
    {
        QFETCH(int, damage);
        server = std::make_unique<ServerUnderTest>();
        server->withSecurePort = false; // the secure port's certificate is not what this is about
        const QString state = server->stateFolder();
        const QStringList stateArguments{QStringLiteral("--state-dir"), state};
        if (damage == 2) {
            QFile file(state);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("not a folder");
        } else {
            QVERIFY(QDir().mkpath(state));
            if (damage == 1) {
                QVERIFY(QDir().mkpath(state + QStringLiteral("/zarnik.db")));
            } else {
                QFile file(state + QStringLiteral("/zarnik.db"));
                QVERIFY(file.open(QIODevice::WriteOnly));
                file.write(QByteArray(8192, 'x'));
            }
        }
        QVERIFY(!server->start(stateArguments));
        QVERIFY(QTest::qWaitFor([&] { return !server->running(); }, kWaitMs));
        const QByteArray errors = server->errors();
        QVERIFY2(errors.contains("error: registered nicks and stored messages: "), errors.constData());
        QVERIFY2(errors.contains("--no-database"), errors.constData());
        if (damage == 0) {
            QVERIFY2(errors.contains("not a database"), errors.constData());
            QVERIFY(server->start(stateArguments + QStringList{QStringLiteral("--no-database")}));
            room = std::make_unique<Room>(*server);
            QVERIFY(room->join({anna}));
        }
    }
};

QTEST_GUILESS_MAIN(TestAccounts)
#include "tst_accounts.moc"
