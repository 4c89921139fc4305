#pragma once

#include <QUrl>

class QGuiApplication;

// Where the window documents of the application module are loaded from.
// Tests point it at a folder of their own.
struct ConsoleOptions
{
    QUrl documentBase = QUrl(QStringLiteral("qrc:/hvx/"));
};

// Everything the entry point does after the GUI application exists: settle
// the graphics device and data folder, show the splash, run start-up and the
// event loop, and tear down in a fixed order. Returns the exit code.
int runConsole(QGuiApplication &app, const ConsoleOptions &options = {});
