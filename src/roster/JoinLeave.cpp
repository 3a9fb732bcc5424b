#include "roster/JoinLeave.h"

#include <QSet>

namespace {

QStringList onlyIn(const QStringList &list, const QStringList &other, const QString &ownNick)
{
    const QSet<QString> otherNicks(other.begin(), other.end());
    QSet<QString> seen;
    QStringList out;
    for (const QString &nick : list) {
        if (nick.isEmpty() || nick == ownNick || otherNicks.contains(nick) || seen.contains(nick))
            continue;
        seen.insert(nick);
        out << nick;
    }
    return out;
}

} // namespace

ListChanges listChanges(const QStringList &before, const QStringList &after, const QString &ownNick)
{
    return {onlyIn(after, before, ownNick), onlyIn(before, after, ownNick)};
}

QStringList joinLeaveLines(const ListChanges &changes)
{
    QStringList lines;
    if (changes.joined.size() > kJoinLeaveLineLimit) {
        lines << QStringLiteral("В чат входят пользователи: %1").arg(changes.joined.size());
    } else {
        for (const QString &nick : changes.joined)
            lines << QStringLiteral("%1 входит в чат").arg(nick);
    }
    if (changes.left.size() > kJoinLeaveLineLimit) {
        lines << QStringLiteral("Чат покидают пользователи: %1").arg(changes.left.size());
    } else {
        for (const QString &nick : changes.left)
            lines << QStringLiteral("%1 покидает чат").arg(nick);
    }
    return lines;
}
