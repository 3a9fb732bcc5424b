#pragma once

#include "session/SessionView.h"
#include "ui/TrayState.h"

#include <QHash>
#include <QIcon>
#include <QObject>
#include <QSystemTrayIcon>

#include <functional>

class QAction;
class QMenu;

namespace platform {
class DesktopNotifier;
}

// The program in the desktop's tray: the status in force as the picture, with a mark while a
// private message waits unread, the tooltip "Zarnik Client — <nick>: <status>", and a menu to
// show the window, choose the status and quit. A private message also shows as a desktop
// notification while the user is in another program.
//
// Nothing of the tray is made until show(): start-up does not wait for it, and a program
// whose tray never shows it (no tray on the desktop, the tests) keeps only the state.
// Where no tray exists the icon is simply not seen; Qt puts it up once a tray appears.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    explicit TrayIcon(QObject *parent = nullptr);
    ~TrayIcon() override;

    const TrayState &state() const { return m_state; }

    // Puts the icon into the tray, where the desktop can have one.
    void show();
    static bool trayPossible();
    void hide();
    bool isShown() const { return m_icon && m_icon->isVisible(); }

    // What the session shows.
    void showStatus(const QString &status, int image);
    void showConnected(bool connected);
    void showNick(const QString &nick);

    // A private message to the user, where it went and where the user is: the unread mark, and
    // the desktop notification when `notify` holds.
    void privateMessageArrived(const QString &sender, const QString &text, ConversationPane pane, bool windowActive,
                               ConversationPane shownPane, bool notify);
    // The user looks at `pane` in the active window: what waited there is read, and the
    // notification has done its job.
    void userSees(ConversationPane pane);
    // The pane can no longer be shown (the private tab went away).
    void paneClosed(ConversationPane pane);

    // The icon, its menu and their items; null until show(). Where no tray can be, the icon
    // exists all the same but is never put up.
    QSystemTrayIcon *icon() const { return m_icon; }
    QMenu *menu() const { return m_menu; }
    QAction *showAction() const { return m_showAction; }
    QMenu *statusMenu() const { return m_statusMenu; }
    QAction *exitAction() const { return m_exitAction; }

    // The tray's picture of a status picture name, at every size the tray artwork is drawn in.
    static QIcon trayPicture(const QString &iconName);

    // Test seam: the desktop notifications go here instead of to the desktop.
    std::function<void(const DesktopNote &note)> notifyHook;

Q_SIGNALS:
    // "Показать", and a click on the notification.
    void showRequested();
    // A plain click on the icon.
    void clicked();
    void statusChosen(const QString &status, int image);
    // "Выход".
    void exitRequested();

private:
    void buildMenu();
    void refresh();
    void notify(const DesktopNote &note);
    void withdrawNotification();
    void activated(QSystemTrayIcon::ActivationReason reason);

    TrayState m_state;
    QSystemTrayIcon *m_icon = nullptr;
    QMenu *m_menu = nullptr;
    QAction *m_showAction = nullptr;
    QMenu *m_statusMenu = nullptr;
    QAction *m_offlineAction = nullptr;
    QAction *m_exitAction = nullptr;
    platform::DesktopNotifier *m_notifier = nullptr;
    QHash<QString, QIcon> m_pictures;
    QString m_shownIcon;
};
