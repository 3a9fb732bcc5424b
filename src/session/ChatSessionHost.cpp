// The session as the host of what it drives: the dispatcher of both connections asks it
// for its options and state and tells it what came in; the file transfer asks for addresses
// and settings and shows its state through it.
#include "session/ChatSession.h"

#include "directory/NewsDownload.h"
#include "platform/HostInfo.h"
#include "protocol/Errors.h"
#include "roster/Presence.h"
#include "roster/RosterModel.h"

#include <QTime>

// ---------------------------------------------------------------------------------------
// DispatchHost

void ChatSession::handleMainUnit(const QString &unit, const QTime &now) { dispatchMainUnit(*this, unit, now); }

void ChatSession::handleSideUnit(const QString &unit) { dispatchSideUnit(*this, unit); }

DispatchOptions ChatSession::dispatchOptions() const
{
    const Options &o = options();
    return {o.TimeOnChat, o.PrivateChat, o.PMessage, o.ServerNews, o.SendWeWrite};
}

void ChatSession::sendMain(const QString &unit) { m_main->send(unit); }

void ChatSession::messageBox(BoxKind kind, const QString &caption, const QString &text)
{
    std::optional<BoxQueue::Box> next = BoxQueue::Box{kind, caption, text};
    if (!m_boxes.admit(*next))
        return;
    // Boxes of this caption that arrive while one is open wait and are shown here in turn.
    while (next) {
        m_view.showBox(next->kind, next->caption, next->text);
        next = m_boxes.closed(caption);
    }
}

void ChatSession::topLevelError(const QString &text) { messageBox(BoxKind::Error, kApplicationTitle.toString(), text); }

void ChatSession::appendNotice(NoticeKind kind, const QString &text) { m_view.appendNotice(kind, text); }

void ChatSession::renderLine(const QString &line) { renderMessage(line); }

void ChatSession::renderMessage(const QString &line)
{
    const qsizetype nul = line.indexOf(QChar(0));
    m_view.renderLine(messagePane(), nul < 0 ? line : line.left(nul));
}

ConversationPane ChatSession::messagePane() const
{
    return (options().PrivateChat && m_privateBox) ? ConversationPane::Private : ConversationPane::Public;
}

void ChatSession::scrollToEnd() { m_view.scrollToEnd(); }

void ChatSession::playSound(platform::SoundEvent event)
{
    const Options &o = options();
    if (platform::soundAllowed(event, o.Sounds, o.NewUser))
        m_view.playSound(event);
}

void ChatSession::requestQuit()
{
    // Takes effect once control is back in the event loop; the rest of the unit still runs.
    m_quitRequested = true;
    m_view.quit();
}

void ChatSession::showId(const QString &id) { m_view.idChanged(id); }
// The dispatcher has stored the offer's nicks; the transfer decides what it shows.
void ChatSession::showFileOffer(const QString &) { m_transfer->offerReceived(m_state.OfferSender, m_state.OfferRecipient); }
void ChatSession::flashTaskbarIfInactive() { m_view.flashTaskbar(); }
void ChatSession::focusPaneIfInputHasText() { m_view.focusConversationIfTyping(); }
void ChatSession::showTypingNotice(const QString &nick) { m_view.typingNoticeChanged(nick); }
void ChatSession::hideTypingNotice() { m_view.typingNoticeChanged(QString()); }
void ChatSession::showPrivatePopup(const QString &sender, const QString &text) { m_view.showPrivatePopup(sender, text); }
void ChatSession::privateMessageReceived(const QString &sender, const QString &text, bool quiet)
{
    m_view.privateMessageArrived(sender, text, messagePane(), quiet);
}
void ChatSession::showNews(const QString &text) { m_view.showNews(text); }

// ---------------------------------------------------------------------------------------
// TransferHost

QString ChatSession::ownNick() const { return m_state.Nick; }

// The relay is the server this session is connected to (or last connected to).
QString ChatSession::chatServerHost() const { return m_main->host(); }

QString ChatSession::selectedNick() const
{
    const int row = m_view.selectedUserRow();
    return row < 0 || row >= m_roster->rowCount() ? QString() : m_roster->entry(row).Nick;
}

QString ChatSession::selectedAddress() const
{
    const int row = m_view.selectedUserRow();
    return row < 0 || row >= m_roster->rowCount() ? QString() : m_roster->entry(row).Address;
}

QString ChatSession::addressOf(const QString &nick) const
{
    const int row = m_roster->lastRowWithNick(nick, false);
    return row < 0 ? QString() : m_roster->entry(row).Address;
}

void ChatSession::afterMainSent(std::function<void()> then)
{
    if (!m_main->isOpen() || !m_main->isSending()) {
        then();
        return;
    }
    m_afterMainSent.append(std::move(then));
}

TransferOptions ChatSession::transferOptions() const
{
    const Options &o = options();
    TransferOptions t;
    t.files = o.Files;
    t.acceptAlways = o.AcceptAlways;
    t.defaultFileName = o.DefaultFileName;
    t.dataPort = o.PortFS;
    t.ackPort = o.PortFC;
    return t;
}

// ---------------------------------------------------------------------------------------
// TransferView: the panel's part goes to the panel, the rest is the session's to show.

void ChatSession::setPanelMode(PanelMode mode)
{
    if (m_transferPanel)
        m_transferPanel->setPanelMode(mode);
}

void ChatSession::setFileLabel(const QString &text)
{
    if (m_transferPanel)
        m_transferPanel->setFileLabel(text);
}

void ChatSession::setSize(const QString &label, const QString &hint)
{
    if (m_transferPanel)
        m_transferPanel->setSize(label, hint);
}

void ChatSession::setGauge(qint64 maximum, qint64 position)
{
    if (m_transferPanel)
        m_transferPanel->setGauge(maximum, position);
}

void ChatSession::setOfferText(const QString &text)
{
    if (m_transferPanel)
        m_transferPanel->setOfferText(text);
}

void ChatSession::openFolder(const QString &folder)
{
    if (m_transferPanel)
        m_transferPanel->openFolder(folder);
}

void ChatSession::transferredChanged(const QString &total)
{
    if (m_transferPanel)
        m_transferPanel->transferredChanged(total);
}

void ChatSession::setStatusLine(const QString &text)
{
    StatusStrip strip = m_strip;
    strip.text = text;
    showStrip(strip);
}

void ChatSession::setStatusPanelVisible(bool visible)
{
    // The connection's progress bar belongs to connecting, not to a transfer.
    StatusStrip strip = m_strip;
    strip.visible = visible;
    strip.progressVisible = false;
    showStrip(strip);
}

void ChatSession::messageBox(BoxKind kind, const QString &text) { messageBox(kind, kApplicationTitle.toString(), text); }

void ChatSession::transferUnavailable(const QString &why)
{
    // Once per run and without a box: the chat works without file transfer.
    appendNotice(NoticeKind::Local, QStringLiteral("Zarnik Client> ") + why);
}
