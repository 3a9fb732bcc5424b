#include "moderation/Moderation.h"

#include "rules/FieldRules.h"

#include "wire/Wire.h"

#include <QDateTime>

namespace {

enum class Args { None,
                  Nick,
                  NickNumber,
                  NickText,
                  Text };
enum class Route { Main,
                   Side,
                   AllMain,
                   EverySide,
                   List,
                   Transfers,
                   Accounts,
                   DropAccount,
                   Help,
                   Quit };

struct Command {
    QStringView name;
    Args args;
    Route route;
    QStringView prefix; // the unit is prefix + argument
    QStringView summary;
};

const Command kCommands[] = {
    {u"users", Args::None, Route::List, {}, u"users: list the users online, one a line: row, nick, status, ban, address, version, online, counter (tab separated)"},
    {u"transfers", Args::None, Route::Transfers, {}, u"transfers: list the live file transfers of the relay, one a line: sender, recipient, datagrams relayed, dropped, waiting, idle ms (tab separated)"},
    {u"accounts", Args::None, Route::Accounts, {}, u"accounts: list the registered nicks, one a line: nick, registered, last log-in (UTC, tab separated)"},
    {u"dropaccount", Args::Nick, Route::DropAccount, {}, u"dropaccount NICK: drop the registration of NICK and the private messages kept for it"},
    {u"ban", Args::NickNumber, Route::Main, wire::kTimedBan, u"ban NICK MS: chat ban for MS milliseconds (\"#B\")"},
    {u"banforever", Args::Nick, Route::Main, wire::kBanForever, u"banforever NICK: chat ban without end (\"BanAllTime\")"},
    {u"unban", Args::Nick, Route::Main, wire::kUnban, u"unban NICK: lift the chat ban (\"UnBan\")"},
    {u"countban", Args::Nick, Route::Main, wire::kCountBan, u"countban NICK: add one to the ban counter (\"Ban\")"},
    {u"notice", Args::NickText, Route::Main, wire::kPlainNotice, u"notice NICK TEXT: plain message box (\"#F\")"},
    {u"servernotice", Args::NickText, Route::Main, wire::kServerNotice, u"servernotice NICK TEXT: box \"Сообщение от Server\" (\"#Z\")"},
    {u"personal", Args::NickText, Route::Main, wire::kPersonalNotice, u"personal NICK TEXT: box \"Персональное сообщение от Server\" (\"#X\")"},
    {u"warning", Args::NickText, Route::Main, wire::kWarning, u"warning NICK TEXT: error box \"Предупреждение\" (\"#W\")"},
    {u"version", Args::NickText, Route::Main, wire::kVersionNotice, u"version NICK TEXT: box \"Версия клиента\" (\"#G\")"},
    {u"newversion", Args::NickText, Route::Main, wire::kNewVersion, u"newversion NICK TEXT: box \"Новая версия\" (\"#K\")"},
    {u"exit", Args::Nick, Route::Main, wire::kExit, u"exit NICK: the client quits (\"#E\")"},
    {u"raw", Args::NickText, Route::Main, {}, u"raw NICK UNIT: send UNIT as it is on the main connection"},
    {u"rawside", Args::NickText, Route::Side, {}, u"rawside NICK UNIT: send UNIT as it is on the side connection"},
    {u"line", Args::Text, Route::AllMain, wire::kServerLine, u"line TEXT: server line in everybody's chat (\"#O\")"},
    {u"news", Args::Text, Route::EverySide, wire::kNews, u"news TEXT: server news on every side connection (\"#RK\")"},
    {u"restart", Args::Text, Route::AllMain, wire::kRestart, u"restart TEXT: restart notice to everybody (\"#Restart\")"},
    {u"help", Args::None, Route::Help, {}, u"help: this list"},
    {u"quit", Args::None, Route::Quit, {}, u"quit: stop the server"},
};

ModerationReply fail(const QString &message) { return {{QStringLiteral("error: ") + message}, false}; }
ModerationReply ok(QStringList lines = {})
{
    lines << QStringLiteral("ok");
    return {lines, false};
}

// Cuts the first word (or "quoted words") off `rest`; nullopt for an unclosed quote.
std::optional<QString> takeWord(QString &rest)
{
    rest = rest.trimmed();
    if (!rest.startsWith(u'"')) {
        const qsizetype space = rest.indexOf(u' ');
        QString word = space < 0 ? rest : rest.left(space);
        rest = space < 0 ? QString() : rest.mid(space + 1);
        return word;
    }
    QString word;
    for (qsizetype i = 1; i < rest.size(); ++i) {
        const QChar c = rest[i];
        if (c == u'\\' && i + 1 < rest.size() && (rest[i + 1] == u'"' || rest[i + 1] == u'\\')) {
            word += rest[++i];
        } else if (c == u'"') {
            rest = rest.mid(i + 1);
            if (rest.startsWith(u' '))
                rest.remove(0, 1);
            return word;
        } else {
            word += c;
        }
    }
    return std::nullopt;
}

QString usage(const Command &command)
{
    return QStringLiteral("usage: ") + command.summary.left(command.summary.indexOf(u':')).toString();
}

ModerationReply deliver(ModerationTarget &server, const Command &command, const QString &nick, const QString &unit)
{
    switch (command.route) {
    case Route::Main:
    case Route::Side: {
        const int count = command.route == Route::Main ? server.sendOnMain(nick, unit) : server.sendOnSide(nick, unit);
        if (count == 0)
            return fail(nick == u"*" ? QStringLiteral("nobody to send to")
                                     : QStringLiteral("no user '%1'%2").arg(nick, command.route == Route::Side ? QStringLiteral(" with a side connection") : QString()));
        return ok();
    }
    case Route::AllMain:
        server.sendOnMain(QStringLiteral("*"), unit);
        return ok();
    case Route::EverySide:
        server.sendToEverySide(unit);
        return ok();
    default:
        return ok();
    }
}

QStringList userLines(const ModerationTarget &server)
{
    QStringList lines;
    for (const auto &u : server.listUsers())
        lines << QStringList{QString::number(u.row), fields::printable(u.nick), fields::printable(u.status),
                             fields::printable(u.banText), u.address, fields::printable(u.version),
                             fields::printable(u.onlineText), fields::printable(u.banCount)}
                     .join(u'\t');
    return lines;
}

QStringList transferLines(const ModerationTarget &server)
{
    QStringList lines;
    for (const auto &t : server.listTransfers())
        lines << QStringList{fields::printable(t.sender), fields::printable(t.recipient), QString::number(t.relayed),
                             QString::number(t.dropped), QString::number(t.waiting), QString::number(t.idleMs)}
                     .join(u'\t');
    return lines;
}

QString utcText(qint64 seconds)
{
    return seconds <= 0 ? QStringLiteral("-")
                        : QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(Qt::ISODate);
}

QStringList accountLines(const ModerationTarget &server)
{
    QStringList lines;
    for (const auto &a : server.listAccounts())
        lines << QStringList{fields::printable(a.nick), utcText(a.created), utcText(a.lastLogin)}.join(u'\t');
    return lines;
}

} // namespace

QString unescapeCommandText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != u'\\' || i + 1 == text.size()) {
            out += c;
            continue;
        }
        switch (text[i + 1].unicode()) {
        case 'n':
            out += u'\n';
            ++i;
            break;
        case 'r':
            out += u'\r';
            ++i;
            break;
        case 't':
            out += u'\t';
            ++i;
            break;
        case '\\':
            out += u'\\';
            ++i;
            break;
        default: out += c; break;
        }
    }
    return out;
}

ModerationReply runModerationCommand(ModerationTarget &server, const QString &line)
{
    QString rest = line;
    while (rest.endsWith(u'\r') || rest.endsWith(u'\n'))
        rest.chop(1);
    const QString name = takeWord(rest).value_or(QString());
    if (name.isEmpty())
        return fail(QStringLiteral("empty command (try help)"));
    const Command *command = nullptr;
    for (const Command &c : kCommands)
        if (c.name == name)
            command = &c;
    if (!command)
        return fail(QStringLiteral("unknown command '%1' (try help)").arg(name));

    QString nick;
    QString argument;
    switch (command->args) {
    case Args::None:
        if (!rest.trimmed().isEmpty())
            return fail(usage(*command));
        break;
    case Args::Text:
        argument = unescapeCommandText(rest);
        break;
    case Args::Nick:
    case Args::NickNumber:
    case Args::NickText: {
        const auto word = takeWord(rest);
        if (!word || word->isEmpty())
            return fail(usage(*command));
        nick = *word;
        if (command->args == Args::Nick && !rest.trimmed().isEmpty())
            return fail(usage(*command));
        if (command->args == Args::NickNumber) {
            const QString number = rest.trimmed();
            const auto value = wire::parseDecimal(number);
            if (!value || *value < 0 || number.startsWith(u'+'))
                return fail(QStringLiteral("'%1' is not a whole number of milliseconds").arg(number));
            argument = QString::number(*value);
        } else {
            argument = unescapeCommandText(rest);
        }
        break;
    }
    }

    switch (command->route) {
    case Route::List:
        return ok(userLines(server));
    case Route::Transfers:
        return ok(transferLines(server));
    case Route::Accounts:
        return ok(accountLines(server));
    case Route::DropAccount:
        if (!server.dropAccount(nick))
            return fail(QStringLiteral("no registered nick '%1'").arg(nick));
        return ok();
    case Route::Help:
        return ok(moderationHelpText().split(u'\n', Qt::SkipEmptyParts));
    case Route::Quit: {
        ModerationReply reply = ok();
        reply.quit = true;
        return reply;
    }
    default:
        break;
    }
    const QString unit = command->prefix.toString() + argument;
    if (unit.isEmpty())
        return fail(usage(*command));
    return deliver(server, *command, nick, unit);
}

QString moderationHelpText()
{
    QString text = QStringLiteral(
        "Moderation commands (standard input, or the admin port: one command a line, UTF-8;\n"
        "every command answers \"ok\" or \"error: ...\"). NICK is a nick, a \"quoted nick\" or *\n"
        "for everybody; TEXT and UNIT run to the end of the line, with \\n \\r \\t \\\\ escapes:\n");
    for (const Command &c : kCommands)
        text += QStringLiteral("  ") + c.summary.toString() + u'\n';
    return text;
}
