#pragma once

#include "loop/EventLoop.h"
#include "loop/LoopTimer.h"

#include <QByteArray>

class ModerationTarget;

// Moderation commands typed on standard input, one a line; answers go to standard output.
// At the end of the input the server goes on running.
class ConsoleInput : private EventLoop::Handler {
public:
    ConsoleInput(ModerationTarget &server, EventLoop &loop);
    ~ConsoleInput();

private:
    void pollEvent(quint32 events) override;
    // False at the end of the input.
    bool readAvailable();
    void handleLines();

    ModerationTarget &target_;
    EventLoop &loop_;
    LoopTimer readFile_; // standard input that the system cannot watch: a file, /dev/null
    bool watched_ = false;
    QByteArray pending_;
};

// Writes the text and a line feed to standard output at once (a supervising program, or a
// test, waits for the lines).
void printLine(const QString &text);
void printError(const QString &text);
