#include "room/UserRoster.h"

#include "links/ClientLink.h"

#include "wire/Codec.h"
#include "wire/Wire.h"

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
