#pragma once

#include "loop/EventLoop.h"
#include "loop/LoopTimer.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

struct redisAsyncContext;
struct redisReply;

// Where the cluster's Redis is: redis://HOST[:PORT][/ROOM]. The room names the keys (several
// rooms may share one Redis); a password, when Redis wants one, comes from the environment
// (ZARNIK_REDIS_PASSWORD), never from the command line, where every user of the machine sees it.
struct RedisEndpoint {
    QByteArray host;
    int port = 6379;
    QByteArray room = "zarnik";

    static std::optional<RedisEndpoint> parse(const QString &url, QString *error);
};

// One connection to Redis, non-blocking, on the server's own event loop: hiredis's
// asynchronous client with the loop as its event library (hiredis 0.14 brings adapters for
// other loops only). It comes back by itself after Redis went away, a try every half second;
// its owner hears of each change and starts again from there (see ClusterNode).
//
// hiredis calls every pending reply's function with no reply when the connection goes, so a
// function always runs exactly once, a null reply meaning that the answer will never come.
class RedisConnection : private EventLoop::Handler {
public:
    using ReplyFunction = std::function<void(redisReply *reply)>;
    static constexpr int kRetryMs = 500;
    // A connect that has not finished in this time is given up (a Redis host that is down
    // drops the packets rather than refusing them).
    static constexpr int kConnectTimeoutMs = 2000;

    RedisConnection(EventLoop &loop, RedisEndpoint endpoint, std::function<void(bool up)> changed);
    ~RedisConnection();
    RedisConnection(const RedisConnection &) = delete;
    RedisConnection &operator=(const RedisConnection &) = delete;

    void open();
    bool isUp() const { return up_; }
    // Queues a command; false (and `done` not called) while the connection is not up.
    bool command(const QList<QByteArray> &arguments, ReplyFunction done = {});
    // Writes what is queued now rather than on the loop's next pass (which may come after a
    // long fan-out of this one's). The connection may be gone afterwards.
    void flush();
    // Drops the connection (Redis stopped answering) and tries again later.
    void reset();

private:
    void connect();
    void retryLater();
    void watchFor(quint32 events, bool on);
    void pollEvent(quint32 events) override;
    static void connected(const redisAsyncContext *context, int status);
    static void disconnected(const redisAsyncContext *context, int status);
    static void replied(redisAsyncContext *context, void *reply, void *function);
    static void addRead(void *self);
    static void delRead(void *self);
    static void addWrite(void *self);
    static void delWrite(void *self);
    static void cleanup(void *self);

    EventLoop &loop_;
    RedisEndpoint endpoint_;
    std::function<void(bool)> changed_;
    redisAsyncContext *context_ = nullptr;
    int fd_ = -1;
    quint32 events_ = 0;
    bool watched_ = false;
    bool up_ = false;
    bool authPending_ = false;
    int callbackDepth_ = 0; // inside reply functions
    LoopTimer retry_;
    LoopTimer connectTimeout_;
};
