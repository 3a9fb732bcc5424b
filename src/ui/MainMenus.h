#pragma once

#include <QObject>

class QAction;
class QMainWindow;
class QMenu;

// The menu bar, the status drop-down and the user list's context menu.
class MainMenus : public QObject {
    Q_OBJECT
public:
    explicit MainMenus(QMainWindow *window);

    // "Чат"
    QAction *connectAction, *disconnectAction, *informationAction, *exitAction;
    QMenu *statusMenu;
    // "Контакт"
    QAction *writeAction, *copyNickAction, *sendFileAction, *ignoreAction, *profileAction;
    // "Функции"
    QAction *changeNickAction, *registerNickAction, *translitAction, *recodeAction, *quoteAction, *findAction, *clearAction, *settingsAction;
    QAction *archiveAction, *mentionsAction;
    // "Помощь"
    QAction *developerAction, *homePageAction, *aboutAction;
    // The status button's drop-down.
    QMenu *statusDropDown;
    // The user list's context menu.
    QMenu *userMenu;
    QAction *userWrite, *userCopyNick, *userIgnore, *userSendFile, *userProfile;

Q_SIGNALS:
    // A status chosen in either status menu.
    void statusChosen(const QString &status, int image);
};
