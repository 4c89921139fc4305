#pragma once

#include <QObject>

#include <functional>

class QQmlEngine;

namespace quicktest {

// What a suite adds to the harness: its own probes and recording stand-ins,
// registered once the application exists and before any test document loads.
// A suite holds one in a static object of its own source file:
//   static const quicktest::SuiteTypes types([] { qmlRegisterType<...>(...); });
class SuiteTypes
{
public:
    explicit SuiteTypes(std::function<void()> registerTypes);
};

} // namespace quicktest

// The set-up of every Qt Quick test executable. The application is prepared
// as the entry point prepares it: names, built-in fonts and the static QML
// modules. Offscreen runs draw with the software renderer; runs on a display
// keep the platform's graphics so pixel suites see what the console draws.
class QuickTestSetup : public QObject
{
    Q_OBJECT

public slots:
    void applicationAvailable();
    void qmlEngineAvailable(QQmlEngine *engine);
    void cleanupTestCase();
};
