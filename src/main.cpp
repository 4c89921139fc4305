#include "src/entry/ConsoleEntry.h"

#include <QGuiApplication>

int main(int argc, char *argv[])
{
    // Nothing is configured before the application object exists.
    QGuiApplication app(argc, argv);
    return runConsole(app);
}
