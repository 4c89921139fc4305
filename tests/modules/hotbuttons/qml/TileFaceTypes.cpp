// The tile suites load App.HotButtons, which the harness does not import.
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(App_HotButtonsPlugin)
