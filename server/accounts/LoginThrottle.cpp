#include "accounts/LoginThrottle.h"

#include <algorithm>

qint64 LoginThrottle::delayAfter(int failures, int free)
{
    if (failures < free)
        return 0;
    const int doublings = std::min(failures - free, 30);
    return std::min(kMaxDelayMs, kFirstDelayMs << doublings);
}

qint64 LoginThrottle::waitOf(const QHash<QString, Record> &records, const QString &key, qint64 nowMs)
{
    const auto it = records.constFind(key);
    return it == records.cend() ? 0 : std::max<qint64>(0, it->nextMs - nowMs);
}

qint64 LoginThrottle::waitMs(const QString &account, const QString &address, qint64 nowMs) const
{
    return std::max(waitOf(accounts_, account, nowMs), waitOf(addresses_, address, nowMs));
}

void LoginThrottle::fail(QHash<QString, Record> &records, const QString &key, int free, qint64 nowMs)
{
    Record &r = records[key];
    ++r.failures;
    r.lastMs = nowMs;
    r.nextMs = std::max(r.nextMs, nowMs) + delayAfter(r.failures, free + 1);
    r.nextMs = std::min(r.nextMs, nowMs + kMaxDelayMs);
}

void LoginThrottle::failed(const QString &account, const QString &address, qint64 nowMs)
{
    fail(accounts_, account, kFreeAccountFailures, nowMs);
    fail(addresses_, address, kFreeAddressFailures, nowMs);
}

void LoginThrottle::succeeded(const QString &account) { accounts_.remove(account); }

void LoginThrottle::forgetQuiet(qint64 nowMs)
{
    for (auto *records : {&accounts_, &addresses_})
        for (auto it = records->begin(); it != records->end();)
            it = nowMs - it->lastMs > kForgetMs ? records->erase(it) : std::next(it);
}
