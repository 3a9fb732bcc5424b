// The program entry: creates the windows in their order, runs the event loop and destroys
// them in the reverse order, so that every owner saves its stored values.
#include "ui/AppShell.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    return runZarnikClient(app);
}
