#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The client's own command line: only what a desktop program is asked from a terminal. The
// window needs no arguments; everything else is left to Qt (-platform, -display, ...).
struct CommandLineAnswer {
    int exitCode = 0;
    QString output; // for standard output
};

// The answer to "--help" or "--version" (the program ends with it, before it connects to the
// display); nothing when the window is to start.
std::optional<CommandLineAnswer> answerCommandLine(const QStringList &arguments);
