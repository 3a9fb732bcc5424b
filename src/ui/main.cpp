// The program entry: creates the windows in their order, runs the event loop and destroys
// them in the reverse order, so that every owner saves its stored values.
#include "desktop/FontWarmup.h"
#include "platform/ProgramLocale.h"
#include "ui/AppShell.h"
#include "ui/CommandLine.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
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
