// The page suites load App.HotButtons and the modules it imports, which the
// harness does not import, and add their probe.
#include "tests/modules/hotbuttons/qml/HotButtonsProbe.h"
#include "tests/support/QuickTestSetup.h"

#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(App_HotButtonsPlugin)
Q_IMPORT_QML_PLUGIN(App_CorePlugin)
Q_IMPORT_QML_PLUGIN(App_AudioPlugin)
Q_IMPORT_QML_PLUGIN(App_VideoPlugin)
Q_IMPORT_QML_PLUGIN(App_LibraryPlugin)

namespace {

const quicktest::SuiteTypes kTypes([] {
    qmlRegisterSingletonType<hotbuttons_ui_test::HotButtonsProbe>(
        "HvxTest", 1, 0, "HotButtonsProbe",
        [](QQmlEngine *, QJSEngine *) -> QObject * { return new hotbuttons_ui_test::HotButtonsProbe; });
});

} // namespace
