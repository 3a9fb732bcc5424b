// The program entry: creates the windows in their order, runs the event loop and destroys
// them in the reverse order, so that every owner saves its stored values.
#include "desktop/FontWarmup.h"
#include "platform/ProgramLocale.h"
#include "ui/AppShell.h"
#include "ui/CommandLine.h"

#include <QApplication>

#include <cstdio>
#include <malloc.h>

int main(int argc, char *argv[])
{
    // One heap for every thread: Qt's, the font warm-up's and the painters' each get an arena
    // of their own otherwise, a few dozen kilobytes apiece that stay resident for threads that
    // are idle or gone; none of them allocates enough for the shared lock to matter.
    mallopt(M_ARENA_MAX, 1);
    // Answered from a terminal without a display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (const auto answer = answerCommandLine(arguments)) {
        std::fputs(answer->output.toLocal8Bit().constData(), stdout);
        return answer->exitCode;
    }
    platform::preferRussianLocale();
    // Read the fonts' configuration while the application connects to the display.
    platform::FontWarmup fonts;
    QApplication app(argc, argv);
    fonts.finish();
    return runZarnikClient(app);
}
