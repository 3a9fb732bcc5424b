#pragma once

#include "platform/Sound.h"
#include "session/ChatSession.h"
#include "session/SessionView.h"
#include "settings/Options.h"
#include "ui/InfoFacts.h"
#include "ui/OptionsReactions.h"

#include <QMainWindow>
#include <QPointer>
#include <QTextCursor>
#include <functional>
#include <memory>
#include <optional>

class AboutDialog;
class ArchiveWindow;
class MentionsWindow;
class ChatClient;
class ConnectDialog;
class ConversationArea;
class ConversationLog;
class InfoWindow;
class InputArea;
class MainMenus;
class NewsWindow;
class PasswordDialog;
class OptionsController;
class OptionsDialog;
class PrivateMessagePopup;
class ProfileDialog;
class SmilePictureSource;
class StatusStripPanel;
class TopPanel;
class TrayIcon;
class TransferPanel;
class UserListPanel;
class WindowAttention;

namespace platform {
class KeyboardLayout;
}

// The main window: a view of the chat client. It builds its parts, attaches itself to be
// shown the session, puts the client's options into effect on the windows, shows what the
// session reports and hands the user's commands to the session.
class MainWindow : public QMainWindow, public SessionView, public OptionsReactions {
    Q_OBJECT
public:
    // `client` has loaded its options and outlives the window.
    explicit MainWindow(ChatClient &client, QWidget *parent = nullptr);
    ~MainWindow() override;

    // The windows created after the main window; the main window never owns them.
    void attachWindows(OptionsDialog *options, AboutDialog *about, InfoWindow *info, ProfileDialog *profile,
                       PrivateMessagePopup *popup, NewsWindow *news);
    // Or the windows the first frame does not need, made by these when first wanted (none of
    // them holds a stored value); one attached above is used as it is.
    struct WindowMakers {
        std::function<OptionsDialog *()> options;
        std::function<AboutDialog *()> about;
        std::function<ProfileDialog *()> profile;
        std::function<PrivateMessagePopup *()> popup;
        std::function<NewsWindow *()> news;
        std::function<InfoWindow *()> info;
    };
    void setWindowMakers(WindowMakers makers) { m_makers = std::move(makers); }

    OptionsController &optionsController() { return *m_optionsController; }

    // Saves the main window's values; called once at shutdown, after the client's.
    void saveState();

    ChatClient &client() { return m_client; }
    ChatSession &session() { return *m_session; }
    // "Сведения", made when first wanted and then given what the connection told so far.
    InfoWindow *informationWindow();
    const Options &options() const;
    // "Настройки", made when first wanted.
    OptionsDialog *optionsDialog();
    ConversationLog *publicPane() const;
    ConversationLog *privatePane() const;
    TransferPanel *transferPanel() const { return m_transferPanel; }

    // Test seams: modal boxes, the input dialog of the nick change, the connection dialog
    // and the sound player.
    std::function<void(BoxKind, const QString &caption, const QString &text)> boxHook;
    std::function<QString(const QString &title, const QString &prompt, const QString &defaultText)> inputHook;
    // Runs the password dialog in place of exec(): tests fill it in and close it.
    std::function<int(PasswordDialog &)> passwordDialogHook;
    std::function<int(ConnectDialog &dialog)> connectDialogHook;
    // Stands for the window system's request for attention (the task-bar flash).
    std::function<void()> alertHook;
    // Test seam: the web addresses the window opens (the informer's), once past the link
    // gate, go here instead of to the desktop.
    std::function<void(const QUrl &url)> openLinkHook;
    void setSoundPlayer(std::unique_ptr<platform::SoundPlayer> player);

    // The user's commands.
    void connectToServer();
    void disconnectFromServer();
    void sendMessage();
    void writeToUser();
    void copyNick();
    void ignoreUser();
    void showProfile();
    void sendFile();
    void changeNick();
    void registerNick();
    void showInformation();
    void showOptions();
    void showAbout();
    // "Архив" and "Упоминания", made when first wanted.
    ArchiveWindow *archiveWindow();
    MentionsWindow *mentionsWindow();
    // A line of the mentions: in its pane while the pane holds it, otherwise in the archive.
    void showMention(ConversationPane pane, const QTextCursor &span, qint64 archiveId);
    // Back from the task bar: a minimised window is restored to what it was before (a
    // maximised one stays maximised), then raised and activated.
    void bringToFront();
    // The program's icon in the desktop's tray, put up once the first frame is painted.
    TrayIcon *trayIcon() const { return m_tray; }
    // A click on the tray icon: the window in front goes down to the task bar, any other
    // comes to the front.
    void trayClicked();
    // A termination signal: the close sequence without any box that would wait for an answer.
    void terminate();
    // The close sequence has run; the window is gone for good.
    bool isClosed() const { return m_closeSequenceDone; }

    platform::KeyboardLayout &keyboardLayout() { return *m_keyboard; }

    // SessionView
    void connectionUiChanged(const ConnectionUi &ui) override;
    void statusStripChanged(const StatusStrip &strip) override;
    void statusButtonChanged(const QString &status, int image) override;
    void banDisplayChanged(const BanDisplay &ban) override;
    void typingNoticeChanged(const QString &nick) override;
    void nickChanged(const QString &nick) override;
    void idChanged(const QString &id) override;
    void connectionTargetChanged(const QString &host, const QString &portText) override;
    void renderLine(ConversationPane pane, const QString &line) override;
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
    void privateMessageArrived(const QString &sender, const QString &text, ConversationPane pane, bool quiet) override;
    void mentionShown(const MentionShown &mention) override;
    void showNews(const QString &text) override;
    int selectedUserRow() const override;
    void quit() override;
    void showInformer(const InformerState &informer) override;
    void openWebAddress(const QUrl &url) override;
    PasswordAnswer askPassword(const PasswordRequest &request) override;
    void showDivider(const QString &text) override;

    // OptionsReactions
    void setStayOnTop(bool on) override;
    void setTopPanelVisible(bool on) override;
    void setPrivateChatLayout(bool on) override;
    void chooseSmileSet(const QString &setName) override;
    void setPaneFont(const QString &family) override;

protected:
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void finishStartup();
    void bindCommands();
    void bindPanes();
    void bindTray();
    void bindTransfer();
    void loadState();
    void runCloseSequence();
    void closeModalBoxes();
    void keepContentsWhole();
    ComposeInput composeInput() const;

    ChatClient &m_client;
    ChatSession *m_session; // the client's
    OptionsController *m_optionsController;
    MainMenus *m_menus;
    TopPanel *m_topPanel;
    ConversationArea *m_conversation;
    UserListPanel *m_users;
    TransferPanel *m_transferPanel;
    InputArea *m_input;
    StatusStripPanel *m_statusStrip;
    TrayIcon *m_tray;
    WindowAttention *m_attention;
    platform::KeyboardLayout *m_keyboard;
    std::unique_ptr<SmilePictureSource> m_smiles;
    std::unique_ptr<platform::SoundPlayer> m_sound;
    QPointer<OptionsDialog> m_options;
    QPointer<AboutDialog> m_about;
    QPointer<InfoWindow> m_info;
    InfoFacts m_infoFacts;
    QPointer<ProfileDialog> m_profile;
    QPointer<PrivateMessagePopup> m_popup;
    QPointer<NewsWindow> m_news;
    QPointer<ArchiveWindow> m_archiveWindow;
    QPointer<MentionsWindow> m_mentionsWindow;
    WindowMakers m_makers;
    template <typename W> W *window(QPointer<W> &held, const std::function<W *()> &make);
    bool m_terminating = false;
    bool m_closing = false;
    bool m_closeSequenceDone = false;
    bool m_firstFramePainted = false;
};
