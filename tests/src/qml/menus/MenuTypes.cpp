#include "modules/core/config/ConfigManager.h"
#include "modules/core/runtime/CoreManager.h"
#include "src/appcore/ConfigForeign.h"
#include "src/appcore/CoreManagerForeign.h"
#include "tests/src/qml/menus/WindowProbe.h"
#include "tests/support/QuickTestSetup.h"

#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>

#include "src/entry/MainWindowPlugins.h"

namespace {

// The window restarts through the core manager and reads the help host from
// the configuration; the suite owns one of each, as the composition root
// does in the console. The probe counts the engine's quit requests; the
// test engine's own handling of them only marks the run as ending, which
// it does at the end anyway, because the test functions run before its
// event loop starts.
const quicktest::SuiteTypes kTypes([] {
    static CoreManager core;
    CoreManagerForeign::s_instance = &core;
    static ConfigManager config;
    ConfigForeign::s_instance = &config;
    qmlRegisterSingletonType<WindowProbe>("HvxMenuTest", 1, 0, "WindowProbe",
                                          [](QQmlEngine *engine, QJSEngine *) -> QObject * {
                                              auto *probe = new WindowProbe;
                                              QObject::connect(engine, &QQmlEngine::quit, probe,
                                                               &WindowProbe::countQuit);
                                              return probe;
                                          });
});

} // namespace
