#pragma once

#include "accounts/LoginThrottle.h"
#include "accounts/PasswordHasher.h"
#include "accounts/Stores.h"
#include "files/FileRelay.h"
#include "files/FrameFileRelay.h"
#include "links/FramedHub.h"
#include "links/LinkHub.h"
#include "loop/LoopTimer.h"
#include "moderation/Moderation.h"
#include "room/Admission.h"
#include "room/ChatUser.h"
#include "room/Connections.h"
#include "room/FloodKeys.h"
#include "room/MemoryTrim.h"
#include "room/RoomCluster.h"
#include "room/UserListBroadcast.h"
#include "room/UserRoster.h"
#include "rules/FloodLedger.h"
#include "ServerOptions.h"

#include <QElapsedTimer>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

class EventLoop;
class TlsContext;

// How a unit goes out. `from` is the user a relayed unit comes from: the recipients that
// ignore it are skipped, and the unit waits in its line (see ClientLink).
struct Relayed {
    const ChatUser *from = nullptr;
    Link::Kind kind = Link::Kind::Plain;
    quint64 tag = 0;
    bool fromServer = false;                 // the server's own line about `from`: in the server's line
    Link::Source source = Link::kFromServer; // without `from`: the line of a user of another server
};

// Where registered nicks and stored messages are kept (both or neither); they must outlive
// the server. Without them nicks are unique only among those online, as before.
struct RoomStores {
    AccountStore *accounts = nullptr;
    MessageStore *messages = nullptr;
};

// The chat: the main port (login, user list, chat and moderation units) and the side port
// (typing notices and news), the secure port (the same units in frames inside TLS, and files),
// and the file-transfer relay. All on the event loop's thread (helper threads only write, see
// SendCrew); every unit goes out through a Link. Who comes in is Admission's to decide, whose
// connection is whose is kept by Connections, and the user list goes out by
// UserListBroadcast; what is left here is the login and the units of the chat (ChatRelay.cpp)
// and what is the secure port's own (SecureUnits.cpp).
//
// One room for both protocols: a unit of a MAIN or SIDE frame goes to exactly the code that
// handles a unit of the main or the side connection, so every rule below holds the same on
// both. What differs is only how units travel: a second-protocol client gets a relayed text
// as it was written, one frame each, where a legacy client gets it guarded and in pieces.
//
// No client is trusted: a unit speaks for its connection's own nick or is dropped, a nick is
// online once, every stored field is checked, the lines a client would obey are made by the
// server alone, and every client's share (of units, of bytes, of connections, of the queue
// of every other client) is bounded.
class ChatServer : public ModerationTarget, public ClusterRoom, private LinkHub::Owner, private FramedHub::Owner {
public:
    // A client that sends this much before logging in (or, on the side port, before it is
    // matched to a user) is not a chat client.
    static constexpr qint64 kMaxBytesBeforeLogin = 64 * 1024;
    // A long unit of free text is complete when its client has been quiet this long (a short
    // one at once, see UnitAssembler).
    static constexpr int kSettleMs = 40;
    // The same refusal is told to a user at most once in this time.
    static constexpr qint64 kRefusalNoticeGapMs = 5000;

    using Stores = RoomStores;

    // `tls`: the secure port's, which must outlive the server; nullptr for no secure port.
    ChatServer(const ServerOptions &options, EventLoop &loop, const TlsContext *tls = nullptr, Stores stores = {});
    ~ChatServer() override;

    // Binds the main port, then the side port; the failure, if any, of the first that failed.
    std::optional<ListenFailure> listen();
    // Binds the secure port, when there is one.
    std::optional<ListenFailure> listenSecure();
    // Binds the file-transfer relay; a failure leaves the chat running without it.
    std::optional<ListenFailure> listenForFiles();

    QList<UserLine> listUsers() const override;
    QList<TransferLine> listTransfers() const override;
    int sendOnMain(const QString &nick, const QString &unit) override;
    int sendOnSide(const QString &nick, const QString &unit) override;
    int sendToEverySide(const QString &unit) override;
    QList<AccountLine> listAccounts() const override;
    bool dropAccount(const QString &nick) override;
    void stop() override;

    // One room with the other servers of a cluster (nullptr: this server alone, the default).
    // The cluster must outlive the server or be taken away first.
    void setCluster(RoomCluster *cluster) { cluster_ = cluster; }

    // The other servers of the cluster (ClusterRoom, ChatServer.cpp)
    void remoteShown(const QString &server, const ListedUser &user) override;
    void remoteLeft(const QString &server, const QString &nick) override;
    void remoteSnapshot(const QString &server, const std::vector<ListedUser> &users) override;
    void remoteServerGone(const QString &server) override;
    QStringList remoteServers() const override;
    void remotePublic(const QString &nick, const QString &text) override;
    void remotePrivate(const QString &recipient, const QString &sender, const QString &text) override;
    void remoteTyping(bool stopped, const QString &recipient, const QString &sender) override;
    void remoteModeration(ClusterRoute route, const QString &nick, const QString &unit) override;
    void remoteFlooder(bool mainPort, const QString &address) override;
    void remoteAccount(const QString &nick, const QByteArray &hash) override; // AccountUnits.cpp
    std::vector<ListedUser> localUsers() const override;
    void nickTaken(const QString &nick) override;

private:
    // Connections (ChatServer.cpp)
    void linkReceived(ClientLink *link, QByteArrayView bytes) override;
    void linkSettled(ClientLink *link) override;
    void linkClosed(ClientLink *link) override;
    QByteArray missedNotice(int count) override;
    void mainClosed(Link *link);
    // Every half second: connections past the login time-out go, and memory goes back once
    // it is due (see MemoryTrim).
    void sweep();

    // Logging in (ChatServer.cpp)
    void logIn(ChatUser *user, QString fields);
    void admit(ChatUser *user, const QStringList &fields);
    static ListedUser listed(const ChatUser &user);
    Link::Source remoteSource(const QString &nick) const;
    void refuseLogin(ChatUser *user, const QString &notice);
    ChatUser *onlineWithNick(const QString &nick, const ChatUser *except = nullptr) const;

    // Units from clients (ChatRelay.cpp)
    void mainReceived(ClientLink *link, QByteArrayView bytes);
    void mainSettled(ClientLink *link);
    void handleMainUnit(ChatUser *user, const UnitAssembler::Unit &unit);
    void sideReceived(ClientLink *link, QByteArrayView bytes);
    void sideSettled(ClientLink *link);
    void handleSideUnit(ClientLink *side, const UnitAssembler::Unit &unit);
    // A typing notice of a side unit; `owner` the user its connection belongs to (nullptr: nobody).
    void handleTypingUnit(ChatUser *owner, Link *connection, const UnitAssembler::Unit &unit);
    void relayPublic(ChatUser *user, QString rest);
    void relayPrivate(ChatUser *user, QString rest);
    void deliverPrivate(const QString &recipient, const QString &sender, const QString &text, const Relayed &how);
    void deliverTyping(bool stopped, const QString &recipient, const QString &sender, const ChatUser *from,
                       Link::Source source);
    void relayFileOffer(ChatUser *user, QString rest);
    void announceFileSent(ChatUser *recipient);
    void announceFileSent(const ChatUser *sender, const ChatUser *recipient);
    void handleRowUpdate(ChatUser *user, QString rest);
    void handleOnline(ChatUser *user, QString rest);
    void handleIgnore(ChatUser *user, QString rest);
    void handleVersion(ChatUser *user, const QString &version);
    void relayTyping(ChatUser *from, QStringView prefix, QString rest);
    ChatUser *ownerOfSide(ChatUser *owner, const QString &senderNick);
    void refuse(ChatUser *user, ChatUser::Refusal kind, const QString &notice);
    bool checkSender(ChatUser *user, const QString &sender);

    // Flood budgets (ChatRelay.cpp)
    FloodLedger::Verdict charge(floodkeys::Port port, const QString &address, const ChatUser *user, double units,
                                double bytes);

    // The secure port's connections (SecureUnits.cpp)
    void framedReady(FramedLink *link) override;
    void framedUnit(FramedLink *link, frames::FrameType type, QByteArrayView payload) override;
    void framedFileFrame(FramedLink *link, const frames::Frame &frame) override;
    bool takeFileFrame(FramedLink *link, QByteArray &out) override;
    void framedRefused(FramedLink *link, const QString &reason) override;
    void framedClosed(FramedLink *link) override;
    void offerFile(ChatUser *user, const frames::FileOffer &offer);

    // Registered nicks and stored messages (AccountUnits.cpp)
    void framedStoreFrame(FramedLink *link, const frames::Frame &frame) override;
    // Why the user may not have this nick because it is registered to someone else; empty when
    // it may.
    QString registeredRefusal(const QString &nick, const ChatUser *user) const;
    void attemptLogin(ChatUser *user, frames::AccountLogin request);
    void scheduleAttempts();
    void runDueAttempts();
    void verifyAttempt(quint64 serial);
    void finishLogin(quint64 serial, const QString &key, bool verified);
    void registerNick(ChatUser *user, frames::AccountRegister request);
    void finishRegistration(quint64 serial, const QString &key, const QByteArray &hash);
    static void answerAccount(ChatUser *user, frames::AccountRequest request, bool ok, const QString &text,
                              qint64 retryMs = 0);
    void endAttempt(quint64 serial);
    void replay(ChatUser *user, const frames::Replay &request);
    // Logged in: the account's kept messages go to a client that takes no replay.
    void accountLoggedIn(ChatUser *user);
    // A private message to a nick that is not online: kept when the nick is registered. True
    // when it was handled (kept, or refused with a word to the sender).
    bool keepPrivate(ChatUser *user, const QString &recipient, const QString &text);
    bool keepsFor(const QString &nick) const;
    void provedNoLonger(const QString &key);
    quint64 storePublic(const ChatUser *user, const QString &text);
    void sendPublicToFramed(const QByteArray &unit, quint64 id, const Relayed &how);
    // Sending (ChatServer.cpp)
    enum class Audience : quint8 { Everybody,
                                   Legacy,
                                   Framed };
    void sendToAll(const QByteArray &unit, const Relayed &how = {}, Audience audience = Audience::Everybody);
    int sendToNick(const QString &nick, const QByteArray &unit, const Relayed &how = {});
    static void sendTo(ChatUser *recipient, const QByteArray &unit, const Relayed &how);
    // A unit of the side connection: on the legacy one when there is one, in a SIDE frame on the
    // second protocol's; false when the user has neither.
    static bool sendOnSideOf(ChatUser *recipient, const QByteArray &unit, Link::Source source = Link::kFromServer);
    static Link::Source sourceOf(const Relayed &how);
    static bool ignores(const ChatUser *recipient, const ChatUser *from);
    void notice(ChatUser *user, const QString &text);
    // The moderation units to this server's own users.
    int sendOnMainHere(const QString &nick, const QString &unit);
    int sendOnSideHere(const QString &nick, const QString &unit);

    ServerOptions options_;
    EventLoop &loop_;
    QElapsedTimer clock_; // every time of the room's parts is a time of this clock
    LinkHub hub_;
    std::unique_ptr<FramedHub> framedHub_; // while there is a secure port
    FloodLedger ledger_;
    MemoryTrim trim_;
    Connections connections_;
    Admission admission_;
    UserRoster roster_;
    UserListBroadcast listBroadcast_;
    FileRelay fileRelay_;
    FrameFileRelay frameFiles_;
    TokenBucket refusalLog_; // lines about refused secure connections
    int refusalsUnlogged_ = 0;
    std::vector<ClientLink *> everybody_; // sendToAll's recipients, kept between calls
    RoomCluster *cluster_ = nullptr;
    LoopTimer sweepTimer_;
    LoopTimer stopTimer_;
    QElapsedTimer stopping_;

    AccountStore *accounts_;
    MessageStore *messages_;
    std::unique_ptr<PasswordHasher> hasher_; // while there are accounts
    LoginThrottle throttle_;
    // A password attempt waits for its time; the password is wiped when it goes.
    struct Attempt {
        Attempt(qint64 due, QString accountKey, QString from, QByteArray secret)
            : dueMs(due), key(std::move(accountKey)), address(std::move(from)), password(std::move(secret))
        {
        }
        ~Attempt();
        Attempt(const Attempt &) = delete;
        Attempt &operator=(const Attempt &) = delete;
        qint64 dueMs;
        QString key;
        QString address;
        QByteArray password;
        bool waiting = true; // for its time; then with the hashing thread
    };
    // Attempts with the hashing thread, by account and by address: the next one for either
    // waits until the answer is in and its failure counted.
    QHash<QString, int> checkingAccounts_;
    QHash<QString, int> checkingAddresses_;
    bool mayCheck(const Attempt &attempt) const
    {
        return !checkingAccounts_.contains(attempt.key) && !checkingAddresses_.contains(attempt.address);
    }
    std::unordered_map<quint64, std::unique_ptr<Attempt>> attempts_; // by user serial
    LoopTimer attemptTimer_;
    std::unordered_map<quint64, ChatUser *> busyUsers_; // an attempt or a registration under way
    QHash<QString, TokenBucket> registrationsByAddress_;
};
