#pragma once

#include "room/ChatUser.h"

#include <QByteArray>
#include <QList>
#include <vector>

// The user list in join order, and its "#U" unit, built once per change and shared by all
// the clients it goes to.
class UserRoster
{
public:
    void append(ChatUser *user);
    // Removes the user and renumbers the rows after it.
    void remove(ChatUser *user);
    // Something shown in the list changed.
    void touch();

    const std::vector<ChatUser *> &rows() const { return rows_; }
    int size() const { return int(rows_.size()); }
    ChatUser *at(qint64 row) const;
    QList<ChatUser *> withNick(const QString &nick) const;

    // Changes with every change of the list or of what it shows.
    quint64 version() const { return version_; }
    const QByteArray &usersUnit();

private:
    std::vector<ChatUser *> rows_;
    QByteArray usersUnit_;
    quint64 version_ = 1;
    quint64 builtVersion_ = 0;
};

// One "#U" entry: seven "|"-terminated fields and the ";" after them.
QString usersEntry(const ChatUser &user);
