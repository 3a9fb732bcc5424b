#pragma once

#include "cluster/ClusterMessage.h"
#include "cluster/RedisConnection.h"
#include "loop/LoopTimer.h"
#include "room/RoomCluster.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <deque>

// This server as one of a cluster that is one room, on Redis.
//
// The room's units travel in one Redis stream (XADD by the server that accepted them, XREAD
// by every other), not by pub/sub: pub/sub forgets what a subscriber missed while its
// connection was down, where a stream keeps every entry under an id, so that a server that
// comes back reads on from the last id it had, and nothing is lost or read twice. Each server
// delivers its own users' units to its own clients at once, without Redis, with its own
// pacing, and its clients of the other servers' units as they come out of the stream: each
// server's rules and pacing apply to its own clients only.
//
// What every server must agree on is kept in keys that expire unless their server renews them
// (every kRenewMs, kLeaseMs long): a key per nick (SET NX PX: a nick is one server's), the
// server's presence, and a hash of its users for servers that join later. A server killed
// without a word stops renewing: its nicks are free after at most kLeaseMs, and the others
// drop its users once its presence has been missing on two of their sweeps (kRenewMs apart),
// that is within kLeaseMs + 2 × kRenewMs of the kill, and the lists go out by the room's usual
// schedule.
//
// Redis away (restarted, unreachable): each server goes on serving its own clients, keeps what
// its users send (up to kMaxOutbox entries) and shows the others' users as it last knew them.
// Once Redis answers again it publishes its users and nicks anew, reads the others', sends
// what it kept and reads the stream from its last id (from the start of the stream when Redis
// lost its data): no restart. A nick taken here meanwhile that another server had first is
// given up by the user here (ClusterRoom::nickTaken).
//
// Registered nicks are the cluster's: a server that registers or drops one appends the nick and
// its Argon2id hash (never the password; an empty hash for a drop) to the stream and, in the same
// script, keeps it as the latest word on that nick in a hash that a server joining later reads
// first; each server writes what it reads into its own store, so a registered nick is refused
// and its password taken on every server. The missed-message store and the private messages
// kept for an absent owner (server/accounts) are still each server's own; made cluster-wide
// they would be read back from the stream by id.
class ClusterNode : public RoomCluster {
public:
    static constexpr int kLeaseMs = 3000; // under the client's 5 s auto-connect: its next try finds the nick free
    static constexpr int kRenewMs = 1000;
    static constexpr int kMaxOutbox = 100000;
    static constexpr int kStreamLength = 100000; // entries Redis keeps (approximately)
    static constexpr int kReadBatch = 512;
    static constexpr int kReadBlockMs = 2000;
    // Redis that has not answered a renewal in this time is taken as gone.
    static constexpr int kSilenceMs = 3000;

    ClusterNode(EventLoop &loop, const RedisEndpoint &endpoint, ClusterRoom &room);
    ~ClusterNode() override;

    void start();
    const QString &id() const { return id_; }
    bool synced() const { return synced_; }

    void claimNick(const QString &nick, std::function<void(bool granted)> done) override;
    void userShown(const ListedUser &user) override;
    void userLeft(const QString &nick) override;
    void publicMessage(const QString &nick, const QString &text) override;
    void privateMessage(const QString &recipient, const QString &sender, const QString &text) override;
    void typing(bool stopped, const QString &recipient, const QString &sender) override;
    void moderation(ClusterRoute route, const QString &nick, const QString &unit) override;
    void flooder(bool mainPort, const QString &address) override;
    void account(const QString &nick, const QByteArray &hash) override;

private:
    struct Pending {
        QByteArray entry;
        QByteArray accountField; // an account's entry: its nick's skeleton, under which it is kept too
    };

    void connectionChanged();
    void lost();
    void resync();
    void publishOwnState(quint64 epoch);
    void readOthers(quint64 epoch);
    void startReading(quint64 epoch);
    void readStream(quint64 epoch);
    void entriesRead(redisReply *reply);
    void apply(const cluster::Message &message);
    void renew();
    void sweep();
    void reclaim(const QStringList &nicks, quint64 epoch);

    void publish(cluster::Kind kind, const QStringList &fields);
    void flushOutbox();
    void sent(const Pending &pending);
    void readAccounts(quint64 epoch);

    QByteArray key(QByteArrayView what) const;
    QByteArray nickKey(const QString &nick) const;
    QByteArray aliveKey(const QString &server) const;
    QByteArray usersKey(const QString &server) const;
    bool command(const QList<QByteArray> &arguments, RedisConnection::ReplyFunction done = {});

    EventLoop &loop_;
    ClusterRoom &room_;
    QByteArray prefix_;
    QString id_;
    RedisConnection commands_; // everything but the stream's reads
    RedisConnection reader_;   // XREAD BLOCK holds its connection
    bool synced_ = false;
    bool resyncing_ = false;
    bool reading_ = false;
    quint64 epoch_ = 1;              // grows with every loss of Redis: replies of an older epoch are stale
    QString lastId_;                 // the last stream entry read; empty before the first sync
    QHash<QString, quint64> seen_;   // the last seq read of each server
    QHash<QString, ListedUser> own_; // this server's users, by nick, as last published
    QHash<QString, int> missing_;    // sweeps in a row that found a server's presence gone
    QHash<QString, qint64> floodersSent_;
    std::deque<Pending> outbox_;             // entries not yet stored by Redis, oldest first
    qsizetype inFlight_ = 0;                 // of them, those sent in this epoch
    QHash<QByteArray, int> pendingAccounts_; // how many of them are of each account, by skeleton
    quint64 seq_ = 0;
    QElapsedTimer clock_;
    qint64 lastAnswerMs_ = 0;
    LoopTimer renewTimer_;
    LoopTimer sweepTimer_;
};
