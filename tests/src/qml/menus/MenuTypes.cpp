#include "modules/core/config/ConfigManager.h"
#include "modules/core/runtime/CoreManager.h"
#include "src/appcore/ConfigForeign.h"
#include "src/appcore/CoreManagerForeign.h"
#include "tests/src/qml/menus/WindowProbe.h"
#include "tests/support/QuickTestSetup.h"

#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(App_CorePlugin)
Q_IMPORT_QML_PLUGIN(App_ShellPlugin)
Q_IMPORT_QML_PLUGIN(App_VideoPlugin)
Q_IMPORT_QML_PLUGIN(App_AudioPlugin)
Q_IMPORT_QML_PLUGIN(App_LibraryPlugin)
Q_IMPORT_QML_PLUGIN(App_HotButtonsPlugin)
Q_IMPORT_QML_PLUGIN(App_OutputsPlugin)
Q_IMPORT_QML_PLUGIN(App_ControlPlugin)
Q_IMPORT_QML_PLUGIN(App_SequencePlugin)
Q_IMPORT_QML_PLUGIN(App_ProofOfPlayPlugin)
Q_IMPORT_QML_PLUGIN(App_StreamsPlugin)
Q_IMPORT_QML_PLUGIN(App_PerimeterPlugin)
Q_IMPORT_QML_PLUGIN(App_OverlayPlugin)
Q_IMPORT_QML_PLUGIN(App_NdiPlugin)
Q_IMPORT_QML_PLUGIN(App_SvlImportPlugin)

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
