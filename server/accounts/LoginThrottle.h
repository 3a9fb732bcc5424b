#pragma once

#include <QHash>
#include <QString>

// How long a password attempt waits, by the failures before it: of the nick's account and of
// the address it comes from, whichever waits longer. A few mistakes cost nothing; after them
// each failure doubles the wait, up to kMaxDelayMs, so that guessing is slow however many
// connections or nicks a guesser spreads it over. The answer is deferred on a timer, never by
// holding the loop. A success forgets the account's failures (not the address's: one address
// could try many nicks and succeed at its own). Failures are forgotten after kForgetMs of
// quiet.
class LoginThrottle {
public:
    static constexpr int kFreeAccountFailures = 3;
    static constexpr int kFreeAddressFailures = 10;
    static constexpr qint64 kFirstDelayMs = 1000;
    static constexpr qint64 kMaxDelayMs = 20000;
    static constexpr qint64 kForgetMs = 15 * 60 * 1000;

    // How long from `nowMs` an attempt for the account from the address must wait.
    qint64 waitMs(const QString &account, const QString &address, qint64 nowMs) const;
    void failed(const QString &account, const QString &address, qint64 nowMs);
    void succeeded(const QString &account);
    // Drops what has been quiet long enough.
    void forgetQuiet(qint64 nowMs);

    static qint64 delayAfter(int failures, int free);

private:
    struct Record {
        int failures = 0;
        qint64 lastMs = 0;
        qint64 nextMs = 0; // no attempt is answered before this
    };
    static qint64 waitOf(const QHash<QString, Record> &records, const QString &key, qint64 nowMs);
    static void fail(QHash<QString, Record> &records, const QString &key, int free, qint64 nowMs);

    QHash<QString, Record> accounts_;
    QHash<QString, Record> addresses_;
};
