#include "session/ChatSession.h"

#include "conversation/HistoryName.h"
#include "directory/NewsDownload.h"
#include "platform/HostInfo.h"
#include "platform/Pause.h"
#include "platform/ProgramFolder.h"
#include "protocol/Sending.h"
#include "protocol/ServerTrust.h"
#include "protocol/SocketErrorText.h"
#include "roster/JoinLeave.h"
#include "roster/Presence.h"
#include "roster/RosterModel.h"
#include "roster/RosterRules.h"
#include "platform/DownloadFolder.h"
#include "session/PanelTransfer.h"
#include "wire/FramePayloads.h"
#include "wire/Frames.h"

#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QTime>

#include <utility>

quint16 ChatSession::sideConnectionPort = 911;

namespace {

// How long a connect or the shutdown waits at most for the units still going out.
constexpr int kDrainWaitMs = 3000;

QString title() { return kApplicationTitle.toString(); }

} // namespace

QString protectionText(Protection protection)
{
    switch (protection) {
    case Protection::Protected: return trust::kProtectedConnection.toString();
    case Protection::Unprotected: return trust::kUnprotectedConnection.toString();
    case Protection::None: break;
    }
    return QStringLiteral("Нет соединения");
}

ChatSession::ChatSession(SessionView &view, const Options &options, QObject *parent)
    : QObject(parent), m_view(view), m_options(options), m_ban(m_state),
      m_roster(new RosterModel(this)), m_main(net::chatLink()), m_side(net::chatLink()),
      m_secure(net::secureLink()), m_link(m_main.get()), m_sideLink(m_side.get()), m_transfer(net::transfer(*this, *this)), m_news(new NewsDownload(view, this))
{
    m_roster->setCaption(RosterModel::caption(0));

    const auto timer = [this](QTimer &t, const char *name, int ms, void (ChatSession::*tick)()) {
        t.setParent(this);
        t.setObjectName(QLatin1String(name));
        t.setInterval(ms);
        connect(&t, &QTimer::timeout, this, tick);
    };
    timer(m_onlineTimer, "TimerOnline", 60000, &ChatSession::onlineTick);
    timer(m_autoConnectTimer, "TimerAutoConnect", 5000, &ChatSession::autoConnectTick);
    timer(m_autoAwayTimer, "TimerAutoAway", autoIntervalMs(10), &ChatSession::autoAwayTick);
    timer(m_autoNATimer, "TimerAutoNA", autoIntervalMs(20), &ChatSession::autoNotAvailableTick);
    timer(m_banTimer, "TimerBan", ChatBan::kTickMs, &ChatSession::banTick);

    m_main->setEvents(mainEvents(m_main.get()));
    m_secure->setEvents(mainEvents(m_secure.get()));
    net::SecureLink::SecureEvents secure;
    secure.peerPresented = [this](const net::SecureLink::Peer &peer) { securePeerPresented(peer); };
    secure.failed = [this](net::SecureLink::Failure failure) { secureFailed(failure); };
    secure.fileFrame = [this](quint8 type, const QByteArray &payload) {
        if (m_link == m_secure.get())
            storeFrame(type, payload);
    };
    FrameFiles::Host files;
    files.sendFrame = [this](quint8 type, const QByteArray &payload) { return m_secure->sendFrame(type, payload); };
    files.acceptAlways = [this] { return transferOptions().acceptAlways; };
    files.filesAllowed = [this] { return transferOptions().files; };
    files.downloadFolder = [] { return platform::downloadFolder(); };
    // A legacy recipient: the UDP transfer, which it takes, with the same file.
    files.recipientNeedsUdp = [this] { m_transfer->send(); };
    m_frameFiles = std::make_unique<FrameFiles>(std::move(files), static_cast<TransferView &>(*this));
    m_panelTransfer = std::make_unique<PanelTransfer>(
        *m_transfer, *m_frameFiles, [this] { return filesOverConnection(); },
        [this] { return selectedNick(); });
    m_secure->setSecureEvents(std::move(secure));
    net::ChatLink::Events side;
    side.unitReceived = [this](const QString &unit) { handleSideUnit(unit); };
    // The side connection has no error handling of its own: the top-level display reports it.
    side.errorOccurred = [this](int code) {
        topLevelError(QStringLiteral("Второе соединение с сервером (порт %1): %2")
                          .arg(sideConnectionPort)
                          .arg(socketerrors::message(code)));
    };
    m_side->setEvents(side);
    m_secure->side().setEvents(std::move(side));

    // Who we are on the network.
    const platform::LocalHost local = platform::resolveLocalHost();
    m_state.HostName = local.hostName;
    m_state.Address = local.address;
    m_state.Id = QStringLiteral("0");
    m_state.ClientKind = wire::kClientKind.toString();
    m_state.EmptySends = 0;
    m_state.BanLength = 0;
    m_statusButton = wire::kStatusOffline.toString();
    // The ban flag is read with the options, after this; the ban text follows it once the
    // event loop runs.
    stateMayHaveChanged();
}

// Both main connections, legacy and secure, report to the same handlers; only the one in use
// is heard.
net::ChatLink::Events ChatSession::mainEvents(net::ChatLink *link)
{
    net::ChatLink::Events main;
    main.lookup = [this, link] {
        if (m_link == link)
            mainLookup();
    };
    main.connecting = [this, link] {
        if (m_link == link)
            mainConnecting();
    };
    main.connected = [this, link] {
        if (m_link == link)
            mainConnected();
    };
    main.errorOccurred = [this, link](int code) {
        if (m_link == link)
            mainError(code);
    };
    main.disconnected = [this, link] {
        if (m_link == link)
            mainDisconnected();
    };
    main.openChanged = [this] { stateMayHaveChanged(); };
    main.unitReceived = [this, link](const QString &unit) {
        if (m_link == link)
            handleMainUnit(unit, QTime::currentTime());
    };
    // What the user wrote and the connection never sent is shown again, so it can be copied.
    main.unsentDropped = [this](const QStringList &units) {
        for (const QString &unit : units)
            if (const QString text = typedTextOf(unit, m_state.Nick); !text.isEmpty())
                appendNotice(NoticeKind::Local, kUnsentNotice.toString() + text);
    };
    main.listRefused = [this](qint64 limit) {
        appendNotice(NoticeKind::Local, QStringLiteral("Zarnik Client> Список пользователей больше %1 МБ и не показан.")
                                            .arg(limit / (1024 * 1024)));
    };
    main.unavailable = [this](const QString &why) { networkUnavailable(why); };
    main.allSent = [this] {
        const QList<std::function<void()>> waiting = std::exchange(m_afterMainSent, {});
        for (const auto &then : waiting)
            then();
    };
    return main;
}

bool ChatSession::filesOverConnection() const
{
    return protectedConnection() && m_link->isOpen()
           && m_secure->peerFeatures().contains(frames::kFeatureFiles.toString());
}

ChatSession::~ChatSession()
{
    // The transfer asks this session for what it needs: it goes while the session is whole.
    m_main->setEvents({});
    m_side->setEvents({});
    m_secure->setEvents({});
    m_secure->setSecureEvents({});
    m_secure->side().setEvents({});
    m_panelTransfer.reset();
    m_frameFiles.reset();
    m_transfer.reset();
}

// ---------------------------------------------------------------------------------------
// What the view shows

void ChatSession::publish()
{
    publishNow();
    stateMayHaveChanged();
}

// Nothing here polls: whatever may change the state the classic client polled every 100 ms
// asks for one check on the next pass of the event loop, so an idle session never wakes.
void ChatSession::stateMayHaveChanged()
{
    if (m_checkPosted)
        return;
    m_checkPosted = true;
    QMetaObject::invokeMethod(this, &ChatSession::bringUpToDate, Qt::QueuedConnection);
}

void ChatSession::publishNow()
{
    if (m_ban.timerRunning() && !m_banTimer.isActive())
        m_banTimer.start();
    else if (!m_ban.timerRunning())
        m_banTimer.stop();
    const BanDisplay ban{m_banIcon, m_ban.bar()};
    if (!(ban == m_banShown)) {
        m_banShown = ban;
        m_view.banDisplayChanged(ban);
    }
    m_ui.open = m_link->isOpen();
    if (!(m_ui == m_uiShown)) {
        m_uiShown = m_ui;
        m_view.connectionUiChanged(m_ui);
    }
}

void ChatSession::showStrip(const StatusStrip &strip)
{
    if (strip == m_strip)
        return;
    m_strip = strip;
    m_view.statusStripChanged(strip);
}

void ChatSession::setStatusButton(const QString &status, int image)
{
    m_statusButton = status;
    m_view.statusButtonChanged(status, image);
}

// ---------------------------------------------------------------------------------------
// Connecting and disconnecting

void ChatSession::connectToServer()
{
    const ConnectionRequest request = m_view.requestConnection();
    m_state.Nick = request.nick;
    m_state.Version = wire::kClientVersion.toString();
    m_view.nickChanged(m_state.Nick);
    m_view.connectionTargetChanged(request.host, request.portText);
    if (!request.accepted)
        return;

    // The open connection is closed before the new port is looked at: a refused port must
    // not leave the old session running under the new nick.
    if (m_link->isOpen()) {
        closingByRequest();
        m_link->close();
    }
    // Units the old connection still sends go out before the new one starts.
    if (m_link->isSending())
        platform::pauseHandlingEvents(kDrainWaitMs, [this] { return !m_link->isActive(); });
    const auto port = wire::parseDecimal(request.portText);
    if (!port || *port < 0 || *port > 65535) {
        // The buttons stay as they were: nothing is connecting.
        topLevelError(wire::invalidIntegerMessage(request.portText));
        return;
    }
    m_main->setEndpoint(request.host, quint16(*port));
    m_closeRequested = false;
    openChat();
    m_ui.connectEnabled = false;
    m_ui.disconnectEnabled = true;
    publish();
    m_state.ListedNick = m_state.Nick;
    loadHistory();
}

void ChatSession::disconnectFromServer()
{
    if (m_link->isOpen()) {
        closingByRequest();
        m_link->close();
    } else if (m_link == m_secure.get() && m_secure->isActive()) {
        // An attempt on the secure port is given up, whatever box of it is open.
        ++m_attempt;
        m_secure->close();
    }
    m_side->close();
    m_ui.disconnectEnabled = false;
    m_ui.connectEnabled = true;
    publish();
    m_roster->setCaption(RosterModel::caption(0));
}

void ChatSession::closeMainConnection()
{
    closingByRequest();
    m_link->close();
}

void ChatSession::closingByRequest()
{
    m_closeRequested = true;
    // A status put aside by a loss is not the user's choice any more once they disconnect.
    m_statusBeforeLoss.clear();
}

void ChatSession::informerClicked() { m_news->informerClicked(); }

void ChatSession::closeForShutdown()
{
    if (m_closing)
        return;
    m_closing = true;
    // Only an open connection has a disconnect to let leave: a program that is not connected
    // closes at once.
    const bool connected = m_link->isOpen() || m_side->isOpen();
    disconnectFromServer();
    // A waiting send ends and a partial file goes before the program does.
    m_panelTransfer->shutdown();
    // The disconnect's own events, sounds included, run during this wait; units still on
    // their way get the time they need.
    if (connected)
        platform::pauseHandlingEvents(700);
    platform::pauseHandlingEvents(kDrainWaitMs, [this] { return !m_link->isSending() && !m_side->isSending(); });
    saveUnsavedHistory();
}

void ChatSession::saveUnsavedHistory()
{
    if (!m_unsavedHistory.isEmpty())
        saveHistory();
}

// ---------------------------------------------------------------------------------------
// The secure port first

static_assert(net::SecureLink::kAttemptTimeoutMs == trust::kSecureAttemptTimeoutMs);

void ChatSession::openChat()
{
    ++m_attempt;
    if (!m_knownServersLoaded) {
        m_knownServersLoaded = true;
        m_knownServers.load();
    }
    const std::optional<quint16> securePort = frames::securePortFor(m_main->port());
    if (!securePort) {
        // A chat port with no secure port beside it: reached the legacy way.
        openLegacy();
        return;
    }
    m_link = m_secure.get();
    m_sideLink = &m_secure->side();
    m_secure->setEndpoint(m_main->host(), *securePort);
    m_secure->open();
}

void ChatSession::openLegacy()
{
    m_link = m_main.get();
    m_sideLink = m_side.get();
    m_main->open();
    stateMayHaveChanged();
}

QString ChatSession::secureServerName() const
{
    return m_secure->host() + u':' + QString::number(m_secure->port());
}

void ChatSession::securePeerPresented(const net::SecureLink::Peer &peer)
{
    const quint64 attempt = m_attempt;
    const QString shown = secureServerName();
    const std::optional<QString> key = trust::serverKey(m_secure->host(), m_secure->port());
    // Another running copy may have met this server meanwhile.
    m_knownServers.load();
    const std::optional<QByteArray> pinned = key ? m_knownServers.pinned(*key) : std::nullopt;
    const QByteArray presented = peer.publicKeyInfo.isEmpty() ? QByteArray() : trust::keyFingerprint(peer.publicKeyInfo);
    const trust::KeyDecision decision = trust::decideKey(pinned, peer.systemTrusted, presented);
    bool remember = decision.remember;
    bool accepted = true;
    m_askingKey = true;
    m_failedWhileAsking = false;
    switch (decision.verdict) {
    case trust::KeyVerdict::Accept:
        break;
    case trust::KeyVerdict::AskFirstUse:
        accepted = m_view.askChoice(BoxKind::Warning, QStringLiteral("Ключ сервера"),
                                    trust::firstUseQuestion(shown, presented),
                                    trust::kAcceptAndRememberButton.toString(), trust::kCancelButton.toString());
        remember = true;
        break;
    case trust::KeyVerdict::RefuseChangedKey:
        accepted = m_view.askChoice(BoxKind::Error, QStringLiteral("Ключ сервера изменился"),
                                    trust::changedKeyWarning(shown, *pinned, presented),
                                    trust::kAcceptNewKeyButton.toString(), trust::kCancelButton.toString());
        remember = true;
        break;
    case trust::KeyVerdict::RefuseNoKey:
        accepted = false;
        m_secure->close();
        messageBox(BoxKind::Error, title(), trust::noKeyRefusal(shown));
        break;
    }
    m_askingKey = false;
    // Another attempt began while the box was open: the answer is for nobody.
    if (attempt != m_attempt || m_link != m_secure.get())
        return;
    if (!accepted || !key) {
        m_failedWhileAsking = false;
        m_secure->close();
        attemptEnded(QStringLiteral("Соединение не установлено"));
        return;
    }
    if (remember) {
        if (const platform::Result<> kept = m_knownServers.remember(*key, presented); !kept)
            appendNotice(NoticeKind::Local,
                         QStringLiteral("Zarnik Client> Ключ сервера %1 не удалось записать (%2). До выхода из программы "
                                        "он остаётся доверенным.")
                             .arg(shown, kept.error()));
    }
    // The server stopped waiting for the answer: a new attempt, which the key now passes.
    if (std::exchange(m_failedWhileAsking, false) || !m_secure->isActive()) {
        openChat();
        return;
    }
    m_secure->acceptPeer();
}

void ChatSession::secureFailed(net::SecureLink::Failure failure)
{
    const quint64 attempt = m_attempt;
    if (m_link != m_secure.get())
        return;
    if (m_askingKey) {
        m_failedWhileAsking = true;
        return;
    }
    m_knownServers.load();
    if (trust::decideFallback(m_knownServers, m_main->host(), m_main->port()) == trust::FallbackVerdict::LegacySilently) {
        openLegacy();
        return;
    }
    // Reached securely before: never in the clear without the user saying so.
    trust::SecureFailure why = trust::SecureFailure::HandshakeFailed;
    switch (failure) {
    case net::SecureLink::Failure::Refused: why = trust::SecureFailure::Refused; break;
    case net::SecureLink::Failure::Timeout: why = trust::SecureFailure::Timeout; break;
    case net::SecureLink::Failure::HandshakeFailed: why = trust::SecureFailure::HandshakeFailed; break;
    case net::SecureLink::Failure::WrongProtocol: why = trust::SecureFailure::WrongProtocol; break;
    }
    const bool plaintext = m_view.askChoice(BoxKind::Warning, QStringLiteral("Незащищённое соединение"),
                                            trust::plaintextQuestion(m_main->host() + u':' + QString::number(m_main->port()), why),
                                            trust::kConnectUnprotectedButton.toString(), trust::kCancelButton.toString());
    if (attempt != m_attempt || m_link != m_secure.get())
        return;
    if (plaintext)
        openLegacy();
    else
        attemptEnded(QStringLiteral("Соединение не установлено"));
}

void ChatSession::attemptEnded(const QString &stripText)
{
    showStrip({false, stripText, m_strip.progress, false});
    m_ui.chatting = false;
    m_ui.disconnectEnabled = false;
    m_ui.connectEnabled = true;
    m_ui.protection = Protection::None;
    publish();
}

void ChatSession::mainLookup() { showStrip({true, QStringLiteral("Поиск хоста..."), 20, true}); }

void ChatSession::mainConnecting() { showStrip({true, QStringLiteral("Соединение..."), 45, true}); }

void ChatSession::mainConnected()
{
    // What an earlier connection was waiting for is nothing to this one.
    m_loginStep = LoginStep::None;
    m_plainLogin = false;
    m_replayPending = false;
    m_missed.clear();
    m_seenStoreKnown = false;
    m_ui.chatting = true;
    m_listSeen = false;
    m_listedNicks.clear();
    // After a lost connection the status chosen before it comes back with the connection.
    if (m_statusButton == wire::kStatusOffline && !m_statusBeforeLoss.isEmpty())
        setStatusButton(m_statusBeforeLoss, m_statusImageBeforeLoss);
    m_statusBeforeLoss.clear();
    if (m_statusButton == wire::kStatusOffline)
        setStatusButton(wire::kStatusOnline.toString(), 0);
    m_state.Status = m_statusButton;
    m_state.OnlineMinutes = QStringLiteral("0");
    m_onlineTimer.start();
    playSound(platform::SoundEvent::Complete);
    // The secure connection carries the side units itself.
    m_ui.protection = protectedConnection() ? Protection::Protected : Protection::Unprotected;
    if (!protectedConnection()) {
        m_side->setEndpoint(m_main->host(), sideConnectionPort);
        m_side->open();
    }
    showStrip({false, QStringLiteral("Соединение выполнено"), 100, false});
    publish();
    m_transfer->connectionEstablished();
    // Last of the connected handling: the news of the directory site for the informer. It runs
    // on by itself (its pause included) while the chat goes on; its failures are silent.
    const Options &o = options();
    m_news->fetch(o.Informers, o.SystemServer);
}

void ChatSession::mainError(int code)
{
    playSound(platform::SoundEvent::Error);
    showStrip({false, QStringLiteral("Ошибка подключения (%1)").arg(code), m_strip.progress, false});
    m_ui.chatting = false;
    m_ui.disconnectEnabled = false;
    m_ui.connectEnabled = true;
    m_ui.protection = Protection::None;
    publish();
    m_onlineTimer.stop();
    m_state.OnlineMinutes = QStringLiteral("0");
    topLevelError(socketerrors::message(code));
}

void ChatSession::networkUnavailable(const QString &why)
{
    playSound(platform::SoundEvent::Error);
    showStrip({false, why, m_strip.progress, false});
    m_ui.chatting = false;
    m_ui.disconnectEnabled = false;
    m_ui.connectEnabled = true;
    m_ui.protection = Protection::None;
    publish();
    appendNotice(NoticeKind::Local, QStringLiteral("Zarnik Client> ") + why);
}

void ChatSession::mainDisconnected()
{
    const bool lost = !std::exchange(m_closeRequested, false);
    m_side->close();
    m_banIcon = false;
    m_ban.connectionClosed();
    m_roster->clear();
    m_listSeen = false;
    m_listedNicks.clear();
    if (lost) {
        // Nobody asked for this end: the pane says so, and the list and the status button
        // stop showing a chat that is gone.
        appendNotice(NoticeKind::Local, kConnectionLostNotice.toString());
        m_roster->setCaption(RosterModel::caption(0));
        if (m_statusButton != wire::kStatusOffline) {
            m_statusBeforeLoss = m_statusButton;
            m_statusImageBeforeLoss = std::max(wire::statusImageIndex(m_statusButton), 0);
            setStatusButton(wire::kStatusOffline.toString(), 3);
        }
    }
    m_ui.chatting = false;
    m_ui.disconnectEnabled = false;
    m_ui.connectEnabled = true;
    m_ui.protection = Protection::None;
    showStrip({false, QStringLiteral("Разьединено"), m_strip.progress, false});
    publish();
    m_onlineTimer.stop();
    m_state.OnlineMinutes = QStringLiteral("0");
    playSound(platform::SoundEvent::Offline);
    saveHistory();
    m_panelTransfer->connectionClosed();
}

// ---------------------------------------------------------------------------------------
// The public pane's history

QString ChatSession::historyPath() const
{
    return platform::writableFile(QStringLiteral("History/") + historyFileName(m_state.Nick));
}

void ChatSession::loadHistory()
{
    if (!options().History)
        return;
    const QString path = historyPath();
    // The pane holds lines that an earlier save could not write. Another nick's file would
    // replace them: they are saved first, and while they cannot be, the pane keeps them and
    // stays bound to their file.
    if (!m_unsavedHistory.isEmpty() && m_unsavedHistory != path) {
        saveHistory();
        if (!m_unsavedHistory.isEmpty())
            return;
    }
    m_paneHistory = path;
    // The pane holds more than the file whose last save failed: loading it would lose that.
    if (path == m_unsavedHistory || !QFileInfo::exists(path) || m_view.loadHistory(path))
        return;
    // What could not be read is never written over: it goes aside under a name of its own,
    // and the history starts anew.
    const QString stem = path + QStringLiteral(".damaged-") + QDate::currentDate().toString(Qt::ISODate);
    QString aside = stem;
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = stem + u'-' + QString::number(n);
    if (QFile::rename(path, aside)) {
        if (m_unwritableHistory == path)
            m_unwritableHistory.clear();
        appendNotice(NoticeKind::Local,
                     QStringLiteral("Zarnik Client> Файл истории не читается. Он сохранён как %1, история начата заново.")
                         .arg(QFileInfo(aside).fileName()));
    } else if (m_unwritableHistory != path) {
        m_unwritableHistory = path;
        appendNotice(NoticeKind::Local,
                     QStringLiteral("Zarnik Client> Файл истории %1 не читается; он не будет перезаписан.")
                         .arg(QFileInfo(path).fileName()));
    }
}

void ChatSession::saveHistory()
{
    if (!options().History)
        return;
    const QString path = m_paneHistory.isEmpty() ? historyPath() : m_paneHistory;
    if (path == m_unwritableHistory)
        return;
    const platform::Result<> saved = m_view.saveHistory(path);
    if (saved) {
        if (std::exchange(m_unsavedHistory, QString()) == path)
            appendNotice(NoticeKind::Local, QStringLiteral("Zarnik Client> История сохранена в файл %1.")
                                                .arg(QFileInfo(path).fileName()));
        return;
    }
    m_paneHistory = path;
    // A full disk fails every save until it is mended: the user is told once, not once per
    // reconnection. The line in the pane stays whatever other box is open or waiting.
    if (std::exchange(m_unsavedHistory, path) == path)
        return;
    appendNotice(NoticeKind::Local,
                 QStringLiteral("Zarnik Client> История не сохранена в файл %1 (%2). Строки остаются в окне; "
                                "сохранение повторится при следующем отключении и при выходе из программы.")
                     .arg(QFileInfo(path).fileName(), saved.error()));
    messageBox(BoxKind::Error, title(), QStringLiteral("Cannot create file \"%1\". %2").arg(path, saved.error()));
}

// ---------------------------------------------------------------------------------------
// Timers

void ChatSession::bringUpToDate()
{
    m_checkPosted = false;
    updateBanText(m_state);
    if (m_link->isOpen())
        m_banIcon = m_ban.iconVisible(true);
    publishNow();
    updateAutoConnectTimer();
}

void ChatSession::onlineTick()
{
    const auto minutes = wire::parseDecimal(m_state.OnlineMinutes);
    m_state.OnlineMinutes = QString::number(minutes.value_or(0) + 1);
    refreshOnline();
}

void ChatSession::autoConnectTick()
{
    // An attempt still in progress is left to finish.
    if (m_link->isActive() || m_state.Nick.isEmpty() || m_main->host().isEmpty() || m_main->port() == 0)
        return;
    m_closeRequested = false;
    openChat();
}

void ChatSession::autoAwayTick()
{
    if (autoTickApplies(options().Autostatus, m_link->isOpen()))
        applyStatus(wire::kStatusAway.toString(), 1);
}

void ChatSession::autoNotAvailableTick()
{
    if (autoTickApplies(options().Autostatus, m_link->isOpen()))
        applyStatus(wire::kStatusNotAvailable.toString(), 2);
}

void ChatSession::banTick() { applyRefresh(m_ban.tick()); }

void ChatSession::setAutoConnect(bool on)
{
    m_autoConnect = on;
    updateAutoConnectTimer();
}

// The reconnect timer runs only while a tick could reconnect: the option is on, the main
// connection is not open and a connect command gave it a nick, a host and a port. A timer
// that runs is left alone, so the ticks keep their 5 s.
void ChatSession::updateAutoConnectTimer()
{
    const bool wanted = m_autoConnect && !m_link->isOpen() && !m_state.Nick.isEmpty() && !m_main->host().isEmpty()
                        && m_main->port() != 0;
    if (wanted && !m_autoConnectTimer.isActive())
        m_autoConnectTimer.start();
    else if (!wanted)
        m_autoConnectTimer.stop();
}

namespace {

// A zero interval means the timer never fires; it runs again once the interval is set while
// the window is still inactive.
void setAutoTimerInterval(QTimer &timer, int ms, bool enabled)
{
    const bool wasActive = timer.isActive();
    timer.setInterval(std::max(ms, 0));
    if (!autoTimerRuns(enabled, ms))
        timer.stop();
    else if (!wasActive)
        timer.start();
}

} // namespace

void ChatSession::setAutoAwayInterval(int ms) { setAutoTimerInterval(m_autoAwayTimer, ms, m_autoTimersEnabled); }

void ChatSession::setAutoNAInterval(int ms) { setAutoTimerInterval(m_autoNATimer, ms, m_autoTimersEnabled); }

void ChatSession::setTransferPorts(int dataPort, int ackPort) { m_transfer->setPorts(dataPort, ackPort); }
int ChatSession::transferDataPort() const { return m_transfer->dataPort(); }
int ChatSession::transferAckPort() const { return m_transfer->ackPort(); }

void ChatSession::setLocalAddress(const QString &address)
{
    m_main->setLocalAddress(address);
    m_side->setLocalAddress(address);
    m_secure->setLocalAddress(address);
    m_transfer->setBindAddress(address);
}

// ---------------------------------------------------------------------------------------
// Presence

void ChatSession::applyStatus(const QString &status, int image)
{
    ::applyStatus(m_state, {status, image, false});
    setStatusButton(status, image);
    const platform::Result<int> row = ownRow(m_state);
    if (!row) {
        topLevelError(row.error());
        return;
    }
    m_roster->setRowStatusImage(*row, image);
    if (status == wire::kStatusOffline)
        disconnectFromServer();
    refreshInfo();
}

void ChatSession::windowActivated()
{
    m_autoTimersEnabled = false;
    m_autoAwayTimer.stop();
    m_autoNATimer.stop();
    if (activationRestoresOnline(options().Autostatus, m_state.Status, m_link->isOpen()))
        applyStatus(wire::kStatusOnline.toString(), 0);
}

void ChatSession::windowDeactivated()
{
    // A timer that already runs is not restarted.
    m_autoTimersEnabled = true;
    if (!m_autoAwayTimer.isActive() && autoTimerRuns(true, m_autoAwayTimer.interval()))
        m_autoAwayTimer.start();
    if (!m_autoNATimer.isActive() && autoTimerRuns(true, m_autoNATimer.interval()))
        m_autoNATimer.start();
}

// ---------------------------------------------------------------------------------------
// The user list and the ban

void ChatSession::refreshInfo()
{
    const RefreshOutcome r = ::refreshInfo(m_state, *m_roster);
    if (r.idChanged)
        m_view.idChanged(m_state.Id);
    sendMain(r.unit);
}

void ChatSession::refreshOnline() { sendMain(::refreshOnline(m_state, *m_roster)); }

void ChatSession::applyRefresh(bool refreshNeeded)
{
    publish();
    if (refreshNeeded)
        refreshInfo();
}

void ChatSession::rebuildRoster(const QString &body)
{
    const RebuildResult r = m_roster->rebuild(body);
    QStringList nicks;
    nicks.reserve(m_roster->rowCount());
    for (int row = 0; row < m_roster->rowCount(); ++row)
        nicks << m_roster->entry(row).Nick;
    reportListChanges(nicks);
    applyRebuild(m_state, r);
    if (r.anyEntry)
        m_roster->setCaption(RosterModel::caption(r.rows));
    playSound(platform::SoundEvent::ContactNew);
    const RecordOutcome record = checkRecord(m_state, r.rows);
    if (record.newRecord)
        messageBox(BoxKind::Plain, title(), record.message);
}

// The first list of a connection is where the comparison starts; the lines follow the option
// as it is at each list.
void ChatSession::reportListChanges(const QStringList &nicks)
{
    const QStringList before = std::exchange(m_listedNicks, nicks);
    if (!std::exchange(m_listSeen, true) || !options().JoinLeaveLines)
        return;
    for (const QString &line : joinLeaveLines(listChanges(before, nicks, m_state.Nick)))
        appendNotice(NoticeKind::Local, line);
}

void ChatSession::ignoreUser(const QString &nick, int row)
{
    const IgnoreOutcome r = ::ignoreUser(m_state, nick, row);
    if (!r.refusal.isEmpty())
        messageBox(BoxKind::Plain, title(), r.refusal);
    else
        sendMain(r.unit);
}

void ChatSession::changeNick()
{
    const QString answer =
        m_view.askText(QStringLiteral("Изменение ника"), QStringLiteral("Введите новый ник:"), m_state.Nick);
    if (!applyNickChange(m_state, answer).changed)
        return;
    // The conversation goes on under the new nick: it is that nick's history from now on.
    m_paneHistory = historyPath();
    m_view.nickChanged(m_state.Nick);
    refreshInfo();
}

// ---------------------------------------------------------------------------------------
// Composing and sending

SendInput ChatSession::sendInput(const ComposeInput &input) const
{
    SendInput in;
    in.text = toWireLineBreaks(input.text);
    in.privateBox = m_privateBox;
    in.hasSelection = input.selectedRow >= 0;
    in.selectedNick = input.selectedNick;
    in.connected = m_link->isOpen();
    in.sendYouWrite = options().SendYouWrite;
    return in;
}

void ChatSession::sendMessage(const ComposeInput &input)
{
    const SendPlan plan = planSend(m_state, sendInput(input));
    if (!plan.firstRefusal.isEmpty())
        messageBox(BoxKind::Plain, title(), plan.firstRefusal);
    if (plan.stop)
        return;
    if (plan.emptyLimitReached) {
        m_view.focusConversation();
        messageBox(BoxKind::Plain, title(), kEmptyLimitRefusal.toString());
    } else {
        const net::ChatLink::Queued queued = m_link->send(plan.unit);
        if (queued == net::ChatLink::Queued::Backlog) {
            // The server has stopped reading: the text stays in the box.
            messageBox(BoxKind::Plain, title(), kBacklogRefusal.toString());
            m_view.focusInput();
            return;
        }
        if (queued == net::ChatLink::Queued::Yes)
            showOwnPrivateMessage(plan.unit);
        m_view.scrollToEnd();
    }
    if (plan.playSendSound)
        playSound(platform::SoundEvent::Send);
    m_view.scrollToEnd();
    if (plan.clearInput)
        m_view.clearInput();
    m_view.focusInput();
    if (!plan.sideUnit.isEmpty())
        m_sideLink->send(plan.sideUnit);
}

// The server relays a public message to everyone, its sender included, and a private one to
// its recipient alone: the sender's pane gets its own copy here, where a received one goes.
void ChatSession::showOwnPrivateMessage(const QString &unit)
{
    if (!unit.startsWith(wire::kPrivate))
        return;
    QString rest = unit.mid(wire::kPrivate.size());
    const QString recipient = wire::takeSemiField(rest);
    if (wire::takeSemiField(rest) != m_state.Nick)
        return;
    const Options &o = options();
    renderMessage(ownPrivateLine(m_state.Nick, recipient, rest, timeStamp(QTime::currentTime()), o.PrivateChat,
                                 o.TimeOnChat),
                  {LineKind::Private, m_state.Nick, rest});
}

void ChatSession::inputKeyPressed(const ComposeInput &input)
{
    m_link->send(keyDownTypingUnit(m_state, sendInput(input)));
}

void ChatSession::inputChanged(const ComposeInput &input)
{
    for (const QString &unit : changeTypingUnits(m_state, sendInput(input)))
        m_sideLink->send(unit);
}

void ChatSession::setPrivateBox(bool on) { m_privateBox = on; }

void ChatSession::privateBoxClicked(const ComposeInput &input)
{
    m_link->send(privateBoxUntickedUnit(m_state, sendInput(input)));
}
