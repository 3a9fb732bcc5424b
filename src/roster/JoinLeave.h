#pragma once

#include <QString>
#include <QStringList>

// Who came and who went, worked out from two user lists in turn: the legacy protocol has no
// unit for a join or a leave, only the whole list again. The own nick is never reported, and
// a nick listed twice is reported once.
struct ListChanges {
    QStringList joined; // in the order of the new list
    QStringList left;   // in the order of the old list
};
ListChanges listChanges(const QStringList &before, const QStringList &after, const QString &ownNick);

// The pane's lines for them: one per nick, or one line for each direction that holds more
// than kJoinLeaveLineLimit nicks (a server that comes back lists everyone anew).
inline constexpr int kJoinLeaveLineLimit = 10;
QStringList joinLeaveLines(const ListChanges &changes);
