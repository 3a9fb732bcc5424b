#include "session/ViewRelay.h"

void ViewRelay::connectionUiChanged(const ConnectionUi &ui)
{
    if (m_view)
        m_view->connectionUiChanged(ui);
}

void ViewRelay::statusStripChanged(const StatusStrip &strip)
{
    if (m_view)
        m_view->statusStripChanged(strip);
}

void ViewRelay::statusButtonChanged(const QString &status, int image)
{
    if (m_view)
        m_view->statusButtonChanged(status, image);
}

void ViewRelay::banDisplayChanged(const BanDisplay &ban)
{
    if (m_view)
        m_view->banDisplayChanged(ban);
}

void ViewRelay::typingNoticeChanged(const QString &nick)
{
    if (m_view)
        m_view->typingNoticeChanged(nick);
}

void ViewRelay::nickChanged(const QString &nick)
{
    if (m_view)
        m_view->nickChanged(nick);
}

void ViewRelay::idChanged(const QString &id)
{
    if (m_view)
        m_view->idChanged(id);
}

void ViewRelay::connectionTargetChanged(const QString &host, const QString &portText)
{
    if (m_view)
        m_view->connectionTargetChanged(host, portText);
}

void ViewRelay::renderLine(ConversationPane pane, const QString &line)
{
    if (m_view)
        m_view->renderLine(pane, line);
}

void ViewRelay::mentionShown(const MentionShown &mention)
{
    if (m_view)
        m_view->mentionShown(mention);
}

void ViewRelay::appendNotice(NoticeKind kind, const QString &text)
{
    if (m_view)
        m_view->appendNotice(kind, text);
}

void ViewRelay::scrollToEnd()
{
    if (m_view)
        m_view->scrollToEnd();
}

void ViewRelay::clearInput()
{
    if (m_view)
        m_view->clearInput();
}

void ViewRelay::focusInput()
{
    if (m_view)
        m_view->focusInput();
}

void ViewRelay::focusConversation()
{
    if (m_view)
        m_view->focusConversation();
}

void ViewRelay::focusConversationIfTyping()
{
    if (m_view)
        m_view->focusConversationIfTyping();
}

void ViewRelay::showBox(BoxKind kind, const QString &caption, const QString &text)
{
    if (m_view)
        m_view->showBox(kind, caption, text);
}

QString ViewRelay::askText(const QString &title, const QString &prompt, const QString &defaultText)
{
    return m_view ? m_view->askText(title, prompt, defaultText) : defaultText;
}

ConnectionRequest ViewRelay::requestConnection()
{
    return m_view ? m_view->requestConnection() : ConnectionRequest{};
}

// Nobody there to say yes: the cautious answer.
bool ViewRelay::askChoice(BoxKind kind, const QString &caption, const QString &text, const QString &acceptButton,
                          const QString &cancelButton)
{
    return m_view && m_view->askChoice(kind, caption, text, acceptButton, cancelButton);
}

bool ViewRelay::loadHistory(const QString &path)
{
    return m_view ? m_view->loadHistory(path) : false;
}

platform::Result<> ViewRelay::saveHistory(const QString &path)
{
    if (m_view)
        return m_view->saveHistory(path);
    // Nothing was shown, so nothing is lost.
    return {};
}

void ViewRelay::playSound(platform::SoundEvent event)
{
    if (m_view)
        m_view->playSound(event);
}

void ViewRelay::flashTaskbar()
{
    if (m_view)
        m_view->flashTaskbar();
}

void ViewRelay::showPrivatePopup(const QString &sender, const QString &text)
{
    if (m_view)
        m_view->showPrivatePopup(sender, text);
}

void ViewRelay::privateMessageArrived(const QString &sender, const QString &text, ConversationPane pane, bool quiet)
{
    if (m_view)
        m_view->privateMessageArrived(sender, text, pane, quiet);
}

void ViewRelay::showNews(const QString &text)
{
    if (m_view)
        m_view->showNews(text);
}

int ViewRelay::selectedUserRow() const
{
    return m_view ? m_view->selectedUserRow() : -1;
}

void ViewRelay::quit()
{
    if (m_view)
        m_view->quit();
}

void ViewRelay::showInformer(const InformerState &informer)
{
    if (m_view)
        m_view->showInformer(informer);
}

void ViewRelay::openWebAddress(const QUrl &url)
{
    if (m_view)
        m_view->openWebAddress(url);
}

PasswordAnswer ViewRelay::askPassword(const PasswordRequest &request)
{
    return m_view ? m_view->askPassword(request) : PasswordAnswer{};
}

void ViewRelay::showDivider(const QString &text)
{
    if (m_view)
        m_view->showDivider(text);
}
