#include "desktop/KeyboardLayout.h"

#include <QGuiApplication>
#include <QSocketNotifier>
#include <QtGui/qguiapplication_platform.h>
#include <QStringList>

#include <algorithm>
#include <vector>

// Xlib's macros (KeyPress, None, Status, ...) clash with Qt's names: its headers come last.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace platform {

namespace {

// The layout name a group stands for, from its descriptive name in the keymap ("English (US)",
// "Russian (phonetic)") or, where the keymap names no groups, from the XKB layout of the rules
// ("us", "ru"). Other English layouts (Dvorak, Colemak, UK) put other characters on the keys
// and stand for neither.
QString nameOfLayout(const QString &layout)
{
    if (layout == u"ru" || layout == u"Russian" || layout.startsWith(u"Russian ("))
        return KeyboardLayout::russian();
    if (layout == u"us" || layout == u"English (US)" || layout.startsWith(u"English (US,"))
        return KeyboardLayout::english();
    return {};
}

class XkbKeyboardLayout final : public KeyboardLayout::System {
public:
    XkbKeyboardLayout(Display *display, int eventBase, std::function<void(const QString &)> changed)
        : m_display(display), m_eventBase(eventBase), m_changed(std::move(changed))
    {
        m_rulesAtom = XInternAtom(m_display, "_XKB_RULES_NAMES", False);
        // Only group switches and new keymaps are reported: nothing else wakes the program.
        XkbSelectEventDetails(m_display, XkbUseCoreKbd, XkbStateNotify, XkbGroupStateMask, XkbGroupStateMask);
        XkbSelectEvents(m_display, XkbUseCoreKbd, XkbNewKeyboardNotifyMask | XkbNamesNotifyMask,
                        XkbNewKeyboardNotifyMask | XkbNamesNotifyMask);
        readLayouts();
        m_group = currentGroup();
        m_notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(m_display), QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { handleEvents(); });
        // Replies to the requests above may have brought events along.
        handleEvents();
    }

    ~XkbKeyboardLayout() override
    {
        m_notifier.reset();
        XCloseDisplay(m_display);
    }

    QString activeLayout() const override
    {
        return m_group >= 0 && size_t(m_group) < m_layouts.size() ? nameOfLayout(m_layouts[size_t(m_group)]) : QString();
    }

    bool activate(const QString &layoutName) override
    {
        if (layoutName.isEmpty())
            return false;
        for (size_t g = 0; g < m_layouts.size(); ++g) {
            if (nameOfLayout(m_layouts[g]) != layoutName)
                continue;
            XkbLockGroup(m_display, XkbUseCoreKbd, unsigned(g));
            XFlush(m_display);
            return true;
        }
        return false;
    }

private:
    int currentGroup()
    {
        XkbStateRec state{};
        if (XkbGetState(m_display, XkbUseCoreKbd, &state) != Success)
            return -1;
        return state.group;
    }

    // The keymap's own group names come with the keymap, so they are right as soon as a new
    // keymap is reported; the root window's rules names are written by setxkbmap only after it
    // has loaded the keymap, and serve when the keymap names no groups.
    void readLayouts()
    {
        m_layouts = groupNames();
        if (std::all_of(m_layouts.begin(), m_layouts.end(), [](const QString &n) { return n.isEmpty(); }))
            m_layouts = rulesLayouts();
    }

    // The "layout" entry of the rules names: "us,ru", one layout per group.
    std::vector<QString> rulesLayouts()
    {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char *data = nullptr;
        std::vector<QString> layouts;
        if (XGetWindowProperty(m_display, DefaultRootWindow(m_display), m_rulesAtom, 0, 1024, False, XA_STRING,
                               &type, &format, &count, &after, &data)
            != Success)
            return layouts;
        if (data && type == XA_STRING && format == 8) {
            // Rules, model, layout, variant and options, each ended by a NUL.
            const QList<QByteArray> fields = QByteArray(reinterpret_cast<const char *>(data), qsizetype(count)).split('\0');
            if (fields.size() > 2 && !fields[2].isEmpty())
                for (const QByteArray &layout : fields[2].split(','))
                    layouts.push_back(QString::fromLatin1(layout).trimmed());
        }
        if (data)
            XFree(data);
        return layouts;
    }

    std::vector<QString> groupNames()
    {
        std::vector<QString> names;
        XkbDescPtr keyboard = XkbAllocKeyboard();
        if (!keyboard)
            return names;
        if (XkbGetControls(m_display, XkbGroupsWrapMask, keyboard) == Success
            && XkbGetNames(m_display, XkbGroupNamesMask, keyboard) == Success && keyboard->ctrls && keyboard->names) {
            for (int g = 0; g < keyboard->ctrls->num_groups && g < XkbNumKbdGroups; ++g) {
                const Atom atom = keyboard->names->groups[g];
                char *name = atom ? XGetAtomName(m_display, atom) : nullptr;
                names.push_back(name ? QString::fromUtf8(name) : QString());
                if (name)
                    XFree(name);
            }
        }
        XkbFreeKeyboard(keyboard, 0, True);
        return names;
    }

    void handleEvents()
    {
        const QString before = activeLayout();
        while (XPending(m_display) > 0) {
            bool layoutsChanged = false;
            while (XPending(m_display) > 0) {
                XEvent event;
                XNextEvent(m_display, &event);
                if (event.type != m_eventBase + XkbEventCode)
                    continue;
                const auto *xkb = reinterpret_cast<const XkbEvent *>(&event);
                if (xkb->any.xkb_type == XkbStateNotify)
                    m_group = xkb->state.group;
                else if (xkb->any.xkb_type == XkbNewKeyboardNotify || xkb->any.xkb_type == XkbNamesNotify)
                    layoutsChanged = true;
            }
            // These round trips may queue further events, hence the outer loop.
            if (layoutsChanged) {
                readLayouts();
                m_group = currentGroup();
            }
        }
        const QString after = activeLayout();
        if (after != before)
            m_changed(after);
    }

    Display *m_display;
    int m_eventBase;
    std::function<void(const QString &)> m_changed;
    Atom m_rulesAtom = 0;
    std::vector<QString> m_layouts; // XKB layout per group
    int m_group = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

// The display the program's windows are on, which is $DISPLAY unless Qt was told otherwise.
QByteArray displayOfTheProgram()
{
#if QT_CONFIG(xcb)
    if (auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr)
        if (Display *display = x11->display())
            return QByteArray(DisplayString(display));
#endif
    return {};
}

} // namespace

std::unique_ptr<KeyboardLayout::System> openSystemKeyboardLayout(std::function<void(const QString &)> changed)
{
    // Only a program that is itself on an X server follows its keyboard; offscreen or on
    // Wayland a reachable X display belongs to someone else.
    if (QGuiApplication::platformName() != u"xcb")
        return nullptr;
    int eventBase = 0, errorBase = 0, major = XkbMajorVersion, minor = XkbMinorVersion, reason = 0;
    QByteArray name = displayOfTheProgram();
    Display *display = XkbOpenDisplay(name.isEmpty() ? nullptr : name.data(), &eventBase, &errorBase, &major, &minor, &reason);
    if (!display)
        return nullptr;
    return std::make_unique<XkbKeyboardLayout>(display, eventBase, std::move(changed));
}

} // namespace platform
