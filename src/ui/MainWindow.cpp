#include "ui/MainWindow.h"

#include "ui/PasswordDialog.h"

#include "directory/Mirrors.h"
#include "desktop/KeyboardLayout.h"
#include "desktop/OpenableLink.h"
#include "platform/ProgramFolder.h"
#include "roster/RosterModel.h"
#include "roster/RosterRules.h"
#include "session/ChatClient.h"
#include "settings/SettingsStore.h"
#include "settings/WindowBounds.h"
#include "ui/AboutDialog.h"
#include "ui/ArchiveWindow.h"
#include "ui/MentionsWindow.h"
#include "ui/ConnectDialog.h"
#include "ui/ConversationArea.h"
#include "ui/ConversationLog.h"
#include "ui/InfoWindow.h"
#include "ui/InformerLabel.h"
#include "ui/InputArea.h"
#include "ui/InputBox.h"
#include "ui/ModalBoxes.h"
#include "ui/MainMenus.h"
#include "ui/NewsWindow.h"
#include "ui/OptionsController.h"
#include "ui/OptionsDialog.h"
#include "ui/PrivateMessagePopup.h"
#include "ui/ProfileDialog.h"
#include "ui/RosterView.h"
#include "ui/SmilePictures.h"
#include "ui/StatusStripPanel.h"
#include "ui/TopPanel.h"
#include "ui/TrayIcon.h"
#include "ui/TransferPanel.h"
#include "ui/UserListPanel.h"
#include "ui/WindowAttention.h"


#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QScreen>
#include <QVBoxLayout>

// The pictures live in the static UI library; a reference keeps the linker from dropping them.
static void initUiResources()
{
    Q_INIT_RESOURCE(resources);
    Q_INIT_RESOURCE(resources_2x);
}

namespace {

constexpr int kMinWidth = 580;
constexpr int kMinHeight = 465;

} // namespace

MainWindow::MainWindow(ChatClient &client, QWidget *parent)
    : QMainWindow(parent), m_client(client), m_session(&client.session())
{
    initUiResources();
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Zarnik Client 1.7.7"));
    setMinimumSize(kMinWidth, kMinHeight);
    // Stay-on-top is the created style; the options may release it.
    setWindowFlag(Qt::WindowStaysOnTopHint, true);

    m_optionsController = new OptionsController(m_client, *this, nullptr, this);
    m_tray = new TrayIcon(this);
    m_smiles = std::make_unique<SmilePictureSource>();
    m_sound = platform::createSoundPlayer([] { QApplication::beep(); });

    m_menus = new MainMenus(this);
    auto *central = new QWidget(this);
    auto *column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_topPanel = new TopPanel(central);
    column->addWidget(m_topPanel);

    auto *splitter = new QSplitter(Qt::Horizontal, central);
    splitter->setObjectName(QStringLiteral("Splitter1"));
    m_conversation = new ConversationArea(splitter, m_menus->statusDropDown);
    m_users = new UserListPanel(splitter, m_session->roster());
    splitter->addWidget(m_conversation);
    splitter->addWidget(m_users);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 0);
    splitter->setCollapsible(0, false);
    splitter->setCollapsible(1, false);
    column->addWidget(splitter, 1);

    m_transferPanel = new TransferPanel(central);
    column->addWidget(m_transferPanel);
    m_input = new InputArea(central);
    column->addWidget(m_input);
    m_statusStrip = new StatusStripPanel(central);
    column->addWidget(m_statusStrip);
    setCentralWidget(central);

    m_keyboard = new platform::KeyboardLayout(this, platform::KeyboardLayout::FollowSystem::Later);
    m_input->bindKeyboardLayout(m_keyboard);
    // The tool bar shows the default set's pictures until the options choose a set, and keeps
    // them when the stored name matches none.
    chooseSmileSet(SmilePictureSource::defaultSetName());

    bindCommands();
    bindPanes();
    bindTray();
    bindTransfer();
    loadState();
    m_input->enableTools();
    m_client.attachView(*this, m_transferPanel);
    m_optionsController->applyLoaded();
    m_optionsController->completeStartup();
}

MainWindow::~MainWindow()
{
    // The session outlives the window: from here on what it shows goes nowhere, so that its
    // connections' last events never reach a half-gone window.
    m_client.detachView();
}

void MainWindow::attachWindows(OptionsDialog *options, AboutDialog *about, InfoWindow *info, ProfileDialog *profile,
                               PrivateMessagePopup *popup, NewsWindow *news)
{
    m_options = options;
    m_about = about;
    m_info = info;
    m_profile = profile;
    m_popup = popup;
    m_news = news;
}

template <typename W> W *MainWindow::window(QPointer<W> &held, const std::function<W *()> &make)
{
    if (!held && make)
        held = make();
    return held;
}

void MainWindow::setSoundPlayer(std::unique_ptr<platform::SoundPlayer> player) { m_sound = std::move(player); }

const Options &MainWindow::options() const { return m_client.options(); }

OptionsDialog *MainWindow::optionsDialog() { return window(m_options, m_makers.options); }

ConversationLog *MainWindow::publicPane() const { return m_conversation->publicPane; }
ConversationLog *MainWindow::privatePane() const { return m_conversation->privatePane(); }

void MainWindow::bindTray()
{
    m_attention = new WindowAttention(*this, *m_tray, *m_conversation->tabs, [this] {
        if (alertHook)
            alertHook();
        else
            QApplication::alert(this, 0);
    });
    connect(m_tray, &TrayIcon::statusChosen, this,
            [this](const QString &status, int image) { m_session->applyStatus(status, image); });
}

bool MainWindow::event(QEvent *event)
{
    if (event->type() == QEvent::LayoutRequest) {
        const bool handled = QMainWindow::event(event);
        keepContentsWhole();
        return handled;
    }
    // What the first frame does not show waits until it is painted: the icon the desktop puts
    // on the task bar, the keyboard's own connection to the X server, the tray.
    if (event->type() == QEvent::Paint && !m_firstFramePainted) {
        m_firstFramePainted = true;
        QTimer::singleShot(0, this, &MainWindow::finishStartup);
    }
    return QMainWindow::event(event);
}

void MainWindow::finishStartup()
{
    if (m_closeSequenceDone)
        return;
    setWindowIcon(QIcon(QStringLiteral(":/icons/app48.png")));
    m_keyboard->followSystem();
    m_tray->show();
}

void MainWindow::bindTransfer()
{
    net::Transfer &transfer = m_session->panelTransfer();
    m_transferPanel->attach(transfer);
    connect(m_transferPanel, &TransferPanel::transferredTotalChanged, this,
            [this](const QString &total) { m_infoFacts.setTransferred(total, m_info); });
    for (QAction *a : {m_menus->sendFileAction, m_menus->userSendFile})
        connect(a, &QAction::triggered, this, &MainWindow::sendFile);
}

void MainWindow::loadState()
{
    MainWindowValues v;
    SettingsStore store;
    // Values not reached keep their initial ones; the error is shown once the loop runs.
    if (const platform::Result<> loaded = loadMainWindowValues(store, v); !loaded)
        QTimer::singleShot(0, this, [this, text = loaded.error()] { m_session->reportError(text); });
    m_users->privateBox->setChecked(v.Private);
    // Kept on a screen that exists now and within its size, so that a window saved on a screen
    // that has gone, or a size no screen holds, does not open out of sight.
    QList<QRect> screens;
    if (const QScreen *primary = QGuiApplication::primaryScreen())
        screens << primary->availableGeometry();
    for (const QScreen *s : QGuiApplication::screens())
        if (s != QGuiApplication::primaryScreen())
            screens << s->availableGeometry();
    setGeometry(windowBoundsOnScreen({v.Left, v.Top, v.Width, v.Height}, QSize(kMinWidth, kMinHeight), screens));
    if (v.Page == 0 || v.Page == 1)
        m_conversation->tabs->setCurrentIndex(v.Page);
}

void MainWindow::saveState()
{
    MainWindowValues v;
    v.Private = m_users->privateBox->isChecked();
    const QRect g = geometry();
    v.Height = g.height();
    v.Width = g.width();
    v.Left = g.left();
    v.Top = g.top();
    v.Page = m_conversation->tabs->currentIndex();
    SettingsStore store;
    saveMainWindowValues(store, v);
    if (const platform::Result<> saved = store.close(); !saved)
        m_session->reportError(saved.error());
}

// ---------------------------------------------------------------------------------------
// Commands

ComposeInput MainWindow::composeInput() const
{
    return {m_input->input->toPlainText(), m_users->list->selectedNick(), m_users->list->selectedRow()};
}

void MainWindow::connectToServer() { m_session->connectToServer(); }

void MainWindow::disconnectFromServer() { m_session->disconnectFromServer(); }

void MainWindow::sendMessage() { m_session->sendMessage(composeInput()); }

void MainWindow::writeToUser()
{
    RosterView *list = m_users->list;
    if (list->selectedRow() < 0)
        return;
    InputBox *input = m_input->input;
    input->setPlainText(writeToUserText(list->selectedNick(), input->toPlainText()));
    input->setFocus();
    QTextCursor c = input->textCursor();
    c.movePosition(QTextCursor::Start);
    input->setTextCursor(c);
    // An End key press puts the caret at the end of the first row, as if the user pressed it.
    // A window in the background has no keyboard focus to deliver it to; the caret moves all
    // the same.
    if (QGuiApplication::focusObject() == input) {
        platform::deliverKeyPress(Qt::Key_End);
    } else {
        c.movePosition(QTextCursor::EndOfLine);
        input->setTextCursor(c);
    }
}

void MainWindow::copyNick()
{
    if (m_users->list->selectedRow() >= 0)
        QGuiApplication::clipboard()->setText(m_users->list->selectedNick());
}

void MainWindow::ignoreUser() { m_session->ignoreUser(m_users->list->selectedNick(), m_users->list->selectedRow()); }

void MainWindow::showProfile()
{
    const int row = m_users->list->selectedRow();
    ProfileDialog *profile = row < 0 ? nullptr : window(m_profile, m_makers.profile);
    if (!profile)
        return;
    profile->fill(m_session->roster().entry(row));
    profile->exec();
}

void MainWindow::sendFile() { m_session->panelTransfer().openPanelForSelectedUser(); }

void MainWindow::changeNick() { m_session->changeNick(); }

void MainWindow::registerNick() { m_session->registerNick(); }

InfoWindow *MainWindow::informationWindow()
{
    const bool made = !m_info && m_makers.info;
    InfoWindow *info = window(m_info, m_makers.info);
    if (made && info)
        m_infoFacts.putInto(*info);
    return info;
}

void MainWindow::showInformation()
{
    if (InfoWindow *info = informationWindow())
        info->exec();
}

void MainWindow::showOptions()
{
    if (OptionsDialog *dialog = optionsDialog())
        dialog->exec();
}

void MainWindow::showAbout()
{
    if (AboutDialog *about = window(m_about, m_makers.about))
        about->exec();
}

// ---------------------------------------------------------------------------------------
// What the session shows

void MainWindow::connectionUiChanged(const ConnectionUi &ui)
{
    m_topPanel->connectButton->setEnabled(ui.connectEnabled);
    m_topPanel->disconnectButton->setEnabled(ui.disconnectEnabled);
    m_input->smileBar->setEnabled(ui.chatting);
    m_conversation->showConnection(ui);
    m_tray->showConnected(ui.chatting);
    m_infoFacts.setProtection(protectionText(ui.protection), m_info);
}

void MainWindow::statusStripChanged(const StatusStrip &strip) { m_statusStrip->showStrip(strip); }

void MainWindow::statusButtonChanged(const QString &status, int image)
{
    m_conversation->showStatus(status, image);
    m_tray->showStatus(status, image);
}

void MainWindow::banDisplayChanged(const BanDisplay &ban) { m_conversation->showBan(ban); }

void MainWindow::typingNoticeChanged(const QString &nick) { m_conversation->showTypingNotice(nick); }

void MainWindow::nickChanged(const QString &nick)
{
    m_conversation->nickLabel->setText(nick);
    m_tray->showNick(nick);
    m_infoFacts.setNick(nick, m_info);
}

void MainWindow::idChanged(const QString &id) { m_infoFacts.setId(id, m_info); }

void MainWindow::connectionTargetChanged(const QString &host, const QString &portText)
{
    m_infoFacts.setConnection(host, portText, m_info);
}

void MainWindow::renderLine(ConversationPane pane, const QString &line) { m_conversation->renderLine(pane, line, *m_smiles); }

void MainWindow::appendNotice(NoticeKind kind, const QString &text) { m_conversation->appendNotice(kind, text); }

void MainWindow::scrollToEnd() { publicPane()->scrollToEnd(); }

void MainWindow::clearInput() { m_input->input->clear(); }

void MainWindow::focusInput() { m_input->input->setFocus(); }

void MainWindow::focusConversation() { m_conversation->focusVisiblePane(); }

void MainWindow::focusConversationIfTyping()
{
    if (!m_input->input->toPlainText().isEmpty())
        m_conversation->focusVisiblePane();
}

void MainWindow::showBox(BoxKind kind, const QString &caption, const QString &text)
{
    // Ended by a signal: no one is there to answer.
    if (m_terminating)
        return;
    if (boxHook) {
        boxHook(kind, caption, text);
        return;
    }
    showModalBox(this, kind, caption, text);
}

bool MainWindow::askChoice(BoxKind kind, const QString &caption, const QString &text, const QString &acceptButton,
                           const QString &cancelButton)
{
    if (m_terminating)
        return false;
    return askChoiceBox(this, kind, caption, text, acceptButton, cancelButton);
}

QString MainWindow::askText(const QString &title, const QString &prompt, const QString &defaultText)
{
    if (m_terminating)
        return defaultText;
    if (inputHook)
        return inputHook(title, prompt, defaultText);
    return askLine(this, title, prompt, defaultText);
}

PasswordAnswer MainWindow::askPassword(const PasswordRequest &request)
{
    if (m_terminating)
        return {};
    auto dialog = std::make_unique<PasswordDialog>(this, request);
    const int result = passwordDialogHook ? passwordDialogHook(*dialog) : dialog->exec();
    if (result != QDialog::Accepted)
        return {};
    return dialog->answer();
}

void MainWindow::showDivider(const QString &text) { m_conversation->appendDivider(text); }

ConnectionRequest MainWindow::requestConnection()
{
    if (m_terminating)
        return {};
    auto dialog = std::make_unique<ConnectDialog>(
        this, [this] { m_session->closeMainConnection(); }, [this](const QString &t) { m_session->reportError(t); },
        [this] { return options().SystemServer; });
    const int result = connectDialogHook ? connectDialogHook(*dialog) : dialog->exec();
    ConnectionRequest r{result == QDialog::Accepted, dialog->hostText(), dialog->portText(), dialog->nickText()};
    // The dialog is gone (its fields stored) before anything of the connection starts, so
    // a refusal of the port comes after the dialog, not inside its lifetime.
    dialog.reset();
    return r;
}

bool MainWindow::loadHistory(const QString &path) { return publicPane()->loadHistory(path); }

platform::Result<> MainWindow::saveHistory(const QString &path) { return publicPane()->saveHistory(path); }

void MainWindow::playSound(platform::SoundEvent event)
{
    if (m_sound)
        m_sound->play(platform::shippedFile(platform::soundFile(event)));
}

void MainWindow::flashTaskbar() { m_attention->flashTaskbar(); }

void MainWindow::bringToFront() { m_attention->bringToFront(); }

void MainWindow::showPrivatePopup(const QString &sender, const QString &text)
{
    if (PrivateMessagePopup *popup = window(m_popup, m_makers.popup))
        popup->showMessage(sender, text);
}

void MainWindow::privateMessageArrived(const QString &sender, const QString &text, ConversationPane pane, bool quiet)
{
    m_attention->privateMessageArrived(sender, text, pane, options().DesktopNotifications && !quiet);
}

void MainWindow::mentionShown(const MentionShown &mention)
{
    const QTextCursor span = m_conversation->lastLine(mention.pane);
    (mention.pane == ConversationPane::Private ? privatePane() : publicPane())->markMention(span);
    mentionsWindow()->add(mention, span);
    // As a private message calls the user: the tray's mark, and the desktop's notification
    // while the user is in another program.
    m_attention->privateMessageArrived(mention.sender + QStringLiteral(" упоминает вас"), mention.text, mention.pane,
                                       options().DesktopNotifications && !mention.quiet);
}

ArchiveWindow *MainWindow::archiveWindow()
{
    if (!m_archiveWindow)
        m_archiveWindow = new ArchiveWindow(m_client.archive(), this);
    return m_archiveWindow;
}

MentionsWindow *MainWindow::mentionsWindow()
{
    if (!m_mentionsWindow) {
        m_mentionsWindow = new MentionsWindow(this);
        connect(m_mentionsWindow, &MentionsWindow::countChanged, this, [this](int n) {
            m_menus->mentionsAction->setText(QStringLiteral("Упоминания (%1)").arg(n));
        });
        connect(m_mentionsWindow, &MentionsWindow::jumpRequested, this, &MainWindow::showMention);
    }
    return m_mentionsWindow;
}

void MainWindow::showMention(ConversationPane pane, const QTextCursor &span, qint64 archiveId)
{
    if (span.hasSelection()) {
        if (pane == ConversationPane::Private && m_conversation->tabs->tabBar()->isVisible())
            m_conversation->tabs->setCurrentIndex(1);
        else if (pane == ConversationPane::Public)
            m_conversation->tabs->setCurrentIndex(0);
        ConversationLog *log = pane == ConversationPane::Private ? privatePane() : publicPane();
        log->setTextCursor(span);
        log->ensureCursorVisible();
        bringToFront();
        return;
    }
    if (archiveId > 0)
        archiveWindow()->showLine(archiveId);
}

void MainWindow::trayClicked() { m_attention->trayClicked(); }

void MainWindow::showNews(const QString &text)
{
    if (NewsWindow *news = window(m_news, m_makers.news))
        news->showNews(text);
}

int MainWindow::selectedUserRow() const { return m_users->list->selectedRow(); }

void MainWindow::showInformer(const InformerState &informer) { m_conversation->informer->showInformer(informer); }

void MainWindow::openWebAddress(const QUrl &url)
{
    if (!openLinkHook) {
        platform::openLink(url.toString());
        return;
    }
    if (const auto allowed = platform::openableLink(url.toString()))
        openLinkHook(*allowed);
}

void MainWindow::quit()
{
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
}

// ---------------------------------------------------------------------------------------
// What the options change

void MainWindow::setStayOnTop(bool on)
{
    const bool visible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, on);
    if (visible)
        show();
}

void MainWindow::setTopPanelVisible(bool on) { m_topPanel->setVisible(on); }

void MainWindow::setPrivateChatLayout(bool on)
{
    m_conversation->showTabHeaders(on);
    if (!on)
        m_tray->paneClosed(ConversationPane::Private);
}

void MainWindow::chooseSmileSet(const QString &setName) { m_input->chooseSmileSet(setName, *m_smiles); }

void MainWindow::setPaneFont(const QString &family) { m_conversation->setPaneFont(family); }

// ---------------------------------------------------------------------------------------
// Window events

// Run directly rather than through close(): a window that has not been shown yet (a signal
// during start-up) gets no close event.
void MainWindow::terminate()
{
    m_terminating = true;
    runCloseSequence();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (m_closeSequenceDone) {
        event->accept();
        return;
    }
    event->ignore();
    runCloseSequence();
}

// Whatever box is open is closed first: a close by a signal comes while one may wait for an
// answer (the options, a server notice), and the program must still get to its shutdown and
// save. After the sequence every event loop ends, a box's among them.
void MainWindow::runCloseSequence()
{
    if (m_closing)
        return;
    m_closing = true;
    closeModalBoxes();
    m_session->closeForShutdown();
    m_closeSequenceDone = true;
    m_tray->hide();
    hide();
    QCoreApplication::exit(0);
}

void MainWindow::closeModalBoxes()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        auto *dialog = qobject_cast<QDialog *>(w);
        if (dialog && dialog->isVisible() && (dialog->isModal() || dialog->windowModality() != Qt::NonModal))
            dialog->reject();
    }
}

void MainWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    // The attention has seen the change already (it watches the window).
    if (event->type() == QEvent::ActivationChange) {
        if (isActiveWindow())
            m_session->windowActivated();
        else
            m_session->windowDeactivated();
    }
}

// The window is never smaller than its contents need: below that a caption, the status
// button or the nick would be cut. What they need changes with them (a longer nick, another
// status, a font, a theme, the tab headers), and every such change asks for a new layout.
void MainWindow::keepContentsWhole()
{
    const QSize needed = minimumSizeHint().expandedTo(QSize(kMinWidth, kMinHeight));
    if (needed != minimumSize())
        setMinimumSize(needed);
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    m_input->enableTools();
}
