#include "desktop/DesktopNotifier.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace {

// The picture as the notification protocol carries it ("image-data", iiibiiay): 8-bit RGBA rows.
struct NotificationPicture {
    QImage image;
};

QDBusArgument &operator<<(QDBusArgument &arg, const NotificationPicture &picture)
{
    const QImage rgba = picture.image.convertToFormat(QImage::Format_RGBA8888);
    arg.beginStructure();
    arg << rgba.width() << rgba.height() << int(rgba.bytesPerLine()) << true << 8 << 4
        << QByteArray(reinterpret_cast<const char *>(rgba.constBits()), rgba.sizeInBytes());
    arg.endStructure();
    return arg;
}

// Only sent, never received; QtDBus wants both directions of a registered type.
const QDBusArgument &operator>>(const QDBusArgument &arg, NotificationPicture &)
{
    return arg;
}

const QString kApplicationName = QStringLiteral("Zarnik Client");
// The icon and the desktop entry the installed program ships under this name.
const QString kDesktopName = QStringLiteral("zarnik-client");
const QString kDefaultAction = QStringLiteral("default");

} // namespace

Q_DECLARE_METATYPE(NotificationPicture)

namespace platform {

const QString DesktopNotifier::kService = QStringLiteral("org.freedesktop.Notifications");
const QString DesktopNotifier::kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString DesktopNotifier::kInterface = QStringLiteral("org.freedesktop.Notifications");

QString notificationBodyText(const QString &plain, bool serviceReadsMarkup)
{
    // A nick or a message holding "<b>" or "&amp;" shows as typed, never as markup.
    return serviceReadsMarkup ? plain.toHtmlEscaped() : plain;
}

DesktopNotifier::DesktopNotifier(QObject *parent) : QObject(parent) {}

DesktopNotifier::DesktopNotifier(const QDBusConnection &bus, QObject *parent) : QObject(parent), m_bus(bus) {}

DesktopNotifier::~DesktopNotifier()
{
    // A notification of a program that has gone would offer a click that leads nowhere.
    closeShown();
}

bool DesktopNotifier::ensureBus()
{
    if (!m_bus)
        m_bus = QDBusConnection::sessionBus();
    if (!m_bus->isConnected())
        return false;
    if (!m_subscribed) {
        m_subscribed = true;
        qDBusRegisterMetaType<NotificationPicture>();
        // Bound to the service's name: signals from any other peer of the bus are not taken.
        m_bus->connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                       SLOT(onActionInvoked(uint, QString)));
        m_bus->connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                       SLOT(onNotificationClosed(uint, uint)));
    }
    return true;
}

void DesktopNotifier::notify(const QString &title, const QString &body)
{
    if (!ensureBus()) {
        Q_EMIT unavailable(title, body);
        return;
    }
    // Only the latest waits: a notification that was never shown needs no place of its own.
    m_pending = Note{title, body};
    m_withdrawAfterReply = false;
    if (!m_capabilities) {
        askCapabilities();
        return;
    }
    if (!m_inFlight)
        sendPending();
}

void DesktopNotifier::askCapabilities()
{
    if (m_capabilitiesAsked)
        return;
    m_capabilitiesAsked = true;
    const QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities"));
    auto *watcher = new QDBusPendingCallWatcher(m_bus->asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, &DesktopNotifier::capabilitiesAnswered);
}

void DesktopNotifier::capabilitiesAnswered(QDBusPendingCallWatcher *call)
{
    call->deleteLater();
    m_capabilitiesAsked = false;
    const QDBusPendingReply<QStringList> reply = *call;
    if (reply.isError()) {
        // No service now; the next message asks again, since one may have started meanwhile.
        if (m_pending) {
            const Note note = *m_pending;
            m_pending.reset();
            Q_EMIT unavailable(note.title, note.body);
        }
        return;
    }
    m_capabilities = reply.value();
    if (m_pending && !m_inFlight)
        sendPending();
}

void DesktopNotifier::sendPending()
{
    if (!m_pending)
        return;
    const Note note = *m_pending;
    m_pending.reset();
    const bool markup = m_capabilities->contains(QStringLiteral("body-markup"));

    QVariantMap hints;
    hints.insert(QStringLiteral("category"), QStringLiteral("im.received"));
    hints.insert(QStringLiteral("desktop-entry"), kDesktopName);
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(1)));
    if (!m_picture.isNull())
        hints.insert(QStringLiteral("image-data"), QVariant::fromValue(NotificationPicture{m_picture}));

    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    call << kApplicationName << m_shownId << kDesktopName << note.title << notificationBodyText(note.body, markup)
         << QStringList{kDefaultAction, QStringLiteral("Показать")} << hints << -1;
    m_inFlight = true;
    auto *watcher = new QDBusPendingCallWatcher(m_bus->asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, note](QDBusPendingCallWatcher *w) { notifyAnswered(w, note); });
}

void DesktopNotifier::notifyAnswered(QDBusPendingCallWatcher *call, const Note &note)
{
    call->deleteLater();
    m_inFlight = false;
    const QDBusPendingReply<uint> reply = *call;
    if (reply.isError()) {
        m_shownId = 0;
        // Asked anew next time: the service that answered the capabilities is gone.
        m_capabilities.reset();
        Q_EMIT unavailable(note.title, note.body);
        return;
    }
    m_shownId = reply.value();
    m_lastId = m_shownId;
    if (m_withdrawAfterReply) {
        m_withdrawAfterReply = false;
        closeShown();
    } else if (m_pending) {
        sendPending();
    }
}

void DesktopNotifier::withdraw()
{
    m_pending.reset();
    if (m_inFlight)
        m_withdrawAfterReply = true;
    else
        closeShown();
}

void DesktopNotifier::closeShown()
{
    if (m_shownId == 0 || !m_bus || !m_bus->isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CloseNotification"));
    call << m_shownId;
    m_bus->call(call, QDBus::NoBlock);
    m_shownId = 0;
}

void DesktopNotifier::onActionInvoked(uint id, const QString &actionKey)
{
    // Other programs' notifications are announced on the same signal.
    if (id != 0 && id == m_lastId && actionKey == kDefaultAction)
        Q_EMIT clicked();
}

void DesktopNotifier::onNotificationClosed(uint id, uint)
{
    if (id != 0 && id == m_shownId)
        m_shownId = 0;
}

} // namespace platform
