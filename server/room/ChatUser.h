#pragma once

#include "links/ClientLink.h"

#include <QSet>
#include <QString>
#include <array>

// One client of the main port, from its connection on; it joins the user list when it logs in.
struct ChatUser {
    quint64 serial = 0;         // unique for the server's run; ignores refer to users by it
    Link *main = nullptr;       // a legacy ClientLink, or the second protocol's FramedLink
    ClientLink *side = nullptr; // legacy only: on the second protocol the main link carries both
    FramedLink *framed() const { return main ? main->framed() : nullptr; }
    // The line this user's relayed units wait in at every recipient: its address, so that
    // reconnecting under new nicks does not buy a flooder more turns.
    Link::Source source = 0;
    bool loginStarted = false; // the login reply has begun to arrive
    bool loggedIn = false;
    bool claiming = false; // in a cluster: its nick is being asked for (see RoomCluster)
    bool refused = false;  // its login was refused; it is being closed
    int row = -1;          // position in the user list while logged in

    QString nick;
    QString status;
    QString banText;
    QString version;
    QString onlineText = QStringLiteral("Нет данных мин");
    QString banCount;

    // Registered nicks (second protocol only): the key of the account this connection proved
    // with its password (empty: none), and whether an attempt or a registration is under way.
    QString accountKey;
    bool accountBusy = false;
    // Stored messages: the client takes public messages with their ids (its HELLO says
    // "history"); those after liveFromId reach it live, the older ones only by a replay, of
    // which a connection gets one.
    bool numbered = false;
    quint64 liveFromId = 0;
    bool replayed = false;

    // The last nick this user asked for and did not get; asked again, it is not refused again.
    QString refusedNick;

    // Serials of the users whose chat and typing notices this user does not want.
    QSet<quint64> ignores;

    // When this user was last told that a unit of a kind was refused (ms of the server clock).
    enum class Refusal : quint8 { Flood,
                                  TooLong,
                                  Sender,
                                  ControlWord,
                                  Busy,
                                  Elsewhere,
                                  Count };
    std::array<qint64, size_t(Refusal::Count)> lastRefusalMs{-1'000'000, -1'000'000, -1'000'000, -1'000'000, -1'000'000, -1'000'000};

    // What this user's client was last sent, so that nothing is sent twice.
    int sentRow = -1;
    quint64 sentListVersion = 0;
};
