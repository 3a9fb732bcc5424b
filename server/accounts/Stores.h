#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

// What the room keeps beyond a connection: registered nicks and the messages a client may have
// missed. The room sees only these two interfaces, so that the store behind them (one SQLite
// file today) can be swapped for another without the room knowing.
//
// Nicks are looked up by their key: the nick's skeleton (see NickSkeleton), so that a nick that
// looks like a registered one is the registered one.

class AccountStore {
public:
    struct Account {
        QString key;        // the nick's skeleton
        QString nick;       // as it was registered
        QByteArray hash;    // Argon2id, in libsodium's string form; never shown, never logged
        qint64 created = 0; // seconds since 1970 UTC
        qint64 lastLogin = 0;
    };

    virtual ~AccountStore() = default;
    virtual std::optional<Account> find(const QString &key) const = 0;
    // False when it could not be kept (the caller tells the user; nothing is half written).
    virtual bool add(const Account &account) = 0;
    virtual bool remove(const QString &key) = 0;
    virtual void loggedIn(const QString &key, qint64 when) = 0;
    // Every account, by nick.
    virtual QList<Account> all() const = 0;
};

class MessageStore {
public:
    struct Line {
        quint64 id = 0;  // public messages: their id; kept private ones: 0
        qint64 time = 0; // seconds since 1970 UTC
        QString sender;
        QString recipient; // private messages: the nick they were written to
        QString text;
    };

    virtual ~MessageStore() = default;
    // The store's own number: made with the store, so that ids of a store made anew are not
    // taken for ids of the old one.
    virtual quint64 storeNumber() const = 0;
    // The id of the newest public message (0: none yet).
    virtual quint64 newestId() const = 0;
    // Keeps a public message; its id.
    virtual quint64 addPublic(const QString &sender, const QString &text, qint64 time) = 0;
    // The newest `limit` public messages with afterId < id <= upToId, oldest first; `skipped`:
    // how many in that range are older than those.
    virtual std::vector<Line> publicBetween(quint64 afterId, quint64 upToId, int limit, quint64 *skipped) = 0;
    // Keeps a private message for a registered nick that is offline; false when its share is
    // full.
    virtual bool keepPrivate(const QString &key, const Line &line) = 0;
    // The messages kept for the nick, oldest first; they are kept no longer.
    virtual std::vector<Line> takePrivate(const QString &key) = 0;
    virtual void dropPrivate(const QString &key) = 0;
};
