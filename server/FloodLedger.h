#pragma once

#include "TokenBucket.h"

#include <QHash>
#include <QString>

// Flood budgets that outlive connections. A budget belongs to a nick or to an address, not
// to a socket: a client that logs in, floods and reconnects finds its debt waiting, under
// whatever nick it comes back with. A budget is forgotten once it has filled up again.
class FloodLedger
{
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
// than taken for an attack). An address carries more than one user (a shared home or office
// connection), so its budgets are wider than a user's.
namespace budgets {
inline constexpr FloodLedger::Budget kMainUser{{10, 60}, {64 * 1024, 1024 * 1024}};
inline constexpr FloodLedger::Budget kMainAddress{{20, 120}, {128 * 1024, 2 * 1024 * 1024}};
inline constexpr FloodLedger::Budget kSideUser{{20, 100}, {8 * 1024, 64 * 1024}};
inline constexpr FloodLedger::Budget kSideAddress{{40, 200}, {16 * 1024, 128 * 1024}};
} // namespace budgets
