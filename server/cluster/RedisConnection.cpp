#include "cluster/RedisConnection.h"

#include <QUrl>

#include <hiredis/async.h>
#include <hiredis/hiredis.h>

#include <memory>
#include <vector>

std::optional<RedisEndpoint> RedisEndpoint::parse(const QString &text, QString *error)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != u"redis" || url.host().isEmpty()) {
        *error = QStringLiteral("not a redis://HOST[:PORT][/ROOM] address");
        return std::nullopt;
    }
    if (!url.userInfo().isEmpty()) {
        *error = QStringLiteral("give the Redis password in ZARNIK_REDIS_PASSWORD, not in the address");
        return std::nullopt;
    }
    RedisEndpoint endpoint;
    endpoint.host = url.host().toUtf8();
    endpoint.port = url.port(6379);
    QString room = url.path();
    while (room.startsWith(u'/'))
        room.remove(0, 1);
    if (!room.isEmpty()) {
        for (QChar c : room)
            if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'-' && c != u'_') {
                *error = QStringLiteral("the room name takes Latin letters, digits, - and _ only");
                return std::nullopt;
            }
        endpoint.room = room.toLatin1();
    }
    return endpoint;
}

RedisConnection::RedisConnection(EventLoop &loop, RedisEndpoint endpoint, std::function<void(bool)> changed)
    : loop_(loop), endpoint_(std::move(endpoint)), changed_(std::move(changed)), retry_(loop, [this] { connect(); }),
      connectTimeout_(loop, [this] { reset(); })
{
}

RedisConnection::~RedisConnection()
{
    changed_ = nullptr;
    if (context_) {
        context_->data = nullptr;
        redisAsyncFree(context_); // runs every pending function with no reply
    }
}

void RedisConnection::open()
{
    if (!context_ && !retry_.isActive())
        connect();
}

void RedisConnection::connect()
{
    redisAsyncContext *context = redisAsyncConnect(endpoint_.host.constData(), endpoint_.port);
    if (!context) {
        retryLater();
        return;
    }
    if (context->err) {
        redisAsyncFree(context);
        retryLater();
        return;
    }
    context_ = context;
    context->data = this;
    fd_ = context->c.fd;
    context->ev.data = this;
    context->ev.addRead = addRead;
    context->ev.delRead = delRead;
    context->ev.addWrite = addWrite;
    context->ev.delWrite = delWrite;
    context->ev.cleanup = cleanup;
    redisAsyncSetConnectCallback(context, connected);
    redisAsyncSetDisconnectCallback(context, disconnected);
    // hiredis waits for the connect by waiting to write.
    watchFor(EventLoop::kWrite, true);
    connectTimeout_.start(kConnectTimeoutMs);
}

void RedisConnection::retryLater()
{
    if (!retry_.isActive())
        retry_.start(kRetryMs);
}

void RedisConnection::reset()
{
    connectTimeout_.stop();
    if (!context_)
        return;
    redisAsyncContext *context = context_;
    const bool wasUp = up_;
    context_ = nullptr;
    up_ = false;
    context->data = nullptr; // the disconnect callback is not ours to handle now
    redisAsyncFree(context);
    retryLater();
    if (wasUp && changed_)
        changed_(false);
}

bool RedisConnection::command(const QList<QByteArray> &arguments, ReplyFunction done)
{
    if (!context_ || (!up_ && !authPending_))
        return false;
    std::vector<const char *> argv;
    std::vector<size_t> lengths;
    argv.reserve(size_t(arguments.size()));
    lengths.reserve(size_t(arguments.size()));
    for (const QByteArray &a : arguments) {
        argv.push_back(a.constData());
        lengths.push_back(size_t(a.size()));
    }
    auto function = std::make_unique<ReplyFunction>(std::move(done));
    if (redisAsyncCommandArgv(context_, replied, function.get(), int(argv.size()), argv.data(), lengths.data()) != REDIS_OK)
        return false;
    (void)function.release(); // replied() takes it back
    return true;
}

void RedisConnection::flush()
{
    // Not from inside one of hiredis's own calls: a write that fails there would free the
    // context under the caller. The loop writes it a moment later.
    if (context_ && up_ && callbackDepth_ == 0)
        redisAsyncHandleWrite(context_);
}

void RedisConnection::replied(redisAsyncContext *context, void *reply, void *function)
{
    const std::unique_ptr<ReplyFunction> done(static_cast<ReplyFunction *>(function));
    auto *self = static_cast<RedisConnection *>(context->ev.data);
    if (self)
        ++self->callbackDepth_;
    if (*done)
        (*done)(static_cast<redisReply *>(reply));
    if (self)
        --self->callbackDepth_;
}

void RedisConnection::connected(const redisAsyncContext *context, int status)
{
    auto *self = static_cast<RedisConnection *>(context->data);
    if (!self)
        return;
    self->connectTimeout_.stop();
    if (status != REDIS_OK) {
        // hiredis frees the context after this.
        self->context_ = nullptr;
        self->retryLater();
        return;
    }
    const QByteArray password = qgetenv("ZARNIK_REDIS_PASSWORD");
    if (password.isEmpty()) {
        self->up_ = true;
        if (self->changed_)
            self->changed_(true);
        return;
    }
    self->authPending_ = true;
    self->command({"AUTH", password}, [self](redisReply *reply) {
        self->authPending_ = false;
        if (!reply || reply->type == REDIS_REPLY_ERROR) {
            self->reset();
            return;
        }
        self->up_ = true;
        if (self->changed_)
            self->changed_(true);
    });
}

void RedisConnection::disconnected(const redisAsyncContext *context, int)
{
    auto *self = static_cast<RedisConnection *>(context->data);
    if (!self)
        return;
    const bool wasUp = self->up_;
    self->context_ = nullptr;
    self->up_ = false;
    self->authPending_ = false;
    self->retryLater();
    if (wasUp && self->changed_)
        self->changed_(false);
}

void RedisConnection::watchFor(quint32 events, bool on)
{
    const quint32 wanted = on ? (events_ | events) : (events_ & ~events);
    if (watched_ && wanted == events_)
        return;
    events_ = wanted;
    if (!watched_)
        watched_ = loop_.watch(fd_, this, events_);
    else
        loop_.change(fd_, this, events_);
}

void RedisConnection::pollEvent(quint32 events)
{
    // Events of a connection gone in this pass of the loop name a context that is no more.
    if (!context_)
        return;
    if (events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR))
        redisAsyncHandleRead(context_);
    if (context_ && (events & EPOLLOUT))
        redisAsyncHandleWrite(context_);
}

void RedisConnection::addRead(void *self) { static_cast<RedisConnection *>(self)->watchFor(EventLoop::kRead, true); }
void RedisConnection::delRead(void *self) { static_cast<RedisConnection *>(self)->watchFor(EventLoop::kRead, false); }
void RedisConnection::addWrite(void *self) { static_cast<RedisConnection *>(self)->watchFor(EventLoop::kWrite, true); }
void RedisConnection::delWrite(void *self) { static_cast<RedisConnection *>(self)->watchFor(EventLoop::kWrite, false); }

void RedisConnection::cleanup(void *self)
{
    auto *connection = static_cast<RedisConnection *>(self);
    if (connection->watched_)
        connection->loop_.unwatch(connection->fd_);
    connection->watched_ = false;
    connection->events_ = 0;
    connection->fd_ = -1;
}
