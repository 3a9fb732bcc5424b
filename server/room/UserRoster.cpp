#include "room/UserRoster.h"

#include "links/ClientLink.h"

#include "wire/Codec.h"
#include "wire/Wire.h"

#include "rules/FieldRules.h"

#include <algorithm>

void UserRoster::append(ChatUser *user)
{
    user->row = int(rows_.size());
    rows_.push_back(user);
    touch();
}

void UserRoster::remove(ChatUser *user)
{
    const auto it = std::find(rows_.begin(), rows_.end(), user);
    if (it == rows_.end())
        return;
    for (auto later = rows_.erase(it); later != rows_.end(); ++later)
        --(*later)->row;
    user->row = -1;
    touch();
}

void UserRoster::touch() { ++version_; }

ChatUser *UserRoster::at(qint64 row) const
{
    return row >= 0 && row < qint64(rows_.size()) ? rows_[size_t(row)] : nullptr;
}

QList<ChatUser *> UserRoster::withNick(const QString &nick) const
{
    QList<ChatUser *> found;
    for (ChatUser *user : rows_)
        if (user->nick == nick)
            found << user;
    return found;
}

const QByteArray &UserRoster::usersUnit()
{
    if (builtVersion_ != version_) {
        QString text = wire::kUsers.toString();
        text.reserve(64 * qsizetype(rows_.size()) + 2);
        for (const ChatUser *user : rows_)
            text += usersEntry(*user);
        for (const RemoteRow &row : remote_) {
            for (const QString &field : row.user.fields()) {
                text += field;
                text += u'|';
            }
            text += u';';
        }
        usersUnit_ = codec::encode(text);
        builtVersion_ = version_;
    }
    return usersUnit_;
}

QString usersEntry(const ChatUser &user)
{
    // The address is the one this server sees on the socket, not the one the client reports.
    const QString address = user.main ? user.main->peerAddress() : QString();
    QString entry;
    for (const QString *field : {&user.nick, &user.status, &user.banText, &address, &user.version,
                                 &user.onlineText, &user.banCount}) {
        entry += *field;
        entry += u'|';
    }
    entry += u';';
    return entry;
}

int UserRoster::remoteRow(const QString &server, const QString &nick) const
{
    for (size_t i = 0; i < remote_.size(); ++i)
        if (remote_[i].user.nick == nick && remote_[i].server == server)
            return int(rows_.size() + i);
    return -1;
}

bool UserRoster::listedElsewhere(const QString &nick) const
{
    return std::any_of(remote_.begin(), remote_.end(), [&](const RemoteRow &row) { return row.user.nick == nick; });
}

bool UserRoster::sameNickElsewhere(const QString &nick) const
{
    return std::any_of(remote_.begin(), remote_.end(),
                       [&](const RemoteRow &row) { return fields::sameNick(row.user.nick, nick); });
}

bool UserRoster::showRemote(const QString &server, const ListedUser &user)
{
    touch();
    for (RemoteRow &row : remote_)
        if (row.server == server && row.user.nick == user.nick) {
            row.user = user;
            return false;
        }
    remote_.push_back({server, user});
    return true;
}

bool UserRoster::removeRemote(const QString &server, const QString &nick)
{
    const auto gone = std::remove_if(remote_.begin(), remote_.end(),
                                     [&](const RemoteRow &row) { return row.server == server && row.user.nick == nick; });
    if (gone == remote_.end())
        return false;
    remote_.erase(gone, remote_.end());
    touch();
    return true;
}

int UserRoster::removeServer(const QString &server)
{
    const auto gone = std::remove_if(remote_.begin(), remote_.end(), [&](const RemoteRow &row) { return row.server == server; });
    const int count = int(remote_.end() - gone);
    remote_.erase(gone, remote_.end());
    if (count > 0)
        touch();
    return count;
}
