#include "desktop/KeyboardLayout.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>

namespace platform {

KeyboardLayout::KeyboardLayout(QObject *parent, FollowSystem when) : QObject(parent), m_active(russian())
{
    if (when == FollowSystem::Now)
        followSystem();
}

void KeyboardLayout::followSystem()
{
    if (m_triedSystem)
        return;
    m_triedSystem = true;
    m_system = openSystemKeyboardLayout([this](const QString &name) { setActive(name); });
    if (m_system)
        setActive(m_system->activeLayout());
}

KeyboardLayout::~KeyboardLayout() = default;

void KeyboardLayout::activate(const QString &layoutName)
{
    // The system reports the switch a moment later; the state follows at once so that the
    // buttons and the direction of "Перекодировать" agree in between.
    if (m_system)
        m_system->activate(layoutName);
    setActive(layoutName);
}

void KeyboardLayout::setActive(const QString &layoutName)
{
    if (m_active == layoutName)
        return;
    m_active = layoutName;
    Q_EMIT activeLayoutChanged(layoutName);
}

#ifndef ZARNIK_HAVE_X11
std::unique_ptr<KeyboardLayout::System> openSystemKeyboardLayout(std::function<void(const QString &)>)
{
    return nullptr;
}
#endif

namespace {

// The text a real key event carries for the key, so that a receiver that reads the text
// rather than the key code sees the same press.
QString textOfKey(int key)
{
    switch (key) {
    case Qt::Key_Backspace: return QStringLiteral("\b");
    case Qt::Key_Tab: return QStringLiteral("\t");
    case Qt::Key_Return:
    case Qt::Key_Enter: return QStringLiteral("\r");
    case Qt::Key_Escape: return QStringLiteral("\x1b");
    case Qt::Key_Delete: return QStringLiteral("\x7f");
    default: break;
    }
    if (key >= 0x20 && key <= 0xff)
        return QString(QChar(key).toLower());
    return {};
}

void sendToFocus(QEvent::Type type, int key, const QString &text)
{
    // Each event goes wherever the focus is by then, as typed keys do.
    QObject *target = QGuiApplication::focusObject();
    if (!target)
        return;
    QKeyEvent event(type, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(target, &event);
}

} // namespace

void deliverKeyPress(int key)
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    const QString text = textOfKey(key);
    sendToFocus(QEvent::KeyRelease, key, text);
    sendToFocus(QEvent::KeyPress, key, text);
    sendToFocus(QEvent::KeyRelease, key, text);
}

} // namespace platform
