#pragma once

#include "session/SessionView.h"

#include <QString>

// What the tray icon shows, as plain values: the status in force as its picture, a mark while
// a private message waits unread, and the tooltip "Zarnik Client — <nick>: <status>". Kept
// apart from the tray itself so that the rules hold where no tray exists and are tested so.
class TrayState {
public:
    // The status button's value. It outlives a disconnection (it is the status of the next
    // login), so the tray shows "Отключен" whenever the chat is not connected.
    void setStatus(const QString &status, int image);
    void setConnected(bool connected);
    void setNick(const QString &nick);

    // A private message went into `pane`. It waits unread unless the user sees it at once:
    // the main window active with that pane in front.
    void privateMessageArrived(ConversationPane pane, bool windowActive, ConversationPane shownPane);
    // The user has `pane` in front of them in the active window, or the pane can no longer be
    // shown at all (its tab went away): what waited there counts as seen.
    void paneSeen(ConversationPane pane);

    bool unread() const { return m_unreadPublic || m_unreadPrivate; }
    bool connected() const { return m_connected; }
    // The status shown: the status button's while connected, "Отключен" otherwise.
    QString shownStatus() const;
    int shownImage() const;

    // The picture's base name in the program's icons: "tray_online", "tray_away_unread", ...
    QString iconName() const;
    QString toolTip() const;

private:
    QString m_status = QStringLiteral("Отключен");
    int m_image = 3;
    bool m_connected = false;
    QString m_nick;
    bool m_unreadPublic = false;
    bool m_unreadPrivate = false;
};

// A desktop notification's two texts.
struct DesktopNote {
    QString title;
    QString body;
    bool operator==(const DesktopNote &) const = default;
};

// The notification of a private message: the sender as the title, the message as the body,
// both plain text on one line and cut to what a notification shows whole.
DesktopNote privateMessageNote(const QString &sender, const QString &text);

// Whether a private message is worth a desktop notification: the option is on and the user is
// not in the program (no window of it active).
inline bool desktopNotificationWanted(bool option, bool programActive) { return option && !programActive; }
