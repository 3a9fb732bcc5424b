#include "room/UserListSchedule.h"

#include <algorithm>

UserListSchedule::UserListSchedule(qint64 nowMs) : budget_({kBytesPerSecond, kBurstBytes}, nowMs) {}

void UserListSchedule::changed(qint64 nowMs, quint64 version)
{
    if (membersCurrent_) {
        membersCurrent_ = false;
        firstStaleMs_ = nowMs;
    }
    lastChangeMs_ = nowMs;
    reschedule(nowMs, version);
}

qint64 UserListSchedule::newcomersDueMs() const { return newcomers_ > 0 ? lastTickMs_ + kTickMs : kNever; }

qint64 UserListSchedule::membersDueMs(qint64 nowMs, quint64 version)
{
    if (memberVersion_ == version)
        return kNever;
    qint64 due;
    if (firstStaleMs_ == lastChangeMs_ && nowMs - lastMemberListMs_ >= kQuietMs)
        due = nowMs; // the first change after a quiet while goes out at once
    else
        due = std::min(lastChangeMs_ + kQuietMs, firstStaleMs_ + kMaxStaleMs);
    due = std::max(due, lastMemberListMs_ + kTickMs);
    budget_.refill(nowMs);
    return std::max(due, nowMs + budget_.msUntil(0));
}

void UserListSchedule::reschedule(qint64 nowMs, quint64 version)
{
    const qint64 due = std::min(newcomersDueMs(), membersDueMs(nowMs, version));
    if (due == kNever || wakeMs_ > due)
        wakeMs_ = due;
}

UserListSchedule::Due UserListSchedule::due(qint64 nowMs, quint64 version)
{
    Due d;
    d.members = membersDueMs(nowMs, version) <= nowMs;
    d.newcomers = d.members || newcomersDueMs() <= nowMs;
    return d;
}

void UserListSchedule::sent(qint64 nowMs, Due due, quint64 version, qint64 memberBytes)
{
    if (due.newcomers) {
        newcomers_ = 0;
        lastTickMs_ = nowMs;
    }
    if (due.members) {
        memberVersion_ = version;
        membersCurrent_ = true;
        lastMemberListMs_ = nowMs;
        budget_.spend(double(memberBytes), nowMs);
    }
    wakeMs_ = kNever;
    reschedule(nowMs, version);
}
