// A legacy client session, recorded byte for byte against zarnik-server as it was before it had
// a secure port, played again against this server with its secure port on (and a second-
// protocol connection open beside the room): every read of every legacy connection must bring
// exactly the bytes it brought then.
//
// The record is tests/server/data/legacy-session.txt: one read a line, "nick main|side bytes",
// bytes outside printable ASCII (and "%") as %XX; lines that begin with "# " say where it comes
// from. It is made by running this test with
// ZARNIK_RECORD_LEGACY_SESSION set to the file to write and ZARNIK_SERVER naming the server to
// record; the legacy protocol's bytes never change, so it is never made again but for a reason.
#include "SecureFixture.h"

#include "rules/FieldRules.h"

#include <QFile>
#include <QtTest>

namespace {

const QString anna = QStringLiteral("anna"), boris = QStringLiteral("boris"), vera = QStringLiteral("vera");

QByteArray escaped(const QByteArray &bytes)
{
    QByteArray out;
    for (const char c : bytes) {
        const auto b = quint8(c);
        if (b >= 0x20 && b < 0x7F && c != '%')
            out += c;
        else
            out += '%' + QByteArray::number(b, 16).rightJustified(2, '0').toUpper();
    }
    return out;
}

QString recordPath()
{
    return qEnvironmentVariable("ZARNIK_SOURCE_DIR") + QStringLiteral("/tests/server/data/legacy-session.txt");
}

// A long text of the kind the server guards and cuts for legacy clients.
QString longText()
{
    QString text;
    for (int i = 0; text.size() < 2300; ++i)
        text += QStringLiteral("Строка %1: #E, #Restart и #W;\r\n").arg(i);
    return text + QStringLiteral("UnBan");
}

} // namespace

class TestLegacySession : public QObject {
    Q_OBJECT

private:
    ServerUnderTest *server = nullptr;
    Room *room = nullptr;
    std::vector<std::unique_ptr<PlayedClient>> gone; // those who left, in the order they joined
    int steps = 0;

    // Everything sent so far has been handled and has arrived: each client sends a unit that
    // changes nothing, then the server's line and news with the step's mark go to everybody.
    // The marks stay in the record.
    bool sync()
    {
        for (auto &c : room->clients)
            if (c->main.socket->state() == QAbstractSocket::ConnectedState)
                c->main.send("#Inobody|" + cp1251(c->nick) + "|999|");
        const QByteArray mark = "step" + QByteArray::number(++steps);
        if (server->admin(QStringLiteral("line ") + QString::fromLatin1(mark)).last() != "ok"
            || server->admin(QStringLiteral("news ") + QString::fromLatin1(mark)).last() != "ok")
            return false;
        for (auto &c : room->clients)
            if (!c->main.waitFor("#O" + mark) || !c->side.waitFor("#RK" + mark))
                return false;
        return true;
    }

    // Every client has the list of exactly these users, in this order.
    bool listReached(const QList<std::pair<QString, QString>> &entries)
    {
        QString list = QStringLiteral("#U");
        for (const auto &[nick, entry] : entries)
            list += entry;
        for (auto &c : room->clients)
            if (!c->main.waitFor(cp1251(list)))
                return false;
        return true;
    }

    QString entryOf(const QString &nick, const QString &status = QStringLiteral("Онлайн"),
                    const QString &online = QStringLiteral("Нет данных мин"))
    {
        return listEntry(nick, (*room)[nick].sourceAddress, status, online);
    }

    bool join(const QString &nick, const QString &address, const QList<std::pair<QString, QString>> &list)
    {
        PlayedClient &c = room->add(nick, address);
        if (!c.connect(*server) || !c.main.waitFor("#N"))
            return false;
        c.main.send(c.loginReply());
        if (!c.main.waitFor("#V"))
            return false;
        c.main.send("#R1.7.7");
        return listReached(list) && sync();
    }

    // One client sends a unit; once what it brings has reached everybody (`arrivals`: the last
    // unit each recipient gets of it), the step's marks follow.
    struct Arrival {
        QString nick;
        Conn conn;
        QByteArray unit;
    };
    bool step(Line &from, const QByteArray &unit, const QList<Arrival> &arrivals)
    {
        from.send(unit);
        for (const Arrival &a : arrivals) {
            Line &line = a.conn == Conn::Main ? (*room)[a.nick].main : (*room)[a.nick].side;
            if (!line.waitFor(a.unit)) {
                qWarning() << "no" << a.unit << "for" << a.nick;
                return false;
            }
        }
        return sync();
    }
    // The last piece of a relayed text, as a legacy client gets it.
    static QByteArray lastPiece(const QString &head, const QString &text)
    {
        return cp1251(head + fields::relayedPieces(text).last());
    }
    QList<Arrival> toAll(const QByteArray &unit) const
    {
        QList<Arrival> all;
        for (const auto &c : room->clients)
            all << Arrival{c->nick, Conn::Main, unit};
        return all;
    }

    // The session: every legacy unit a client sends, one sender at a time.
    bool play()
    {
        if (!join(anna, QStringLiteral("127.0.0.41"), {{anna, listEntry(anna, QStringLiteral("127.0.0.41"))}}))
            return false;
        PlayedClient &a = (*room)[anna];
        if (!join(boris, QStringLiteral("127.0.0.42"), {{anna, entryOf(anna)}, {boris, listEntry(boris, QStringLiteral("127.0.0.42"))}}))
            return false;
        PlayedClient &b = (*room)[boris];
        if (!join(vera, QStringLiteral("127.0.0.43"),
                  {{anna, entryOf(anna)}, {boris, entryOf(boris)}, {vera, listEntry(vera, QStringLiteral("127.0.0.43"))}}))
            return false;
        PlayedClient &v = (*room)[vera];
        if (!room->waitForSides())
            return false;

        const QString hello = QStringLiteral("Привет всем! #E и UnBan");
        const QString secret = QStringLiteral("секрет; с точкой с запятой");
        const QString hidden = QStringLiteral("вера этого не увидит");
        const bool played =
            step(a.main, cp1251(QStringLiteral("#Manna;") + hello), toAll(lastPiece(QStringLiteral("#Manna;"), hello)))
            && step(b.main, cp1251(QStringLiteral("#Mboris;") + longText()),
                    toAll(lastPiece(QStringLiteral("#Mboris;"), longText())))
            && step(v.main, cp1251(QStringLiteral("#Panna;vera;") + secret),
                    {{anna, Conn::Main, lastPiece(QStringLiteral("#Panna;vera;"), secret)}})
            && step(a.main, cp1251(QStringLiteral("#Pvera;anna;#Eвыход")),
                    {{anna, Conn::Main,
                      cp1251(QStringLiteral("#WЛичное сообщение не отправлено: оно начинается со служебного слова «#E»."))}})
            && step(b.main, cp1251(QStringLiteral("#Pvera;boris;") + longText()),
                    {{vera, Conn::Main, lastPiece(QStringLiteral("#Pvera;boris;"), longText())}})
            && step(v.side, "#Janna;vera;MSG", {{anna, Conn::Side, "#Janna;vera;MSG"}})
            && step(v.side, "#Yanna;vera;MSGNIL", {{anna, Conn::Side, "#Yanna;vera;MSGNIL"}})
            && step(a.main, "#Yboris;anna;MSGNIL", {{boris, Conn::Side, "#Yboris;anna;MSGNIL"}})
            && step(b.main, cp1251(QStringLiteral("#Q1|boris|Отошёл|Нет|0|")),
                    toAll(cp1251(QStringLiteral("#Q1|boris|Отошёл|Нет|"))))
            && step(a.main, "#ON0|5|",
                    toAll(cp1251(QStringLiteral("#U") + entryOf(anna, QStringLiteral("Онлайн"), QStringLiteral("5 мин"))
                                 + entryOf(boris, QStringLiteral("Отошёл")) + entryOf(vera))))
            && step(v.main, "#Iboris|vera|1|", {})
            && step(b.main, cp1251(QStringLiteral("#Mboris;") + hidden),
                    {{anna, Conn::Main, lastPiece(QStringLiteral("#Mboris;"), hidden)},
                     {boris, Conn::Main, lastPiece(QStringLiteral("#Mboris;"), hidden)}})
            && step(a.main, "#AFanna|boris|", {{boris, Conn::Main, "#AFanna|boris|"}})
            && step(b.main, cp1251(QStringLiteral("#SFПользователь \"boris\" отправил файл пользователю \"anna\"")), {})
            && step(b.main, cp1251(QStringLiteral("#Q1|vera|Отошёл|Нет|0|")),
                    {{boris, Conn::Main, cp1251(QStringLiteral("#WЭтот ник уже используется"))}})
            && step(b.main, cp1251(QStringLiteral("#Manna;не от анны")),
                    {{boris, Conn::Main, cp1251(QStringLiteral("#WСообщение не отправлено: на этом сервере ваш ник — «boris»."))}})
            && step(a.main, "#ZZZ#U;;;Ban", {});
        if (!played)
            return false;
        // anna leaves: the others' rows move up.
        a.main.socket->close();
        a.side.socket->close();
        const QByteArray list = cp1251(QStringLiteral("#U") + entryOf(boris, QStringLiteral("Отошёл")) + entryOf(vera));
        if (!b.main.waitFor(list) || !v.main.waitFor(list))
            return false;
        // She keeps her record, and is not asked to sync any more.
        gone.push_back(std::move(room->clients.front()));
        room->clients.erase(room->clients.begin());
        return sync();
    }

    QList<QByteArray> record(const std::vector<std::unique_ptr<PlayedClient>> &clients) const
    {
        QList<QByteArray> lines;
        for (const auto &c : clients) {
            for (const QByteArray &u : c->main.units)
                lines << cp1251(c->nick) + " main " + escaped(u);
            for (const QByteArray &u : c->side.units)
                lines << cp1251(c->nick) + " side " + escaped(u);
        }
        return lines;
    }

private Q_SLOTS:
    void sessionBytesAreUnchanged()
    {
        const QString recordTo = qEnvironmentVariable("ZARNIK_RECORD_LEGACY_SESSION");
        ServerUnderTest s;
        // An older server knows nothing of a secure port.
        s.withSecurePort = recordTo.isEmpty();
        QVERIFY2(s.start(), "zarnik-server did not start");
        Room r(s);
        server = &s;
        room = &r;

        // A second-protocol client beside the room, through its handshake and HELLO, never
        // logging in: it must change nothing of what the legacy clients get.
        std::unique_ptr<FramedClient> beside;
        if (s.withSecurePort) {
            beside = std::make_unique<FramedClient>(QStringLiteral("beside"), QStringLiteral("127.0.0.44"));
            QVERIFY(beside->open(s));
            beside->sendHello();
            QVERIFY(beside->waitForMain("#N"));
        }

        QVERIFY2(play(), "the session did not run to its end");
        const QList<QByteArray> got = record(gone) + record(r.clients);

        if (!recordTo.isEmpty()) {
            QFile out(recordTo);
            QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            out.write(got.join('\n') + '\n');
            QSKIP("recorded");
        }
        QFile in(recordPath());
        QVERIFY2(in.open(QIODevice::ReadOnly), qPrintable(recordPath()));
        QList<QByteArray> expected;
        for (const QByteArray &line : in.readAll().split('\n'))
            if (!line.isEmpty() && !line.startsWith("# "))
                expected << line;
        for (qsizetype i = 0; i < std::min(got.size(), expected.size()); ++i)
            QVERIFY2(got[i] == expected[i], qPrintable(QStringLiteral("line %1:\n  got      %2\n  recorded %3")
                                                           .arg(i + 1)
                                                           .arg(QString::fromLatin1(got[i]), QString::fromLatin1(expected[i]))));
        QCOMPARE(got.size(), expected.size());
    }
};

QTEST_GUILESS_MAIN(TestLegacySession)
#include "tst_legacysession.moc"
