// Helper of tst_historykill: writes a large history file with the program's own writer, over
// and over, and is killed by SIGKILL at a moment the test chooses.
//
//   history_writer once <old|new> <path>   writes that history once and exits
//   history_writer serve <path>            prints how long one write takes (microseconds),
//                                          then for each line "<microseconds>" on its input
//                                          starts a writer process that writes the new and
//                                          the old history by turns until SIGKILL arrives
//                                          after that long, and prints "killed" once it is
//                                          gone; an empty line ends it
//
// The two histories are the same pane at two moments: "new" is "old" with more lines. The
// writers are forked from one process that made both documents, so that a hundred rounds
// take seconds rather than a hundred start-ups.
#include "history/HistoryFile.h"

#include <QColor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void fill(QTextDocument &document, int lines)
{
    QTextCursor cursor(&document);
    QTextCharFormat nick, text;
    nick.setFontWeight(QFont::Bold);
    for (int i = 0; i < lines; ++i) {
        nick.setForeground(QColor::fromHsv((i * 37) % 360, 200, 180));
        cursor.insertText(QStringLiteral("Пользователь%1 [12:%2:%3] > ").arg(i % 17).arg(i % 60).arg(i % 59), nick);
        cursor.insertText(QStringLiteral("сообщение номер %1, в нём есть {скобки}, \\ и ; | что угодно").arg(i), text);
        cursor.insertBlock();
    }
}

void history(QTextDocument &document, bool newer) { fill(document, newer ? 6000 : 5000); }

bool write(const QTextDocument &document, const QString &path)
{
    const platform::Result<> saved = saveHistory(document, path);
    if (saved)
        return true;
    std::fprintf(stderr, "history_writer: %s\n", qPrintable(saved.error()));
    return false;
}

// The kernel delivers SIGKILL to this process after `microseconds`, wherever it is by then.
bool armKill(long microseconds)
{
    sigevent event{};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = SIGKILL;
    timer_t timer;
    if (timer_create(CLOCK_MONOTONIC, &event, &timer) != 0)
        return false;
    itimerspec when{};
    when.it_value.tv_sec = microseconds / 1000000;
    when.it_value.tv_nsec = (microseconds % 1000000) * 1000 + 1; // zero would disarm it
    return timer_settime(timer, 0, &when, nullptr) == 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 3 && args[0] == u"once") {
        QTextDocument document;
        history(document, args[1] == u"new");
        return write(document, args[2]) ? 0 : 1;
    }
    if (args.size() == 2 && args[0] == u"serve") {
        QTextDocument older, newer;
        history(older, false);
        history(newer, true);
        QElapsedTimer clock;
        clock.start();
        if (!write(newer, args[1]) || !write(older, args[1]))
            return 1;
        std::printf("%lld\n", clock.nsecsElapsed() / 2000);
        std::fflush(stdout);
        for (std::string line; std::getline(std::cin, line) && !line.empty();) {
            const pid_t writer = fork();
            if (writer == 0) {
                if (!armKill(std::stol(line)))
                    _exit(2);
                for (bool turn = true;; turn = !turn)
                    if (!write(turn ? newer : older, args[1]))
                        _exit(1);
            }
            int status = 0;
            if (writer < 0 || waitpid(writer, &status, 0) != writer)
                return 1;
            std::printf("%s\n", WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL ? "killed" : "ended");
            std::fflush(stdout);
        }
        return 0;
    }
    std::fprintf(stderr, "usage: history_writer once <old|new> <path> | serve <path>\n");
    return 2;
}
