#pragma once

#include "ChatUser.h"
#include "Moderation.h"
#include "ServerOptions.h"
#include "SidePairing.h"
#include "UnitPacer.h"
#include "UserRoster.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QTcpServer>
#include <QTimer>
#include <memory>
#include <unordered_map>

class ClientLink;

// The chat: the main port (login, user list, chat and moderation units) and the side port
// (typing notices and news). All on one thread; every unit goes out through a ClientLink.
class ChatServer : public QObject, public ModerationTarget
{
    Q_OBJECT
public:
    // A client that sends this much before logging in (or, on the side port, before it is
    // matched to a user) is not a chat client.
    static constexpr qint64 kMaxBytesBeforeLogin = 64 * 1024;

    explicit ChatServer(const ServerOptions &options, QObject *parent = nullptr);
    ~ChatServer() override;

    struct ListenFailure {
        QString role; // "main port" or "side port"
        quint16 port;
        QAbstractSocket::SocketError error;
        QString errorText;
    };
    // Binds the main port, then the side port; the failure, if any, of the first that failed.
    std::optional<ListenFailure> listen();

    QList<UserLine> listUsers() const override;
    int sendOnMain(const QString &nick, const QString &unit) override;
    int sendOnSide(const QString &nick, const QString &unit) override;
    int sendToEverySide(const QString &unit) override;

private:
    // Connections (ChatServer.cpp)
    void acceptMain();
    void acceptSide();
    void mainClosed(ClientLink *link);
    void sideClosed(ClientLink *link);
    void attachSide(ChatUser *user, ClientLink *side);
    void dropLateClients();

    // The user list (ChatServer.cpp)
    void logIn(ChatUser *user, QString fields);
    void listChanged();
    void scheduleUsersBroadcast();
    void broadcastUsers();
    void sendRowAndList(ChatUser *user);

    // Units from clients (ChatRelay.cpp)
    void mainReceived(ClientLink *link, const QByteArray &bytes);
    void sideReceived(ClientLink *link, const QByteArray &bytes);
    void handleMainUnit(ChatUser *user, const QString &unit);
    void handleRowUpdate(ChatUser *user, QString rest);
    void handleOnline(ChatUser *user, QString rest);
    void handleIgnore(ChatUser *user, QString rest);
    void relayTyping(ChatUser *from, const QString &unit);
    ChatUser *ownerOfSide(ClientLink *side, const QString &senderNick);
    void repairSide(ClientLink *side, ChatUser *user);

    // Sending
    void sendToAll(const QByteArray &unit, const ChatUser *from = nullptr);
    int sendToNick(const QString &nick, const QByteArray &unit, const ChatUser *from = nullptr);
    int sendToSideOfNick(const QString &nick, const QByteArray &unit, const ChatUser *from = nullptr);
    static bool ignores(const ChatUser *recipient, const ChatUser *from);

    ServerOptions options_;
    QTcpServer mainServer_;
    QTcpServer sideServer_;
    UnitPacer pacer_;
    UserRoster roster_;
    std::unordered_map<ClientLink *, std::unique_ptr<ChatUser>> users_; // by main connection
    QHash<ClientLink *, ChatUser *> sides_;                            // owner, or nullptr while unpaired
    WaitingByAddress<ChatUser *> usersWithoutSide_;
    WaitingByAddress<ClientLink *> sidesWithoutUser_;
    quint64 nextSerial_ = 1;

    QTimer usersTimer_;
    QElapsedTimer clock_;
    qint64 nextUsersBroadcastMs_ = 0;
    QTimer sweepTimer_;
};
