#pragma once

#include <QtGlobal>
#include <algorithm>

// A budget that refills at a steady rate up to a burst. Spending may drive it below zero:
// the debt is what a client has sent beyond its share, and it has to be earned back before
// anything more is let through. The debt is capped so that a client that stops is free again
// after a bounded time.
class TokenBucket {
public:
    struct Rate {
        double perSecond;
        double burst;
    };

    TokenBucket() = default;
    TokenBucket(Rate rate, qint64 nowMs) : rate_(rate), level_(rate.burst), lastMs_(nowMs) {}

    void refill(qint64 nowMs)
    {
        if (nowMs > lastMs_) {
            level_ = std::min(rate_.burst, level_ + double(nowMs - lastMs_) * rate_.perSecond / 1000.0);
            lastMs_ = nowMs;
        }
    }

    // Charges `amount`; true while the budget is not overdrawn.
    bool spend(double amount, qint64 nowMs)
    {
        refill(nowMs);
        level_ = std::max(-2 * rate_.burst, level_ - amount);
        return level_ >= 0;
    }

    // True when `amount` could be spent now without overdrawing.
    bool affords(double amount, qint64 nowMs)
    {
        refill(nowMs);
        return level_ >= amount;
    }

    // Milliseconds until `amount` can be afforded (0 when it can now).
    qint64 msUntil(double amount) const
    {
        if (level_ >= amount || rate_.perSecond <= 0)
            return 0;
        return qint64((amount - level_) * 1000.0 / rate_.perSecond) + 1;
    }

    double level() const { return level_; }
    // Overdrawn by more than a whole burst: far beyond what any real client sends.
    bool deepInDebt() const { return level_ < -rate_.burst; }
    bool full(qint64 nowMs)
    {
        refill(nowMs);
        return level_ >= rate_.burst;
    }

private:
    Rate rate_{0, 0};
    double level_ = 0;
    qint64 lastMs_ = 0;
};
