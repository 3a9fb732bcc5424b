#include "roster/RosterRules.h"

#include "roster/RosterModel.h"
#include "wire/Wire.h"

RefreshOutcome refreshInfo(ClientState &state, const RosterModel &roster)
{
    const int row = roster.lastRowWithNick(state.ListedNick, true);
    if (row >= 0)
        state.Id = QString::number(row);
    return {wire::rowUpdate(state.Id, state.Nick, state.Status, state.BanText, state.BanCount), row >= 0};
}

QString refreshOnline(ClientState &state, const RosterModel &roster)
{
    const int row = roster.lastRowWithNick(state.ListedNick, false);
    if (row >= 0)
        state.Id = QString::number(row);
    return wire::onlineReport(state.Id, state.OnlineMinutes);
}

void applyRebuild(ClientState &state, const RebuildResult &result)
{
    if (result.anyEntry)
        state.BanCount = result.lastCounter;
}

RecordOutcome checkRecord(ClientState &state, int rows)
{
    if (rows <= state.UserRecord)
        return {false, {}};
    state.UserRecord = rows;
    return {true, QStringLiteral("Установлен максимум пользователей - %1 человек").arg(rows)};
}

IgnoreOutcome ignoreUser(const ClientState &state, const QString &selectedNick, int selectedRow)
{
    if (selectedRow < 0)
        return {};
    if (selectedNick == state.Nick)
        return {QStringLiteral("Вы не можете игнорировать самого себя!"), {}};
    return {{}, wire::ignoreRequest(selectedNick, state.Nick, selectedRow)};
}

QString writeToUserText(const QString &nick, const QString &previousText)
{
    return nick + QStringLiteral(", ") + previousText;
}

QString profileOnlineText(const QString &online)
{
    return online == u"Нет данных мин" ? QStringLiteral("Нет данных") : online;
}

NickChange applyNickChange(ClientState &state, const QString &answer)
{
    if (answer.isEmpty())
        return {false};
    state.ListedNick = state.Nick;
    state.Nick = answer;
    return {true};
}
