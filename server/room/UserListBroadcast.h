#pragma once

#include "loop/LoopTimer.h"
#include "room/UserListSchedule.h"

#include <QElapsedTimer>

class EventLoop;
class MemoryTrim;
class UserRoster;
struct ChatUser;

// The user list to every client of the room: each user's own row ("#ID") and the whole list
// ("#U"), built once per change and sent when UserListSchedule says. A client is sent
// nothing it already has.
class UserListBroadcast {
public:
    UserListBroadcast(EventLoop &loop, UserRoster &roster, const QElapsedTimer &clock, MemoryTrim &trim);
    UserListBroadcast(const UserListBroadcast &) = delete;
    UserListBroadcast &operator=(const UserListBroadcast &) = delete;

    // The user has joined the roster: it gets its row at once and the list with the next
    // broadcast (in a quiet room that is now).
    void joined(ChatUser *user);
    // The user has left the roster.
    void left(const ChatUser *user);
    // Something the list shows has changed.
    void changed();

private:
    void noteChange();
    // The timer at the schedule's wake.
    void armTimer();
    void broadcast();
    void sendRow(ChatUser *user);
    void sendRowAndList(ChatUser *user);

    UserRoster &roster_;
    const QElapsedTimer &clock_;
    MemoryTrim &trim_;
    UserListSchedule schedule_;
    LoopTimer timer_;
    qint64 armedMs_ = UserListSchedule::kNever; // what timer_ was started for
};
