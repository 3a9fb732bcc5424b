#include "rules/FloodLedger.h"

FloodLedger::Verdict FloodLedger::spend(const QString &key, const Budget &budget, double units, double bytes,
                                        qint64 nowMs)
{
    auto it = entries_.find(key);
    if (it == entries_.end())
        it = entries_.insert(key, Entry{TokenBucket(budget.units, nowMs), TokenBucket(budget.bytes, nowMs)});
    const bool unitsOk = it->units.spend(units, nowMs);
    const bool bytesOk = it->bytes.spend(bytes, nowMs);
    if (it->units.deepInDebt() || it->bytes.deepInDebt())
        return Verdict::Hostile;
    return unitsOk && bytesOk ? Verdict::Allowed : Verdict::Refused;
}

bool FloodLedger::hostile(const QString &key, qint64 nowMs)
{
    const auto it = entries_.find(key);
    if (it == entries_.end())
        return false;
    it->units.refill(nowMs);
    it->bytes.refill(nowMs);
    return it->units.deepInDebt() || it->bytes.deepInDebt();
}

int FloodLedger::forgetSettled(qint64 nowMs)
{
    int forgotten = 0;
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->units.full(nowMs) && it->bytes.full(nowMs)) {
            it = entries_.erase(it);
            ++forgotten;
        } else {
            ++it;
        }
    }
    return forgotten;
}
