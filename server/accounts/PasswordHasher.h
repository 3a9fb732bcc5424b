#pragma once

#include "loop/EventLoop.h"

#include <QByteArray>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// Argon2id (libsodium's crypto_pwhash_str) on a thread of its own. A hash costs tens of
// milliseconds and 64 MiB on purpose, which the event loop must never spend: the loop hands a
// job over and hears the result on a later pass, through an eventfd it watches. The jobs wait
// in a bounded queue; a full one refuses at once (the caller asks the client to try later).
//
// A password lives only in the job and is wiped when the job is done; it is never logged.
class PasswordHasher final : private EventLoop::Handler {
public:
    static constexpr int kMaxWaiting = 32;

    // `hash`: the result of a new hash (empty on failure); `verified`: whether a check matched.
    using Done = std::function<void(bool verified, const QByteArray &hash)>;

    explicit PasswordHasher(EventLoop &loop);
    ~PasswordHasher();
    PasswordHasher(const PasswordHasher &) = delete;
    PasswordHasher &operator=(const PasswordHasher &) = delete;

    bool isValid() const { return wake_ >= 0; }
    // False when the queue is full (`done` is then never called). `done` runs on the loop.
    bool hash(QByteArray password, Done done);
    bool verify(QByteArray password, QByteArray hash, Done done);

    // The synchronous forms, for tests and tools.
    static QByteArray hashNow(const QByteArray &password);
    static bool verifyNow(const QByteArray &password, const QByteArray &hash);

private:
    struct Job {
        bool verify = false;
        QByteArray password;
        QByteArray hash;
        Done done;
        bool verified = false;
    };

    bool submit(Job job);
    void work();
    void pollEvent(quint32 events) override;

    EventLoop &loop_;
    int wake_ = -1;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Job> waiting_;
    std::deque<Job> finished_;
    bool stopping_ = false;
    std::thread thread_;
};
