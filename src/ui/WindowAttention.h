#pragma once

#include "session/SessionView.h"

#include <QObject>
#include <functional>

class QMainWindow;
class QTabWidget;
class TrayIcon;

// The main window and the user's attention: the tray icon's commands, the one request for
// attention while the program is in the background, and the way back from the task bar.
// It watches the window's activation to know when the user is back and what they see.
class WindowAttention : public QObject {
    Q_OBJECT
public:
    // `alert` stands for the window system's request for attention (the task-bar flash).
    WindowAttention(QMainWindow &window, TrayIcon &tray, QTabWidget &tabs, std::function<void()> alert);

    // The conversation tab on screen.
    ConversationPane shownPane() const;

    // Back from the task bar: a minimised window is restored to what it was before (a
    // maximised one stays maximised), then raised and activated.
    void bringToFront();
    // A click on the tray icon: the window in front goes down to the task bar, any other
    // comes to the front.
    void trayClicked();
    // One request for attention while the program is in the background; the lines after it
    // add nothing until the user has come back.
    void flashTaskbar();
    // The tray's unread mark and, when the option allows and the program is in the
    // background, the desktop notification.
    void privateMessageArrived(const QString &sender, const QString &text, ConversationPane pane,
                               bool desktopNotifications);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QMainWindow &m_window;
    TrayIcon &m_tray;
    QTabWidget &m_tabs;
    std::function<void()> m_alert;
    Qt::WindowStates m_shownState = Qt::WindowNoState;
    bool m_attentionAsked = false;
};
