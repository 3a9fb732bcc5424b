// The program entry: creates the windows in their order, runs the event loop and destroys
// them in the reverse order, so that every owner saves its stored values.
#include "platform/FontWarmup.h"
#include "ui/AppShell.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    // Read the fonts' configuration while the application connects to the display.
    platform::FontWarmup fonts;
    QApplication app(argc, argv);
    fonts.finish();
    return runZarnikClient(app);
}
