#include "ui/AppShell.h"

#include "net/AddressText.h"
#include "session/ChatClient.h"

#include "ui/AboutDialog.h"
#include "ui/ProfileDialog.h"
#include "ui/InfoWindow.h"
#include "ui/NewsWindow.h"
#include "ui/OptionsController.h"
#include "ui/OptionsDialog.h"
#include "ui/PrivateMessagePopup.h"
#include "ui/QtTranslations.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <functional>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_signalPipe[2] = {-1, -1};

void onTerminationSignal(int)
{
    const char byte = 1;
    // Only async-signal-safe work here; the event loop picks the byte up.
    [[maybe_unused]] const auto n = ::write(g_signalPipe[1], &byte, 1);
}

// A session logout, kill or Ctrl+C closes the main window the ordinary way, so the close
// sequence runs and every value and the history are saved. Installed before any window
// exists: a window that opens a box while it is created (a settings value it cannot read)
// runs an event loop there, and a signal that arrives meanwhile must not end the program
// unsaved. `close` is called from the event loop, whichever loop runs at the time.
std::unique_ptr<QSocketNotifier> watchTerminationSignals(std::function<void()> close)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        return nullptr;
    auto notifier = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(), [close = std::move(close)] {
        char byte;
        [[maybe_unused]] const auto n = ::read(g_signalPipe[0], &byte, 1);
        close();
    });
    struct sigaction sa {};
    sa.sa_handler = onTerminationSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGHUP, SIGINT})
        sigaction(sig, &sa, nullptr);
    return notifier;
}

void restoreDefaultSignals()
{
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGTERM, SIGHUP, SIGINT})
        sigaction(sig, &sa, nullptr);
    for (int &fd : g_signalPipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

// ZARNIK_LOCAL_ADDRESS=127.0.0.2 makes both chat connections and the file-transfer
// endpoints use that address of this machine: so that two clients can run on one machine
// (each on an address of its own, as the server lists them), or a machine with several
// addresses shows the one its peers should reach. Read once; anything but an IPv4 address
// of this machine's form is ignored.
QString localAddressFromEnvironment()
{
    const QString text = qEnvironmentVariable("ZARNIK_LOCAL_ADDRESS").trimmed();
    bool ok = false;
    if (net::ipv4FromText(text, &ok) == 0 || !ok)
        return {};
    return text;
}

} // namespace

int runZarnikClient(QApplication &app)
{
    app.setApplicationName(QStringLiteral("Zarnik Client"));
    // No display name: on X11 Qt would append it to every window caption.
    app.setOrganizationName(QStringLiteral("Zarnik Client"));
    // The desktop finds the program's entry, icon and name by it (Wayland's app id too).
    app.setDesktopFileName(QStringLiteral("zarnik-client"));
    app.setQuitOnLastWindowClosed(false);
    const QtTranslations qtTexts(app);

    // The client first, the window a view of it; the client loads the options and the
    // session's stored state, the window its own values.
    ChatClient client;
    std::unique_ptr<MainWindow> mainWindow;
    bool terminated = false;
    auto signalWatcher = watchTerminationSignals([&] {
        terminated = true;
        if (mainWindow)
            mainWindow->terminate();
    });

    const platform::Result<> loaded = client.load();
    mainWindow = std::make_unique<MainWindow>(client);
    if (terminated)
        mainWindow->terminate();
    if (!loaded && !mainWindow->isClosed())
        client.reportError(loaded.error());
    // The other windows are made when first wanted, so that the first frame waits for none
    // of them; "Сведения" is then given what the connection has told so far, "Настройки"
    // shows the options as they stand.
    std::unique_ptr<OptionsDialog> options;
    std::unique_ptr<AboutDialog> about;
    std::unique_ptr<InfoWindow> info;
    std::unique_ptr<ProfileDialog> profile;
    std::unique_ptr<PrivateMessagePopup> popup;
    std::unique_ptr<NewsWindow> news;
    MainWindow *w = mainWindow.get();
    mainWindow->setWindowMakers({
        [&options, w] { return (options = std::make_unique<OptionsDialog>(w, w->optionsController())).get(); },
        [&about, w] { return (about = std::make_unique<AboutDialog>(w)).get(); },
        [&profile, w] { return (profile = std::make_unique<ProfileDialog>(w)).get(); },
        [&popup, w] {
            popup = std::make_unique<PrivateMessagePopup>(nullptr);
            popup->setActivateMainWindow([w] { w->bringToFront(); });
            return popup.get();
        },
        [&news] { return (news = std::make_unique<NewsWindow>(nullptr)).get(); },
        [&info, w] { return (info = std::make_unique<InfoWindow>(w, &w->session().state())).get(); },
    });
    if (const QString local = localAddressFromEnvironment(); !local.isEmpty())
        client.session().setLocalAddress(local);

    // A signal during start-up (inside a box opened there) has already run the close
    // sequence; the program then ends without showing its window.
    int code = 0;
    if (!mainWindow->isClosed()) {
        mainWindow->show();
        code = app.exec();
    }
    // Also after the server's exit order, which ends the loop without the close sequence.
    client.session().saveUnsavedHistory();

    // Reverse order of creation; the client saves the options and the session's state while
    // the main window still exists (to show a store that fails), and the main window saves its
    // own values last.
    mainWindow->setWindowMakers({}); // nothing is made any more while they go
    news.reset();
    popup.reset();
    profile.reset();
    info.reset();
    about.reset();
    options.reset();
    if (const platform::Result<> saved = client.save(); !saved)
        client.reportError(saved.error());
    mainWindow->saveState();
    mainWindow.reset();
    signalWatcher.reset();
    restoreDefaultSignals();
    return code;
}
