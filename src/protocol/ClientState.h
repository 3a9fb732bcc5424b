#pragma once

#include "wire/Wire.h"

#include <QString>

// The chat session's connection record. Lives for the whole run; a disconnect does not clear it.
// Its UserRecord, Banned and BanCount outlast the run: the chat client loads and saves them.
struct ClientState {
    QString Nick;
    QString Status;
    QString Address;
    QString HostName;
    QString OnlineMinutes;
    QString BanText;
    QString ClientKind = wire::kClientKind.toString();
    QString BanCount = QStringLiteral("0");
    QString Id = QStringLiteral("0");
    QString ListedNick;
    QString Version;
    bool Banned = false;
    int BanLength = 0;
    int EmptySends = 0;
    int UserRecord = 4;
    QString OfferSender;
    QString OfferRecipient;

    wire::LoginFields loginFields() const
    {
        return {Nick, Status, BanText, Address, Version, OnlineMinutes, ClientKind, BanCount, Id};
    }
};
