#include "ui/TrayIcon.h"

#include "desktop/DesktopNotifier.h"
#include "roster/Presence.h"
#include "ui/StatusPictures.h"
#include "wire/Wire.h"

#include <QAction>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>

namespace {

// The sizes the tray artwork is drawn in; each also at twice the size for dense screens,
// which QIcon finds by the "@2x" beside the name.
constexpr int kTraySizes[] = {16, 22, 24, 32, 48};
// A balloon of the tray, where no notification service is there, stays this long.
constexpr int kBalloonMs = 8000;

} // namespace

TrayIcon::TrayIcon(QObject *parent) : QObject(parent) {}

TrayIcon::~TrayIcon()
{
    // The menu has no parent widget: a QSystemTrayIcon does not own its context menu.
    delete m_menu;
}

QIcon TrayIcon::trayPicture(const QString &iconName)
{
    QIcon icon;
    for (int size : kTraySizes)
        icon.addFile(QStringLiteral(":/icons/%1%2.png").arg(iconName).arg(size), QSize(size, size));
    return icon;
}

void TrayIcon::show()
{
    if (!m_icon) {
        m_icon = new QSystemTrayIcon(this);
        buildMenu();
        m_icon->setContextMenu(m_menu);
        connect(m_icon, &QSystemTrayIcon::activated, this, &TrayIcon::activated);
        connect(m_icon, &QSystemTrayIcon::messageClicked, this, &TrayIcon::showRequested);
        refresh();
    }
    if (trayPossible())
        m_icon->show();
}

// On X11 Qt docks the icon whenever a tray appears, later ones included; elsewhere a tray is
// either there now (a D-Bus one) or never, and asking for an icon without one only earns a
// warning on the terminal.
bool TrayIcon::trayPossible()
{
    return QGuiApplication::platformName() == QLatin1String("xcb") || QSystemTrayIcon::isSystemTrayAvailable();
}

void TrayIcon::hide()
{
    if (m_icon)
        m_icon->hide();
}

void TrayIcon::buildMenu()
{
    m_menu = new QMenu;
    m_menu->setObjectName(QStringLiteral("PopupMenuTray"));
    m_showAction = m_menu->addAction(QStringLiteral("Показать"));
    m_showAction->setObjectName(QStringLiteral("TrayShow"));
    connect(m_showAction, &QAction::triggered, this, &TrayIcon::showRequested);

    // The status button's drop-down, item for item.
    m_statusMenu = m_menu->addMenu(QStringLiteral("Статус"));
    m_statusMenu->setObjectName(QStringLiteral("TrayStatus"));
    for (const StatusCommand &c : statusCommands()) {
        if (c.separatorBefore)
            m_statusMenu->addSeparator();
        QAction *a = m_statusMenu->addAction(StatusPictures::icon(c.image), c.caption);
        a->setObjectName(QStringLiteral("Tray") + c.dropDownControl);
        connect(a, &QAction::triggered, this, [this, c] { Q_EMIT statusChosen(c.status, c.image); });
        // Nothing to disconnect while not connected.
        if (c.status == wire::kStatusOffline)
            m_offlineAction = a;
    }
    m_menu->addSeparator();
    m_exitAction = m_menu->addAction(QStringLiteral("Выход"));
    m_exitAction->setObjectName(QStringLiteral("TrayExit"));
    connect(m_exitAction, &QAction::triggered, this, &TrayIcon::exitRequested);
}

// Only what changed goes to the tray: a tray host repaints (and a D-Bus one is told anew)
// on every picture handed over.
void TrayIcon::refresh()
{
    if (m_offlineAction)
        m_offlineAction->setEnabled(m_state.connected());
    if (!m_icon)
        return;
    const QString name = m_state.iconName();
    if (name != m_shownIcon) {
        m_shownIcon = name;
        auto found = m_pictures.find(name);
        if (found == m_pictures.end())
            found = m_pictures.insert(name, trayPicture(name));
        m_icon->setIcon(*found);
    }
    const QString tip = m_state.toolTip();
    if (tip != m_icon->toolTip())
        m_icon->setToolTip(tip);
}

void TrayIcon::showStatus(const QString &status, int image)
{
    m_state.setStatus(status, image);
    refresh();
}

void TrayIcon::showConnected(bool connected)
{
    m_state.setConnected(connected);
    refresh();
}

void TrayIcon::showNick(const QString &nick)
{
    m_state.setNick(nick);
    refresh();
}

void TrayIcon::privateMessageArrived(const QString &sender, const QString &text, ConversationPane pane,
                                     bool windowActive, ConversationPane shownPane, bool notifyNow)
{
    m_state.privateMessageArrived(pane, windowActive, shownPane);
    refresh();
    if (notifyNow)
        notify(privateMessageNote(sender, text));
}

void TrayIcon::userSees(ConversationPane pane)
{
    m_state.paneSeen(pane);
    refresh();
    withdrawNotification();
}

void TrayIcon::paneClosed(ConversationPane pane)
{
    m_state.paneSeen(pane);
    refresh();
}

void TrayIcon::notify(const DesktopNote &note)
{
    if (notifyHook) {
        notifyHook(note);
        return;
    }
    if (!m_notifier) {
        m_notifier = new platform::DesktopNotifier(this);
        m_notifier->setPicture(QImage(QStringLiteral(":/icons/popup48@2x.png")));
        connect(m_notifier, &platform::DesktopNotifier::clicked, this, &TrayIcon::showRequested);
        // Without a notification service the tray's own balloon tells it, where there is one.
        connect(m_notifier, &platform::DesktopNotifier::unavailable, this, [this](const QString &title, const QString &body) {
            if (isShown() && QSystemTrayIcon::isSystemTrayAvailable() && QSystemTrayIcon::supportsMessages())
                m_icon->showMessage(title, body, m_icon->icon(), kBalloonMs);
        });
    }
    m_notifier->notify(note.title, note.body);
}

void TrayIcon::withdrawNotification()
{
    if (m_notifier)
        m_notifier->withdraw();
}

void TrayIcon::activated(QSystemTrayIcon::ActivationReason reason)
{
    // A double click comes after the click of its first press, which has done the job.
    if (reason == QSystemTrayIcon::Trigger)
        Q_EMIT clicked();
}
