// The yardstick of the real-client bench: the least a Qt 6 chat client is, the bare window
// (bare_window.cpp) with a chat connection. It logs in to the chat server under NICK, answers
// the server's version question, and shows every public message as a line "nick [time] > text"
// in its pane, which keeps 30 rows (the client's default) as BareLog.h keeps them; no pictures,
// no history, no side connection, no sounds. A program of its own, so that the bare window of
// the start-up figures loads no network library.
//
//   bench_bare_client HOST PORT NICK
#include "BareLog.h"

#include <QApplication>
#include <QListWidget>
#include <QMainWindow>
#include <QMenuBar>
#include <QSplitter>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTcpSocket>
#include <QTime>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: bench_bare_client HOST PORT NICK\n");
        return 1;
    }
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Bare Qt client"));
    QMenu *file = window.menuBar()->addMenu(QStringLiteral("Файл"));
    file->addAction(QStringLiteral("Выход"), &app, &QApplication::quit);
    window.menuBar()->addMenu(QStringLiteral("Справка"));
    auto *split = new QSplitter(&window);
    auto *pane = new BareLog(window.font(), 30);
    split->addWidget(pane);
    auto *list = new QListWidget(split);
    list->addItems({QStringLiteral("Первый"), QStringLiteral("Второй")});
    window.setCentralWidget(split);
    window.resize(640, 480);
    window.show();

    QTcpSocket socket;
    QStringDecoder decode("windows-1251");
    QStringEncoder encode("windows-1251");
    const QString nick = QString::fromLocal8Bit(argv[3]);
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] {
        const QString unit = decode(socket.readAll());
        if (unit == u"#N") {
            socket.write(encode(QStringLiteral("#N%1|Онлайн|Нет|127.0.0.1|1.7.7|0|0|ZRK1|0|0|").arg(nick)));
        } else if (unit.startsWith(u"#V")) {
            socket.write("#R1.7.7");
        } else if (unit.startsWith(u"#M")) {
            const qsizetype at = unit.indexOf(u';');
            pane->appendLine(QStringLiteral("%1 [%2] > %3")
                                 .arg(unit.mid(2, at - 2), QTime::currentTime().toString(QStringLiteral("hh:mm:ss")),
                                      unit.mid(at + 1)));
        }
    });
    socket.connectToHost(QString::fromLocal8Bit(argv[1]), quint16(QByteArray(argv[2]).toUInt()));
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    return app.exec();
}
