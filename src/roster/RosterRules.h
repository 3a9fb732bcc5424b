#pragma once

#include "protocol/ClientState.h"

#include <QString>

class RosterModel;
struct RebuildResult;

// The rules around the user list that decide what to send and what to show; the chat session
// sends the unit (a closed connection sends nothing) and shows the texts.

// The own row is found by ListedNick: the last matching row wins; no match keeps Id.
struct RefreshOutcome {
    QString unit;   // "#Q" Id|Nick|Status|BanText|BanCount|
    bool idChanged; // the own row was found and Id (re)assigned: show it as "Ваш ID:"
};
// A row named "Admin" is never taken as the own row, so an Admin keeps the Id of "#ID".
// Reports no error.
RefreshOutcome refreshInfo(ClientState &state, const RosterModel &roster);
// "#ON" Id|OnlineMinutes|; here "Admin" rows count like any other.
QString refreshOnline(ClientState &state, const RosterModel &roster);

// After a rebuild: the counter of the last entry becomes the own ban counter.
void applyRebuild(ClientState &state, const RebuildResult &result);

struct RecordOutcome {
    bool newRecord;
    QString message; // "Установлен максимум пользователей - N человек", empty when no record
};
// More rows than ever before raise UserRecord.
RecordOutcome checkRecord(ClientState &state, int rows);

struct IgnoreOutcome {
    QString refusal; // shown in a plain box; nothing is sent
    QString unit;    // "#I" nick|own nick|row|
};
// What ignoring the selected row means; nothing at all when no row is selected (row < 0).
IgnoreOutcome ignoreUser(const ClientState &state, const QString &selectedNick, int selectedRow);

// The input box's new text for "write to user".
QString writeToUserText(const QString &nick, const QString &previousText);

// The profile window's "В сети:" value.
QString profileOnlineText(const QString &online);

struct NickChange {
    bool changed;
};
// The answer of the nick dialog (a cancelled dialog answers its default, the current nick).
// An empty answer changes nothing; otherwise the own row stays findable under the old nick
// until the server renames it, so RefreshInfo must follow.
NickChange applyNickChange(ClientState &state, const QString &answer);
