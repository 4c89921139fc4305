#pragma once

#include <QUrl>

#include <functional>

class QGuiApplication;
class StartupManager;

// Where the window documents of the application module are loaded from.
// Tests point it at a folder of their own.
struct ConsoleOptions
{
    QUrl documentBase = QUrl(QStringLiteral("qrc:/hvx/"));
    // Called once with the start-up manager, after it is made and before it
    // starts, so a test can watch the composition root from the inside.
    std::function<void(StartupManager &)> startupMade;
};

// Everything the entry point does after the GUI application exists: settle
// the graphics device and data folder, show the splash, run start-up and the
// event loop, and tear down in a fixed order. Returns the exit code.
int runConsole(QGuiApplication &app, const ConsoleOptions &options = {});
