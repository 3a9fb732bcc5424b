#include "protocol/Dispatch.h"

#include "protocol/Wire.h"

namespace {

bool cut(QString &text, QStringView prefix)
{
    if (!text.startsWith(prefix))
        return false;
    text.remove(0, prefix.size());
    return true;
}

using namespace effect;

void publicMessage(DispatchPlan &plan, QString rest, const QString &stamp, const DispatchSnapshot &snapshot)
{
    plan << ScrollToEnd{};
    const QString sender = wire::takeSemiField(rest);
    rest = wire::unguardedText(std::move(rest));
    plan << RenderLine{publicLine(sender, rest, stamp, snapshot.options.timeStamps)} << FlashTaskbar{}
         << Sound{platform::SoundEvent::Message} << FocusPaneIfTyping{};
}

void privateMessage(DispatchPlan &plan, QString rest, const QString &stamp, const DispatchSnapshot &snapshot)
{
    plan << HideTypingNotice{};
    const QString recipient = wire::takeSemiField(rest);
    const QString sender = wire::takeSemiField(rest);
    // A message for someone else ends here: its text is never taken for a server unit.
    if (recipient != snapshot.ownNick)
        return;
    rest = wire::unguardedText(std::move(rest));
    const DispatchOptions &options = snapshot.options;
    plan << RenderLine{privateLine(sender, rest, stamp, options.privatePane, options.timeStamps)};
    // "Не беспокоить" is taken at its word: the message is there to read, and nothing (no
    // sound, no pop-up, no notification) calls the user to it.
    const bool quiet = snapshot.ownStatus == wire::kStatusDoNotDisturb;
    plan << PrivateMessageReceived{sender, rest, quiet};
    if (quiet)
        return;
    plan << Sound{platform::SoundEvent::Message};
    if (options.privatePopup)
        plan << PrivatePopup{sender, rest};
}

// The notice tests run in a fixed order, each on the text the earlier ones left, so that
// a unit holding two notices back to back has both effects.
void noticeTests(DispatchPlan &plan, QString text)
{
    const QString title = kApplicationTitle.toString();
    const QString serverNotice = QStringLiteral("Сообщение от Server");
    if (cut(text, wire::kPlainNotice))
        plan << Box{BoxKind::Plain, title, text};
    if (cut(text, wire::kServerNotice))
        plan << Box{BoxKind::Information, serverNotice, text};
    if (cut(text, wire::kPersonalNotice))
        plan << Box{BoxKind::Information, QStringLiteral("Персональное сообщение от Server"), text};
    if (cut(text, wire::kVersionNotice))
        plan << Box{BoxKind::Information, QStringLiteral("Версия клиента"), QStringLiteral("Версия клиента - ") + text};
    if (cut(text, wire::kWarning))
        plan << Box{BoxKind::Error, QStringLiteral("Предупреждение"), text};
    if (cut(text, wire::kNewVersion))
        plan << Box{BoxKind::Information, QStringLiteral("Новая версия"),
                    QStringLiteral("Доступна новая версия клиента - ") + text + u'\n'
                        + QStringLiteral("Скачать ее можно с сайта ") + kProjectSiteHost.toString()};
    if (cut(text, wire::kServerLine))
        plan << Notice{NoticeKind::Server, QStringLiteral("Server> ") + text} << Sound{platform::SoundEvent::Server};
    if (cut(text, wire::kServiceLine))
        plan << Notice{NoticeKind::Service, QStringLiteral("Zarnik Client> ") + text}
             << Sound{platform::SoundEvent::Zarnik};
    if (text.startsWith(wire::kExit))
        plan << RequestQuit{};
    if (cut(text, wire::kRowUpdate)) {
        const platform::Result<wire::RowUpdate> update = wire::readRowUpdate(text);
        if (!update) {
            plan << Stop{update.error()};
            return;
        }
        plan << UpdateRow{*update};
    }
    if (cut(text, wire::kRestart))
        plan << Box{BoxKind::Information, serverNotice, text};
    if (cut(text, wire::kId))
        plan << SetId{text};
    if (cut(text, wire::kFileOffer)) {
        QString rest = text;
        const QString sender = wire::takePipeField(rest);
        plan << FileOffer{sender, wire::takePipeField(rest)};
    }
    if (text == wire::kCountBan)
        plan << CountBan{};
    if (text == wire::kBanForever)
        plan << BanForever{};
    if (text == wire::kUnban)
        plan << LiftBan{};
    if (cut(text, wire::kTimedBan)) {
        const platform::Result<qint64> ms = wire::integerValue(text);
        if (!ms) {
            plan << Stop{ms.error()};
            return;
        }
        plan << TimedBan{*ms};
    }
    if (text.startsWith(wire::kVersionRequest))
        plan << SendVersionReply{};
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
    const QStringView head = QStringView(unit).left(2);
    if (head == wire::kUsers)
        plan << RebuildRoster{unit.mid(2)};
    else if (head == wire::kPublic)
        publicMessage(plan, unit.mid(2), timeStamp(now), snapshot);
    else if (head == wire::kLogin)
        plan << SendLoginReply{};
    else if (head == wire::kPrivate)
        privateMessage(plan, unit.mid(2), timeStamp(now), snapshot);
    else
        noticeTests(plan, unit);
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

void applyPlan(DispatchHost &host, DispatchPlan plan)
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
