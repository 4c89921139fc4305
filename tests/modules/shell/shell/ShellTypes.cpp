#include "modules/core/config/ConfigManager.h"
#include "modules/core/runtime/CoreManager.h"
#include "src/appcore/ConfigForeign.h"
#include "src/appcore/CoreManagerForeign.h"
#include "tests/support/QuickTestSetup.h"

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(App_CorePlugin)
Q_IMPORT_QML_PLUGIN(App_ShellPlugin)
Q_IMPORT_QML_PLUGIN(hvxPlugin)

namespace {

// The navigator switches pages through the core manager and the main window
// reads its title from the configuration; the suite owns one of each for the
// whole run, as the composition root does in the console.
const quicktest::SuiteTypes kTypes([] {
    static CoreManager core;
    CoreManagerForeign::s_instance = &core;
    static ConfigManager config;
    ConfigForeign::s_instance = &config;
});

} // namespace
