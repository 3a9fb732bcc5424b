#include "links/UnitSplitter.h"

#include "wire/Wire.h"

namespace unitsplit {
namespace {

constexpr qsizetype kNoMatch = -1;

bool startsAt(QStringView text, qsizetype at, QStringView word)
{
    return text.size() - at >= word.size() && text.sliced(at, word.size()) == word;
}

// A field of at most kMaxFieldLength characters terminated by `separator`; returns the
// position after the separator.
qsizetype field(QStringView text, qsizetype at, QChar separator)
{
    if (at < 0)
        return kNoMatch;
    const qsizetype limit = std::min(text.size(), at + kMaxFieldLength + 1);
    for (qsizetype i = at; i < limit; ++i)
        if (text[i] == separator)
            return i + 1;
    return kNoMatch;
}

qsizetype digitsField(QStringView text, qsizetype at, bool allowEmpty = false)
{
    if (at < 0)
        return kNoMatch;
    qsizetype i = at;
    while (i < text.size() && i - at < 20 && text[i].isDigit() && text[i].unicode() < 0x80)
        ++i;
    if ((i == at && !allowEmpty) || i >= text.size() || text[i] != u'|')
        return kNoMatch;
    return i + 1;
}

qsizetype wordField(QStringView text, qsizetype at, std::initializer_list<QStringView> words)
{
    if (at < 0)
        return kNoMatch;
    for (QStringView w : words)
        if (startsAt(text, at, w) && startsAt(text, at + w.size(), u"|"))
            return at + w.size() + 1;
    return kNoMatch;
}

qsizetype pipeFields(QStringView text, qsizetype at, int count)
{
    for (int i = 0; i < count && at >= 0; ++i)
        at = field(text, at, u'|');
    return at;
}

qsizetype literal(QStringView text, qsizetype at, QStringView word)
{
    return at >= 0 && startsAt(text, at, word) ? at + word.size() : kNoMatch;
}

// "#Q" id|nick|status|ban text|counter|
qsizetype rowUpdate(QStringView text, qsizetype at)
{
    at = literal(text, at, wire::kRowUpdate);
    at = digitsField(text, at);
    at = field(text, at, u'|');
    at = wordField(text, at, {wire::kStatusOnline, wire::kStatusAway, wire::kStatusNotAvailable, wire::kStatusOffline, wire::kStatusFreeForChat, wire::kStatusDoNotDisturb});
    at = wordField(text, at, {u"Да", u"Нет"});
    return digitsField(text, at, true);
}

// "#ON" id|minutes|
qsizetype onlineReport(QStringView text, qsizetype at)
{
    at = literal(text, at, wire::kOnline);
    return digitsField(text, digitsField(text, at));
}

// "#I" nick|own nick|row|
qsizetype ignoreRequest(QStringView text, qsizetype at)
{
    at = literal(text, at, wire::kIgnore);
    return digitsField(text, pipeFields(text, at, 2));
}

// "#AF" sender|recipient|
qsizetype fileOffer(QStringView text, qsizetype at)
{
    return pipeFields(text, literal(text, at, wire::kFileOffer), 2);
}

// "#SF" Пользователь "A" отправил файл пользователю "B"
qsizetype fileSent(QStringView text, qsizetype at)
{
    at = literal(text, at, wire::kFileSent);
    at = literal(text, at, u"Пользователь \"");
    at = field(text, at, u'"');
    at = literal(text, at, u" отправил файл пользователю \"");
    return field(text, at, u'"');
}

// "#J" recipient;sender;MSG
qsizetype typing(QStringView text, qsizetype at)
{
    at = literal(text, at, wire::kTyping);
    at = field(text, field(text, at, u';'), u';');
    at = literal(text, at, u"MSG");
    // A "#J" that says MSGNIL is still one unit.
    const qsizetype longer = literal(text, at, u"NIL");
    return longer >= 0 ? longer : at;
}

// "#Y" recipient;sender;MSGNIL
qsizetype typingStopped(QStringView text, qsizetype at)
{
    at = literal(text, at, wire::kTypingStopped);
    at = field(text, field(text, at, u';'), u';');
    return literal(text, at, u"MSGNIL");
}

// "#N" ten "|"-terminated fields
qsizetype login(QStringView text, qsizetype at)
{
    return pipeFields(text, literal(text, at, wire::kLogin), 10);
}

// "#R" version made of digits and dots, followed by the end of the read or another unit
qsizetype versionReply(QStringView text, qsizetype at)
{
    at = literal(text, at, wire::kVersionReply);
    while (at >= 0 && at < text.size() && (text[at] == u'.' || (text[at] >= u'0' && text[at] <= u'9')))
        ++at;
    return at < 0 || at == text.size() || text[at] == u'#' ? at : kNoMatch;
}

// Shapes that may start in the middle of a read and so end the unit before them.
qsizetype embeddedUnitEnd(QStringView text, qsizetype at)
{
    for (auto shape : {rowUpdate, onlineReport, ignoreRequest, fileOffer, fileSent, typing, typingStopped}) {
        const qsizetype end = shape(text, at);
        if (end > at)
            return end;
    }
    return kNoMatch;
}

// Shapes recognised where a unit starts: the embedded ones plus the login and version
// replies, which are only ever sent at the start of a conversation.
qsizetype fixedUnitEnd(QStringView text, qsizetype at)
{
    for (auto shape : {login, versionReply}) {
        const qsizetype end = shape(text, at);
        if (end > at)
            return end;
    }
    return embeddedUnitEnd(text, at);
}

qsizetype nextEmbeddedStart(QStringView text, qsizetype from)
{
    for (qsizetype i = text.indexOf(u'#', from); i >= 0; i = text.indexOf(u'#', i + 1))
        if (embeddedUnitEnd(text, i) >= 0)
            return i;
    return text.size();
}

} // namespace

qsizetype fixedShapeEnd(QStringView text) { return fixedUnitEnd(text, 0); }

qsizetype nextUnitStart(QStringView text, qsizetype from) { return nextEmbeddedStart(text, std::max<qsizetype>(from, 1)); }

bool startsClientUnit(QStringView text)
{
    for (QStringView prefix : {wire::kLogin, wire::kVersionReply, wire::kPublic, wire::kPrivate, wire::kRowUpdate,
                               wire::kOnline, wire::kIgnore, wire::kFileOffer, wire::kFileSent, wire::kTyping,
                               wire::kTypingStopped})
        if (text.startsWith(prefix))
            return true;
    return false;
}

QStringList splitClientUnits(QStringView read)
{
    QStringList units;
    qsizetype at = 0;
    while (at < read.size()) {
        qsizetype end = fixedUnitEnd(read, at);
        if (end < 0)
            end = nextEmbeddedStart(read, at + 1);
        units << read.sliced(at, end - at).toString();
        at = end;
    }
    return units;
}

} // namespace unitsplit
