#pragma once

#include "files/FileRelay.h"
#include "links/LinkHub.h"
#include "loop/LoopTimer.h"
#include "moderation/Moderation.h"
#include "room/Admission.h"
#include "room/ChatUser.h"
#include "room/Connections.h"
#include "room/FloodKeys.h"
#include "room/MemoryTrim.h"
#include "room/UserListBroadcast.h"
#include "room/UserRoster.h"
#include "rules/FloodLedger.h"
#include "ServerOptions.h"

#include <QElapsedTimer>
#include <optional>
#include <vector>

class EventLoop;

// How a unit goes out. `from` is the user a relayed unit comes from: the recipients that
// ignore it are skipped, and the unit waits in its line (see ClientLink).
struct Relayed {
    const ChatUser *from = nullptr;
    ClientLink::Kind kind = ClientLink::Kind::Plain;
    quint64 tag = 0;
    bool fromServer = false; // the server's own line about `from`: in the server's line
};

// The chat: the main port (login, user list, chat and moderation units) and the side port
// (typing notices and news), and the file-transfer relay. All on the event loop's thread
// (helper threads only write, see SendCrew); every unit goes out through a ClientLink. Who comes in is Admission's to decide, whose connection is whose
// is kept by Connections, and the user list goes out by UserListBroadcast; what is left here
// is the login and the units of the chat (ChatRelay.cpp).
//
// No client is trusted: a unit speaks for its connection's own nick or is dropped, a nick is
// online once, every stored field is checked, the lines a client would obey are made by the
// server alone, and every client's share (of units, of bytes, of connections, of the queue
// of every other client) is bounded.
class ChatServer : public ModerationTarget, private LinkHub::Owner
{
public:
    // A client that sends this much before logging in (or, on the side port, before it is
    // matched to a user) is not a chat client.
    static constexpr qint64 kMaxBytesBeforeLogin = 64 * 1024;
    // A long unit of free text is complete when its client has been quiet this long (a short
    // one at once, see UnitAssembler).
    static constexpr int kSettleMs = 40;
    // The same refusal is told to a user at most once in this time.
    static constexpr qint64 kRefusalNoticeGapMs = 5000;

    ChatServer(const ServerOptions &options, EventLoop &loop);
    ~ChatServer() override;

    // Binds the main port, then the side port; the failure, if any, of the first that failed.
    std::optional<ListenFailure> listen();
    // Binds the file-transfer relay; a failure leaves the chat running without it.
    std::optional<ListenFailure> listenForFiles();

    QList<UserLine> listUsers() const override;
    QList<TransferLine> listTransfers() const override;
    int sendOnMain(const QString &nick, const QString &unit) override;
    int sendOnSide(const QString &nick, const QString &unit) override;
    int sendToEverySide(const QString &unit) override;
    void stop() override;

private:
    // Connections (ChatServer.cpp)
    void linkReceived(ClientLink *link, QByteArrayView bytes) override;
    void linkSettled(ClientLink *link) override;
    void linkClosed(ClientLink *link) override;
    QByteArray missedNotice(int count) override;
    void mainClosed(ClientLink *link);
    // Every half second: connections past the login time-out go, and memory goes back once
    // it is due (see MemoryTrim).
    void sweep();

    // Logging in (ChatServer.cpp)
    void logIn(ChatUser *user, QString fields);
    void refuseLogin(ChatUser *user, const QString &notice);
    ChatUser *onlineWithNick(const QString &nick, const ChatUser *except = nullptr) const;

    // Units from clients (ChatRelay.cpp)
    void mainReceived(ClientLink *link, QByteArrayView bytes);
    void mainSettled(ClientLink *link);
    void handleMainUnit(ChatUser *user, const UnitAssembler::Unit &unit);
    void sideReceived(ClientLink *link, QByteArrayView bytes);
    void sideSettled(ClientLink *link);
    void handleSideUnit(ClientLink *side, const UnitAssembler::Unit &unit);
    void relayPublic(ChatUser *user, QString rest);
    void relayPrivate(ChatUser *user, QString rest);
    void relayFileOffer(ChatUser *user, QString rest);
    void announceFileSent(ChatUser *recipient);
    void handleRowUpdate(ChatUser *user, QString rest);
    void handleOnline(ChatUser *user, QString rest);
    void handleIgnore(ChatUser *user, QString rest);
    void handleVersion(ChatUser *user, const QString &version);
    void relayTyping(ChatUser *from, QStringView prefix, QString rest);
    ChatUser *ownerOfSide(ClientLink *side, const QString &senderNick);
    void refuse(ChatUser *user, ChatUser::Refusal kind, const QString &notice);
    bool checkSender(ChatUser *user, const QString &sender);

    // Flood budgets (ChatRelay.cpp)
    FloodLedger::Verdict charge(floodkeys::Port port, const QString &address, const ChatUser *user, double units,
                                double bytes);

    // Sending (ChatServer.cpp)
    void sendToAll(const QByteArray &unit, const Relayed &how = {});
    int sendToNick(const QString &nick, const QByteArray &unit, const Relayed &how = {});
    static void sendTo(ChatUser *recipient, const QByteArray &unit, const Relayed &how);
    static ClientLink::Source sourceOf(const Relayed &how);
    static bool ignores(const ChatUser *recipient, const ChatUser *from);
    void notice(ChatUser *user, const QString &text);

    ServerOptions options_;
    EventLoop &loop_;
    QElapsedTimer clock_; // every time of the room's parts is a time of this clock
    LinkHub hub_;
    FloodLedger ledger_;
    MemoryTrim trim_;
    Connections connections_;
    Admission admission_;
    UserRoster roster_;
    UserListBroadcast listBroadcast_;
    FileRelay fileRelay_;
    std::vector<ClientLink *> everybody_; // sendToAll's recipients, kept between calls
    LoopTimer sweepTimer_;
    LoopTimer stopTimer_;
    QElapsedTimer stopping_;
};
