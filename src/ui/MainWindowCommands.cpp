// The main window's commands: what each menu item, button, key and pane event runs.
#include "ui/MainWindow.h"

#include "desktop/OpenableLink.h"
#include "directory/Mirrors.h"
#include "ui/ArchiveWindow.h"
#include "ui/ConversationArea.h"
#include "ui/ConversationLog.h"
#include "ui/InformerLabel.h"
#include "ui/InputArea.h"
#include "ui/InputBox.h"
#include "ui/MainMenus.h"
#include "ui/MentionsWindow.h"
#include "ui/RosterView.h"
#include "ui/TopPanel.h"
#include "ui/UserListPanel.h"

#include <QAction>
#include <QCheckBox>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>

void MainWindow::bindCommands()
{
    const MainMenus &m = *m_menus;
    const TopPanel &top = *m_topPanel;
    connect(m.connectAction, &QAction::triggered, this, &MainWindow::connectToServer);
    connect(top.connectButton, &QToolButton::clicked, this, &MainWindow::connectToServer);
    connect(m.disconnectAction, &QAction::triggered, this, &MainWindow::disconnectFromServer);
    connect(top.disconnectButton, &QToolButton::clicked, this, &MainWindow::disconnectFromServer);
    connect(m.exitAction, &QAction::triggered, this, &QWidget::close);
    connect(top.exitButton, &QToolButton::clicked, this, &QWidget::close);
    connect(m.informationAction, &QAction::triggered, this, &MainWindow::showInformation);
    connect(top.informationButton, &QToolButton::clicked, this, &MainWindow::showInformation);
    connect(m_conversation, &ConversationArea::nickLabelDoubleClicked, this, &MainWindow::showInformation);
    connect(m.settingsAction, &QAction::triggered, this, &MainWindow::showOptions);
    connect(top.settingsButton, &QToolButton::clicked, this, &MainWindow::showOptions);
    connect(m.aboutAction, &QAction::triggered, this, &MainWindow::showAbout);
    connect(top.aboutButton, &QToolButton::clicked, this, &MainWindow::showAbout);
    connect(m_menus, &MainMenus::statusChosen, this,
            [this](const QString &status, int image) { m_session->applyStatus(status, image); });

    for (QAction *a : {m.writeAction, m.userWrite})
        connect(a, &QAction::triggered, this, &MainWindow::writeToUser);
    for (QAction *a : {m.copyNickAction, m.userCopyNick})
        connect(a, &QAction::triggered, this, &MainWindow::copyNick);
    for (QAction *a : {m.ignoreAction, m.userIgnore})
        connect(a, &QAction::triggered, this, &MainWindow::ignoreUser);
    for (QAction *a : {m.profileAction, m.userProfile})
        connect(a, &QAction::triggered, this, &MainWindow::showProfile);
    connect(m.changeNickAction, &QAction::triggered, this, &MainWindow::changeNick);
    connect(m.registerNickAction, &QAction::triggered, this, &MainWindow::registerNick);
    connect(m_conversation->informer, &InformerLabel::clicked, m_session, &ChatSession::informerClicked);
    connect(m_conversation->changeNickButton, &QToolButton::clicked, this, &MainWindow::changeNick);
    connect(m.developerAction, &QAction::triggered, this, [this] { openWebAddress(QUrl(mirrors::developerSite())); });
    connect(m.homePageAction, &QAction::triggered, this, [this] { openWebAddress(QUrl(mirrors::homePage())); });
    connect(m.translitAction, &QAction::triggered, m_input, &InputArea::transliterate);
    connect(m.recodeAction, &QAction::triggered, m_input, &InputArea::recode);
    connect(m.quoteAction, &QAction::triggered, m_input, &InputArea::quoteText);
    for (QAction *a : {m.findAction, m_input->findAction})
        connect(a, &QAction::triggered, this, [this] { publicPane()->findText(); });
    connect(m.archiveAction, &QAction::triggered, this, [this] { archiveWindow()->showForSearch(); });
    connect(m.mentionsAction, &QAction::triggered, this, [this] { mentionsWindow()->showList(); });
    for (QAction *a : {m.clearAction, m_input->clearAction})
        connect(a, &QAction::triggered, this, [this] { publicPane()->clearLog(); });
    connect(m_input->boldAction, &QAction::toggled, m_conversation, &ConversationArea::setMessageBold);
    connect(m_input->italicAction, &QAction::toggled, m_conversation, &ConversationArea::setMessageItalic);
    connect(m_input->underlineAction, &QAction::toggled, m_conversation, &ConversationArea::setMessageUnderline);

    RosterView *list = m_users->list;
    connect(list, &QWidget::customContextMenuRequested, this,
            [this, list](const QPoint &p) { m_menus->userMenu->popup(list->viewport()->mapToGlobal(p)); });
    connect(list, &QAbstractItemView::doubleClicked, this, &MainWindow::writeToUser);

    InputBox *input = m_input->input;
    connect(m_input->sendButton, &QPushButton::clicked, this, &MainWindow::sendMessage);
    connect(input, &InputBox::sendRequested, this, &MainWindow::sendMessage);
    connect(input, &InputBox::keyWentDown, this, [this] { m_session->inputKeyPressed(composeInput()); });
    connect(input, &QPlainTextEdit::textChanged, this, [this] { m_session->inputChanged(composeInput()); });
    QCheckBox *privateBox = m_users->privateBox;
    connect(privateBox, &QCheckBox::toggled, this, [this](bool on) { m_session->setPrivateBox(on); });
    connect(privateBox, &QCheckBox::clicked, this, [this] { m_session->privateBoxClicked(composeInput()); });
}

void MainWindow::bindPanes()
{
    m_conversation->forEachPane([this](ConversationLog *pane) {
        pane->setLineLimit([this] { return options().CountMessages; });
        connect(pane, &ConversationLog::linkActivated, this, [](const QString &url) { platform::openLink(url); });
        connect(pane, &ConversationLog::keyWentDown, this, [this](int key) {
            if (key != Qt::Key_Left && key != Qt::Key_Right && key != Qt::Key_Up && key != Qt::Key_Down)
                m_input->input->setFocus();
        });
    });
}
