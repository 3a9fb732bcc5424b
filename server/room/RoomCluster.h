#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

// A server of a cluster (see cluster/ClusterNode): the room's other servers, as the room sees
// them. The room tells its cluster what happens among its own users and hears what happens
// among theirs; without a cluster (the default) the room calls nothing of this and costs
// nothing more.

// One row of the user list, as every server shows it.
struct ListedUser {
    QString nick, status, banText, address, version, onlineText, banCount;

    QStringList fields() const { return {nick, status, banText, address, version, onlineText, banCount}; }
    static ListedUser fromFields(const QStringList &f)
    {
        return {f.value(0), f.value(1), f.value(2), f.value(3), f.value(4), f.value(5), f.value(6)};
    }
    bool operator==(const ListedUser &) const = default;
};

// Where a moderation unit goes on the servers that have its recipient.
enum class ClusterRoute : char { Main = 'm',
                                 Side = 's',
                                 EveryMain = 'a',
                                 EverySide = 'S' };

// What the room asks of its cluster.
class RoomCluster {
public:
    virtual ~RoomCluster() = default;
    // Takes the nick for a user of this server, unless a user of another server has it.
    // `done` runs once, maybe at once: true when the nick is this server's now.
    virtual void claimNick(const QString &nick, std::function<void(bool granted)> done) = 0;
    virtual void userShown(const ListedUser &user) = 0; // joined, or its row changed
    virtual void userLeft(const QString &nick) = 0;     // and its nick is free
    virtual void publicMessage(const QString &nick, const QString &text) = 0;
    virtual void privateMessage(const QString &recipient, const QString &sender, const QString &text) = 0;
    virtual void typing(bool stopped, const QString &recipient, const QString &sender) = 0;
    virtual void moderation(ClusterRoute route, const QString &nick, const QString &unit) = 0;
    virtual void flooder(bool mainPort, const QString &address) = 0;
    // A nick registered here (its Argon2id hash string, never the password) or dropped here
    // (an empty hash): every server keeps the same registrations.
    virtual void account(const QString &nick, const QByteArray &hash) = 0;
};

// What the cluster tells the room about the other servers.
class ClusterRoom {
public:
    virtual ~ClusterRoom() = default;
    // A user of `server` is in the list (new, or with a new row).
    virtual void remoteShown(const QString &server, const ListedUser &user) = 0;
    virtual void remoteLeft(const QString &server, const QString &nick) = 0;
    // Everything `server` has: a snapshot taken when this server (re)joins the cluster.
    virtual void remoteSnapshot(const QString &server, const std::vector<ListedUser> &users) = 0;
    // `server` has gone (it stopped renewing its presence): its users leave.
    virtual void remoteServerGone(const QString &server) = 0;
    // The servers with users in the list.
    virtual QStringList remoteServers() const = 0;
    virtual void remotePublic(const QString &nick, const QString &text) = 0;
    virtual void remotePrivate(const QString &recipient, const QString &sender, const QString &text) = 0;
    virtual void remoteTyping(bool stopped, const QString &recipient, const QString &sender) = 0;
    virtual void remoteModeration(ClusterRoute route, const QString &nick, const QString &unit) = 0;
    virtual void remoteFlooder(bool mainPort, const QString &address) = 0;
    // A nick registered (its hash) or dropped (an empty hash) on another server.
    virtual void remoteAccount(const QString &nick, const QByteArray &hash) = 0;
    // This server's users as the list shows them: what it publishes again after Redis was away.
    virtual std::vector<ListedUser> localUsers() const = 0;
    // A nick that a user here took while Redis was away belongs to a user of another server,
    // who had it first: the user here is told and goes.
    virtual void nickTaken(const QString &nick) = 0;
};

// Files go through the relay of the sender's server, which a client of another server does not
// reach: the sender is told so rather than left waiting.
inline QString elsewhereFileRefusal(const QString &nick)
{
    return QStringLiteral("Файл не предложен: «%1» подключён к другому серверу чата, а файлы между серверами не передаются.")
        .arg(nick);
}
