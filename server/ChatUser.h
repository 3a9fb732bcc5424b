#pragma once

#include <QSet>
#include <QString>

class ClientLink;

// One client of the main port, from its connection on; it joins the user list when it logs in.
struct ChatUser {
    quint64 serial = 0; // unique for the server's run; ignores refer to users by it
    ClientLink *main = nullptr;
    ClientLink *side = nullptr;
    bool loggedIn = false;
    int row = -1; // position in the user list while logged in

    QString nick;
    QString status;
    QString banText;
    QString version;
    QString onlineText = QStringLiteral("Нет данных мин");
    QString banCount;

    // Serials of the users whose chat and typing notices this user does not want.
    QSet<quint64> ignores;

    // What this user's client was last sent, so that nothing is sent twice.
    int sentRow = -1;
    quint64 sentListVersion = 0;
};
