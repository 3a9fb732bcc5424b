#include "cluster/ClusterNode.h"

#include "rules/NickSkeleton.h"

#include <QRandomGenerator>

#include <hiredis/hiredis.h>

#include <memory>

namespace {

// Takes or keeps each nick of KEYS for this server (ARGV[1]) for ARGV[2] ms; the positions
// (1-based) of those another server holds.
constexpr QByteArrayView kClaimScript =
    "local lost = {}\n"
    "for i, k in ipairs(KEYS) do\n"
    "  local v = redis.call('get', k)\n"
    "  if v == false then redis.call('set', k, ARGV[1], 'px', ARGV[2])\n"
    "  elseif v == ARGV[1] then redis.call('pexpire', k, ARGV[2])\n"
    "  else lost[#lost + 1] = i end\n"
    "end\n"
    "return lost\n";

// Frees the nick of KEYS[1] when it is still this server's.
constexpr QByteArrayView kReleaseScript =
    "if redis.call('get', KEYS[1]) == ARGV[1] then return redis.call('del', KEYS[1]) end\n"
    "return 0\n";

// Appends an account's entry to the stream (KEYS[1], ARGV[1] long, the entry ARGV[2]) and keeps
// it as the latest word on that nick (in the hash KEYS[2], under ARGV[3]): both or neither, so
// that a server that joins later reads from the hash what the stream said before it came.
constexpr QByteArrayView kAccountScript =
    "redis.call('xadd', KEYS[1], 'MAXLEN', '~', ARGV[1], '*', 'm', ARGV[2])\n"
    "redis.call('hset', KEYS[2], ARGV[3], ARGV[2])\n"
    "return 1\n";

// Nicks per claim script, so that one call never holds Redis long.
constexpr int kClaimBatch = 1000;

QByteArray text(const redisReply *reply) { return QByteArray(reply->str, qsizetype(reply->len)); }

bool isString(const redisReply *reply)
{
    return reply && (reply->type == REDIS_REPLY_STRING || reply->type == REDIS_REPLY_STATUS);
}

// Stream ids "ms-seq"; -1, 0, 1.
int compareIds(const QString &a, const QString &b)
{
    const auto split = [](const QString &id) {
        const qsizetype dash = id.indexOf(u'-');
        return std::pair{id.left(dash).toULongLong(), dash < 0 ? 0ULL : id.mid(dash + 1).toULongLong()};
    };
    const auto x = split(a);
    const auto y = split(b);
    return x < y ? -1 : (y < x ? 1 : 0);
}

QString newServerId()
{
    const quint64 a = QRandomGenerator::system()->generate64();
    return QString::number(a, 16).rightJustified(16, u'0');
}

QByteArray number(qint64 n) { return QByteArray::number(n); }

} // namespace

ClusterNode::ClusterNode(EventLoop &loop, const RedisEndpoint &endpoint, ClusterRoom &room)
    : loop_(loop), room_(room), prefix_("zarnik:" + endpoint.room + ':'), id_(newServerId()),
      commands_(loop, endpoint, [this](bool) { connectionChanged(); }),
      reader_(loop, endpoint, [this](bool) { connectionChanged(); }), renewTimer_(loop, [this] { renew(); }),
      sweepTimer_(loop, [this] { sweep(); })
{
    clock_.start();
}

ClusterNode::~ClusterNode() { ++epoch_; }

void ClusterNode::start()
{
    commands_.open();
    reader_.open();
    renewTimer_.startRepeating(kRenewMs);
    sweepTimer_.startRepeating(kRenewMs);
}

QByteArray ClusterNode::key(QByteArrayView what) const { return prefix_ + what.toByteArray(); }
QByteArray ClusterNode::nickKey(const QString &nick) const { return prefix_ + "nick:" + NickSkeleton(nick).text().toUtf8(); }
QByteArray ClusterNode::aliveKey(const QString &server) const { return prefix_ + "alive:" + server.toLatin1(); }
QByteArray ClusterNode::usersKey(const QString &server) const { return prefix_ + "users:" + server.toLatin1(); }

bool ClusterNode::command(const QList<QByteArray> &arguments, RedisConnection::ReplyFunction done)
{
    return commands_.command(arguments, std::move(done));
}

void ClusterNode::connectionChanged()
{
    if (commands_.isUp() && reader_.isUp()) {
        if (!synced_ && !resyncing_)
            resync();
    } else if (synced_ || resyncing_) {
        lost();
    }
}

void ClusterNode::lost()
{
    synced_ = false;
    resyncing_ = false;
    reading_ = false;
    inFlight_ = 0;
    ++epoch_;
    // One connection may still be up: both start again together.
    commands_.reset();
    reader_.reset();
}

void ClusterNode::resync()
{
    resyncing_ = true;
    const quint64 epoch = epoch_;
    lastAnswerMs_ = clock_.elapsed();
    command({"XREVRANGE", key("stream"), "+", "-", "COUNT", "1"}, [this, epoch](redisReply *reply) {
        if (epoch != epoch_ || !reply)
            return;
        QString top;
        if (reply->type == REDIS_REPLY_ARRAY && reply->elements == 1 && reply->element[0]->type == REDIS_REPLY_ARRAY
            && reply->element[0]->elements >= 1 && isString(reply->element[0]->element[0]))
            top = QString::fromLatin1(text(reply->element[0]->element[0]));
        if (lastId_.isEmpty())
            lastId_ = top.isEmpty() ? QStringLiteral("0-0") : top; // what was said before this server began is not its
        else if (top.isEmpty() || compareIds(top, lastId_) < 0)
            lastId_ = QStringLiteral("0-0"); // Redis lost its data: everything there now is new
        publishOwnState(epoch);
        // The servers that synced before this one cleared its users from their lists (their
        // snapshot found none): each is told of them again, after what it was told before.
        for (const ListedUser &user : std::as_const(own_))
            publish(cluster::Kind::Shown, user.fields());
        readAccounts(epoch);
        readOthers(epoch);
    });
}

void ClusterNode::publishOwnState(quint64 epoch)
{
    command({"DEL", usersKey(id_)});
    if (!own_.isEmpty()) {
        QList<QByteArray> hset{"HSET", usersKey(id_)};
        for (auto it = own_.cbegin(); it != own_.cend(); ++it)
            hset << it.key().toUtf8() << cluster::encodeFields(it.value().fields());
        command(hset);
        command({"PEXPIRE", usersKey(id_), number(kLeaseMs)});
    }
    command({"SET", aliveKey(id_), "1", "PX", number(kLeaseMs)});
    command({"SADD", key("servers"), id_.toLatin1()});
    reclaim(own_.keys(), epoch);
}

void ClusterNode::reclaim(const QStringList &nicks, quint64 epoch)
{
    for (qsizetype from = 0; from < nicks.size(); from += kClaimBatch) {
        const QStringList batch = nicks.mid(from, kClaimBatch);
        QList<QByteArray> eval{"EVAL", kClaimScript.toByteArray(), number(batch.size())};
        for (const QString &nick : batch)
            eval << nickKey(nick);
        eval << id_.toLatin1() << number(kLeaseMs);
        command(eval, [this, epoch, batch](redisReply *reply) {
            if (epoch != epoch_ || !reply)
                return;
            lastAnswerMs_ = clock_.elapsed();
            if (reply->type != REDIS_REPLY_ARRAY)
                return;
            for (size_t i = 0; i < reply->elements; ++i) {
                const qint64 position = reply->element[i]->integer;
                if (position >= 1 && position <= batch.size() && own_.contains(batch[position - 1]))
                    room_.nickTaken(batch[position - 1]);
            }
        });
    }
}

void ClusterNode::readAccounts(quint64 epoch)
{
    // Answered before the stream is read on (one connection, in order): what the stream says
    // after this is newer.
    command({"HGETALL", key("accounts")}, [this, epoch](redisReply *reply) {
        if (epoch != epoch_ || !reply || reply->type != REDIS_REPLY_ARRAY)
            return;
        for (size_t i = 0; i + 1 < reply->elements; i += 2) {
            if (!isString(reply->element[i]) || !isString(reply->element[i + 1]))
                continue;
            const auto message = cluster::parse(text(reply->element[i + 1]));
            // This server's own word is in its store already; a word of its own not yet sent
            // is newer than what Redis has.
            if (!message || message->kind != cluster::Kind::Account || message->origin == id_
                || pendingAccounts_.contains(text(reply->element[i])))
                continue;
            room_.remoteAccount(message->fields[0], message->fields[1].toLatin1());
        }
    });
}

void ClusterNode::readOthers(quint64 epoch)
{
    command({"SMEMBERS", key("servers")}, [this, epoch](redisReply *reply) {
        if (epoch != epoch_ || !reply)
            return;
        QStringList servers;
        if (reply->type == REDIS_REPLY_ARRAY)
            for (size_t i = 0; i < reply->elements; ++i)
                if (isString(reply->element[i]) && text(reply->element[i]) != id_.toLatin1())
                    servers << QString::fromLatin1(text(reply->element[i]));
        for (const QString &known : room_.remoteServers())
            if (!servers.contains(known))
                room_.remoteServerGone(known);
        auto left = std::make_shared<qsizetype>(servers.size());
        const auto done = [this, epoch] {
            synced_ = true;
            resyncing_ = false;
            startReading(epoch);
            flushOutbox();
        };
        if (servers.isEmpty()) {
            done();
            return;
        }
        for (const QString &server : servers) {
            command({"HGETALL", usersKey(server)}, [this, epoch, server, left, done](redisReply *users) {
                if (epoch != epoch_ || !users)
                    return;
                std::vector<ListedUser> listed;
                if (users->type == REDIS_REPLY_ARRAY)
                    for (size_t i = 0; i + 1 < users->elements; i += 2)
                        if (isString(users->element[i + 1]))
                            if (const auto f = cluster::parseFields(text(users->element[i + 1]), 7))
                                listed.push_back(ListedUser::fromFields(*f));
                room_.remoteSnapshot(server, listed);
                if (--*left == 0)
                    done();
            });
        }
    });
}

void ClusterNode::startReading(quint64 epoch)
{
    if (reading_)
        return;
    reading_ = true;
    readStream(epoch);
}

void ClusterNode::readStream(quint64 epoch)
{
    const bool sent = reader_.command({"XREAD", "COUNT", number(kReadBatch), "BLOCK", number(kReadBlockMs), "STREAMS",
                                       key("stream"), lastId_.toLatin1()},
                                      [this, epoch](redisReply *reply) {
                                          if (epoch != epoch_ || !reply)
                                              return;
                                          if (reply->type == REDIS_REPLY_ARRAY)
                                              entriesRead(reply);
                                          if (epoch == epoch_)
                                              readStream(epoch);
                                      });
    if (!sent)
        reading_ = false;
}

void ClusterNode::entriesRead(redisReply *reply)
{
    // [[stream, [[id, [field, value, ...]], ...]]]
    for (size_t s = 0; s < reply->elements; ++s) {
        const redisReply *stream = reply->element[s];
        if (stream->type != REDIS_REPLY_ARRAY || stream->elements != 2 || stream->element[1]->type != REDIS_REPLY_ARRAY)
            continue;
        const redisReply *entries = stream->element[1];
        for (size_t e = 0; e < entries->elements; ++e) {
            const redisReply *entry = entries->element[e];
            if (entry->type != REDIS_REPLY_ARRAY || entry->elements != 2 || !isString(entry->element[0]))
                continue;
            lastId_ = QString::fromLatin1(text(entry->element[0]));
            const redisReply *values = entry->element[1];
            if (values->type != REDIS_REPLY_ARRAY)
                continue;
            for (size_t v = 0; v + 1 < values->elements; v += 2) {
                if (!isString(values->element[v]) || text(values->element[v]) != "m" || !isString(values->element[v + 1]))
                    continue;
                const auto message = cluster::parse(text(values->element[v + 1]));
                if (!message || message->origin == id_)
                    continue;
                quint64 &seen = seen_[message->origin];
                if (message->seq <= seen)
                    continue; // sent again after a break: it was read already
                seen = message->seq;
                apply(*message);
            }
        }
    }
}

void ClusterNode::apply(const cluster::Message &m)
{
    using cluster::Kind;
    missing_.remove(m.origin);
    const QStringList &f = m.fields;
    switch (m.kind) {
    case Kind::Shown: room_.remoteShown(m.origin, ListedUser::fromFields(f)); break;
    case Kind::Left: room_.remoteLeft(m.origin, f[0]); break;
    case Kind::Public: room_.remotePublic(f[0], f[1]); break;
    case Kind::Private: room_.remotePrivate(f[0], f[1], f[2]); break;
    case Kind::Typing:
        if (f[0] == u"J" || f[0] == u"Y")
            room_.remoteTyping(f[0] == u"Y", f[1], f[2]);
        break;
    case Kind::Control:
        if (f[0].size() == 1 && QByteArrayView("msaS").contains(char(f[0][0].unicode())))
            room_.remoteModeration(ClusterRoute(f[0][0].toLatin1()), f[1], f[2]);
        break;
    case Kind::Flooder:
        if (f[0] == u"m" || f[0] == u"s")
            room_.remoteFlooder(f[0] == u"m", f[1]);
        break;
    case Kind::Account: room_.remoteAccount(f[0], f[1].toLatin1()); break;
    }
}

void ClusterNode::renew()
{
    if (!synced_)
        return;
    if (clock_.elapsed() - lastAnswerMs_ > kSilenceMs) {
        // Redis takes the connection but answers nothing (stopped, or the path to it broken).
        lost();
        return;
    }
    const quint64 epoch = epoch_;
    command({"SET", aliveKey(id_), "1", "PX", number(kLeaseMs)}, [this, epoch](redisReply *reply) {
        if (epoch == epoch_ && reply)
            lastAnswerMs_ = clock_.elapsed();
    });
    if (!own_.isEmpty())
        command({"PEXPIRE", usersKey(id_), number(kLeaseMs)});
    reclaim(own_.keys(), epoch);
}

void ClusterNode::sweep()
{
    if (!synced_)
        return;
    const QStringList servers = room_.remoteServers();
    if (servers.isEmpty())
        return;
    QList<QByteArray> mget{"MGET"};
    for (const QString &server : servers)
        mget << aliveKey(server);
    const quint64 epoch = epoch_;
    command(mget, [this, epoch, servers](redisReply *reply) {
        if (epoch != epoch_ || !reply || reply->type != REDIS_REPLY_ARRAY || qsizetype(reply->elements) != servers.size())
            return;
        for (qsizetype i = 0; i < servers.size(); ++i) {
            const QString &server = servers[i];
            if (reply->element[i]->type != REDIS_REPLY_NIL) {
                missing_.remove(server);
                continue;
            }
            // Twice, so that a server that is itself just back from a break of Redis is not
            // taken for gone while it publishes its presence again.
            if (++missing_[server] < 2)
                continue;
            missing_.remove(server);
            room_.remoteServerGone(server);
            command({"SREM", key("servers"), server.toLatin1()});
            command({"DEL", usersKey(server)});
        }
    });
}

void ClusterNode::claimNick(const QString &nick, std::function<void(bool)> done)
{
    // Without Redis the user comes in; the nick is claimed with the others once Redis is back.
    const quint64 epoch = epoch_;
    auto shared = std::make_shared<std::function<void(bool)>>(std::move(done));
    const bool sent = synced_ && command({"SET", nickKey(nick), id_.toLatin1(), "NX", "PX", number(kLeaseMs)}, [this, epoch, shared](redisReply *reply) {
                          if (!reply || epoch != epoch_) {
                              (*shared)(true);
                              return;
                          }
                          lastAnswerMs_ = clock_.elapsed();
                          (*shared)(reply->type != REDIS_REPLY_NIL);
                      });
    if (!sent)
        (*shared)(true);
}

void ClusterNode::userShown(const ListedUser &user)
{
    own_.insert(user.nick, user);
    if (synced_)
        command({"HSET", usersKey(id_), user.nick.toUtf8(), cluster::encodeFields(user.fields())});
    publish(cluster::Kind::Shown, user.fields());
}

void ClusterNode::userLeft(const QString &nick)
{
    own_.remove(nick);
    if (synced_) {
        command({"HDEL", usersKey(id_), nick.toUtf8()});
        command({"EVAL", kReleaseScript.toByteArray(), "1", nickKey(nick), id_.toLatin1()});
    }
    publish(cluster::Kind::Left, {nick});
}

void ClusterNode::publicMessage(const QString &nick, const QString &text)
{
    publish(cluster::Kind::Public, {nick, text});
}

void ClusterNode::privateMessage(const QString &recipient, const QString &sender, const QString &text)
{
    publish(cluster::Kind::Private, {recipient, sender, text});
}

void ClusterNode::typing(bool stopped, const QString &recipient, const QString &sender)
{
    publish(cluster::Kind::Typing, {stopped ? QStringLiteral("Y") : QStringLiteral("J"), recipient, sender});
}

void ClusterNode::moderation(ClusterRoute route, const QString &nick, const QString &unit)
{
    publish(cluster::Kind::Control, {QString(QChar::fromLatin1(char(route))), nick, unit});
}

void ClusterNode::flooder(bool mainPort, const QString &address)
{
    // One word a few seconds per address is enough: the mark lasts far longer.
    constexpr qint64 kGapMs = 5000;
    const QString key = (mainPort ? QStringLiteral("m") : QStringLiteral("s")) + address;
    const qint64 now = clock_.elapsed();
    const auto last = floodersSent_.constFind(key);
    if (last != floodersSent_.cend() && now - *last < kGapMs)
        return;
    if (floodersSent_.size() > 10000)
        floodersSent_.clear();
    floodersSent_.insert(key, now);
    publish(cluster::Kind::Flooder, {mainPort ? QStringLiteral("m") : QStringLiteral("s"), address});
}

void ClusterNode::account(const QString &nick, const QByteArray &hash)
{
    publish(cluster::Kind::Account, {nick, QString::fromLatin1(hash)});
}

void ClusterNode::publish(cluster::Kind kind, const QStringList &fields)
{
    const auto bytes = cluster::encode({kind, id_, seq_ + 1, fields});
    if (!bytes)
        return;
    ++seq_;
    Pending pending{*bytes, {}};
    if (kind == cluster::Kind::Account) {
        pending.accountField = NickSkeleton(fields[0]).text().toUtf8();
        ++pendingAccounts_[pending.accountField];
    }
    outbox_.push_back(std::move(pending));
    if (qsizetype(outbox_.size()) > kMaxOutbox && inFlight_ < qsizetype(outbox_.size())) {
        // The oldest not yet sent: Redis has been away too long.
        const auto oldest = outbox_.begin() + inFlight_;
        sent(*oldest);
        outbox_.erase(oldest);
    }
    if (synced_)
        flushOutbox();
}

void ClusterNode::sent(const Pending &pending)
{
    if (pending.accountField.isEmpty())
        return;
    const auto it = pendingAccounts_.find(pending.accountField);
    if (it != pendingAccounts_.end() && --it.value() <= 0)
        pendingAccounts_.erase(it);
}

void ClusterNode::flushOutbox()
{
    const quint64 epoch = epoch_;
    while (inFlight_ < qsizetype(outbox_.size())) {
        const Pending &pending = outbox_[size_t(inFlight_)];
        const auto done = [this, epoch](redisReply *reply) {
            if (epoch != epoch_ || !reply)
                return; // sent again, under the same number, after the break
            sent(outbox_.front());
            outbox_.pop_front();
            --inFlight_;
        };
        const bool queued = pending.accountField.isEmpty()
                                ? command({"XADD", key("stream"), "MAXLEN", "~", number(kStreamLength), "*", "m", pending.entry}, done)
                                : command({"EVAL", kAccountScript.toByteArray(), "2", key("stream"), key("accounts"),
                                           number(kStreamLength), pending.entry, pending.accountField},
                                          done);
        if (!queued)
            return;
        ++inFlight_;
    }
    commands_.flush();
}
