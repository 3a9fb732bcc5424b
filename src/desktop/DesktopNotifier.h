#pragma once

#include <QDBusConnection>
#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

class QDBusPendingCallWatcher;

namespace platform {

// Desktop notifications through the desktop's own notification service
// (org.freedesktop.Notifications on the session bus), so that they look and behave like every
// other program's, with or without a tray. One notification at a time: a new one takes the
// place of the one still shown. Every call is asynchronous, so a slow or missing service never
// holds up the window; the bus is only connected on the first notification.
class DesktopNotifier : public QObject {
    Q_OBJECT
public:
    // The session bus.
    explicit DesktopNotifier(QObject *parent = nullptr);
    // A given bus (tests run their own).
    DesktopNotifier(const QDBusConnection &bus, QObject *parent = nullptr);
    ~DesktopNotifier() override;

    // The picture shown with the notification; the service's icon of the program otherwise.
    void setPicture(const QImage &picture) { m_picture = picture; }

    // Summary and body as plain text: they are escaped where the service reads markup.
    void notify(const QString &title, const QString &body);
    // Takes the notification shown away: the user has seen what it told.
    void withdraw();

    // The service's notification id of the one shown, 0 for none.
    uint shownId() const { return m_shownId; }

    // The service names, interface and object of the desktop notification service.
    static const QString kService;
    static const QString kPath;
    static const QString kInterface;

Q_SIGNALS:
    // The user clicked the notification.
    void clicked();
    // No notification service answered; the caller may tell it another way.
    void unavailable(const QString &title, const QString &body);

private Q_SLOTS:
    void onActionInvoked(uint id, const QString &actionKey);
    void onNotificationClosed(uint id, uint reason);

private:
    struct Note {
        QString title;
        QString body;
    };

    bool ensureBus();
    void askCapabilities();
    void capabilitiesAnswered(QDBusPendingCallWatcher *call);
    void sendPending();
    void notifyAnswered(QDBusPendingCallWatcher *call, const Note &note);
    void closeShown();

    std::optional<QDBusConnection> m_bus;
    bool m_subscribed = false;
    bool m_capabilitiesAsked = false;
    std::optional<QStringList> m_capabilities;
    QImage m_picture;

    std::optional<Note> m_pending; // waits for the capabilities or for the call in flight
    bool m_inFlight = false;
    bool m_withdrawAfterReply = false;
    uint m_shownId = 0; // open on the desktop
    uint m_lastId = 0;  // clicks on it count even when the service closed it first
};

// What the service reads as markup in a body, escaped for a service that reads it.
QString notificationBodyText(const QString &plain, bool serviceReadsMarkup);

} // namespace platform
