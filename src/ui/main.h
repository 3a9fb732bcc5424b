#pragma once

#include "platform/Sound.h"
#include "protocol/BoxQueue.h"
#include "protocol/ClientState.h"
#include "protocol/Dispatch.h"
#include "protocol/Sending.h"
#include "settings/Options.h"
#include "ui/OptionsReactions.h"

#include <QMainWindow>
#include <QPointer>
#include <QTextCharFormat>
#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QFrame;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QSplitter;
class QTabWidget;
class QTimer;
class QToolBar;
class QToolButton;
class ChatSocket;
class ChatBan;
class ConversationLog;
class InputBox;
class RosterModel;
class RosterView;
class SmilePictureSource;
class TAboutChatF;
class TAnketaF;
class TForm2;
class TInfoF;
class TNewsF;
class TOptionsF;
class TPrivateMF;
class UdpEndpoints;

// The main window: owns the connections, the connection record, the user list, both
// conversation panes and every timer for the whole run.
class TForm1 : public QMainWindow, public DispatchHost, public OptionsReactions {
    Q_OBJECT
public:
    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;

    // The windows created after the main window; the main window never owns them.
    void attachWindows(TOptionsF *options, TAboutChatF *about, TInfoF *info, TAnketaF *anketa, TPrivateMF *popup,
                       TNewsF *news);

    // Saves the main window's values; called once at shutdown, after the options dialog saved.
    void saveState();

    // Test seams: the side connection's port (911 in real use), modal boxes, the input
    // dialog of the nick change, the connection dialog and the sound player.
    static quint16 sideConnectionPort;
    std::function<void(BoxKind, const QString &caption, const QString &text)> boxHook;
    std::function<QString(const QString &title, const QString &prompt, const QString &defaultText)> inputHook;
    std::function<int(TForm2 &dialog)> connectDialogHook;
    void setSoundPlayer(std::unique_ptr<platform::SoundPlayer> player);

    ClientState &state() override { return m_state; }
    const ClientState &state() const { return m_state; }
    Options options() const;
    ChatSocket *mainConnection() const { return ClientSocket1; }
    ChatSocket *sideConnection() const { return ClientSocket2; }
    RosterModel *roster() const { return m_roster; }
    ChatBan *ban() const { return m_ban.get(); }
    ConversationLog *publicPane() const { return Memo1; }
    ConversationLog *privatePane() const { return MemoPrivate; }
    bool quitRequested() const { return m_quitRequested; }

    // Commands (named after the controls that run them).
    void Button2Click();  // connect
    void Button3Click();  // disconnect
    void Button1Click();  // send
    void N21Click();      // write to user
    void N1Click();       // copy nick
    void N3Click();       // ignore
    void N2Click();       // profile
    void ChangeNickClick();
    void applyStatus(const QString &status, int image);
    void sSpeedButton7Click();  // "Сведения"
    void sSpeedButton3Click();  // options
    void sSpeedButton1Click();  // About
    void Addline1Click();
    void EnableSmiles();
    void InsertSmile(int index);
    void RenderLine(const QString &line);
    void AppendColouredLine(const QString &text, const QColor &colour);
    void ScrollToEnd();
    void RefreshInfo();
    void RefreshOnline();

    void FormActivate();
    void FormDeactivate();
    // Timer ticks, callable from tests.
    void Timer1Timer();
    void TimerCheckTimer();
    void TimerOnlineTimer();
    void TimerAutoConnectTimer();
    void TimerAutoAwayTimer();
    void TimerAutoNATimer();
    void TimerBanTimer();

    // DispatchHost
    bool optionTimeOnChat() const override;
    bool optionPrivateChat() const override;
    bool optionPMessage() const override;
    bool optionServerNews() const override;
    bool optionSendWeWrite() const override;
    void sendMain(const QString &unit) override;
    void messageBox(BoxKind kind, const QString &caption, const QString &text) override;
    void topLevelError(const QString &text) override;
    void appendNotice(NoticeKind kind, const QString &text) override;
    void renderLine(const QString &line) override { RenderLine(line); }
    void scrollToEnd() override { ScrollToEnd(); }
    void playSound(platform::SoundEvent event) override;
    void requestQuit() override;
    void rebuildRoster(const QString &body) override;
    void updateRosterRow(const QString &body) override;
    void countBan() override;
    void banForever() override;
    void liftBan() override;
    void startTimedBan(qint64 ms) override;
    void showId(const QString &id) override;
    void showFileOffer(const QString &offerText) override;
    void flashTaskbarIfInactive() override;
    void focusPaneIfInputHasText() override;
    void showTypingNotice(const QString &nick) override;
    void hideTypingNotice() override;
    void showPrivatePopup(const QString &sender, const QString &text) override;
    void showNews(const QString &text) override;

    // OptionsReactions
    void setStayOnTop(bool on) override;
    void setTopPanelVisible(bool on) override;
    void setPrivateChatLayout(bool on) override;
    void chooseSmileSet(const QString &setName) override;
    void setPaneFont(const QString &family) override;
    void setAutoConnect(bool on) override;
    void setAutoAwayInterval(int ms) override;
    void setAutoNAInterval(int ms) override;
    void setFileTransferPorts(int portFS, int portFC) override;
    int fileTransferPortFS() const override;
    int fileTransferPortFC() const override;
    ClientState &clientState() override { return m_state; }
    void reportError(const QString &text) override { topLevelError(text); }

    // The controls, named as the rest of the program and the tests know them.
    QAction *Connect1, *Disconnect1, *Information1, *Exit1;
    QAction *Write1, *CopyNick1, *SendFile1, *Ignor1, *Anketa1;
    QAction *ChangeNick1, *translit1, *Code1, *Citirovat1, *Find1, *Clear1, *Settings1;
    QAction *N33, *Zarnik1, *About1;
    QMenu *Status1, *PopupMenu1, *PopupMenuStatus;
    QFrame *Panel1;
    QPushButton *Button2, *Button3, *sSpeedButton7, *sSpeedButton3, *sSpeedButton1, *sSpeedButton4;
    QToolButton *SpeedButtonStatus, *ChangeNick;
    QLabel *BanImage, *LabelNick, *LabelWrite, *WriteImage, *LabelInformation;
    QProgressBar *ProgressBarBan;
    QTabWidget *PageControl1;
    ConversationLog *Memo1, *MemoPrivate;
    RosterView *ListView1;
    QCheckBox *CheckBox1;
    QFrame *PanelSendFile;
    QToolBar *ToolBarEdit, *ToolBar1, *ToolBarStyle, *ToolBarPane;
    QAction *actBold, *actItalic, *actUnderline, *Addline1, *ToolButton21, *ToolButton26, *ToolButton25,
        *ToolButton22, *ToolButton20;
    QList<QAction *> smileActions;  // by smile index
    QToolButton *sSpeedButton8, *sSpeedButton9;
    InputBox *Edit1;
    QPushButton *Button1;
    QFrame *Panel3;
    QLabel *LabelStatus;
    QProgressBar *ProgressBar1;
    QTimer *Timer1, *TimerCheck, *TimerOnline, *TimerAutoConnect, *TimerAutoAway, *TimerAutoNA, *TimerBan;
    ChatSocket *ClientSocket1, *ClientSocket2;

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildMenus();
    void buildTopPanel();
    QWidget *buildConversationArea();
    QWidget *buildUserList();
    QWidget *buildInputArea();
    void buildStatusStrip();
    void buildTimers();
    void wireConnections();
    void loadState();

    void ClientSocket1Lookup();
    void ClientSocket1Connecting();
    void ClientSocket1Connect();
    void ClientSocket1Error(int code);
    void ClientSocket1Disconnect();
    void ClientSocket1Read(const QString &unit);
    void ClientSocket2Read(const QString &unit);
    void Edit1KeyDown(int key);
    void Edit1Change();
    void CheckBox1Click();
    void showStatusStrip(const QString &text, int progress);
    void setStatusButton(const QString &status, int image);
    void applyRefresh(bool refreshNeeded);
    void syncBanBar();
    SendInput sendInput() const;
    bool paneFocusOrPrivate();
    void switchPublicReadOnly(bool readOnly);
    void showBox(BoxKind kind, const QString &caption, const QString &text);
    QString askText(const QString &title, const QString &prompt, const QString &defaultText);

    ClientState m_state;
    RosterModel *m_roster;
    std::unique_ptr<ChatBan> m_ban;
    std::unique_ptr<SmilePictureSource> m_smiles;
    std::unique_ptr<platform::SoundPlayer> m_sound;
    std::unique_ptr<UdpEndpoints> m_udp;
    BoxQueue m_boxes;
    QTextCharFormat m_messageFont;
    QPointer<TOptionsF> m_options;
    QPointer<TAboutChatF> m_about;
    QPointer<TInfoF> m_info;
    QPointer<TAnketaF> m_anketa;
    QPointer<TPrivateMF> m_popup;
    QPointer<TNewsF> m_news;
    Options m_fallbackOptions;  // before the options dialog exists
    bool m_closing = false;
    bool m_closeSequenceDone = false;
    bool m_quitRequested = false;
    bool m_udpFailureReported = false;
    bool m_autoTimersEnabled = false;  // the window is inactive: the auto-status timers may run
};
