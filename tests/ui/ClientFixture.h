#pragma once

#include "ScriptedServer.h"

#include "platform/Sound.h"
#include "sockets/ChatSocket.h"
#include "ui/AboutDialog.h"
#include "ui/ProfileDialog.h"
#include "ui/InfoWindow.h"
#include "ui/NewsWindow.h"
#include "ui/OptionsDialog.h"
#include "ui/PrivateMessagePopup.h"
#include "session/ChatClient.h"
#include "ui/ConnectDialog.h"
#include "ui/MainWindow.h"
#include "ui/InputBox.h"
#include "ui/RosterView.h"
#include "Controls.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QLineEdit>
#include <QTest>
#include <QStringList>
#include <unistd.h>

// Records the sounds asked for instead of playing them.
class RecordingSoundPlayer : public platform::SoundPlayer {
public:
    explicit RecordingSoundPlayer(QStringList *log) : m_log(log) {}
    void play(const QString &path) override { *m_log << path.section(u'/', -1); }

private:
    QStringList *m_log;
};

// The client's windows as start-up creates them, with boxes, sounds and the connection
// dialog answered by the test.
struct ClientFixture {
    QStringList boxes;
    QStringList sounds;
    std::unique_ptr<ChatClient> client;
    std::unique_ptr<MainWindow> w;
    std::unique_ptr<OptionsDialog> options;
    std::unique_ptr<AboutDialog> about;
    std::unique_ptr<InfoWindow> info;
    std::unique_ptr<ProfileDialog> anketa;
    std::unique_ptr<PrivateMessagePopup> popup;
    std::unique_ptr<NewsWindow> news;

    ClientFixture()
    {
        // Port 911 needs root here; other users' runs use a free port of the test's own.
        if (geteuid() != 0)
            ChatSession::sideConnectionPort = 24911;
        client = std::make_unique<ChatClient>();
        const platform::Result<> loaded = client->load();
        w = std::make_unique<MainWindow>(*client);
        w->boxHook = [this](BoxKind, const QString &caption, const QString &text) { boxes << caption + u'|' + text; };
        w->setSoundPlayer(std::make_unique<RecordingSoundPlayer>(&sounds));
        if (!loaded)
            client->reportError(loaded.error());
        // Made at once, so that a test can edit the options through its controls.
        options = std::make_unique<OptionsDialog>(w.get(), w->optionsController());
        about = std::make_unique<AboutDialog>(w.get());
        info = std::make_unique<InfoWindow>(w.get());
        info->setClientState(&w->session().state());
        anketa = std::make_unique<ProfileDialog>(w.get());
        popup = std::make_unique<PrivateMessagePopup>(nullptr);
        news = std::make_unique<NewsWindow>(nullptr);
        w->attachWindows(options.get(), about.get(), info.get(), anketa.get(), popup.get(), news.get());
        popup->setActivateMainWindow([this] { w->bringToFront(); });
        ConnectDialog::messageBoxHook = [this](QMessageBox::Icon, const QString &c, const QString &t) { boxes << c + u'|' + t; };
    }

    ~ClientFixture()
    {
        ConnectDialog::messageBoxHook = nullptr;
        news.reset();
        popup.reset();
        anketa.reset();
        info.reset();
        about.reset();
        options.reset();
        if (const platform::Result<> saved = client->save(); !saved)
            client->reportError(saved.error());
        w.reset();
        client.reset();
    }

    static quint16 sidePort() { return ChatSession::sideConnectionPort; }

    // Runs the connect command with the dialog filled in and confirmed (or not).
    void connectTo(const QString &host, const QString &port, const QString &nick, bool confirm = true)
    {
        w->connectDialogHook = [=](ConnectDialog &d) {
            d.findChild<QLineEdit *>(QStringLiteral("Edit1"))->setText(host);
            d.findChild<PortEdit *>(QStringLiteral("Edit2"))->setText(port);
            d.findChild<QLineEdit *>(QStringLiteral("Edit3"))->setText(nick);
            return confirm ? int(QDialog::Accepted) : int(QDialog::Rejected);
        };
        w->connectToServer();
    }
};

// A scripted chat server on one address: the main port greets with "#N", the side port
// takes the side connection.
struct ScriptedChat {
    ScriptedServer main, side;

    bool listen(const QString &address, quint16 port)
    {
        main.greeting = "#N";
        return main.listen(address, port) && side.listen(address, ClientFixture::sidePort());
    }
};

// Connects through the dialog, history off, and waits for the login reply. The ban text
// is filled by the first 100 ms check, so the wait before connecting is what any user takes.
inline bool logIn(ClientFixture &f, ScriptedChat &chat, const QString &host, quint16 port, const QString &nick)
{
    f.options->checkBox(&Options::History)->setChecked(false);
    QTest::qWait(150);
    f.connectTo(host, QString::number(port), nick);
    return chat.main.waitForUnits(0, 1);
}
