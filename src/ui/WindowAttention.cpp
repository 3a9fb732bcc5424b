#include "ui/WindowAttention.h"

#include "ui/TrayIcon.h"
#include "ui/TrayState.h"

#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QTabWidget>

WindowAttention::WindowAttention(QMainWindow &window, TrayIcon &tray, QTabWidget &tabs, std::function<void()> alert)
    : QObject(&window), m_window(window), m_tray(tray), m_tabs(tabs), m_alert(std::move(alert))
{
    connect(&m_tray, &TrayIcon::showRequested, this, &WindowAttention::bringToFront);
    connect(&m_tray, &TrayIcon::clicked, this, &WindowAttention::trayClicked);
    connect(&m_tray, &TrayIcon::exitRequested, &m_window, &QWidget::close);
    connect(&m_tabs, &QTabWidget::currentChanged, this, [this] {
        if (m_window.isActiveWindow())
            m_tray.userSees(shownPane());
    });
    m_window.installEventFilter(this);
}

ConversationPane WindowAttention::shownPane() const
{
    return m_tabs.currentIndex() == 1 ? ConversationPane::Private : ConversationPane::Public;
}

void WindowAttention::bringToFront()
{
    if (m_window.isMinimized())
        m_window.setWindowState((m_window.windowState() & ~Qt::WindowMinimized)
                                | (m_shownState & (Qt::WindowMaximized | Qt::WindowFullScreen)));
    m_window.show();
    m_window.raise();
    m_window.activateWindow();
}

// A window in front goes down rather than away: the task bar keeps it within reach if the
// tray itself goes.
void WindowAttention::trayClicked()
{
    if (m_window.isVisible() && !m_window.isMinimized() && m_window.isActiveWindow())
        m_window.showMinimized();
    else
        bringToFront();
}

void WindowAttention::flashTaskbar()
{
    if (QApplication::activeWindow() || m_attentionAsked)
        return;
    m_attentionAsked = true;
    m_alert();
}

void WindowAttention::privateMessageArrived(const QString &sender, const QString &text, ConversationPane pane,
                                            bool desktopNotifications)
{
    m_tray.privateMessageArrived(sender, text, pane, m_window.isActiveWindow(), shownPane(),
                                 desktopNotificationWanted(desktopNotifications, QApplication::activeWindow() != nullptr));
}

// Seen before the window's own handler, which tells the session.
bool WindowAttention::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == &m_window) {
        if (event->type() == QEvent::ActivationChange && m_window.isActiveWindow()) {
            m_attentionAsked = false;
            m_tray.userSees(shownPane());
        }
        // Remembered so that a window minimised while maximised comes back maximised,
        // whatever the window system reports for the minimised state itself.
        if (event->type() == QEvent::WindowStateChange && !m_window.isMinimized())
            m_shownState = m_window.windowState();
    }
    return QObject::eventFilter(watched, event);
}
