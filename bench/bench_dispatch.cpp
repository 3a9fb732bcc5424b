// Units handled per second on their way from the chat connection into the public pane:
// "#M" lines with smiles at CountMessages 30 (the default). Two figures: the handling alone
// (dispatch, compose, scan, render, trim) and the whole road over a loopback socket, one
// unit per read, each sent when the previous one has been shown.
//
// Each beside a bare baseline of the same run that does the same work without the client: the
// unit split at its ";" into nick and text, the line "nick [time] > text" appended to a bare
// QPlainTextEdit (BareLog.h) of the same size, in the same font, keeping the same 30 rows,
// painting at most once a frame as the pane does, with no pictures; on the road, read from its
// own socket of the same server, one unit a read. The rates are the machine's; the ratios are
// the client's.
//
// The pane's font is DejaVu Sans (the build's dependencies install it), not the one the
// machine's font list gives the default option.
#include "BareLog.h"
#include "wire/Codec.h"
#include "LinkedNetwork.h"
#include "sockets/ChatSocket.h"
#include "ui/ConversationLog.h"
#include "session/ChatClient.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFontInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTime>
#include <cstdio>
#include <functional>

namespace {

const QString kFamily = QStringLiteral("DejaVu Sans");

class SilentPlayer : public platform::SoundPlayer {
public:
    void play(const QString &) override {}
};

QString unit(int i)
{
    return QStringLiteral("#MSender%1;сообщение номер %2 :-) с картинкой ;-) и текстом").arg(i % 7).arg(i);
}

// What a bare viewer makes of a "#M" unit.
QString bareLine(const QString &unit, const QTime &now)
{
    const qsizetype split = unit.indexOf(u';');
    return QStringLiteral("%1 [%2] > %3")
        .arg(unit.mid(2, split - 2), now.toString(QStringLiteral("hh:mm:ss")), unit.mid(split + 1));
}

// Units a second over a loopback socket: the server's side writes the next unit once
// `handled` says the previous one has been shown.
double overSocket(int count, const std::function<void(QTcpServer &)> &open, const int &handled)
{
    QTcpServer server;
    server.listen(QHostAddress(QStringLiteral("127.0.90.1")), 0);
    QTcpSocket *peer = nullptr;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        peer = server.nextPendingConnection();
        peer->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    });
    open(server);
    while (!peer)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // The connection settles (the client's login, the first paint) before anything is timed.
    QCoreApplication::processEvents();
    const int start = handled;
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < count; ++i) {
        peer->write(codec::encode(unit(i)));
        peer->flush();
        while (handled - start <= i)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return count / (t.nsecsElapsed() / 1e9);
}

void report(const char *figure, int count, double rate, double bareRate, const char *bare)
{
    std::printf("%s: %d units, %.0f units/s; bare %s: %.0f units/s; %.2fx bare\n", figure, count, rate, bare, bareRate,
                rate / bareRate);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QTemporaryDir homes;
    qputenv("XDG_CONFIG_HOME", homes.filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", homes.filePath(QStringLiteral("data")).toLocal8Bit());
    QApplication app(argc, argv);
    ChatClient client;
    (void)client.load();
    MainWindow w(client);
    w.setSoundPlayer(std::make_unique<SilentPlayer>());
    w.boxHook = [](BoxKind, const QString &, const QString &) {};
    w.setPaneFont(kFamily);
    w.resize(800, 600);
    w.show();
    QCoreApplication::processEvents();
    ConversationLog *pane = w.publicPane();
    const int rows = w.options().CountMessages;

    // The bare viewer in a window of its own, as big as the client's pane.
    QWidget bareWindow;
    QFont font(kFamily);
    font.setPointSize(8); // the size of the client's message lines
    BareLog bare(font, rows);
    bare.setFramePaced(true); // at most one paint a frame, as the pane
    bare.setParent(&bareWindow);
    bareWindow.resize(pane->size());
    bare.resize(pane->size());
    bareWindow.show();
    QCoreApplication::processEvents();

    const int n = 20000;
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < n; ++i)
        w.session().handleMainUnit(unit(i), QTime::currentTime());
    QCoreApplication::processEvents();
    const double direct = n / (t.nsecsElapsed() / 1e9);
    t.restart();
    for (int i = 0; i < n; ++i)
        bare.appendLine(bareLine(unit(i), QTime::currentTime()));
    QCoreApplication::processEvents();
    const double bareDirect = n / (t.nsecsElapsed() / 1e9);
    report("dispatch to pane", n, direct, bareDirect, "(split, line appended to a bare QPlainTextEdit)");

    const int m = 5000;
    int handled = 0;
    ChatSocket *socket = chatSocketOf(*w.session().mainConnection());
    net::ChatLink::Events events = socket->events();
    events.unitReceived = [&handled, dispatch = events.unitReceived](const QString &unit) {
        dispatch(unit);
        ++handled;
    };
    socket->setEvents(std::move(events));
    const double road = overSocket(
        m, [&](QTcpServer &server) {
            socket->setEndpoint(QStringLiteral("127.0.90.1"), server.serverPort());
            socket->open();
            while (!socket->isOpen())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        },
        handled);
    socket->close();

    int bareHandled = 0;
    QTcpSocket reader;
    QObject::connect(&reader, &QTcpSocket::readyRead, [&] {
        bare.appendLine(bareLine(codec::decode(reader.readAll()), QTime::currentTime()));
        ++bareHandled;
    });
    const double bareRoad = overSocket(
        m, [&](QTcpServer &server) {
            reader.connectToHost(QHostAddress(QStringLiteral("127.0.90.1")), server.serverPort());
            reader.setSocketOption(QAbstractSocket::LowDelayOption, 1);
            while (reader.state() != QAbstractSocket::ConnectedState)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        },
        bareHandled);
    report("socket to pane", m, road, bareRoad, "(QTcpSocket, one unit a read, into the bare QPlainTextEdit)");

    std::printf("pane holds %d rows, the bare one %d (CountMessages %d); font %s %dpx; pictures: pane drawn, bare none\n",
                pane->layoutRowCount(), bare.rows(), rows, qPrintable(QFontInfo(font).family()),
                QFontInfo(font).pixelSize());
    return 0;
}
