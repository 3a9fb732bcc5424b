#pragma once

#include "ScriptedServer.h"

#include "platform/Sound.h"
#include "protocol/ChatSocket.h"
#include "ui/AboutChatForm.h"
#include "ui/AnketaForm.h"
#include "ui/InfoForm.h"
#include "ui/NewsForm.h"
#include "ui/OptionsForm.h"
#include "ui/PrivateMForm.h"
#include "ui/conn.h"
#include "ui/main.h"

#include <QCheckBox>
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
    std::unique_ptr<TForm1> w;
    std::unique_ptr<TOptionsF> options;
    std::unique_ptr<TAboutChatF> about;
    std::unique_ptr<TInfoF> info;
    std::unique_ptr<TAnketaF> anketa;
    std::unique_ptr<TPrivateMF> popup;
    std::unique_ptr<TNewsF> news;

    ClientFixture()
    {
        // Port 911 needs root here; other users' runs use a free port of the test's own.
        if (geteuid() != 0)
            TForm1::sideConnectionPort = 24911;
        w = std::make_unique<TForm1>();
        w->boxHook = [this](BoxKind, const QString &caption, const QString &text) { boxes << caption + u'|' + text; };
        w->setSoundPlayer(std::make_unique<RecordingSoundPlayer>(&sounds));
        options = std::make_unique<TOptionsF>(w.get(), *w);
        w->attachWindows(options.get(), nullptr, nullptr, nullptr, nullptr, nullptr);
        options->completeStartup();
        about = std::make_unique<TAboutChatF>(w.get());
        info = std::make_unique<TInfoF>(w.get());
        info->setClientState(&w->state());
        anketa = std::make_unique<TAnketaF>(w.get());
        popup = std::make_unique<TPrivateMF>(nullptr);
        news = std::make_unique<TNewsF>(nullptr);
        w->attachWindows(options.get(), about.get(), info.get(), anketa.get(), popup.get(), news.get());
        TForm2::messageBoxHook = [this](QMessageBox::Icon, const QString &c, const QString &t) { boxes << c + u'|' + t; };
    }

    ~ClientFixture()
    {
        TForm2::messageBoxHook = nullptr;
        news.reset();
        popup.reset();
        anketa.reset();
        info.reset();
        about.reset();
        options.reset();
        w.reset();
    }

    static quint16 sidePort() { return TForm1::sideConnectionPort; }

    // Runs the connect command with the dialog filled in and confirmed (or not).
    void connectTo(const QString &host, const QString &port, const QString &nick, bool confirm = true)
    {
        w->connectDialogHook = [=](TForm2 &d) {
            d.findChild<QLineEdit *>(QStringLiteral("Edit1"))->setText(host);
            d.findChild<PortEdit *>(QStringLiteral("Edit2"))->setText(port);
            d.findChild<QLineEdit *>(QStringLiteral("Edit3"))->setText(nick);
            return confirm ? int(QDialog::Accepted) : int(QDialog::Rejected);
        };
        w->Button2Click();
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
    f.options->sCheckBox7->setChecked(false);
    QTest::qWait(150);
    f.connectTo(host, QString::number(port), nick);
    return chat.main.waitForUnits(0, 1);
}
