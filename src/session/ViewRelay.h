#pragma once

#include "session/SessionView.h"

// The chat client's view of its session: whichever window is attached, or none. The session
// is made before any window and may outlive it, so what it shows meanwhile goes nowhere, and
// what it asks is answered as a user who is not there would: a box is closed at once, a
// question keeps its default, the connection dialog is cancelled.
class ViewRelay final : public SessionView {
public:
    void attach(SessionView *view) { m_view = view; }
    SessionView *attached() const { return m_view; }

    void connectionUiChanged(const ConnectionUi &ui) override;
    void statusStripChanged(const StatusStrip &strip) override;
    void statusButtonChanged(const QString &status, int image) override;
    void banDisplayChanged(const BanDisplay &ban) override;
    void typingNoticeChanged(const QString &nick) override;
    void nickChanged(const QString &nick) override;
    void idChanged(const QString &id) override;
    void connectionTargetChanged(const QString &host, const QString &portText) override;
    void renderLine(ConversationPane pane, const QString &line) override;
    void mentionShown(const MentionShown &mention) override;
    void appendNotice(NoticeKind kind, const QString &text) override;
    void scrollToEnd() override;
    void clearInput() override;
    void focusInput() override;
    void focusConversation() override;
    void focusConversationIfTyping() override;
    void showBox(BoxKind kind, const QString &caption, const QString &text) override;
    QString askText(const QString &title, const QString &prompt, const QString &defaultText) override;
    ConnectionRequest requestConnection() override;
    bool askChoice(BoxKind kind, const QString &caption, const QString &text, const QString &acceptButton,
                   const QString &cancelButton) override;
    bool loadHistory(const QString &path) override;
    platform::Result<> saveHistory(const QString &path) override;
    void playSound(platform::SoundEvent event) override;
    void flashTaskbar() override;
    void showPrivatePopup(const QString &sender, const QString &text) override;
    void privateMessageArrived(const QString &sender, const QString &text, ConversationPane pane,
                               bool quiet) override;
    void showNews(const QString &text) override;
    int selectedUserRow() const override;
    void quit() override;
    void showInformer(const InformerState &informer) override;
    void openWebAddress(const QUrl &url) override;
    PasswordAnswer askPassword(const PasswordRequest &request) override;
    void showDivider(const QString &text) override;

private:
    SessionView *m_view = nullptr;
};
