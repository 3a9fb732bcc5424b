// The program entry: creates the windows in their order, runs the event loop and destroys
// them in the reverse order, so that every owner saves its stored values.
#include "platform/FontWarmup.h"
#include "ui/AppShell.h"

#include <QApplication>

#include <memory>

int main(int argc, char *argv[])
{
    // Read the fonts' configuration while the application connects to the display.
    auto fonts = std::make_unique<platform::FontWarmup>();
    QApplication app(argc, argv);
    fonts.reset();
    return runZarnikClient(app);
}
