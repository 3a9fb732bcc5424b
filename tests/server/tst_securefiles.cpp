// Files over the secure connection through zarnik-server: the offer with name and size, no
// byte before the accept, the recipient's credit, chat between the pieces, every way a
// transfer ends, and what the rest of the room (legacy clients above all) sees of it.
#include "SecureFixture.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QtTest>

namespace {

using frames::FrameType;

const QString anna = QStringLiteral("anna"), boris = QStringLiteral("boris"), vera = QStringLiteral("vera"),
              carl = QStringLiteral("carl");

constexpr quint64 kServerIds = quint64(1) << 63;
// What a FILE_DATA frame to a recipient holds at most: 16 KiB with its headers.
constexpr qsizetype kPieceBytes = 16 * 1024 - frames::kHeaderBytes - frames::kFileDataHeaderBytes;

QByteArray offerPayload(quint64 id, const QString &peer, const QString &name, quint64 size)
{
    return frames::formatFileOffer({id, peer, name, size}).value();
}
QByteArray endPayload(quint64 id, const QString &reason) { return frames::formatFileEnd({id, false, {}, reason}).value(); }

QByteArray randomFile(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator{quint32(size)};
    for (char &c : bytes)
        c = char(generator.bounded(256));
    return bytes;
}

// The frames of a type from `from` on that name `id` (FILE_DATA: by its binary id).
QList<frames::Frame> framesFor(const FramedClient &c, FrameType type, quint64 id, size_t from = 0)
{
    QList<frames::Frame> out;
    for (size_t i = from; i < c.frames.size(); ++i) {
        const frames::Frame &f = c.frames[i];
        if (f.knownType() != type)
            continue;
        std::optional<quint64> named;
        if (type == FrameType::FileData) {
            if (const auto d = frames::parseFileData(f.payload))
                named = d->id;
        } else if (type == FrameType::FileCredit) {
            if (const auto c = frames::parseFileCredit(f.payload))
                named = c->id;
        } else if (type == FrameType::FileAnswer) {
            if (const auto a = frames::parseFileAnswer(f.payload))
                named = a->id;
        } else if (type == FrameType::FileEnd) {
            if (const auto e = frames::parseFileEnd(f.payload))
                named = e->id;
        } else if (type == FrameType::FileOffer) {
            if (const auto o = frames::parseFileOffer(f.payload))
                named = o->id;
        }
        if (named == id)
            out << f;
    }
    return out;
}

// The sending client's side: data only within the credit it was given, then the end.
struct Sender {
    Sender(FramedClient &c, quint64 transfer, QByteArray bytes) : client(c), id(transfer), file(std::move(bytes)) {}
    FramedClient &client;
    quint64 id;
    QByteArray file;
    quint64 credit = 0;
    quint64 sent = 0;
    size_t seen = 0;
    bool ended = false;

    void step()
    {
        for (; seen < client.frames.size(); ++seen) {
            const frames::Frame &f = client.frames[seen];
            if (f.knownType() == FrameType::FileCredit)
                if (const auto c = frames::parseFileCredit(f.payload); c && c->id == id)
                    credit += c->bytes;
        }
        while (sent < credit && sent < quint64(file.size())) {
            const qsizetype n = qsizetype(std::min<quint64>({credit - sent, quint64(frames::kMaxFileDataBytes), quint64(file.size()) - sent}));
            client.sendFrame(FrameType::FileData, frames::formatFileData(id, sent, QByteArrayView(file).sliced(qsizetype(sent), n)));
            sent += quint64(n);
        }
        if (!ended && sent == quint64(file.size()) && credit >= sent) {
            client.sendFrame(FrameType::FileEnd,
                             frames::formatFileEnd({id, true, QCryptographicHash::hash(file, QCryptographicHash::Sha256), {}}).value());
            ended = true;
        }
    }
};

// The receiving client's side: pieces in order, no larger than a piece, more credit as they come.
struct Recipient {
    explicit Recipient(FramedClient &c) : client(c) {}
    FramedClient &client;
    quint64 id = 0;
    quint64 window = 256 * 1024;
    quint64 granted = 0;
    QByteArray got;
    size_t seen = 0;
    bool done = false;
    QByteArray digest;
    QString fault;

    void grant(quint64 bytes)
    {
        granted += bytes;
        client.sendFrame(FrameType::FileCredit, frames::formatFileCredit({id, bytes}));
    }
    void accept()
    {
        client.sendFrame(FrameType::FileAnswer, frames::formatFileAnswer({id, true}));
        grant(window);
    }
    void step(bool moreCredit = true)
    {
        for (; seen < client.frames.size(); ++seen) {
            const frames::Frame &f = client.frames[seen];
            if (f.knownType() == FrameType::FileData) {
                const auto d = frames::parseFileData(f.payload);
                if (!d || d->id != id)
                    continue;
                if (d->offset != quint64(got.size()))
                    fault = QStringLiteral("data at %1, expected at %2").arg(d->offset).arg(got.size());
                if (d->bytes.size() > kPieceBytes)
                    fault = QStringLiteral("a piece of %1 bytes").arg(d->bytes.size());
                if (quint64(got.size() + d->bytes.size()) > granted)
                    fault = QStringLiteral("more than granted");
                got.append(d->bytes);
            } else if (f.knownType() == FrameType::FileEnd) {
                const auto e = frames::parseFileEnd(f.payload);
                if (e && e->id == id && e->done) {
                    done = true;
                    digest = e->sha256;
                }
            }
        }
        if (moreCredit && !done && granted - quint64(got.size()) < window / 2)
            grant(window);
    }
};

} // namespace

class TestSecureFiles : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<ServerUnderTest> server;
    std::unique_ptr<Room> room;
    std::vector<std::unique_ptr<FramedClient>> framed;

    FramedClient &f(const QString &nick)
    {
        for (auto &c : framed)
            if (c->nick == nick)
                return *c;
        qFatal("no framed client %s", qPrintable(nick));
    }

    // anna, boris (both with files), carl (the second protocol without files) and vera (legacy).
    void joinRoom(const QStringList &arguments = {})
    {
        server = std::make_unique<ServerUnderTest>();
        room = std::make_unique<Room>(*server);
        QVERIFY2(server->start(arguments), "zarnik-server did not start");
        for (const QString &nick : {anna, boris, carl}) {
            framed.push_back(std::make_unique<FramedClient>(nick, QStringLiteral("127.0.0.%1").arg(101 + framed.size())));
            // boris's machine takes little ahead of him: what he does not read waits at the server.
            if (nick == boris)
                framed.back()->receiveBuffer = 64 * 1024;
            QVERIFY(framed.back()->logIn(*server, nick == carl ? "ZRK2 1.7.7" : "ZRK2 1.7.7 files"));
        }
        QVERIFY(room->add(vera, QStringLiteral("127.0.0.21")).logIn(*server));
        QVERIFY((*room)[vera].main.waitForPrefix(cp1251(QStringLiteral("#U") + listEntry(anna, f(anna).sourceAddress))));
        QVERIFY(QTest::qWaitFor([&] {
            const QByteArray last = (*room)[vera].main.lastWith("#U");
            return last.count(';') == 4;
        },
                                kWaitMs));
        for (auto &c : framed)
            QVERIFY(c->waitUntil([&] { return !c->mains().isEmpty() && c->mains().last().count(';') == 4; }));
        for (auto &c : framed)
            c->forget();
        (*room)[vera].forget();
    }

    // boris's id for the offer anna made under `id`, once it has come.
    quint64 offerAtBoris(quint64 id, const QString &name, quint64 size)
    {
        frames::Frame offer;
        if (!f(boris).waitForType(FrameType::FileOffer, &offer))
            return 0;
        const auto parsed = frames::parseFileOffer(offer.payload);
        if (!parsed || parsed->peer != anna || parsed->name != name || parsed->size != size || parsed->id < kServerIds) {
            qWarning() << "offer" << offer.payload;
            return 0;
        }
        Q_UNUSED(id);
        return parsed->id;
    }

    // A line after everything else: whatever the server did before has reached vera and the
    // framed clients.
    void syncAll(const QByteArray &mark)
    {
        QCOMPARE(server->admin(QStringLiteral("line ") + QString::fromLatin1(mark)).last(), QByteArray("ok"));
        QVERIFY((*room)[vera].main.waitFor("#O" + mark));
        for (auto &c : framed)
            if (!c->closed)
                QVERIFY(c->waitForMain("#O" + mark));
    }

private Q_SLOTS:
    void cleanup()
    {
        framed.clear();
        room.reset();
        server.reset();
    }

    // The recipient learns sender, name and size, under an id of the server's; the name is
    // cleaned once more on the way; nobody else hears of the offer.
    void offerCarriesNameAndSize()
    {
        joinRoom();
        f(anna).sendFrame(FrameType::FileOffer, offerPayload(7, boris, QStringLiteral("../../отчёт за май.pdf"), 123456789));
        const quint64 id = offerAtBoris(7, QStringLiteral("отчёт за май.pdf"), 123456789);
        QVERIFY(id >= kServerIds);
        syncAll("offered");
        QCOMPARE(f(anna).frames.size(), size_t(1)); // the line alone: no answer before boris's
        QCOMPARE((*room)[vera].main.units, QList<QByteArray>{"#Ooffered"});
        QCOMPARE(f(carl).frames.size(), size_t(1));
    }

    // A whole file: in order, in pieces of at most 16 KiB, never beyond the recipient's credit,
    // with chat between the pieces; the end with its digest, and the room told as for UDP.
    void fileTravelsWithinCredit()
    {
        joinRoom();
        const QByteArray file = randomFile(8 * 1024 * 1024 + 12345);
        f(anna).sendFrame(FrameType::FileOffer, offerPayload(1, boris, QStringLiteral("data.bin"), quint64(file.size())));
        Recipient recipient(f(boris));
        recipient.id = offerAtBoris(1, QStringLiteral("data.bin"), quint64(file.size()));
        QVERIFY(recipient.id != 0);
        Sender sender(f(anna), 1, file);
        recipient.accept();
        QVERIFY(f(anna).waitForFrame(FrameType::FileAnswer, "1|accept|"));

        // The first window, and then a pause: the transfer waits for boris's credit, and chat
        // goes on meanwhile.
        QVERIFY(QTest::qWaitFor([&] {
            f(anna).pump();
            f(boris).pump();
            sender.step();
            recipient.step(false);
            return quint64(recipient.got.size()) == recipient.granted;
        },
                                kWaitMs));
        QVERIFY2(recipient.fault.isEmpty(), qPrintable(recipient.fault));
        QCOMPARE(sender.credit, recipient.granted);
        (*room)[vera].main.send(cp1251(QStringLiteral("#Mvera;пока идёт файл")));
        QVERIFY(f(boris).waitForMain(cp1251(QStringLiteral("#Mvera;пока идёт файл"))));
        // And with boris not reading for a while, a line sent meanwhile comes before the file
        // data the server holds for him: at least a good part of what anna had sent by then
        // (the server holds up to 2 MiB beyond what has left it) reaches boris after the line.
        // anna has sent all she may once her credit has stood still for a while: the server's
        // window is full.
        f(boris).reading = false;
        recipient.grant(16 * 1024 * 1024);
        QElapsedTimer still;
        still.start();
        quint64 lastCredit = sender.credit;
        QVERIFY(QTest::qWaitFor([&] {
            f(anna).pump();
            sender.step();
            if (sender.credit != lastCredit) {
                lastCredit = sender.credit;
                still.restart();
            }
            return sender.sent == sender.credit && still.elapsed() > 300;
        },
                                kWaitMs));
        QVERIFY(sender.sent < quint64(file.size()));
        QCOMPARE(server->admin(QStringLiteral("line while boris sleeps")).last(), QByteArray("ok"));
        const quint64 sentByThen = sender.sent;
        QVERIFY((*room)[vera].main.waitFor("#Owhile boris sleeps"));
        f(boris).reading = true;
        QVERIFY(QTest::qWaitFor([&] {
            f(anna).pump();
            f(boris).pump();
            sender.step();
            recipient.step();
            return recipient.done || !recipient.fault.isEmpty();
        },
                                kWaitMs));
        QVERIFY2(recipient.fault.isEmpty(), qPrintable(recipient.fault));
        QCOMPARE(recipient.got.size(), file.size());
        QVERIFY(recipient.got == file);
        QCOMPARE(recipient.digest, QCryptographicHash::hash(file, QCryptographicHash::Sha256));
        // Never more credit for anna than boris granted.
        QVERIFY(sender.credit <= recipient.granted);
        quint64 dataBeforeLine = 0;
        bool lineSeen = false;
        for (const frames::Frame &fr : f(boris).frames) {
            if (fr.payload == "#Owhile boris sleeps") {
                lineSeen = true;
                break;
            }
            if (fr.knownType() == FrameType::FileData)
                dataBeforeLine += quint64(fr.payload.size() - frames::kFileDataHeaderBytes);
        }
        QVERIFY(lineSeen);
        QVERIFY2(dataBeforeLine + 1024 * 1024 < sentByThen,
                 qPrintable(QStringLiteral("%1 bytes before the line, %2 sent by then").arg(dataBeforeLine).arg(sentByThen)));

        // Everybody is told, with the line a UDP transfer brings.
        const QByteArray sent = cp1251(QStringLiteral("#HПользователь \"anna\" отправил файл пользователю \"boris\""));
        QVERIFY((*room)[vera].main.waitFor(sent));
        for (auto &c : framed)
            QVERIFY(c->waitForMain(sent));
        syncAll("after");
        QCOMPARE((*room)[vera].main.units,
                 (QList<QByteArray>{cp1251(QStringLiteral("#Mvera;пока идёт файл")), "#Owhile boris sleeps", sent, "#Oafter"}));
    }

    // Not a byte before the accept, nor beyond the credit, nor out of order: the transfer ends
    // for both, and the recipient has had nothing of it.
    void brokenRulesEndTheTransfer_data()
    {
        QTest::addColumn<int>("granted");
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("length");
        QTest::newRow("before the accept") << -1 << 0 << 100;
        QTest::newRow("beyond the credit") << 1000 << 0 << 1001;
        QTest::newRow("out of order") << 1000 << 10 << 100;
        QTest::newRow("past the size") << 100000 << 0 << 60000;
    }
    void brokenRulesEndTheTransfer()
    {
        QFETCH(int, granted);
        QFETCH(int, offset);
        QFETCH(int, length);
        joinRoom();
        f(anna).sendFrame(FrameType::FileOffer, offerPayload(3, boris, QStringLiteral("x.txt"), 50000));
        Recipient recipient(f(boris));
        recipient.id = offerAtBoris(3, QStringLiteral("x.txt"), 50000);
        QVERIFY(recipient.id != 0);
        if (granted >= 0) {
            recipient.window = quint64(granted);
            recipient.accept();
            if (!f(anna).waitForType(FrameType::FileCredit)) // the credit anna gets is the first 50000 at most
                QVERIFY(granted == 0);
        }
        f(anna).sendFrame(FrameType::FileData, frames::formatFileData(3, quint64(offset), QByteArray(length, 'x')));
        QVERIFY(f(anna).waitUntil([&] { return !framesFor(f(anna), FrameType::FileEnd, 3).isEmpty(); }));
        QVERIFY(f(boris).waitUntil([&] { return !framesFor(f(boris), FrameType::FileEnd, recipient.id).isEmpty(); }));
        QVERIFY(framesFor(f(boris), FrameType::FileData, recipient.id).isEmpty());
        QVERIFY(frames::parseFileEnd(framesFor(f(anna), FrameType::FileEnd, 3).first().payload)->reason.startsWith(QStringLiteral("Передача прервана")));
        // The connections stay: it was the transfer that broke the rules.
        syncAll("still here");
    }

    void declined()
    {
        joinRoom();
        f(anna).sendFrame(FrameType::FileOffer, offerPayload(5, boris, QStringLiteral("x.txt"), 10));
        const quint64 id = offerAtBoris(5, QStringLiteral("x.txt"), 10);
        QVERIFY(id != 0);
        f(boris).sendFrame(FrameType::FileAnswer, frames::formatFileAnswer({id, false}));
        QVERIFY(f(anna).waitForFrame(FrameType::FileAnswer, "5|decline|"));
        // The offer is gone: data for it now is nobody's.
        f(anna).sendFrame(FrameType::FileData, frames::formatFileData(5, 0, "0123456789"));
        syncAll("declined");
        QVERIFY(framesFor(f(boris), FrameType::FileData, id).isEmpty());
    }

    // Either side may cancel at any time, and leaving cancels; the other side is told, with the
    // reason.
    void transferEnds_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<bool>("leaves");
        QTest::addColumn<QString>("reason");
        QTest::newRow("sender cancels") << anna << false << QStringLiteral("Передумала");
        QTest::newRow("recipient cancels") << boris << false << QStringLiteral("Не нужно");
        QTest::newRow("sender leaves") << anna << true << QStringLiteral("Отправитель отключился");
        QTest::newRow("recipient leaves") << boris << true << QStringLiteral("Получатель отключился");
    }
    void transferEnds()
    {
        QFETCH(QString, who);
        QFETCH(bool, leaves);
        QFETCH(QString, reason);
        joinRoom();
        const QByteArray file = randomFile(200000);
        f(anna).sendFrame(FrameType::FileOffer, offerPayload(9, boris, QStringLiteral("a.bin"), quint64(file.size())));
        Recipient recipient(f(boris));
        recipient.id = offerAtBoris(9, QStringLiteral("a.bin"), quint64(file.size()));
        QVERIFY(recipient.id != 0);
        recipient.window = 65536;
        recipient.accept();
        Sender sender(f(anna), 9, file);
        QVERIFY(QTest::qWaitFor([&] {
            f(anna).pump();
            f(boris).pump();
            sender.step();
            recipient.step(false);
            return recipient.got.size() == 65536;
        },
                                kWaitMs));
        const bool sender_ = who == anna;
        FramedClient &other = sender_ ? f(boris) : f(anna);
        const quint64 otherId = sender_ ? recipient.id : 9;
        if (leaves)
            (sender_ ? f(anna) : f(boris)).close();
        else
            (sender_ ? f(anna) : f(boris)).sendFrame(FrameType::FileEnd, endPayload(sender_ ? 9 : recipient.id, reason));
        QVERIFY(other.waitUntil([&] { return !framesFor(other, FrameType::FileEnd, otherId).isEmpty(); }));
        const auto end = frames::parseFileEnd(framesFor(other, FrameType::FileEnd, otherId).first().payload);
        QVERIFY(end && !end->done);
        QCOMPARE(end->reason, reason);
        // No line about a file that did not arrive.
        if (leaves)
            framed.erase(std::find_if(framed.begin(), framed.end(), [&](auto &c) { return c->nick == who; }));
        syncAll("ended");
        for (const QByteArray &u : (*room)[vera].main.units)
            QVERIFY2(!u.startsWith("#H"), u.constData());
    }

    // An offer the recipient's program cannot take this way is refused, so that the sender's
    // client falls back to UDP; the recipient hears nothing of it.
    void offerToWhomCannotTakeIt_data()
    {
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("reason");
        QTest::newRow("legacy client") << vera << QStringLiteral("Программа пользователя «vera» принимает файлы только по UDP.");
        QTest::newRow("no files feature") << carl
                                          << QStringLiteral("Программа пользователя «carl» принимает файлы только по UDP.");
        QTest::newRow("nobody") << QStringLiteral("nobody") << QStringLiteral("Файл не предложен: «nobody» нет в чате.");
        QTest::newRow("oneself") << anna << QStringLiteral("Файл не предложен: «anna» нет в чате.");
    }
    void offerToWhomCannotTakeIt()
    {
        QFETCH(QString, to);
        QFETCH(QString, reason);
        joinRoom();
        f(anna).sendFrame(FrameType::FileOffer, offerPayload(11, to, QStringLiteral("x.txt"), 10));
        QVERIFY(f(anna).waitForFrame(FrameType::FileEnd, endPayload(11, reason)));
        syncAll("refused");
        const bool udp = to == vera || to == carl;
        const QList<QByteArray> lines = udp ? QList<QByteArray>{cp1251(QStringLiteral("#O") + reason), "#Orefused"}
                                            : QList<QByteArray>{"#Orefused"};
        QCOMPARE(f(anna).mains(), lines);
        QCOMPARE((*room)[vera].main.units, QList<QByteArray>{"#Orefused"});
        QCOMPARE(f(carl).frames.size(), size_t(1));
    }

    // A client that both sends and receives tells its own transfers from those it was offered
    // by their ids: ending its own offer ends only that one.
    void idsOfBothWaysDoNotMeet()
    {
        joinRoom();
        f(anna).sendFrame(FrameType::FileOffer, offerPayload(1, boris, QStringLiteral("from-anna.txt"), 10));
        const quint64 toBoris = offerAtBoris(1, QStringLiteral("from-anna.txt"), 10);
        QVERIFY(toBoris != 0);
        f(boris).sendFrame(FrameType::FileOffer, offerPayload(1, anna, QStringLiteral("from-boris.txt"), 10));
        frames::Frame offer;
        QVERIFY(f(anna).waitForType(FrameType::FileOffer, &offer));
        const quint64 toAnna = frames::parseFileOffer(offer.payload)->id;
        QVERIFY(toAnna >= kServerIds && toAnna != toBoris);
        // anna withdraws her own offer 1.
        f(anna).sendFrame(FrameType::FileEnd, endPayload(1, QStringLiteral("нет")));
        QVERIFY(f(boris).waitForFrame(FrameType::FileEnd, endPayload(toBoris, QStringLiteral("нет"))));
        // boris's offer to anna lives on: anna accepts it, and boris hears so.
        f(anna).sendFrame(FrameType::FileAnswer, frames::formatFileAnswer({toAnna, true}));
        QVERIFY(f(boris).waitForFrame(FrameType::FileAnswer, "1|accept|"));
        QVERIFY(framesFor(f(boris), FrameType::FileEnd, 1).isEmpty());
        // An id of the server's own range is not a client's to offer under.
        f(anna).sendFrame(FrameType::FileOffer, offerPayload(kServerIds + 5, boris, QStringLiteral("x"), 1));
        QVERIFY(f(anna).waitUntil([&] { return !framesFor(f(anna), FrameType::FileEnd, kServerIds + 5).isEmpty(); }));
    }

    // The sending address's budget: the recipient never has more than the budget allows.
    void budgetOfTheSendingAddress()
    {
        joinRoom({QStringLiteral("--file-rate"), QStringLiteral("64")});
        const QByteArray file = randomFile(256 * 1024);
        f(anna).sendFrame(FrameType::FileOffer, offerPayload(2, boris, QStringLiteral("slow.bin"), quint64(file.size())));
        Recipient recipient(f(boris));
        recipient.id = offerAtBoris(2, QStringLiteral("slow.bin"), quint64(file.size()));
        QVERIFY(recipient.id != 0);
        recipient.window = quint64(file.size());
        recipient.accept();
        Sender sender(f(anna), 2, file);
        QElapsedTimer clock;
        clock.start();
        // 64 KiB a second after a burst of a quarter second, and never less than four pieces.
        const double burst = std::max(64.0 * 1024 / 4, 4.0 * kPieceBytes);
        bool withinBudget = true;
        QVERIFY(QTest::qWaitFor([&] {
            f(anna).pump();
            f(boris).pump();
            sender.step();
            recipient.step();
            const double allowed = burst + 64.0 * 1024 * double(clock.elapsed() + 50) / 1000.0;
            withinBudget = withinBudget && double(recipient.got.size()) <= allowed;
            return recipient.done;
        },
                                20000));
        QVERIFY(withinBudget);
        QVERIFY(recipient.got == file);
    }
};

QTEST_GUILESS_MAIN(TestSecureFiles)
#include "tst_securefiles.moc"
