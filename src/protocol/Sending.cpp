#include "protocol/Sending.h"

#include "protocol/ClientState.h"
#include "wire/Wire.h"

#include <QStringList>

SendPlan planSend(ClientState &state, const SendInput &in)
{
    SendPlan plan;
    const bool empty = in.text.isEmpty();
    if (state.Banned) {
        plan.firstRefusal = kBannedRefusal.toString();
    } else if (in.privateBox && !in.hasSelection) {
        plan.stop = true;
        plan.firstRefusal = kNoRecipientRefusal.toString();
        return plan;
    } else if (!in.connected && !empty) {
        plan.firstRefusal = kNotConnectedRefusal.toString();
    } else {
        plan.unit = in.privateBox ? wire::privateMessage(in.selectedNick, state.Nick, in.text)
                                  : wire::publicMessage(state.Nick, in.text);
    }

    state.EmptySends = empty ? state.EmptySends + 1 : 0;
    if (state.EmptySends > 5) {
        plan.emptyLimitReached = true;
        plan.unit.clear();
    }
    plan.playSendSound = true;
    // Refused text stays in the box; an empty box has nothing to keep.
    const bool refused = state.Banned || (!in.connected && !empty);
    plan.clearInput = !refused;
    if (in.sendYouWrite && in.privateBox && in.hasSelection)
        plan.sideUnit = wire::typingStopped(in.selectedNick, state.Nick);
    return plan;
}

QString typedTextOf(const QString &unit, const QString &ownNick)
{
    const QString publicHead = wire::publicMessage(ownNick, QString());
    if (unit.startsWith(publicHead))
        return unit.mid(publicHead.size());
    // "#P" recipient ";" own nick ";" text
    const QString sender = u';' + ownNick + u';';
    const qsizetype at = unit.startsWith(wire::kPrivate) ? unit.indexOf(sender, wire::kPrivate.size()) : -1;
    return at < 0 ? QString() : unit.mid(at + sender.size());
}

QString keyDownTypingUnit(const ClientState &state, const SendInput &in)
{
    if (in.hasSelection && in.privateBox && in.text.isEmpty())
        return wire::typingStopped(in.selectedNick, state.Nick);
    return {};
}

QStringList changeTypingUnits(const ClientState &state, const SendInput &in)
{
    QStringList out;
    if (!in.hasSelection || !in.sendYouWrite || !in.privateBox)
        return out;
    out << wire::typing(in.selectedNick, state.Nick);
    if (in.text.isEmpty())
        out << wire::typingStopped(in.selectedNick, state.Nick);
    return out;
}

QString privateBoxUntickedUnit(const ClientState &state, const SendInput &in)
{
    if (!in.privateBox && in.connected && in.hasSelection)
        return wire::typingStopped(in.selectedNick, state.Nick);
    return {};
}

QString toWireLineBreaks(const QString &boxText)
{
    QString out = boxText;
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    out.replace(u'\n', QStringLiteral("\r\n"));
    return out;
}

QString characterCountHint(const QString &boxText)
{
    return QStringLiteral("Количество символов: ") + QString::number(toWireLineBreaks(boxText).size());
}
