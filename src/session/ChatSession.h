#pragma once

#include "filetransfer/TransferHost.h"
#include "filetransfer/TransferView.h"
#include "net/NetModule.h"
#include "protocol/BoxQueue.h"
#include "protocol/ClientState.h"
#include "protocol/Dispatch.h"
#include "roster/ChatBan.h"
#include "session/SessionView.h"
#include "session/ShownLine.h"
#include "settings/Options.h"

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>

class NewsDownload;
class RosterModel;
struct SendInput;

// The public pane's line when the main connection ends without the user asking for it.
inline constexpr QStringView kConnectionLostNotice = u"Соединение с сервером потеряно";

// What the input box holds when a command needs it.
struct ComposeInput {
    QString text;          // as typed, '\n' line breaks
    QString selectedNick;  // of the user list's selected row
    int selectedRow = -1;  // -1: none selected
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
    net::ChatLink *mainConnection() const { return m_main.get(); }
    net::ChatLink *sideConnection() const { return m_side.get(); }
    net::Transfer &fileTransfer() const { return *m_transfer; }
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
    std::unique_ptr<net::Transfer> m_transfer;
    QList<std::function<void()>> m_afterMainSent;   // until the main connection's queue is out
    TransferView *m_transferPanel = nullptr;
    std::function<qint64(const ShownLine &)> m_lineShown;
    NewsDownload *m_news;
    QTimer m_onlineTimer, m_autoConnectTimer, m_autoAwayTimer, m_autoNATimer, m_banTimer;

    // What the view should show, and what it was last handed.
    ConnectionUi m_ui, m_uiShown;
    StatusStrip m_strip;
    BanDisplay m_banShown;
    bool m_banIcon = false;
    QString m_statusButton;   // the status in force, shown on the status button
    bool m_privateBox = false;
    bool m_autoTimersEnabled = false;   // the window is inactive: the auto-status timers may run
    bool m_autoConnect = false;         // option AutoConnect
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
};
