#include "protocol/Dispatch.h"

#include "protocol/ClientState.h"
#include "protocol/Errors.h"
#include "protocol/Wire.h"

namespace {

bool cut(QString &text, QStringView prefix)
{
    if (!text.startsWith(prefix))
        return false;
    text.remove(0, prefix.size());
    return true;
}

void publicMessage(DispatchHost &host, QString rest, const QString &stamp)
{
    host.scrollToEnd();
    const QString sender = wire::takeSemiField(rest);
    rest = wire::unguardedText(std::move(rest));
    host.renderLine(publicLine(sender, rest, stamp, host.dispatchOptions().timeStamps));
    host.flashTaskbarIfInactive();
    host.playSound(platform::SoundEvent::Message);
    host.focusPaneIfInputHasText();
}

void privateMessage(DispatchHost &host, QString rest, const QString &stamp)
{
    host.hideTypingNotice();
    const QString recipient = wire::takeSemiField(rest);
    const QString sender = wire::takeSemiField(rest);
    // A message for someone else ends here: its text is never taken for a server unit.
    if (recipient != host.state().Nick)
        return;
    rest = wire::unguardedText(std::move(rest));
    const DispatchOptions options = host.dispatchOptions();
    host.renderLine(privateLine(sender, rest, stamp, options.privatePane, options.timeStamps));
    // "Не беспокоить" is taken at its word: the message is there to read, and nothing (no
    // sound, no pop-up, no notification) calls the user to it.
    const bool quiet = host.state().Status == wire::kStatusDoNotDisturb;
    host.privateMessageReceived(sender, rest, quiet);
    if (quiet)
        return;
    host.playSound(platform::SoundEvent::Message);
    if (options.privatePopup)
        host.showPrivatePopup(sender, rest);
}

// The notice tests run in a fixed order, each on the text the earlier ones left, so that
// a unit holding two notices back to back has both effects.
void noticeTests(DispatchHost &host, QString text)
{
    const QString title = kApplicationTitle.toString();
    if (cut(text, wire::kPlainNotice))
        host.messageBox(BoxKind::Plain, title, text);
    if (cut(text, wire::kServerNotice))
        host.messageBox(BoxKind::Information, QStringLiteral("Сообщение от Server"), text);
    if (cut(text, wire::kPersonalNotice))
        host.messageBox(BoxKind::Information, QStringLiteral("Персональное сообщение от Server"), text);
    if (cut(text, wire::kVersionNotice))
        host.messageBox(BoxKind::Information, QStringLiteral("Версия клиента"), QStringLiteral("Версия клиента - ") + text);
    if (cut(text, wire::kWarning))
        host.messageBox(BoxKind::Error, QStringLiteral("Предупреждение"), text);
    if (cut(text, wire::kNewVersion))
        host.messageBox(BoxKind::Information, QStringLiteral("Новая версия"),
                        QStringLiteral("Доступна новая версия клиента - ") + text + u'\n'
                            + QStringLiteral("Скачать ее можно с сайта ") + kProjectSiteHost.toString());
    if (cut(text, wire::kServerLine)) {
        host.appendNotice(NoticeKind::Server, QStringLiteral("Server> ") + text);
        host.playSound(platform::SoundEvent::Server);
    }
    if (cut(text, wire::kServiceLine)) {
        host.appendNotice(NoticeKind::Service, QStringLiteral("Zarnik Client> ") + text);
        host.playSound(platform::SoundEvent::Zarnik);
    }
    if (text.startsWith(wire::kExit))
        host.requestQuit();
    if (cut(text, wire::kRowUpdate))
        host.updateRosterRow(text);
    if (cut(text, wire::kRestart))
        host.messageBox(BoxKind::Information, QStringLiteral("Сообщение от Server"), text);
    if (cut(text, wire::kId)) {
        host.state().Id = text;
        host.showId(text);
    }
    if (cut(text, wire::kFileOffer)) {
        QString rest = text;
        ClientState &st = host.state();
        st.OfferSender = wire::takePipeField(rest);
        st.OfferRecipient = wire::takePipeField(rest);
        if (st.OfferRecipient == st.Nick && !st.OfferRecipient.isEmpty())
            host.showFileOffer(st.OfferSender + QStringLiteral(" хочет передать Вам файл. Принять?"));
    }
    if (text == wire::kCountBan)
        host.countBan();
    if (text == wire::kBanForever)
        host.banForever();
    if (text == wire::kUnban)
        host.liftBan();
    if (cut(text, wire::kTimedBan))
        host.startTimedBan(integerOrThrow(text));
    if (text.startsWith(wire::kVersionRequest))
        host.sendMain(wire::versionReply(host.state().Version));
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

void dispatchMainUnit(DispatchHost &host, const QString &unit, const QTime &now)
{
    const QString stamp = timeStamp(now);
    try {
        const QStringView head = QStringView(unit).left(2);
        if (head == wire::kUsers)
            host.rebuildRoster(unit.mid(2));
        else if (head == wire::kPublic)
            publicMessage(host, unit.mid(2), stamp);
        else if (head == wire::kLogin)
            host.sendMain(wire::loginReply(host.state().loginFields()));
        else if (head == wire::kPrivate)
            privateMessage(host, unit.mid(2), stamp);
        else
            noticeTests(host, unit);
    } catch (const InvalidInteger &e) {
        host.topLevelError(e.message());
    }
}

void dispatchSideUnit(DispatchHost &host, const QString &unit)
{
    QString text = unit;
    if (cut(text, wire::kNews) && host.dispatchOptions().serverNews)
        host.showNews(text);
    if (!host.dispatchOptions().typingNotices)
        return;
    if (cut(text, wire::kTyping)) {
        const QString recipient = wire::takeSemiField(text);
        const QString sender = wire::takeSemiField(text);
        if (recipient == host.state().Nick)
            host.showTypingNotice(sender);
    }
    if (cut(text, wire::kTypingStopped))
        host.hideTypingNotice();
}
