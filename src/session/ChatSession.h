#pragma once

#include "filetransfer/TransferHost.h"
#include "filetransfer/TransferView.h"
#include "net/NetModule.h"
#include "protocol/BoxQueue.h"
#include "protocol/ClientState.h"
#include "protocol/Dispatch.h"
#include "protocol/KnownServers.h"
#include "roster/ChatBan.h"
#include "session/FrameFiles.h"
#include "session/LastSeenIds.h"
#include "session/PasswordStore.h"
#include "session/SessionView.h"
#include "session/ShownLine.h"
#include "settings/Options.h"

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>

class NewsDownload;
namespace frames {
struct AccountAnswer;
}
class RosterModel;
struct SendInput;

// The public pane's line when the main connection ends without the user asking for it.
inline constexpr QStringView kConnectionLostNotice = u"Соединение с сервером потеряно";

// The divider above the lines a reconnected client missed.
inline constexpr QStringView kMissedDivider = u"Пропущенные сообщения";
// The caption of what the registration of a nick shows.
inline constexpr QStringView kRegisterCaption = u"Регистрация ника";

// What the input box holds when a command needs it.
struct ComposeInput {
    QString text;         // as typed, '\n' line breaks
    QString selectedNick; // of the user list's selected row
    int selectedRow = -1; // -1: none selected
};

// One chat session: the connection record, the main and the side connection, the user list,
// the ban, the file transfer and every timer of the session. It runs the connect and
// disconnect commands, the connection's events, the login, both connections' units,
// sending, presence and auto-status, and tells its view what to show.
//
// The file transfer is the session's: the session tells it of the connection's events and
// the offers that arrive, answers what it asks (nicks, addresses, options, the chat
// connection), shows its status line in the status strip and its boxes in turn with the
// others, and passes what belongs to the transfer panel on to the panel.
class ChatSession : public QObject, private DispatchHost, private TransferHost, private TransferView {
    Q_OBJECT
public:
    // `options` is read each time a rule needs an option, so that a change applies at once;
    // it outlives the session.
    ChatSession(SessionView &view, const Options &options, QObject *parent = nullptr);
    ~ChatSession() override;

    // The side connection's port: 911 in real use; tests run without root.
    static quint16 sideConnectionPort;

    ClientState &state() { return m_state; }
    const ClientState &state() const { return m_state; }
    RosterModel &roster() const { return *m_roster; }
    ChatBan &ban() { return m_ban; }
    // The connections in use: the secure link and its side units once the server was reached
    // over the secure port, else the legacy ones.
    net::ChatLink *mainConnection() const { return m_link; }
    net::ChatLink *sideConnection() const { return m_sideLink; }
    // The attempt on the secure port of each connect.
    net::SecureLink &secureConnection() const { return *m_secure; }
    bool protectedConnection() const { return m_link == m_secure.get(); }
    // The servers reached securely before; tests point it at a file of their own.
    KnownServers &knownServers() { return m_knownServers; }
    // The UDP transfer, and what the panel commands: it, or files over the secure connection.
    net::Transfer &fileTransfer() const { return *m_transfer; }
    net::Transfer &panelTransfer() const { return *m_panelTransfer; }
    FrameFiles &frameFiles() const { return *m_frameFiles; }
    // Both ends take files over the connection.
    bool filesOverConnection() const;
    // The news fetch of each established connection, and the informer it feeds.
    NewsDownload &news() const { return *m_news; }
    const Options &options() const { return m_options; }
    bool privateBox() const { return m_privateBox; }
    bool quitRequested() const { return m_quitRequested; }

    // The user's commands.
    void connectToServer();
    void disconnectFromServer();
    // "Отмена" of the connection dialog.
    void closeMainConnection();
    void sendMessage(const ComposeInput &input);
    void inputKeyPressed(const ComposeInput &input);
    void inputChanged(const ComposeInput &input);
    // The "Личное сообщение" box: the state, and the user's click on it.
    void setPrivateBox(bool on);
    void privateBoxClicked(const ComposeInput &input);
    void applyStatus(const QString &status, int image);
    void ignoreUser(const QString &nick, int row);
    void changeNick();
    // "Зарегистрировать ник…": the nick in use becomes the user's, with a password asked twice.
    void registerNick();
    // The server of the secure connection said it has this feature in its HELLO.
    bool serverHas(QStringView feature) const;
    // The passwords of registered nicks: made on first use, so that a session that never
    // meets a registered nick never talks to the secret store.
    PasswordStore &passwordStore();
    // The newest public message id seen per server; tests point it at a file of their own.
    LastSeenIds &lastSeenIds() { return m_lastSeen; }
    // A click on the informer.
    void informerClicked();
    void windowActivated();
    void windowDeactivated();
    // The window closes: disconnect, let the close's events and the last units run.
    void closeForShutdown();
    // The program ends: the public pane's lines that a failed save left unwritten get one
    // more try (the space may be back). Nothing when every save worked.
    void saveUnsavedHistory();

    // What the options change.
    void setAutoConnect(bool on);
    bool autoConnectEnabled() const { return m_autoConnect; }
    void setAutoAwayInterval(int ms);
    void setAutoNAInterval(int ms);
    // Own ports of the two file-transfer endpoints: the data port (headers and blocks arrive
    // there) and the acknowledgement port.
    void setTransferPorts(int dataPort, int ackPort);
    int transferDataPort() const;
    int transferAckPort() const;
    // Where the transfer panel is; without one its part is not shown.
    void setTransferPanel(TransferView *panel) { m_transferPanel = panel; }
    // The local address both connections and the transfer's endpoints use, dotted; empty
    // (the default) for any. Takes effect at the next connect and the next activation.
    void setLocalAddress(const QString &address);

    // One unit of the main or the side connection, as if it had just been read.
    void handleMainUnit(const QString &unit, const QTime &now);
    void handleSideUnit(const QString &unit);
    // A message line into the pane it belongs in.
    void renderMessage(const QString &line, const LineSource &source = {});
    // Told of every message line as it is shown; gives back the line's archive id (0: none).
    void setShownLineHandler(std::function<qint64(const ShownLine &)> handler) { m_lineShown = std::move(handler); }

    // The error display of the whole program, and boxes of one caption in turn.
    void reportError(const QString &text) { topLevelError(text); }
    void messageBox(BoxKind kind, const QString &caption, const QString &text);

    // Brings what follows the state up to date now: the ban text, the ban icon, what the view
    // shows of the connection and the reconnect timer (the classic client polled them every
    // 100 ms). The session runs it by itself on the next pass of the event loop after
    // anything that may change them, so that a report sent in the same handler as a change
    // still carries the ban text from before.
    void bringUpToDate();
    // Timer ticks, also called by tests.
    void onlineTick();
    void autoConnectTick();
    void autoAwayTick();
    void autoNotAvailableTick();
    void banTick();

    QTimer &onlineTimer() { return m_onlineTimer; }
    QTimer &autoConnectTimer() { return m_autoConnectTimer; }
    QTimer &autoAwayTimer() { return m_autoAwayTimer; }
    QTimer &autoNotAvailableTimer() { return m_autoNATimer; }
    QTimer &banTimer() { return m_banTimer; }

private:
    // The connect: the secure port first, the legacy one when the rules allow it.
    void openChat();
    void openLegacy();
    net::ChatLink::Events mainEvents(net::ChatLink *link);
    void securePeerPresented(const net::SecureLink::Peer &peer);
    void secureFailed(net::SecureLink::Failure failure);
    // The attempt ended without a chat and without a socket error of its own to show.
    void attemptEnded(const QString &stripText);
    QString secureServerName() const;
    void mainLookup();
    void mainConnecting();
    void mainConnected();
    void mainError(int code);
    // The network side did not load: the connection never started.
    void networkUnavailable(const QString &why);
    void mainDisconnected();
    // The user (or the program) is about to close the main connection: its end is no loss.
    void closingByRequest();
    void reportListChanges(const QStringList &nicks);
    void publish();
    void publishNow();
    void stateMayHaveChanged();
    void updateAutoConnectTimer();
    void showStrip(const StatusStrip &strip);
    void setStatusButton(const QString &status, int image);
    void refreshInfo();
    void refreshOnline();
    void applyRefresh(bool refreshNeeded);
    SendInput sendInput(const ComposeInput &input) const;
    void showOwnPrivateMessage(const QString &unit);
    QString historyPath() const;
    void loadHistory();
    void saveHistory();

    // Registered nicks and missed messages (ChatSessionAccounts.cpp).
    QString accountServer() const;
    void storeFrame(quint8 type, const QByteArray &payload);
    void logIn();
    void sendLoginReply();
    void sendAccountLogin(QString password, bool remember);
    void passwordDone(const PasswordStore::Result &result);
    void accountAnswered(const frames::AccountAnswer &answer);
    void loginRefused(const QString &reason);
    bool registeredNickRefused(const QString &unit);
    void reconnect();
    void sendReplay();
    void numberedReceived(quint64 id, const QString &unit);
    void missedEnded(quint64 store, quint64 newestId, quint64 skipped);
    void rememberSeen();

    // DispatchHost: each effect of a unit, in turn.
    platform::Result<> apply(const DispatchEffect &effect) override;
    DispatchSnapshot dispatchSnapshot() const;
    void sendMain(const QString &unit) override;
    void topLevelError(const QString &text);
    void appendNotice(NoticeKind kind, const QString &text);
    void playSound(platform::SoundEvent event);
    void rebuildRoster(const QString &body);
    ConversationPane messagePane() const;

    // TransferHost
    QString ownNick() const override;
    QString chatServerHost() const override;
    QString selectedNick() const override;
    QString selectedAddress() const override;
    QString addressOf(const QString &nick) const override;
    void afterMainSent(std::function<void()> then) override;
    TransferOptions transferOptions() const override;

    // TransferView
    void setPanelMode(PanelMode mode) override;
    void setFileLabel(const QString &text) override;
    void setSize(const QString &label, const QString &hint) override;
    void setGauge(qint64 maximum, qint64 position) override;
    void setOfferText(const QString &text) override;
    void setStatusLine(const QString &text) override;
    void setStatusPanelVisible(bool visible) override;
    void messageBox(BoxKind kind, const QString &text) override;
    void transferredChanged(const QString &total) override;
    void transferUnavailable(const QString &why) override;
    void openFolder(const QString &folder) override;

    SessionView &m_view;
    const Options &m_options;
    ClientState m_state;
    ChatBan m_ban;
    BoxQueue m_boxes;
    RosterModel *m_roster;
    std::unique_ptr<net::ChatLink> m_main;
    std::unique_ptr<net::ChatLink> m_side;
    std::unique_ptr<net::SecureLink> m_secure;
    net::ChatLink *m_link;     // m_main or m_secure
    net::ChatLink *m_sideLink; // m_side or m_secure's side units
    KnownServers m_knownServers;
    bool m_knownServersLoaded = false;
    // Counts the connects, so that an answer given in a box after its attempt ended (the
    // server closed, the user connected elsewhere) is not applied to another one.
    quint64 m_attempt = 0;
    // A key question is open; the server may give up waiting meanwhile (its handshake has a
    // time limit), which is then no reason to try the legacy port behind the user's back.
    bool m_askingKey = false;
    bool m_failedWhileAsking = false;
    std::unique_ptr<net::Transfer> m_transfer;
    std::unique_ptr<FrameFiles> m_frameFiles;
    std::unique_ptr<net::Transfer> m_panelTransfer;
    QList<std::function<void()>> m_afterMainSent; // until the main connection's queue is out
    TransferView *m_transferPanel = nullptr;
    std::function<qint64(const ShownLine &)> m_lineShown;
    NewsDownload *m_news;
    QTimer m_onlineTimer, m_autoConnectTimer, m_autoAwayTimer, m_autoNATimer, m_banTimer;

    // What the view should show, and what it was last handed.
    ConnectionUi m_ui, m_uiShown;
    StatusStrip m_strip;
    BanDisplay m_banShown;
    bool m_banIcon = false;
    QString m_statusButton; // the status in force, shown on the status button
    bool m_privateBox = false;
    bool m_autoTimersEnabled = false; // the window is inactive: the auto-status timers may run
    bool m_autoConnect = false;       // option AutoConnect
    bool m_checkPosted = false;
    bool m_quitRequested = false;
    bool m_closing = false;
    // A close of the main connection was asked for; a close without it is a lost connection.
    bool m_closeRequested = false;
    // The status shown before the connection was lost, for the reconnection to log in with.
    QString m_statusBeforeLoss;
    int m_statusImageBeforeLoss = 0;
    // The nicks of the last user list of this connection; no list yet: nothing to compare with.
    QStringList m_listedNicks;
    bool m_listSeen = false;
    // A history that could not be read and could not be put aside either: never written over.
    QString m_unwritableHistory;
    // The history whose last save failed (the user was told): the pane is newer than the file
    // and stays bound to it until a save works; every save and the exit try again.
    QString m_unsavedHistory;
    // The file whose conversation the panes hold: the one read at connect, or the new nick's
    // after a rename. The nick may differ from it (a connect under another nick closes the old
    // session afterwards).
    QString m_paneHistory;

    // Registered nicks. The password of an attempt is held only until its answer.
    std::unique_ptr<PasswordStore> m_passwords;
    enum class LoginStep { None,
                           ReadingPassword,
                           AwaitingAnswer,
                           Sent };
    LoginStep m_loginStep = LoginStep::None;
    quint64 m_loginAttempt = 0; // m_attempt of the step
    QString m_loginPassword;
    bool m_rememberLogin = false;
    bool m_loginFromStore = false;
    // Logged in without a password on a server that registers nicks: a refusal of the nick
    // as registered is a question for the password.
    bool m_plainLogin = false;
    // Given by the user after a refusal, for the connection that follows it.
    QString m_retryPassword;
    bool m_retryRemember = false;
    bool m_noSecretStore = false; // the store said it is not there
    QString m_registerPassword;
    bool m_registerRemember = false;
    QString m_registerNick;
    // Missed messages: what the replay asked for and what came back.
    LastSeenIds m_lastSeen;
    bool m_replayPending = false;
    LastSeenIds::Seen m_replayFrom;
    LastSeenIds::Seen m_seen; // store 0: not known yet for this connection
    bool m_seenStoreKnown = false;
    struct MissedLine {
        quint64 id = 0;
        quint64 time = 0;
        QString unit;
    };
    QList<MissedLine> m_missed;
};
