#include "accounts/PasswordHasher.h"

#include <sodium.h>

#include <sys/eventfd.h>
#include <unistd.h>

namespace {

void wipe(QByteArray &secret)
{
    if (!secret.isEmpty())
        sodium_memzero(secret.data(), size_t(secret.size()));
    secret.clear();
}

} // namespace

PasswordHasher::PasswordHasher(EventLoop &loop) : loop_(loop)
{
    if (sodium_init() < 0)
        return;
    wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_ < 0)
        return;
    if (!loop_.watch(wake_, this, EPOLLIN)) {
        ::close(wake_);
        wake_ = -1;
        return;
    }
    thread_ = std::thread([this] { work(); });
}

PasswordHasher::~PasswordHasher()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        for (Job &job : waiting_)
            wipe(job.password);
    }
    ready_.notify_all();
    if (thread_.joinable())
        thread_.join();
    if (wake_ >= 0) {
        loop_.unwatch(wake_);
        ::close(wake_);
    }
}

QByteArray PasswordHasher::hashNow(const QByteArray &password)
{
    char out[crypto_pwhash_STRBYTES];
    if (sodium_init() < 0
        || crypto_pwhash_str(out, password.constData(), quint64(password.size()), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                             crypto_pwhash_MEMLIMIT_INTERACTIVE)
               != 0)
        return {};
    return QByteArray(out);
}

bool PasswordHasher::verifyNow(const QByteArray &password, const QByteArray &hash)
{
    if (sodium_init() < 0 || hash.isEmpty() || hash.size() >= crypto_pwhash_STRBYTES)
        return false;
    const QByteArray terminated = hash + '\0';
    return crypto_pwhash_str_verify(terminated.constData(), password.constData(), quint64(password.size())) == 0;
}

bool PasswordHasher::hash(QByteArray password, Done done)
{
    Job job;
    job.password = std::move(password);
    job.done = std::move(done);
    return submit(std::move(job));
}

bool PasswordHasher::verify(QByteArray password, QByteArray hash, Done done)
{
    Job job;
    job.verify = true;
    job.password = std::move(password);
    job.hash = std::move(hash);
    job.done = std::move(done);
    return submit(std::move(job));
}

bool PasswordHasher::submit(Job job)
{
    {
        std::lock_guard lock(mutex_);
        if (!isValid() || int(waiting_.size()) >= kMaxWaiting) {
            wipe(job.password);
            return false;
        }
        waiting_.push_back(std::move(job));
    }
    ready_.notify_one();
    return true;
}

void PasswordHasher::work()
{
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
            if (stopping_)
                return;
            job = std::move(waiting_.front());
            waiting_.pop_front();
        }
        if (job.verify)
            job.verified = verifyNow(job.password, job.hash);
        else
            job.hash = hashNow(job.password);
        wipe(job.password);
        {
            std::lock_guard lock(mutex_);
            finished_.push_back(std::move(job));
        }
        const quint64 one = 1;
        [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
    }
}

void PasswordHasher::pollEvent(quint32)
{
    quint64 count = 0;
    [[maybe_unused]] const auto got = ::read(wake_, &count, sizeof count);
    std::deque<Job> done;
    {
        std::lock_guard lock(mutex_);
        done.swap(finished_);
    }
    for (Job &job : done)
        job.done(job.verified, job.verify ? QByteArray() : job.hash);
}
