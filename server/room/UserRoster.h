#pragma once

#include "room/ChatUser.h"
#include "room/RoomCluster.h"

#include <QByteArray>
#include <QList>
#include <vector>

// The user list in join order, and its "#U" unit, built once per change and shared by all
// the clients it goes to. In a cluster the users of the other servers follow this server's
// own, in the order this server learnt of them: rows are each server's own, so a row number
// in a "#Q" is always the one of the list its recipient has.
class UserRoster {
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

    // The users of the other servers of a cluster.
    struct RemoteRow {
        QString server;
        ListedUser user;
    };
    const std::vector<RemoteRow> &remoteRows() const { return remote_; }
    // The row of a remote user in this server's list; -1 when there is none.
    int remoteRow(const QString &server, const QString &nick) const;
    bool listedElsewhere(const QString &nick) const;
    // Whether a remote user with a look-alike of `nick` is listed (see fields::sameNick).
    bool sameNickElsewhere(const QString &nick) const;
    // Adds or replaces the row; true when it is new.
    bool showRemote(const QString &server, const ListedUser &user);
    bool removeRemote(const QString &server, const QString &nick);
    // Removes every row of `server`; how many went.
    int removeServer(const QString &server);

    // Changes with every change of the list or of what it shows.
    quint64 version() const { return version_; }
    const QByteArray &usersUnit();

private:
    std::vector<ChatUser *> rows_;
    std::vector<RemoteRow> remote_;
    QByteArray usersUnit_;
    quint64 version_ = 1;
    quint64 builtVersion_ = 0;
};

// One "#U" entry: seven "|"-terminated fields and the ";" after them.
QString usersEntry(const ChatUser &user);
