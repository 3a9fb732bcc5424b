#include "room/UserListBroadcast.h"

#include "links/ClientLink.h"
#include "room/ChatUser.h"
#include "room/MemoryTrim.h"
#include "room/UserRoster.h"

#include "wire/Codec.h"
#include "wire/Wire.h"

namespace {

QByteArray rowIndexUnit(int row) { return codec::encode(wire::kId.toString() + QString::number(row)); }

} // namespace

UserListBroadcast::UserListBroadcast(EventLoop &loop, UserRoster &roster, const QElapsedTimer &clock, MemoryTrim &trim)
    : roster_(roster), clock_(clock), trim_(trim), schedule_(clock.elapsed()), timer_(loop, [this] { broadcast(); })
{
}

void UserListBroadcast::joined(ChatUser *user)
{
    schedule_.newcomerJoined();
    sendRow(user);
    noteChange();
    // Due by now (a quiet room, or the tick has come): before anything else is sent to it.
    if (schedule_.wakeMs() <= clock_.elapsed())
        broadcast();
}

void UserListBroadcast::left(const ChatUser *user)
{
    if (user->sentListVersion == 0)
        schedule_.newcomerLeft();
    noteChange();
}

void UserListBroadcast::changed()
{
    roster_.touch();
    noteChange();
}

void UserListBroadcast::noteChange()
{
    schedule_.changed(clock_.elapsed(), roster_.version());
    armTimer();
}

void UserListBroadcast::armTimer()
{
    const qint64 wake = schedule_.wakeMs();
    if (wake == armedMs_ && (timer_.isActive() || wake == UserListSchedule::kNever))
        return;
    armedMs_ = wake;
    if (wake == UserListSchedule::kNever)
        timer_.stop();
    else
        timer_.start(std::max<qint64>(0, wake - clock_.elapsed()));
}

void UserListBroadcast::broadcast()
{
    const qint64 now = clock_.elapsed();
    const UserListSchedule::Due due = schedule_.due(now, roster_.version());
    qint64 memberBytes = 0;
    if (due.newcomers) {
        for (ChatUser *user : roster_.rows()) {
            const bool newcomer = user->sentListVersion == 0;
            if (!newcomer && !due.members)
                continue;
            if (!newcomer && user->sentListVersion != roster_.version())
                memberBytes += roster_.usersUnit().size();
            sendRowAndList(user);
        }
        trim_.freed(); // the list before this one goes once it has left
    }
    schedule_.sent(now, due, roster_.version(), memberBytes);
    armTimer();
}

void UserListBroadcast::sendRow(ChatUser *user)
{
    if (user->sentRow != user->row) {
        user->main->send(rowIndexUnit(user->row), ClientLink::kFromServer, ClientLink::Kind::RowIndex);
        user->sentRow = user->row;
    }
}

void UserListBroadcast::sendRowAndList(ChatUser *user)
{
    sendRow(user);
    if (user->sentListVersion != roster_.version()) {
        user->main->send(roster_.usersUnit(), ClientLink::kFromServer, ClientLink::Kind::UserList);
        user->sentListVersion = roster_.version();
    }
}
