#pragma once

#include "wire/Codec.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <QStringList>

// Random and hostile units for the client's two connections, from a seed, so that a failing
// run can be repeated unit for unit. Some of the main connection's units are well-formed
// public messages carrying a marker: those must each be shown, once and in order, whatever
// came around them.
class HostileUnits {
public:
    struct Unit {
        QByteArray bytes;
        QString marker = {}; // not empty: a public message that must be shown with this text
    };

    HostileUnits(quint32 seed, QString ownNick) : m_random(seed), m_ownNick(std::move(ownNick)) {}

    Unit nextMain(bool mayQuit)
    {
        Unit unit = pickMain(mayQuit);
        unit.bytes = framed(unit.bytes);
        return unit;
    }

    QByteArray nextSide() { return framed(pickSide()); }

    // A user list of `rows` rows, most of them whole, some short of fields; `complete`: it
    // ends after a row, as a list does.
    QByteArray userList(int rows, bool complete = true)
    {
        QString list = QStringLiteral("#U");
        for (int i = 0; i < rows; ++i) {
            const int fields = m_random.bounded(8) == 0 ? int(m_random.bounded(7)) : 7;
            const QStringList all{nick(), status(), pick({u"Да", u"Нет", u""}), QStringLiteral("127.0.0.1"),
                                  QStringLiteral("1.7.7"), QStringLiteral("%1 мин").arg(i), number()};
            for (int f = 0; f < fields; ++f)
                list += all[f] + u'|';
            list += u';';
        }
        if (!complete)
            list += nick();
        return text(list);
    }

    QString nick()
    {
        static const QStringList nicks{QStringLiteral("Боб"), QStringLiteral("Ева"), QStringLiteral("x"),
                                       QStringLiteral("a b"), QStringLiteral("../../etc"), QStringLiteral("ник_длинный")};
        return m_random.bounded(10) == 0 ? m_ownNick : nicks[int(m_random.bounded(nicks.size()))];
    }

private:
    // A user list that stops inside a row waits seconds for the rest (see ChatSocket); a test
    // sends such a list on purpose, not at random.
    static QByteArray framed(QByteArray unit)
    {
        if (unit.startsWith("#U") && !unit.endsWith(';'))
            unit += ';';
        return unit;
    }

    QByteArray pickSide()
    {
        switch (m_random.bounded(5)) {
        case 0: return text(QStringLiteral("#RK") + soup(8));
        case 1: return text(QStringLiteral("#J") + pick({m_ownNick, nick()}) + u';' + nick() + u';' + soup(2));
        case 2: return text(QStringLiteral("#Y") + soup(2));
        case 3: return randomBytes(1 + int(m_random.bounded(2000)));
        default: return text(pick(kPrefixes) + soup(5));
        }
    }

    Unit pickMain(bool mayQuit)
    {
        const int kind = int(m_random.bounded(100));
        if (kind < 15)
            return message();
        if (kind < 25)
            return {randomBytes(1 + int(m_random.bounded(3000)))};
        if (kind < 35)
            return {userList(int(m_random.bounded(300)))};
        if (kind < 40)
            return {text(QStringLiteral("#Q") + number() + u'|' + nick() + u'|' + status() + u'|' + soup(3))};
        if (kind < 45)
            return {text(QStringLiteral("#B") + number())};
        if (kind < 48)
            return {text(pick({u"Ban", u"BanAllTime", u"UnBan", u"Ban ", u"ban"}))};
        if (kind < 55)
            return {text(pick({u"#F", u"#Z", u"#X", u"#W", u"#K", u"#G", u"#Restart"}) + soup(4))};
        if (kind < 60)
            return {text(pick({u"#O", u"#H"}) + soup(6))};
        if (kind < 65)
            return {text(QStringLiteral("#P") + pick({m_ownNick, nick()}) + u';' + nick() + u';' + soup(6))};
        if (kind < 68)
            return {text(QStringLiteral("#AF") + nick() + u'|' + pick({m_ownNick, nick()}) + u'|' + soup(2))};
        if (kind < 72)
            return {text(pick({u"#N", u"#V", u"#ID", u"#ON", u"#SF", u"#R", u"#I"}) + soup(3))};
        if (kind < 74)
            return {text(soup(1) + QString(100000 + int(m_random.bounded(150000)), u'щ'))};
        if (kind < 75 && mayQuit)
            return {"#E"};
        return {text(pick(kPrefixes) + soup(int(m_random.bounded(12))))};
    }

    Unit message()
    {
        const QString marker = QStringLiteral("метка%1").arg(++m_markers);
        // None of the nicks holds a ";", which would move the text's start.
        return {text(QStringLiteral("#M") + nick() + u';' + marker + u' ' + soup(5)), marker};
    }

    QByteArray text(const QString &s) { return codec::encode(s); }

    QByteArray randomBytes(int n)
    {
        QByteArray b(n, Qt::Uninitialized);
        for (char &c : b)
            c = char(m_random.bounded(256));
        return b;
    }

    QString number()
    {
        return pick({u"0", u"1", u"-1", u"3", u"99999999999999999999", u"2147483648", u"1e9", u"x", u"", u" 5",
                     u"0x10", u"007"});
    }
    QString status() { return pick({u"Онлайн", u"Отошёл", u"Недоступен", u"Отключен", u"Готов поболтать",
                                    u"Не беспокоить", u"Занят", u""}); }

    // Pieces that parsers of this program have a reason to care about.
    QString soup(int pieces)
    {
        static const QStringList kPieces{
            QStringLiteral("|"), QStringLiteral(";"), QStringLiteral("\r\n"), QString(QChar(0)), QStringLiteral("#M"),
            QStringLiteral("#U"), QStringLiteral("Ban"), QStringLiteral(":)"), QStringLiteral(":-("), QStringLiteral(";)"),
            QStringLiteral("{\\rtf1\\ansi "), QStringLiteral("}"), QStringLiteral("\\par"), QStringLiteral("\\bin99999 "),
            QStringLiteral("http://example.org/a?b=c"), QStringLiteral("www.пример.рф"), QStringLiteral("www.a:b"),
            QStringLiteral("mailto:a@b.example?attach=/etc/passwd"), QStringLiteral("file:///etc/passwd"),
            QStringLiteral("%s%n%x"), QStringLiteral("read-only off"), QStringLiteral("read-only on"),
            QStringLiteral("Server> "), QStringLiteral("Zarnik Client> "), QStringLiteral("count_buf:5#"),
            QStringLiteral("привет"), QStringLiteral("ЁёЪъ"), QString(300, u'ы')};
        QString out;
        for (int i = 0; i < pieces; ++i) {
            if (m_random.bounded(4) == 0)
                out += QChar(0x20 + int(m_random.bounded(0x450 - 0x20)));
            else
                out += kPieces[int(m_random.bounded(kPieces.size()))];
        }
        return out;
    }

    QString pick(std::initializer_list<QStringView> options)
    {
        return (options.begin() + m_random.bounded(int(options.size())))->toString();
    }
    QString pick(const QStringList &options) { return options[int(m_random.bounded(options.size()))]; }

    inline static const QStringList kPrefixes{
        QStringLiteral("#N"), QStringLiteral("#V"), QStringLiteral("#ID"), QStringLiteral("#U"), QStringLiteral("#Q"),
        QStringLiteral("#M"), QStringLiteral("#P"), QStringLiteral("#F"), QStringLiteral("#Z"), QStringLiteral("#X"),
        QStringLiteral("#G"), QStringLiteral("#W"), QStringLiteral("#K"), QStringLiteral("#O"), QStringLiteral("#H"),
        QStringLiteral("#Restart"), QStringLiteral("#AF"), QStringLiteral("#B"), QStringLiteral("#RK"),
        QStringLiteral("#J"), QStringLiteral("#Y"), QStringLiteral("#SF"), QStringLiteral("#ON"), QStringLiteral("#"),
        QStringLiteral("")};

    QRandomGenerator m_random;
    QString m_ownNick;
    int m_markers = 0;
};
