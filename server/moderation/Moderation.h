#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// What the moderation commands need of the server.
class ModerationTarget {
public:
    struct UserLine {
        int row;
        QString nick, status, banText, address, version, onlineText, banCount;
    };

    struct TransferLine {
        QString sender, recipient;
        qint64 relayed, dropped; // datagrams
        int waiting;             // datagrams waiting for the budget
        qint64 idleMs;
    };

    struct AccountLine {
        QString nick;
        qint64 created, lastLogin; // seconds since 1970 UTC; 0: never
    };

    virtual ~ModerationTarget() = default;
    virtual QList<UserLine> listUsers() const = 0;
    virtual QList<TransferLine> listTransfers() const = 0;
    // `nick` "*" means every logged-in user. Each returns how many connections got the unit.
    virtual int sendOnMain(const QString &nick, const QString &unit) = 0;
    virtual int sendOnSide(const QString &nick, const QString &unit) = 0;
    // To every side connection, logged in or not.
    virtual int sendToEverySide(const QString &unit) = 0;
    // Registered nicks, without anything secret; a server without them lists none.
    virtual QList<AccountLine> listAccounts() const { return {}; }
    // Drops the registration of the nick (and what is kept for it); false when there is none.
    virtual bool dropAccount(const QString &nick)
    {
        Q_UNUSED(nick);
        return false;
    }
    // Stops the server once what is on its way to the clients has gone out.
    virtual void stop() = 0;
};

struct ModerationReply {
    QStringList lines; // the last line is "ok" or "error: ..."
    bool quit = false;
};

// Runs one command line of the console or the admin port. Text arguments run to the end of
// the line; "\n", "\r", "\t" and "\\" in them stand for line feed, carriage return, tab and
// backslash. A nick with spaces is written in double quotes.
ModerationReply runModerationCommand(ModerationTarget &server, const QString &line);

// Text arguments as typed, with their escapes resolved.
QString unescapeCommandText(const QString &text);

QString moderationHelpText();
