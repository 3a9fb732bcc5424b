#pragma once

#include "files/FileRelay.h"
#include "links/LinkHub.h"
#include "loop/EventLoop.h"
#include "loop/IntrusiveList.h"
#include "loop/LoopTimer.h"
#include "loop/Sockets.h"
#include "loop/TcpListener.h"
#include "moderation/Moderation.h"
#include "room/ChatUser.h"
#include "room/SidePairing.h"
#include "room/UserRoster.h"
#include "rules/FloodLedger.h"
#include "ServerOptions.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <limits>
#include <memory>
#include <unordered_map>

// How a unit goes out. `from` is the user a relayed unit comes from: the recipients that
// ignore it are skipped, and the unit waits in its line (see ClientLink).
struct Relayed {
    const ChatUser *from = nullptr;
    ClientLink::Kind kind = ClientLink::Kind::Plain;
    quint64 tag = 0;
    bool fromServer = false; // the server's own line about `from`: in the server's line
};

// The chat: the main port (login, user list, chat and moderation units) and the side port
// (typing notices and news), and the file-transfer relay. All on one thread; every unit goes
// out through a ClientLink.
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
    // While more connections than this wait to log in, the login time-out is the short one.
    static constexpr int kPressurePending = 256;
    static constexpr int kPressureLoginTimeoutSeconds = 3;
    // The same refusal is told to a user at most once in this time.
    static constexpr qint64 kRefusalNoticeGapMs = 5000;
    // Connections taken from a listening port in one pass of the event loop, and in a second
    // (both ports together).
    static constexpr int kAcceptBatch = 32;
    static constexpr double kAcceptsPerSecond = 2000;
    static constexpr double kAcceptBurst = 1000;
    // Refused connections told why before they are closed at once; beyond this many at a
    // time, the rest are closed without a word.
    static constexpr int kMaxFarewells = 256;

    // The user list. Every change of the list goes to every client as a whole new "#U", so a
    // burst of joins (or leaves) is folded into few lists: a newcomer gets the list at the
    // next short tick; the others get it at once for a change in a quiet room and otherwise
    // once the burst has calmed down (or the list has been stale for the longest wait), and
    // never more bytes of lists a second, summed over all clients, than the budget.
    static constexpr int kListTickMs = 100;
    static constexpr int kListQuietMs = 150;
    static constexpr int kListMaxStaleMs = 2000;
    static constexpr double kListBytesPerSecond = 48.0 * 1024 * 1024;
    static constexpr double kListBurstBytes = 256.0 * 1024 * 1024;

    ChatServer(const ServerOptions &options, EventLoop &loop);
    ~ChatServer() override;

    struct ListenFailure {
        QString role; // "main port" or "side port"
        quint16 port;
        sockets::Failure failure;
    };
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
    void accept(ClientLink::Role role);
    void acceptMain(ClientLink *link);
    void acceptSide(ClientLink *link);
    bool mayAccept(TcpListener &listener, LoopTimer &retry);
    std::optional<QString> admit(int fd, const NetAddress &peer, bool main);
    void closeUnwanted(int fd, const NetAddress &peer, const QString &address, const QString &notice);
    void linkReceived(ClientLink *link, QByteArrayView bytes) override;
    void linkSettled(ClientLink *link) override;
    void linkClosed(ClientLink *link) override;
    QByteArray missedNotice(int count) override;
    void mainClosed(ClientLink *link);
    void sideClosed(ClientLink *link);
    void attachSide(ChatUser *user, ClientLink *side);
    void decidePairings();
    void schedulePairings();
    void setSideOwner(ClientLink *side, ChatUser *owner);
    void forgetConnection(ClientLink *link);
    bool isPending(ClientLink *link) const;
    int pendingCount() const;
    void makeRoomForPending();
    bool dropIfStillPending(ClientLink *link);
    void dropLateClients();
    void acceptFailed(TcpListener &listener, LoopTimer &retry);

    // The user list (ChatServer.cpp)
    void logIn(ChatUser *user, QString fields);
    void refuseLogin(ChatUser *user, const QString &notice);
    void listChanged();
    void noteListChange();
    static constexpr qint64 kNever = std::numeric_limits<qint64>::max();
    qint64 newcomersDueMs() const;
    qint64 membersDueMs(qint64 now);
    void scheduleUsersBroadcast();
    void broadcastUsers();
    void sendRow(ChatUser *user);
    void sendRowAndList(ChatUser *user);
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
    enum class Channel : quint8 { Main, Side };
    FloodLedger::Verdict charge(Channel channel, const QString &address, const ChatUser *user, double units,
                                double bytes);

    // Sending
    void sendToAll(const QByteArray &unit, const Relayed &how = {});
    int sendToNick(const QString &nick, const QByteArray &unit, const Relayed &how = {});
    static void sendTo(ChatUser *recipient, const QByteArray &unit, const Relayed &how);
    static ClientLink::Source sourceOf(const Relayed &how);
    static bool ignores(const ChatUser *recipient, const ChatUser *from);
    void notice(ChatUser *user, const QString &text);

    ServerOptions options_;
    EventLoop &loop_;
    LinkHub hub_;
    TcpListener mainListener_;
    TcpListener sideListener_;
    UserRoster roster_;
    FileRelay relay_;
    FloodLedger ledger_;
    TokenBucket acceptBudget_;
    LoopTimer mainAcceptRetry_;
    LoopTimer sideAcceptRetry_;
    std::unordered_map<ClientLink *, std::unique_ptr<ChatUser>> users_; // by main connection
    QHash<ClientLink *, ChatUser *> sides_;                            // owner, or nullptr while unpaired
    SidePairing<ChatUser *, ClientLink *> pairing_;
    LoopTimer pairingTimer_;
    QHash<QString, int> connectionsByAddress_;
    QSet<ClientLink *> farewells_;                             // refused, being told why
    IntrusiveList<ClientLink, &ClientLink::pendingHook> pending_; // in the order they came
    int unpairedSides_ = 0;
    int maxConnections_ = 0;
    qint64 freedSinceTrim_ = 0;
    qint64 lastTrimMs_ = 0;
    quint64 nextSerial_ = 1;
    std::vector<ClientLink *> everybody_; // sendToAll's recipients, kept between calls

    // The user list's broadcasts (times of clock_).
    LoopTimer usersTimer_;
    qint64 usersDueMs_ = 0; // while usersTimer_ runs
    qint64 lastListTickMs_ = -1'000'000;
    qint64 lastMemberListMs_ = -1'000'000;
    qint64 lastListChangeMs_ = 0;
    qint64 firstStaleMs_ = 0;
    quint64 memberListVersion_ = 0;
    bool membersCurrent_ = true;
    int awaitingFirstList_ = 0;
    TokenBucket listBudget_;

    QElapsedTimer clock_;
    LoopTimer sweepTimer_;
    LoopTimer stopTimer_;
    QElapsedTimer stopping_;
};
