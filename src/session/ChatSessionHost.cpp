// The session as the host of what it drives: it applies the effects of both connections'
// units; the file transfer asks it for addresses and settings and shows its state through it.
#include "session/ChatSession.h"

#include "conversation/Mention.h"
#include "directory/NewsDownload.h"
#include "platform/HostInfo.h"
#include "roster/Presence.h"
#include "roster/RosterModel.h"

#include <QTime>

// ---------------------------------------------------------------------------------------
// DispatchHost

void ChatSession::handleMainUnit(const QString &unit, const QTime &now)
{
    if (registeredNickRefused(unit))
        return;
    applyPlan(*this, planMainUnit(unit, dispatchSnapshot(), now));
}

void ChatSession::handleSideUnit(const QString &unit) { applyPlan(*this, planSideUnit(unit, dispatchSnapshot())); }

DispatchSnapshot ChatSession::dispatchSnapshot() const
{
    const Options &o = options();
    return {m_state.Nick, m_state.Status, {o.TimeOnChat, o.PrivateChat, o.PMessage, o.ServerNews, o.SendWeWrite}};
}

namespace {

template <class... Apply>
struct Overloaded : Apply... {
    using Apply::operator()...;
};
template <class... Apply>
Overloaded(Apply...) -> Overloaded<Apply...>;

} // namespace

// What the session has at hand when an effect applies (the record, the user list, the pane the
// box chooses now) is looked up here, not when the unit was read: a box before it may have let
// other units change them.
platform::Result<> ChatSession::apply(const DispatchEffect &effect)
{
    using namespace effect;
    using platform::Result;
    return std::visit(
        Overloaded{
            [this](const Box &e) -> Result<> {
                messageBox(e.kind, e.caption, e.text);
                return {};
            },
            [this](const Notice &e) -> Result<> {
                appendNotice(e.kind, e.text);
                return {};
            },
            [this](const RenderLine &e) -> Result<> {
                renderMessage(e.line, e.source);
                return {};
            },
            [this](const ScrollToEnd &) -> Result<> {
                m_view.scrollToEnd();
                return {};
            },
            [this](const Sound &e) -> Result<> {
                playSound(e.event);
                return {};
            },
            [this](const FlashTaskbar &) -> Result<> {
                m_view.flashTaskbar();
                return {};
            },
            [this](const FocusPaneIfTyping &) -> Result<> {
                m_view.focusConversationIfTyping();
                return {};
            },
            [this](const SendLoginReply &) -> Result<> {
                logIn();
                return {};
            },
            [this](const SendVersionReply &) -> Result<> {
                sendMain(wire::versionReply(m_state.Version));
                return {};
            },
            [this](const RequestQuit &) -> Result<> {
                // Takes effect once control is back in the event loop.
                m_quitRequested = true;
                m_view.quit();
                return {};
            },
            [this](const RebuildRoster &e) -> Result<> {
                rebuildRoster(e.body);
                return {};
            },
            [this](const UpdateRow &e) -> Result<> {
                m_roster->updateRow(e.update);
                return {};
            },
            [this](const SetId &e) -> Result<> {
                m_state.Id = e.id;
                m_view.idChanged(e.id);
                return {};
            },
            [this](const FileOffer &e) -> Result<> {
                m_state.OfferSender = e.sender;
                m_state.OfferRecipient = e.recipient;
                // The transfer shows only an offer to the own nick.
                m_transfer->offerReceived(e.sender, e.recipient);
                return {};
            },
            [this](const CountBan &) -> Result<> {
                const Result<> counted = m_ban.countBan();
                if (counted)
                    applyRefresh(true);
                return counted;
            },
            [this](const BanForever &) -> Result<> {
                m_ban.banForever();
                publish();
                return {};
            },
            [this](const LiftBan &) -> Result<> {
                applyRefresh(m_ban.lift());
                return {};
            },
            [this](const TimedBan &e) -> Result<> {
                applyRefresh(m_ban.startTimed(e.ms));
                return {};
            },
            [this](const HideTypingNotice &) -> Result<> {
                m_view.typingNoticeChanged(QString());
                return {};
            },
            [this](const ShowTypingNotice &e) -> Result<> {
                m_view.typingNoticeChanged(e.nick);
                return {};
            },
            [this](const PrivateMessageReceived &e) -> Result<> {
                m_view.privateMessageArrived(e.sender, e.text, messagePane(), e.quiet);
                return {};
            },
            [this](const PrivatePopup &e) -> Result<> {
                m_view.showPrivatePopup(e.sender, e.text);
                return {};
            },
            [this](const News &e) -> Result<> {
                m_view.showNews(e.text);
                return {};
            },
            [this](const Stop &e) -> Result<> {
                topLevelError(e.error);
                return {};
            },
        },
        effect);
}

void ChatSession::sendMain(const QString &unit) { m_link->send(unit); }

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

void ChatSession::renderMessage(const QString &line, const LineSource &source)
{
    const qsizetype nul = line.indexOf(QChar(0));
    const QString shown = nul < 0 ? line : line.left(nul);
    const ConversationPane pane = messagePane();
    m_view.renderLine(pane, shown);
    const qint64 archived = m_lineShown ? m_lineShown({pane, source, shown, m_state.Nick}) : 0;
    // Private messages call the user anyway; the own lines name the own nick in vain.
    if (source.kind == LineKind::Public && source.sender != m_state.Nick && namesNick(source.text, m_state.Nick))
        m_view.mentionShown({pane, source.sender, source.text, shown, archived,
                             m_state.Status == wire::kStatusDoNotDisturb});
}

ConversationPane ChatSession::messagePane() const
{
    return (options().PrivateChat && m_privateBox) ? ConversationPane::Private : ConversationPane::Public;
}

void ChatSession::playSound(platform::SoundEvent event)
{
    const Options &o = options();
    if (platform::soundAllowed(event, o.Sounds, o.NewUser))
        m_view.playSound(event);
}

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
    if (!m_link->isOpen() || !m_link->isSending()) {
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
