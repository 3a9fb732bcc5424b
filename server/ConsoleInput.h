#pragma once

#include <QByteArray>
#include <QObject>

class ModerationTarget;
class QSocketNotifier;

// Moderation commands typed on standard input, one a line; answers go to standard output.
// At the end of the input the server goes on running.
class ConsoleInput : public QObject
{
public:
    ConsoleInput(ModerationTarget &server, QObject *parent = nullptr);

private:
    void readAvailable();

    ModerationTarget &target_;
    QSocketNotifier *notifier_ = nullptr;
    QByteArray pending_;
};

// Writes the text and a line feed to standard output at once (a supervising program, or a
// test, waits for the lines).
void printLine(const QString &text);
void printError(const QString &text);
