#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace platform {

// The input language of the program, by the eight-digit layout names the chat's commands use:
// "00000419" Russian, "00000409" US English.
//
// On X11 with XKB this is the keyboard's layout group: the user's Russian ("ru") and US
// English ("us") groups stand for the two names. The adapter follows a group change made
// outside the program through XKB's state notifications on a connection of its own, so an
// idle program is never woken up to look. Where there is no XKB (Wayland, offscreen, a
// build without X11), or the user has no group for a name, the layout is a state inside the
// program: activating a name sets it, and nothing is shown to the user.
class KeyboardLayout : public QObject {
    Q_OBJECT
public:
    static QString russian() { return QStringLiteral("00000419"); }
    static QString english() { return QStringLiteral("00000409"); }

    // Later: the program's own state (Russian) until followSystem(), so that a window can open
    // its first frame before the connection to the system's keyboard is made.
    enum class FollowSystem { Now,
                              Later };
    explicit KeyboardLayout(QObject *parent = nullptr, FollowSystem when = FollowSystem::Now);
    ~KeyboardLayout() override;

    // Takes the system's layout from now on, and its active group at once; once is enough.
    void followSystem();

    // The active layout's name. A group that is neither Russian nor US English has an empty
    // name. Starts as the system's active group; without XKB, as Russian.
    QString activeLayout() const { return m_active; }
    bool isEnglish() const { return m_active == english(); }

    // Makes the named layout active: the system's group when there is one, otherwise the
    // program's own state.
    void activate(const QString &layoutName);

    // True when the layout is the system's (XKB), false for the program's own state.
    bool followsSystem() const { return bool(m_system); }

    // The system's side: XKB on X11.
    class System {
    public:
        virtual ~System() = default;
        // The active group's layout name, as activeLayout() gives it.
        virtual QString activeLayout() const = 0;
        // False when the user has no group for the name.
        virtual bool activate(const QString &layoutName) = 0;
    };

Q_SIGNALS:
    // Every change, whether made by activate() or outside the program.
    void activeLayoutChanged(const QString &layoutName);

private:
    void setActive(const QString &layoutName);

    std::unique_ptr<System> m_system;
    bool m_triedSystem = false;
    QString m_active;
};

// The XKB side when the program runs on an X server that has the extension, otherwise none.
// `changed` is called with the new layout name whenever the group or the user's layouts
// change outside the program.
std::unique_ptr<KeyboardLayout::System> openSystemKeyboardLayout(std::function<void(const QString &)> changed);

// Delivers one key press of `key` (a Qt::Key) to whatever has the keyboard focus, as if the
// user had pressed it: a key release, a key press and a key release, without modifiers.
// Nothing happens when nothing has the focus.
void deliverKeyPress(int key);

} // namespace platform
