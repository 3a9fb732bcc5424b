// What the whole-process benches share: the zarnik-client beside the bench, started with
// throw-away config and data folders, driven from the keyboard of a real X display (XTest),
// and read from /proc.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
// Xlib's macros that name Qt's enumerators too.
#undef None
#undef Bool
#undef Status
#undef KeyPress
#undef KeyRelease
#undef FocusIn
#undef FocusOut
#undef FontChange
#undef Expose
#undef Unsorted
#undef CursorShape

#include <csignal>
#include <cstring>
#include <functional>
#include <vector>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

// CPU time of a whole process, all its threads, in nanoseconds (the scheduler's own count).
inline qint64 processCpuNs(qint64 pid)
{
    qint64 total = 0;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(tasks.filePath(tid) + QStringLiteral("/schedstat"));
        if (f.open(QIODevice::ReadOnly))
            total += f.readAll().split(' ').value(0).toLongLong();
    }
    return total;
}

// One value of /proc/PID/status in kB (VmRSS).
inline qint64 statusValue(qint64 pid, const char *name)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const qsizetype length = qsizetype(std::strlen(name));
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(name) && line.size() > length && line[length] == ':')
            return line.mid(length + 1).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// Context switches of each thread of a process, both kinds: every wake-up is one.
inline QMap<QString, qint64> threadSwitches(qint64 pid)
{
    QMap<QString, qint64> switches;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(tasks.filePath(tid) + QStringLiteral("/status"));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        qint64 total = 0;
        for (const QByteArray &line : f.readAll().split('\n'))
            if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:"))
                total += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
        switches.insert(tid, total);
    }
    return switches;
}

// The wake-ups since `before`: a thread that ended meanwhile takes its count along, so each
// thread counts from where it was (or from nothing, if it is new).
inline qint64 wakeUpsSince(qint64 pid, const QMap<QString, qint64> &before)
{
    qint64 total = 0;
    const QMap<QString, qint64> now = threadSwitches(pid);
    for (auto it = now.begin(); it != now.end(); ++it)
        total += it.value() - before.value(it.key(), 0);
    return total;
}

class Display {
public:
    // A window that goes away while it is looked at is no error of the bench.
    Display() : m_display(XOpenDisplay(nullptr))
    {
        XSetErrorHandler([](::Display *, XErrorEvent *) { return 0; });
    }
    ~Display()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    Display(const Display &) = delete;
    Display &operator=(const Display &) = delete;
    ::Display *get() const { return m_display; }
    bool hasTest() const
    {
        int event, error, major, minor;
        return m_display && XTestQueryExtension(m_display, &event, &error, &major, &minor);
    }

    // The first top-level window whose name contains `title`, waiting up to `ms`.
    Window waitForWindow(const char *title, int ms) const
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            if (const Window w = findWindow(DefaultRootWindow(m_display), title))
                return w;
            QThread::msleep(20);
        }
        return 0;
    }

    // Presses and releases one key, as a keyboard does, to the window that has the focus.
    void key(KeySym sym) const
    {
        const KeyCode code = XKeysymToKeycode(m_display, sym);
        XTestFakeKeyEvent(m_display, code, True, CurrentTime);
        XTestFakeKeyEvent(m_display, code, False, CurrentTime);
        XSync(m_display, False);
    }
    void focus(Window w) const
    {
        XRaiseWindow(m_display, w);
        XSetInputFocus(m_display, w, RevertToParent, CurrentTime);
        XSync(m_display, False);
    }

    // The window's title in UTF-8 (_NET_WM_NAME, which carries Cyrillic whatever the locale).
    QByteArray windowName(Window w) const
    {
        const Atom netName = XInternAtom(m_display, "_NET_WM_NAME", False);
        const Atom utf8 = XInternAtom(m_display, "UTF8_STRING", False);
        Atom type;
        int format;
        unsigned long items, after;
        unsigned char *data = nullptr;
        QByteArray name;
        if (XGetWindowProperty(m_display, w, netName, 0, 1024, False, utf8, &type, &format, &items, &after, &data)
                == Success
            && data) {
            name = QByteArray(reinterpret_cast<const char *>(data), qsizetype(items));
            XFree(data);
        }
        return name;
    }

private:
    Window findWindow(Window under, const char *title) const
    {
        Window root, parent, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(m_display, under, &root, &parent, &children, &count))
            return 0;
        Window found = 0;
        for (unsigned int i = 0; i < count && !found; ++i) {
            XWindowAttributes a;
            if (XGetWindowAttributes(m_display, children[i], &a) && a.map_state == IsViewable
                && windowName(children[i]).contains(title))
                found = children[i];
            if (!found)
                found = findWindow(children[i], title);
        }
        if (children)
            XFree(children);
        return found;
    }

    ::Display *m_display;
};

// A zarnik-client of its own: fresh config and data folders, the settings given written to
// its store before it starts.
class Client {
public:
    explicit Client(QString program) : m_program(std::move(program)) {}
    ~Client() { kill(); }

    bool start(const QStringList &settings, const QStringList &arguments = {})
    {
        const QString config = m_home.path() + QStringLiteral("/config/Zarnik Client");
        QDir().mkpath(config);
        QDir().mkpath(m_home.path() + QStringLiteral("/data"));
        QFile ini(config + QStringLiteral("/Zarnik Client.ini"));
        if (!ini.open(QIODevice::WriteOnly))
            return false;
        ini.write("[Software\\Zarnik Client\\Options\\Program]\n");
        for (const QString &line : settings)
            ini.write(line.toUtf8() + '\n');
        ini.close();
        const QByteArray configHome = (m_home.path() + QStringLiteral("/config")).toLocal8Bit();
        const QByteArray dataHome = (m_home.path() + QStringLiteral("/data")).toLocal8Bit();
        const QByteArray program = m_program.toLocal8Bit();
        QList<QByteArray> words{program};
        for (const QString &a : arguments)
            words << a.toLocal8Bit();
        std::vector<char *> argv;
        for (QByteArray &w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        m_pid = fork();
        if (m_pid == 0) {
            setenv("XDG_CONFIG_HOME", configHome.constData(), 1);
            setenv("XDG_DATA_HOME", dataHome.constData(), 1);
            // The informer's news goes nowhere: no request leaves the machine.
            setenv("ZARNIK_MIRROR_BASE", "http://127.0.0.1:9", 1);
            // A bench that dies takes the program it measures along.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            execv(program.constData(), argv.data());
            _exit(127);
        }
        return m_pid > 0;
    }
    qint64 pid() const { return m_pid; }
    QString dataHome() const { return m_home.path() + QStringLiteral("/data"); }
    QString configHome() const { return m_home.path() + QStringLiteral("/config"); }

    // Ends it the way a session logout does: the close sequence runs and everything is saved.
    bool terminate(int ms)
    {
        if (m_pid <= 0)
            return false;
        ::kill(pid_t(m_pid), SIGTERM);
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            if (waitpid(pid_t(m_pid), nullptr, WNOHANG) == m_pid) {
                m_pid = 0;
                return true;
            }
            QThread::msleep(10);
        }
        kill();
        return false;
    }
    void kill()
    {
        if (m_pid <= 0)
            return;
        ::kill(pid_t(m_pid), SIGKILL);
        waitpid(pid_t(m_pid), nullptr, 0);
        m_pid = 0;
    }

private:
    QString m_program;
    QTemporaryDir m_home{QDir::tempPath() + QStringLiteral("/zarnik-bench-XXXXXX")};
    qint64 m_pid = 0;
};

// "Подключиться" from the keyboard, the way a user without a mouse does it: Alt opens the
// menu bar, Down the first menu (its first item is the connect command), Enter runs it, and
// Enter again confirms the dialog with the host, port and nick it remembers.
inline bool confirmDialog(const Display &x)
{
    const Window dialog = x.waitForWindow("Подключение", 5000);
    if (!dialog)
        return false;
    x.focus(dialog);
    QThread::msleep(300);
    x.key(XK_Return);
    return true;
}

inline bool connectFromKeyboard(const Display &x, Window mainWindow)
{
    x.focus(mainWindow);
    QThread::msleep(150);
    x.key(XK_Alt_L);
    QThread::msleep(150);
    x.key(XK_Down);
    QThread::msleep(150);
    x.key(XK_Return);
    return confirmDialog(x);
}

} // namespace bench
