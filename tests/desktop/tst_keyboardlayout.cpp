#include "XServer.h"

#include "desktop/KeyboardLayout.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

using platform::KeyboardLayout;
using namespace Qt::StringLiterals;

// The layout group as another X client sees and sets it, the way a desktop's layout switcher
// does. Defined at the end of the file, after Xlib's headers, whose macros clash with Qt's.
static int serverGroup(const QByteArray &display);
static bool lockServerGroup(const QByteArray &display, int group);

using xtest::XServer;

namespace {
XServer *server = nullptr;
} // namespace

#define requireX()                                                                                         \
    do {                                                                                                   \
        if (!onX())                                                                                        \
            QSKIP(qPrintable(server && !server->missing().isEmpty() ? server->missing() : u"not on X"_s)); \
    } while (false)

class TestKeyboardLayout : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        if (onX())
            QVERIFY(server->setLayouts(u"us,ru"_s));
    }

    // No XKB, or no group for the name: the program keeps the layout itself, silently.
    void programsOwnStateWithoutAGroup()
    {
        if (onX()) {
            QVERIFY(server->setLayouts(u"de"_s));
            QVERIFY(lockServerGroup(server->display(), 0));
        }
        KeyboardLayout layout;
        QCOMPARE(layout.followsSystem(), onX());
        // Off X the start is Russian, as the buttons show at start; a German group is neither.
        QCOMPARE(layout.activeLayout(), onX() ? QString() : KeyboardLayout::russian());
        QSignalSpy changes(&layout, &KeyboardLayout::activeLayoutChanged);

        layout.activate(KeyboardLayout::english());
        QCOMPARE(layout.activeLayout(), KeyboardLayout::english());
        QVERIFY(layout.isEnglish());
        layout.activate(KeyboardLayout::english());
        layout.activate(KeyboardLayout::russian());
        QCOMPARE(changes.size(), 2);
        QCOMPARE(changes.at(0).at(0).toString(), KeyboardLayout::english());
        QCOMPARE(changes.at(1).at(0).toString(), KeyboardLayout::russian());
        QVERIFY(!layout.isEnglish());
        if (onX())
            QCOMPARE(serverGroup(server->display()), 0);
    }

    void startsAtTheServersGroup_data()
    {
        QTest::addColumn<int>("group");
        QTest::addColumn<QString>("name");
        QTest::newRow("us") << 0 << KeyboardLayout::english();
        QTest::newRow("ru") << 1 << KeyboardLayout::russian();
    }
    void startsAtTheServersGroup()
    {
        requireX();
        QFETCH(int, group);
        QFETCH(QString, name);
        QVERIFY(lockServerGroup(server->display(), group));
        KeyboardLayout layout;
        QVERIFY(layout.followsSystem());
        QCOMPARE(layout.activeLayout(), name);
    }

    // A window opens its first frame before the keyboard's connection is made: until then
    // the layout is the program's Russian, then the server's group, told as a change.
    void followsTheSystemOnceAsked()
    {
        requireX();
        QVERIFY(lockServerGroup(server->display(), 0));
        KeyboardLayout layout(nullptr, KeyboardLayout::FollowSystem::Later);
        QVERIFY(!layout.followsSystem());
        QCOMPARE(layout.activeLayout(), KeyboardLayout::russian());
        QSignalSpy changes(&layout, &KeyboardLayout::activeLayoutChanged);

        layout.followSystem();
        QVERIFY(layout.followsSystem());
        QCOMPARE(layout.activeLayout(), KeyboardLayout::english());
        QCOMPARE(changes.size(), 1);
        layout.followSystem();
        QCOMPARE(changes.size(), 1);

        QVERIFY(lockServerGroup(server->display(), 1));
        QVERIFY(QTest::qWaitFor([&] { return changes.size() == 2; }));
        QCOMPARE(layout.activeLayout(), KeyboardLayout::russian());
    }

    // Another client switches the group, as a desktop's layout switcher or hot key does.
    void followsAGroupChangeMadeOutside()
    {
        requireX();
        QVERIFY(lockServerGroup(server->display(), 0));
        KeyboardLayout layout;
        QCOMPARE(layout.activeLayout(), KeyboardLayout::english());
        QSignalSpy changes(&layout, &KeyboardLayout::activeLayoutChanged);

        QVERIFY(lockServerGroup(server->display(), 1));
        QVERIFY(QTest::qWaitFor([&] { return changes.size() == 1; }));
        QCOMPARE(changes.last().at(0).toString(), KeyboardLayout::russian());
        QCOMPARE(layout.activeLayout(), KeyboardLayout::russian());

        QVERIFY(lockServerGroup(server->display(), 0));
        QVERIFY(QTest::qWaitFor([&] { return changes.size() == 2; }));
        QCOMPARE(changes.last().at(0).toString(), KeyboardLayout::english());
    }

    void switchingShowsInTheServer()
    {
        requireX();
        QVERIFY(lockServerGroup(server->display(), 0));
        KeyboardLayout layout;
        QSignalSpy changes(&layout, &KeyboardLayout::activeLayoutChanged);

        layout.activate(KeyboardLayout::russian());
        QVERIFY(QTest::qWaitFor([&] { return serverGroup(server->display()) == 1; }));
        layout.activate(KeyboardLayout::english());
        QVERIFY(QTest::qWaitFor([&] { return serverGroup(server->display()) == 0; }));
        // The server's own reports of these switches add nothing: one signal per switch.
        QVERIFY(!QTest::qWaitFor([&] { return changes.size() > 2; }, 300));
        QCOMPARE(changes.size(), 2);
        QCOMPARE(layout.activeLayout(), KeyboardLayout::english());
    }

    // New layouts for the same group (setxkbmap from a terminal): the name follows them.
    void followsNewLayouts()
    {
        requireX();
        QVERIFY(lockServerGroup(server->display(), 0));
        KeyboardLayout layout;
        QCOMPARE(layout.activeLayout(), KeyboardLayout::english());
        QSignalSpy changes(&layout, &KeyboardLayout::activeLayoutChanged);

        QVERIFY(server->setLayouts(u"ru,us"_s));
        QVERIFY(QTest::qWaitFor([&] { return layout.activeLayout() == KeyboardLayout::russian(); }));
        QCOMPARE(changes.last().at(0).toString(), KeyboardLayout::russian());

        // The groups are found by their layouts, wherever they stand.
        layout.activate(KeyboardLayout::english());
        QVERIFY(QTest::qWaitFor([&] { return serverGroup(server->display()) == 1; }));
    }

private:
    static bool onX() { return QGuiApplication::platformName() == u"xcb"; }
};

int main(int argc, char **argv)
{
    // The test runs on an X server of its own when it can start one, whatever platform the
    // suite chose for everything else.
    XServer x;
    server = &x;
    if (x.start()) {
        qputenv("DISPLAY", x.display());
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    QGuiApplication app(argc, argv);
    TestKeyboardLayout test;
    const int failures = QTest::qExec(&test, argc, argv);
    server = nullptr;
    return failures;
}

#include "tst_keyboardlayout.moc"

#include <X11/XKBlib.h>

static int serverGroup(const QByteArray &display)
{
    Display *d = XkbOpenDisplay(const_cast<char *>(display.constData()), nullptr, nullptr, nullptr, nullptr, nullptr);
    if (!d)
        return -1;
    XkbStateRec state{};
    const int group = XkbGetState(d, XkbUseCoreKbd, &state) == Success ? state.group : -1;
    XCloseDisplay(d);
    return group;
}

static bool lockServerGroup(const QByteArray &display, int group)
{
    Display *d = XkbOpenDisplay(const_cast<char *>(display.constData()), nullptr, nullptr, nullptr, nullptr, nullptr);
    if (!d)
        return false;
    XkbLockGroup(d, XkbUseCoreKbd, unsigned(group));
    XSync(d, False);
    XCloseDisplay(d);
    return true;
}
