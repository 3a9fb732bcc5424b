#include "ui/MainMenus.h"

#include "roster/Presence.h"
#include "ui/StatusPictures.h"
#include "ui/UiParts.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QToolButton>

using uiparts::icon;
using uiparts::menuAction;

MainMenus::MainMenus(QMainWindow *window) : QObject(window)
{
    QMenuBar *bar = window->menuBar();
    // A bar too narrow for its menus shows the rest behind an arrow button; it is named for
    // screen readers like every other.
    if (auto *more = bar->findChild<QToolButton *>(QStringLiteral("qt_menubar_ext_button"))) {
        more->setAccessibleName(QStringLiteral("Другие меню"));
        more->setToolTip(QStringLiteral("Другие меню"));
    }
    QMenu *chat = bar->addMenu(QStringLiteral("Чат"));
    chat->setObjectName(QStringLiteral("Chat1"));
    connectAction = menuAction(chat, "Connect1", QStringLiteral("Подключиться"), "connect");
    disconnectAction = menuAction(chat, "Disconnect1", QStringLiteral("Отключиться"), "disconnect");
    chat->addSeparator();
    statusMenu = chat->addMenu(QStringLiteral("Статус"));
    statusMenu->setObjectName(QStringLiteral("Status1"));
    chat->addSeparator();
    informationAction = menuAction(chat, "Information1", QStringLiteral("Сведения"), "info");
    chat->addSeparator();
    exitAction = menuAction(chat, "Exit1", QStringLiteral("Выйти"), "exit");

    statusDropDown = new QMenu(window);
    statusDropDown->setObjectName(QStringLiteral("PopupMenuStatus"));
    for (const StatusCommand &c : statusCommands()) {
        if (c.separatorBefore)
            statusDropDown->addSeparator();
        QAction *drop = statusDropDown->addAction(StatusPictures::icon(c.image), c.caption);
        drop->setObjectName(c.dropDownControl);
        connect(drop, &QAction::triggered, this, [this, c] { Q_EMIT statusChosen(c.status, c.image); });
        if (!c.mainMenuControl.isEmpty()) {
            QAction *main = statusMenu->addAction(StatusPictures::icon(c.image), c.caption);
            main->setObjectName(QStringLiteral("Status1_") + c.mainMenuControl);
            connect(main, &QAction::triggered, this, [this, c] { Q_EMIT statusChosen(c.status, c.image); });
        }
    }

    QMenu *contact = bar->addMenu(QStringLiteral("Контакт"));
    contact->setObjectName(QStringLiteral("Contact1"));
    writeAction = menuAction(contact, "Write1", QStringLiteral("Написать пользователю"), "write");
    copyNickAction = menuAction(contact, "CopyNick1", QStringLiteral("Скопировать ник"), "copy");
    sendFileAction = menuAction(contact, "SendFile1", QStringLiteral("Отправить файл"), "sendfile");
    ignoreAction = menuAction(contact, "Ignor1", QStringLiteral("Игнорировать"), "ignore");
    contact->addSeparator();
    profileAction = menuAction(contact, "Anketa1", QStringLiteral("Анкета..."), "profile");

    QMenu *functions = bar->addMenu(QStringLiteral("Функции"));
    functions->setObjectName(QStringLiteral("Functions1"));
    changeNickAction = menuAction(functions, "ChangeNick1", QStringLiteral("Именить свой ник..."), "changenick");
    registerNickAction = menuAction(functions, "RegisterNick1", QStringLiteral("Зарегистрировать ник..."), "changenick");
    functions->addSeparator();
    translitAction = menuAction(functions, "translit1", QStringLiteral("Транслит"), "translit");
    recodeAction = menuAction(functions, "Code1", QStringLiteral("Перекодировать"), "recode");
    quoteAction = menuAction(functions, "Citirovat1", QStringLiteral("Цитировать"), "quote");
    functions->addSeparator();
    findAction = menuAction(functions, "Find1", QStringLiteral("Поиск..."), "find");
    findAction->setShortcut(QKeySequence::Find);
    findAction->setShortcutContext(Qt::WindowShortcut);
    archiveAction = menuAction(functions, "Archive1", QStringLiteral("Архив..."), "find");
    mentionsAction = menuAction(functions, "Mentions1", QStringLiteral("Упоминания"), "info");
    clearAction = menuAction(functions, "Clear1", QStringLiteral("Очистить"), "clear");
    functions->addSeparator();
    settingsAction = menuAction(functions, "Settings1", QStringLiteral("Настройки..."), "settings");

    QMenu *help = bar->addMenu(QStringLiteral("Помощь"));
    help->setObjectName(QStringLiteral("Help1"));
    developerAction = menuAction(help, "N33", QStringLiteral("Разработчик"), "developer");
    homePageAction = menuAction(help, "Zarnik1", QStringLiteral("Домашняя страница"), "homepage");
    help->addSeparator();
    aboutAction = menuAction(help, "About1", QStringLiteral("О программе..."), "about");
    aboutAction->setShortcut(QKeySequence(Qt::Key_F1));
    aboutAction->setShortcutContext(Qt::WindowShortcut);

    userMenu = new QMenu(window);
    userMenu->setObjectName(QStringLiteral("PopupMenu1"));
    userWrite = menuAction(userMenu, "N21", QStringLiteral("Написать пользователю"), "write");
    QFont bold = userWrite->font();
    bold.setBold(true);
    userWrite->setFont(bold);
    userMenu->setDefaultAction(userWrite);
    userMenu->addSeparator();
    userCopyNick = menuAction(userMenu, "N1", QStringLiteral("Скопировать ник"), "copy");
    userIgnore = menuAction(userMenu, "N3", QStringLiteral("Игнорировать"), "ignore");
    userMenu->addSeparator();
    userSendFile = menuAction(userMenu, "N29", QStringLiteral("Отправить файл"), "sendfile");
    userMenu->addSeparator();
    userProfile = menuAction(userMenu, "N2", QStringLiteral("Информация"), "profile");
}
