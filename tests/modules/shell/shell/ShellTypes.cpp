#include "modules/control/runtime/ControlManager.h"
#include "modules/control/runtime/ControlRuntimeForeign.h"
#include "modules/core/config/ConfigManager.h"
#include "modules/core/runtime/CoreManager.h"
#include "modules/library/MediaLibraryManager.h"
#include "modules/library/MediaLibraryManagerForeign.h"
#include "modules/outputs/viewmodels/PatchViewModel.h"
#include "modules/outputs/viewmodels/PatchViewModelForeign.h"
#include "src/appcore/ConfigForeign.h"
#include "src/appcore/CoreManagerForeign.h"
#include "tests/modules/shell/shell/ShellProbe.h"
#include "tests/support/QuickTestSetup.h"

#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>

// The main window and the settings page import every feature module.
#include "src/entry/MainWindowPlugins.h"

ShellProbe::ShellProbe(PatchViewModel *patch, ControlManager *control)
    : m_patch(patch)
    , m_control(control)
{
}

void ShellProbe::setPatchProblems(int count)
{
    m_patch->setProblemCount(count);
}

QString ShellProbe::keyImageStyle() const
{
    const ControlManager::KeyImageStyle style = m_control->keyImageStyle();
    return QStringLiteral("%1 %2 %3 %4 %5")
        .arg(m_control->keyImageStyleChanges())
        .arg(style.fontFamily, style.accent.name(), style.actionSurface.name(), style.strip.name());
}

namespace {

// The navigator switches pages through the core manager and the main window
// reads its title from the configuration; the suite owns one of each for the
// whole run, as the composition root does in the console. The patch bay,
// external control and the media library are there as the console publishes
// them; the other feature singletons stay null, which the windows tolerate.
const quicktest::SuiteTypes kTypes([] {
    static CoreManager core;
    CoreManagerForeign::s_instance = &core;
    static ConfigManager config;
    ConfigForeign::s_instance = &config;
    static PatchViewModel patch;
    PatchViewModelForeign::s_instance = &patch;
    static ControlManager control;
    ControlRuntimeForeign::s_instance = &control;
    // Never opened: only its requests to show a clip are used.
    static MediaLibraryManager library;
    MediaLibraryManagerForeign::s_instance = &library;
    qmlRegisterSingletonType<ShellProbe>("HvxTest", 1, 0, "ShellProbe", [](QQmlEngine *, QJSEngine *) -> QObject * {
        return new ShellProbe(&patch, &control);
    });
});

} // namespace
