// What the reference server relays, built from arbitrary user input by the server's own rules
// (nicks, versions, chat texts in pieces, the user list entry), with the server's own units
// between them, as one stream that a client fallen behind gets back to back. Its reads may
// begin anywhere in it; so, for every place that is not the start of a unit, it checks that a
// read beginning there is no unit a client obeys: it does not begin with a unit prefix of
// either connection, it is no ban word when it ends where a unit ends, and the real client's
// dispatch does nothing with it. It also checks that the pieces of a text, each one guarded,
// read back as the text.
//
// The input: fields separated by byte 0x1F: nick, a second nick, version, then texts.

#include "room/ChatUser.h"
#include "room/UserRoster.h"
#include "rules/FieldRules.h"

#include "protocol/Dispatch.h"
#include "wire/Codec.h"
#include "wire/Wire.h"

#include <QByteArrayView>
#include <QStringList>
#include <QTime>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <vector>

namespace {

// What a client that reads as "anna" makes of a read: nothing at all, if the read is harmless.
bool actsOn(const QString &read, bool side)
{
    const DispatchSnapshot anna{QStringLiteral("anna"), wire::kStatusOnline.toString(), {}};
    return !planMainUnit(read, anna, QTime(12, 0)).isEmpty() || (side && !planSideUnit(read, anna).isEmpty());
}

[[noreturn]] void fail(const char *what, const QString &stream, qsizetype at, qsizetype end = -1)
{
    std::fprintf(stderr, "relayed stream invariant broken: %s at %lld\nread: [%s]\n", what, static_cast<long long>(at),
                 stream.mid(at, end < 0 ? 40 : end - at).toUtf8().constData());
    std::abort();
}

constexpr QStringView kPrefixes[] = {u"#U", u"#M", u"#N", u"#P", u"#F", u"#Z", u"#X", u"#G",
                                     u"#W", u"#K", u"#O", u"#H", u"#E", u"#Q", u"#Restart", u"#ID",
                                     u"#AF", u"#B", u"#V", u"#RK", u"#J", u"#Y"};
constexpr QStringView kBanWords[] = {u"Ban", u"BanAllTime", u"UnBan"};
constexpr qsizetype kLongestBanWord = 10;

QString nickOrElse(const QString &wanted, const QString &fallback)
{
    return fields::nickRefusal(wanted) ? fallback : wanted;
}

ChatUser listed(const QString &nick, const QString &version)
{
    ChatUser user;
    user.nick = nick;
    user.status = wire::kStatusOnline.toString();
    user.banText = wire::banText(false);
    user.version = fields::cleanVersion(version);
    user.banCount = QStringLiteral("0");
    return user;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString input = codec::decode(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
    QStringList parts = input.split(QChar(0x1F));
    while (parts.size() < 4)
        parts << QString();
    const QString a = nickOrElse(parts[0], QStringLiteral("anna"));
    QString b = nickOrElse(parts[1], QStringLiteral("boris"));
    if (fields::sameNick(a, b))
        b = QStringLiteral("boris2");
    const ChatUser userA = listed(a, parts[2]);
    const ChatUser userB = listed(b, parts[2]);

    // The server's own units, one after each text in turn.
    const QStringList own = {
        QStringLiteral("Ban"),
        QStringLiteral("UnBan"),
        QStringLiteral("BanAllTime"),
        wire::kUsers.toString() + usersEntry(userA) + usersEntry(userB),
        wire::kRowUpdate.toString() + QStringLiteral("0|") + a + QStringLiteral("|Онлайн|Нет|"),
        wire::fileOffer(a, b),
        wire::kServiceLine.toString() + QStringLiteral("Пользователь \"") + a + QStringLiteral("\" отправил файл пользователю \"")
            + b + u'"',
        wire::kServerLine.toString() + QStringLiteral("Пропущено сообщений общего чата: 7 (соединение не успевало их принимать)"),
        wire::kId.toString() + QStringLiteral("1"),
        wire::kExit.toString(),
        wire::typing(b, a),
        wire::typingStopped(b, a),
    };

    QString stream;
    std::vector<qsizetype> starts, ends;
    std::vector<bool> ours; // a unit of the server's own
    const auto append = [&](const QString &unit, bool own = false) {
        starts.push_back(stream.size());
        stream += unit;
        ends.push_back(stream.size());
        ours.push_back(own);
    };
    for (qsizetype t = 3; t < parts.size(); ++t) {
        const QString &text = parts[t];
        const QStringList pieces = fields::relayedPieces(text);
        QString joined;
        for (const QString &piece : pieces) {
            if (piece.size() > fields::kRelayedPieceLength)
                fail("a piece longer than one segment", piece, 0);
            joined += wire::unguardedText(piece);
            append(wire::publicMessage(a, piece));
        }
        if (joined != text)
            fail("the pieces do not read as the text", joined, 0);
        // A private text a client would obey is refused, not relayed.
        if (fields::obeyedWord(text).isEmpty())
            for (const QString &piece : pieces)
                append(wire::privateMessage(b, a, piece));
        append(own[(t + text.size()) % own.size()], true);
    }

    const std::set<qsizetype> unitStarts(starts.begin(), starts.end());
    for (qsizetype at = 0; at < stream.size(); ++at) {
        if (unitStarts.contains(at))
            continue;
        const QStringView rest = QStringView(stream).sliced(at);
        for (QStringView prefix : kPrefixes)
            if (rest.startsWith(prefix))
                fail("a read beginning here is a unit", stream, at);
        // Reads that end where a unit ends, short enough to be a ban word. (The tail of the
        // server's own "UnBan" is "Ban": no text makes that.)
        const size_t unit = size_t(std::upper_bound(starts.begin(), starts.end(), at) - starts.begin()) - 1;
        for (auto end = std::lower_bound(ends.begin(), ends.end(), at + 1); end != ends.end() && *end - at <= kLongestBanWord;
             ++end) {
            if (ours[unit] && *end == ends[unit])
                continue;
            const QStringView read = QStringView(stream).sliced(at, *end - at);
            for (QStringView word : kBanWords)
                if (read == word)
                    fail("a read ending here is a ban word", stream, at, *end);
            if (actsOn(read.toString(), false))
                fail("the client acts on a read ending here", stream, at, *end);
        }
        // Only "#", "B" and "U" begin anything a client acts on; the rest are not dispatched.
        const QChar first = stream.at(at);
        if (first != u'#' && first != u'B' && first != u'U')
            continue;
        // Its beginning only (what it equals is checked above, where reads end): a character no
        // unit ends with comes after it.
        const QString read = rest.left(24).toString() + QChar(0x1F);
        if (actsOn(read, true))
            fail("the client acts on a read beginning here", stream, at);
    }
    return 0;
}
