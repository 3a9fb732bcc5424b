#pragma once

#include "rules/TokenBucket.h"

#include <QtGlobal>
#include <limits>

// When the user list goes out. Every change of the list goes to every client as a whole new
// "#U", so a burst of joins (or leaves) is folded into few lists: a newcomer gets the list at
// the next short tick; the others (the members, who have had a list) get it at once for a
// change in a quiet room and otherwise once the burst has calmed down, or once the list has
// been stale for the longest wait, and never more bytes of lists a second, summed over all
// members, than the budget. (A crowd that joins at once would otherwise be sent a list per
// join, each to everybody there: bytes that grow with the cube of the crowd.)
//
// Decisions only, on the times it is given (ms of one clock), so that the rules can be played
// on a clock of a test's own; UserListBroadcast keeps a timer at wakeMs() and sends what
// due() says.
class UserListSchedule {
public:
    static constexpr int kTickMs = 100;
    static constexpr int kQuietMs = 150;
    static constexpr int kMaxStaleMs = 2000;
    static constexpr double kBytesPerSecond = 48.0 * 1024 * 1024;
    static constexpr double kBurstBytes = 256.0 * 1024 * 1024;
    static constexpr qint64 kNever = std::numeric_limits<qint64>::max();

    explicit UserListSchedule(qint64 nowMs);

    // A user joined who has had no list yet; such a user left before it had one. (Each is also
    // a change.)
    void newcomerJoined() { ++newcomers_; }
    void newcomerLeft() { --newcomers_; }
    // The list changed: somebody joined or left, or something it shows is new; it is now at
    // `version`.
    void changed(qint64 nowMs, quint64 version);

    // When due() is next to be asked (it may be in the past: at once); kNever: nothing waits.
    qint64 wakeMs() const { return wakeMs_; }

    struct Due {
        bool newcomers = false; // the newcomers get the list
        bool members = false;   // everybody does (newcomers too)
    };
    Due due(qint64 nowMs, quint64 version);
    // What due() said was sent, the list being at `version`; `memberBytes`: the bytes of the
    // lists that went to members.
    void sent(qint64 nowMs, Due due, quint64 version, qint64 memberBytes);

private:
    qint64 newcomersDueMs() const;
    qint64 membersDueMs(qint64 nowMs, quint64 version);
    // An earlier wake stands; a later one is brought forward.
    void reschedule(qint64 nowMs, quint64 version);

    qint64 wakeMs_ = kNever;
    qint64 lastTickMs_ = -1'000'000; // the newcomers last got the list
    qint64 lastMemberListMs_ = -1'000'000;
    qint64 lastChangeMs_ = 0;
    qint64 firstStaleMs_ = 0;    // the first change since the members' last list
    quint64 memberVersion_ = 0;  // the version the members last got
    bool membersCurrent_ = true; // no change since then
    int newcomers_ = 0;
    TokenBucket budget_;
};
