// The yardstick of the whole-process benches: the least a Qt 6 chat window is, a menu bar, a
// text pane and a list, built with the same Qt and started the same way as the client.
#include <QApplication>
#include <QListWidget>
#include <QMainWindow>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QSplitter>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Bare Qt window"));
    QMenu *file = window.menuBar()->addMenu(QStringLiteral("Файл"));
    file->addAction(QStringLiteral("Выход"), &app, &QApplication::quit);
    window.menuBar()->addMenu(QStringLiteral("Справка"));
    auto *split = new QSplitter(&window);
    auto *pane = new QPlainTextEdit(split);
    pane->setReadOnly(true);
    pane->appendPlainText(QStringLiteral("Добро пожаловать"));
    auto *list = new QListWidget(split);
    list->addItems({QStringLiteral("Первый"), QStringLiteral("Второй")});
    window.setCentralWidget(split);
    window.resize(640, 480);
    window.show();
    return app.exec();
}
