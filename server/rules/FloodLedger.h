#pragma once

#include "rules/TokenBucket.h"

#include <QHash>
#include <QString>

// Flood budgets that outlive connections. A budget belongs to a connection, a nick or an
// address: a client that logs in, floods and reconnects under the same nick finds its debt
// waiting, and the address it floods from keeps a mark of it (see ChatServer::charge). A budget
// is forgotten once it has filled up again.
class FloodLedger {
public:
    enum class Verdict : quint8 {
        Allowed,
        Refused, // over the budget: the unit is not passed on
        Hostile, // so far over that no chat client would be: the connection goes
    };
    struct Budget {
        TokenBucket::Rate units;
        TokenBucket::Rate bytes;
    };

    Verdict spend(const QString &key, const Budget &budget, double units, double bytes, qint64 nowMs);
    // Overdraws the units of `key` as far as a budget goes: hostile() holds for the time the
    // budget takes to refill a whole burst.
    void overdraw(const QString &key, const Budget &budget, qint64 nowMs)
    {
        spend(key, budget, 3 * budget.units.burst, 0, nowMs);
    }
    // Whether the budget of `key` is deep in debt (a new connection from it is not welcome).
    bool hostile(const QString &key, qint64 nowMs);
    // Forgets the budgets that are full again; memory stays in proportion to the active ones.
    // How many were forgotten.
    int forgetSettled(qint64 nowMs);
    qsizetype size() const { return entries_.size(); }
    // Gives back the room of forgotten budgets.
    void shrink()
    {
        if (entries_.capacity() > 4 * entries_.size() + 64)
            entries_.squeeze();
    }

private:
    struct Entry {
        TokenBucket units;
        TokenBucket bytes;
    };
    QHash<QString, Entry> entries_;
};

// The budgets of the chat. A typist's client sends a typing notice per key on the side
// connection and a few units a minute on the main one; pasting a few long texts in a row
// stays inside the bursts, and so does one far too long (it is refused with a notice rather
// than taken for an attack). A user's budget is the connection's and the nick's alike. An
// address carries many users (a shared home or office connection): its total is ten users'
// worth, and bounds only what they send together. A connection dropped for flooding marks its
// address for 20 s.
namespace budgets {
inline constexpr FloodLedger::Budget kMainUser{{10, 60}, {64 * 1024, 1024 * 1024}};
inline constexpr FloodLedger::Budget kMainAddress{{100, 600}, {640 * 1024, 10 * 1024 * 1024}};
inline constexpr FloodLedger::Budget kSideUser{{20, 100}, {8 * 1024, 64 * 1024}};
inline constexpr FloodLedger::Budget kSideAddress{{200, 1000}, {80 * 1024, 640 * 1024}};
inline constexpr FloodLedger::Budget kFlooderAddress{{1, 20}, {1, 1}};
} // namespace budgets
