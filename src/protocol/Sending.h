#pragma once

#include <QString>

struct ClientState;

// The input box as the send rules see it.
struct SendInput {
    QString text; // the box's text with CR LF line breaks
    bool privateBox = false;
    QString selectedNick; // the selected row's nick
    bool hasSelection = false;
    bool connected = false;
    bool sendYouWrite = true;
};

// What the send command does, in the order the window applies it.
struct SendPlan {
    bool stop = false;              // refused before anything else happens
    QString firstRefusal;           // plain box shown first (ban, or no recipient)
    QString unit;                   // for the main connection; empty sends nothing
    bool emptyLimitReached = false; // focus the public pane and show kEmptyLimitRefusal
    bool playSendSound = false;
    bool clearInput = false;
    QString sideUnit; // "#Y" on the side connection, or empty
};

inline constexpr QStringView kBannedRefusal = u"Вы не можете отправить сообщение! Вас забанили!";
inline constexpr QStringView kNoRecipientRefusal = u"Выберите контакта из списка!";
inline constexpr QStringView kEmptyLimitRefusal =
    u"Вы отправили пустое сообщение больше 5 раз. Дальнейшая отправка запрещена!";
inline constexpr QStringView kNotConnectedRefusal =
    u"Нет подключения к серверу. Сообщение не отправлено, текст остался в поле ввода.";
inline constexpr QStringView kBacklogRefusal =
    u"Сервер не принимает данные. Сообщение не отправлено, текст остался в поле ввода.";
inline constexpr QStringView kUnsentNotice = u"Zarnik Client> Соединение закрыто, не отправлено: ";

// Updates EmptySends. Nothing the user typed is thrown away unsent: while banned or
// disconnected the text stays in the box and the user is told.
SendPlan planSend(ClientState &state, const SendInput &in);

// The text the user wrote in an own message unit ("#M" or "#P" sent as `ownNick`); empty for
// every other unit. What a closed connection never sent is given back to the user by it.
QString typedTextOf(const QString &unit, const QString &ownNick);

// "#Y" for the main connection when a key goes down in the empty box in private mode.
QString keyDownTypingUnit(const ClientState &state, const SendInput &in);
// Units for the side connection after a change of the box ("#J", then maybe "#Y").
QStringList changeTypingUnits(const ClientState &state, const SendInput &in);
// "#Y" for the main connection when the private box has just been unticked.
QString privateBoxUntickedUnit(const ClientState &state, const SendInput &in);

// The character count of the input box's hint; a line break counts as CR LF.
QString characterCountHint(const QString &boxText);
// The box holds '\n'; units and counts use CR LF.
QString toWireLineBreaks(const QString &boxText);
