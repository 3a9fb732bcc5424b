#include "protocol/Dispatch.h"

#include "wire/Wire.h"

#include <iterator>

namespace {

using namespace effect;

// What a row's action may look at besides the text the tests have left.
struct Reading {
    const DispatchSnapshot &snapshot;
    QString stamp;
};
using Action = void (*)(DispatchPlan &plan, const QString &rest, const Reading &reading);

void publicMessage(DispatchPlan &plan, const QString &body, const Reading &reading)
{
    QString rest = body;
    plan << ScrollToEnd{};
    const QString sender = wire::takeSemiField(rest);
    rest = wire::unguardedText(std::move(rest));
    plan << RenderLine{publicLine(sender, rest, reading.stamp, reading.snapshot.options.timeStamps),
                       {LineKind::Public, sender, rest}}
         << FlashTaskbar{}
         << Sound{platform::SoundEvent::Message} << FocusPaneIfTyping{};
}

void privateMessage(DispatchPlan &plan, const QString &body, const Reading &reading)
{
    QString rest = body;
    plan << HideTypingNotice{};
    const QString recipient = wire::takeSemiField(rest);
    const QString sender = wire::takeSemiField(rest);
    // A message for someone else ends here: its text is never taken for a server unit.
    if (recipient != reading.snapshot.ownNick)
        return;
    rest = wire::unguardedText(std::move(rest));
    const DispatchOptions &options = reading.snapshot.options;
    plan << RenderLine{privateLine(sender, rest, reading.stamp, options.privatePane, options.timeStamps),
                       {LineKind::Private, sender, rest}};
    // "Не беспокоить" is taken at its word: the message is there to read, and nothing (no
    // sound, no pop-up, no notification) calls the user to it.
    const bool quiet = reading.snapshot.ownStatus == wire::kStatusDoNotDisturb;
    plan << PrivateMessageReceived{sender, rest, quiet};
    if (quiet)
        return;
    plan << Sound{platform::SoundEvent::Message};
    if (options.privatePopup)
        plan << PrivatePopup{sender, rest};
}

// Chosen by the first two characters; they exclude each other and each ends the unit.
struct ExclusiveCase {
    QStringView prefix;
    Action action;
};
constexpr ExclusiveCase kExclusiveCases[] = {
    {wire::kUsers, [](DispatchPlan &plan, const QString &rest, const Reading &) { plan << RebuildRoster{rest}; }},
    {wire::kPublic, publicMessage},
    {wire::kLogin, [](DispatchPlan &plan, const QString &, const Reading &) { plan << SendLoginReply{}; }},
    {wire::kPrivate, privateMessage},
};

enum class Match {
    Cut,    // begins with the prefix, which is removed before the action
    Keep,   // begins with the prefix, which stays
    Equals, // the whole text is the word
};

// The notice tests, in their order. Each runs on the text as the rows before it left it, and
// every row that matches acts, so a unit holding two notices back to back has both effects.
// An action that ends with Stop ends the unit.
struct NoticeTest {
    QStringView prefix;
    Match match;
    Action action;
};

void box(DispatchPlan &plan, BoxKind kind, const QString &caption, const QString &text)
{
    plan << Box{kind, caption, text};
}

QString serverCaption() { return QStringLiteral("Сообщение от Server"); }

constexpr NoticeTest kNoticeTests[] = {
    {wire::kPlainNotice, Match::Cut,
     [](DispatchPlan &plan, const QString &rest, const Reading &) {
         box(plan, BoxKind::Plain, kApplicationTitle.toString(), rest);
     }},
    {wire::kServerNotice, Match::Cut,
     [](DispatchPlan &plan, const QString &rest, const Reading &) {
         box(plan, BoxKind::Information, serverCaption(), rest);
     }},
    {wire::kPersonalNotice, Match::Cut,
     [](DispatchPlan &plan, const QString &rest, const Reading &) {
         box(plan, BoxKind::Information, QStringLiteral("Персональное сообщение от Server"), rest);
     }},
    {wire::kVersionNotice, Match::Cut,
     [](DispatchPlan &plan, const QString &rest, const Reading &) {
         box(plan, BoxKind::Information, QStringLiteral("Версия клиента"), QStringLiteral("Версия клиента - ") + rest);
     }},
    {wire::kWarning, Match::Cut,
     [](DispatchPlan &plan, const QString &rest, const Reading &) {
         box(plan, BoxKind::Error, QStringLiteral("Предупреждение"), rest);
     }},
    {wire::kNewVersion, Match::Cut,
     [](DispatchPlan &plan, const QString &rest, const Reading &) {
         box(plan, BoxKind::Information, QStringLiteral("Новая версия"),
             QStringLiteral("Доступна новая версия клиента - ") + rest + u'\n' + QStringLiteral("Скачать ее можно с сайта ")
                 + kProjectSiteHost.toString());
     }},
    {wire::kServerLine, Match::Cut,
     [](DispatchPlan &plan, const QString &rest, const Reading &) {
         plan << Notice{NoticeKind::Server, QStringLiteral("Server> ") + rest} << Sound{platform::SoundEvent::Server};
     }},
    {wire::kServiceLine, Match::Cut,
     [](DispatchPlan &plan, const QString &rest, const Reading &) {
         plan << Notice{NoticeKind::Service, QStringLiteral("Zarnik Client> ") + rest}
              << Sound{platform::SoundEvent::Zarnik};
     }},
    // The quit waits for the event loop, so the rows after this one still run.
    {wire::kExit, Match::Keep, [](DispatchPlan &plan, const QString &, const Reading &) { plan << RequestQuit{}; }},
    {wire::kRowUpdate, Match::Cut,
     [](DispatchPlan &plan, const QString &rest, const Reading &) {
         const platform::Result<wire::RowUpdate> update = wire::readRowUpdate(rest);
         if (update)
             plan << UpdateRow{*update};
         else
             plan << Stop{update.error()};
     }},
    {wire::kRestart, Match::Cut,
     [](DispatchPlan &plan, const QString &rest, const Reading &) {
         box(plan, BoxKind::Information, serverCaption(), rest);
     }},
    {wire::kId, Match::Cut, [](DispatchPlan &plan, const QString &rest, const Reading &) { plan << SetId{rest}; }},
    {wire::kFileOffer, Match::Cut,
     [](DispatchPlan &plan, const QString &body, const Reading &) {
         QString rest = body;
         const QString sender = wire::takePipeField(rest);
         plan << FileOffer{sender, wire::takePipeField(rest)};
     }},
    {wire::kCountBan, Match::Equals, [](DispatchPlan &plan, const QString &, const Reading &) { plan << CountBan{}; }},
    {wire::kBanForever, Match::Equals, [](DispatchPlan &plan, const QString &, const Reading &) { plan << BanForever{}; }},
    {wire::kUnban, Match::Equals, [](DispatchPlan &plan, const QString &, const Reading &) { plan << LiftBan{}; }},
    {wire::kTimedBan, Match::Cut,
     [](DispatchPlan &plan, const QString &rest, const Reading &) {
         const platform::Result<qint64> ms = wire::integerValue(rest);
         if (ms)
             plan << TimedBan{*ms};
         else
             plan << Stop{ms.error()};
     }},
    {wire::kVersionRequest, Match::Keep,
     [](DispatchPlan &plan, const QString &, const Reading &) { plan << SendVersionReply{}; }},
};
static_assert(std::size(kNoticeTests) == 18);

bool matches(QString &text, const NoticeTest &test)
{
    switch (test.match) {
    case Match::Cut:
        if (!text.startsWith(test.prefix))
            return false;
        text.remove(0, test.prefix.size());
        return true;
    case Match::Keep:
        return text.startsWith(test.prefix);
    case Match::Equals:
        return text == test.prefix;
    }
    return false;
}

bool cut(QString &text, QStringView prefix)
{
    if (!text.startsWith(prefix))
        return false;
    text.remove(0, prefix.size());
    return true;
}

} // namespace

QString timeStamp(const QTime &t)
{
    return QStringLiteral("%1:%2:%3").arg(t.hour()).arg(t.minute()).arg(t.second());
}

QString publicLine(const QString &sender, const QString &text, const QString &stamp, bool timeOnChat)
{
    if (timeOnChat)
        return sender + QStringLiteral(" [") + stamp + QStringLiteral("] > ") + text + QStringLiteral("\r\n");
    return sender + QStringLiteral("> ") + text + QStringLiteral("\r\n");
}

QString privateLine(const QString &sender, const QString &text, const QString &stamp, bool privateChat,
                    bool timeOnChat)
{
    QString line = sender;
    if (timeOnChat)
        line += QStringLiteral(" [") + stamp + u']';
    line += privateChat ? QStringLiteral(" > ") : QStringLiteral(" (личное) > ");
    return line + text + QStringLiteral("\r\n");
}

QString ownPrivateLine(const QString &ownNick, const QString &recipient, const QString &text, const QString &stamp,
                       bool privateChat, bool timeOnChat)
{
    QString line = ownNick;
    if (timeOnChat)
        line += QStringLiteral(" [") + stamp + u']';
    line += (privateChat ? QStringLiteral(" (для ") : QStringLiteral(" (личное для ")) + recipient + QStringLiteral(") > ");
    return line + text + QStringLiteral("\r\n");
}

DispatchPlan planMainUnit(const QString &unit, const DispatchSnapshot &snapshot, const QTime &now)
{
    DispatchPlan plan;
    const Reading reading{snapshot, timeStamp(now)};
    const QStringView head = QStringView(unit).left(2);
    for (const ExclusiveCase &c : kExclusiveCases) {
        if (head == c.prefix) {
            c.action(plan, unit.mid(head.size()), reading);
            return plan;
        }
    }
    QString text = unit;
    for (const NoticeTest &test : kNoticeTests) {
        if (!matches(text, test))
            continue;
        test.action(plan, text, reading);
        if (!plan.isEmpty() && std::holds_alternative<Stop>(plan.last()))
            break;
    }
    return plan;
}

DispatchPlan planSideUnit(const QString &unit, const DispatchSnapshot &snapshot)
{
    DispatchPlan plan;
    QString text = unit;
    if (cut(text, wire::kNews) && snapshot.options.serverNews)
        plan << News{text};
    if (!snapshot.options.typingNotices)
        return plan;
    if (cut(text, wire::kTyping)) {
        const QString recipient = wire::takeSemiField(text);
        const QString sender = wire::takeSemiField(text);
        if (recipient == snapshot.ownNick)
            plan << ShowTypingNotice{sender};
    }
    if (cut(text, wire::kTypingStopped))
        plan << HideTypingNotice{};
    return plan;
}

void applyPlan(DispatchHost &host, DispatchPlan plan) // NOLINT(performance-unnecessary-value-param)
{
    // The plan is this call's own copy and is walked by index: a box applied here lets other
    // units run their plans before it returns, and nothing of theirs can reach this one.
    for (qsizetype i = 0; i < plan.size(); ++i) {
        const DispatchEffect &effect = plan.at(i);
        if (const platform::Result<> applied = host.apply(effect); !applied) {
            (void)host.apply(effect::Stop{applied.error()});
            return;
        }
        if (std::holds_alternative<effect::Stop>(effect))
            return;
    }
}
