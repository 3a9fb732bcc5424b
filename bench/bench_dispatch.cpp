// Units handled per second on their way from the chat connection into the public pane:
// "#M" lines with smiles at CountMessages 30 (the default). Two figures: the handling alone
// (dispatch, compose, scan, render, trim) and the whole road over a loopback socket, one
// unit per read, each sent when the previous one has been shown.
#include "platform/Codec.h"
#include "net/LinkedNetwork.h"
#include "protocol/ChatSocket.h"
#include "ui/ConversationLog.h"
#include "session/ChatClient.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextDocument>
#include <cstdio>

namespace {

class SilentPlayer : public platform::SoundPlayer {
public:
    void play(const QString &) override {}
};

QString unit(int i)
{
    return QStringLiteral("#MSender%1;сообщение номер %2 :-) с картинкой ;-) и текстом").arg(i % 7).arg(i);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    ChatClient client;
    (void)client.load();
    MainWindow w(client);
    w.setSoundPlayer(std::make_unique<SilentPlayer>());
    w.boxHook = [](BoxKind, const QString &, const QString &) {};
    w.resize(800, 600);
    w.show();
    QCoreApplication::processEvents();

    const int n = 20000;
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < n; ++i)
        w.session().handleMainUnit(unit(i), QTime::currentTime());
    QCoreApplication::processEvents();
    const double direct = n / (t.nsecsElapsed() / 1e9);
    std::printf("dispatch to pane: %d \"#M\" units in %.0f ms, %.0f units/s\n", n, t.nsecsElapsed() / 1e6, direct);

    // Over a socket: the server writes the next unit once the pane has the previous one.
    QTcpServer server;
    server.listen(QHostAddress(QStringLiteral("127.0.90.1")), 0);
    QTcpSocket *peer = nullptr;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        peer = server.nextPendingConnection();
        peer->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    });
    ChatSocket *socket = net::chatSocketOf(*w.session().mainConnection());
    socket->setEndpoint(QStringLiteral("127.0.90.1"), server.serverPort());
    int handled = 0;
    QObject::connect(socket, &ChatSocket::unitReceived, [&] { ++handled; });
    socket->open();
    while (!peer || !socket->isOpen())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const int m = 5000;
    t.restart();
    for (int i = 0; i < m; ++i) {
        peer->write(codec::encode(unit(i)));
        peer->flush();
        while (handled <= i)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    const double socketRate = m / (t.nsecsElapsed() / 1e9);
    std::printf("socket to pane: %d units one per read in %.0f ms, %.0f units/s\n", m, t.nsecsElapsed() / 1e6,
                socketRate);
    std::printf("pane holds %d rows (CountMessages %d)\n", w.publicPane()->layoutRowCount(), w.options().CountMessages);
    (void)client.save();
    return 0;
}
