#pragma once

#include "platform/Result.h"

#include <QString>
#include <QStringList>
#include <optional>

// The chat protocol's text forms: field readers, unit builders and recognisers.
// A unit is the text of one read (or one write); framing is the transport's business.
namespace wire {

// Prefixes of the units. Compared byte for byte, case-sensitively.
inline constexpr QStringView kLogin = u"#N";
inline constexpr QStringView kVersionRequest = u"#V";
inline constexpr QStringView kVersionReply = u"#R";
inline constexpr QStringView kId = u"#ID";
inline constexpr QStringView kUsers = u"#U";
inline constexpr QStringView kRowUpdate = u"#Q";
inline constexpr QStringView kPublic = u"#M";
inline constexpr QStringView kPrivate = u"#P";
inline constexpr QStringView kPlainNotice = u"#F";
inline constexpr QStringView kServerNotice = u"#Z";
inline constexpr QStringView kPersonalNotice = u"#X";
inline constexpr QStringView kVersionNotice = u"#G";
inline constexpr QStringView kWarning = u"#W";
inline constexpr QStringView kNewVersion = u"#K";
inline constexpr QStringView kServerLine = u"#O";
inline constexpr QStringView kServiceLine = u"#H";
inline constexpr QStringView kRestart = u"#Restart";
inline constexpr QStringView kExit = u"#E";
inline constexpr QStringView kFileOffer = u"#AF";
inline constexpr QStringView kFileSent = u"#SF";
inline constexpr QStringView kTimedBan = u"#B";
inline constexpr QStringView kOnline = u"#ON";
inline constexpr QStringView kIgnore = u"#I";
inline constexpr QStringView kNews = u"#RK";
inline constexpr QStringView kTyping = u"#J";
inline constexpr QStringView kTypingStopped = u"#Y";
inline constexpr QStringView kCountBan = u"Ban";
inline constexpr QStringView kBanForever = u"BanAllTime";
inline constexpr QStringView kUnban = u"UnBan";

inline constexpr QStringView kClientVersion = u"1.7.7";
inline constexpr QStringView kClientKind = u"ZRK1";

// Status names and their fixed picture indexes.
inline constexpr QStringView kStatusOnline = u"Онлайн";
inline constexpr QStringView kStatusAway = u"Отошёл";
inline constexpr QStringView kStatusNotAvailable = u"Недоступен";
inline constexpr QStringView kStatusOffline = u"Отключен";
inline constexpr QStringView kStatusFreeForChat = u"Готов поболтать";
inline constexpr QStringView kStatusDoNotDisturb = u"Не беспокоить";
// -1 when the name is not one of the six.
int statusImageIndex(QStringView statusName);
QString statusName(int imageIndex);

inline QString banText(bool banned) { return banned ? QStringLiteral("Да") : QStringLiteral("Нет"); }

// "|"-terminated field: the text before the first "|", removed together with it.
// With no "|" left the field is empty and nothing is removed.
QString takePipeField(QString &rest);
// ";"-separated field: the text before the first ";", removed with it. With no ";" left
// the field is empty and the rest stays (it is the last field, the message text).
QString takeSemiField(QString &rest);
// Cuts `count` "|"-terminated fields; missing ones are empty.
QStringList takePipeFields(QString &rest, int count);

// Signed decimal text as the protocol writes numbers; nullopt when it is not one.
std::optional<qint64> parseDecimal(QStringView text);

// The text of the conversion failure shown by the top-level error display.
QString invalidIntegerMessage(const QString &text);
// A number field as the handling of a unit needs it: the value, or the failure whose text is
// invalidIntegerMessage(), which ends the handling of the unit.
platform::Result<qint64> integerValue(const QString &text);

// The body of a row update ("#Q" after the prefix): row index, nick, status name, ban text;
// anything after them is not read. Fails when the index is not a decimal integer.
struct RowUpdate {
    qint64 row = 0;
    QString nick, status, banText;
    bool operator==(const RowUpdate &) const = default;
};
platform::Result<RowUpdate> readRowUpdate(QString body);

// A chat text as its writer wrote it. The reference server puts an invisible soft hyphen
// (U+00AD) after every "#" of the texts it relays, and before the last character of one that
// ends like a ban word ("Ban", "BanAllTime", "Un"), so that no read beginning inside the text
// looks like a unit; this takes out exactly those, so that copying, searching and the history
// see the text itself.
QString unguardedText(QString text);
// Whether the text, without the soft hyphens right before its last character, ends like a ban
// word: where the server guards a text, and where the client takes the guard out.
bool endsLikeBanWord(QStringView text);

// Builders for the units a client sends.
struct LoginFields {
    QString nick, status, banText, address, version, onlineMinutes, kind, banCount, id;
};
QString loginReply(const LoginFields &f);
QString versionReply(const QString &version);
QString publicMessage(const QString &nick, const QString &text);
QString privateMessage(const QString &recipient, const QString &nick, const QString &text);
QString rowUpdate(const QString &id, const QString &nick, const QString &status,
                  const QString &banText, const QString &banCount);
QString onlineReport(const QString &id, const QString &minutes);
QString ignoreRequest(const QString &nick, const QString &ownNick, int row);
QString fileOffer(const QString &ownNick, const QString &recipient);
QString fileSent(const QString &ownNick, const QString &selectedNick);
QString typing(const QString &recipient, const QString &ownNick);
QString typingStopped(const QString &recipient, const QString &ownNick);

} // namespace wire
