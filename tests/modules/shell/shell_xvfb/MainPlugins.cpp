#include <QtQml/qqmlextensionplugin.h>

// The main window imports every feature module; their singletons stay null
// here, which the window tolerates.
Q_IMPORT_QML_PLUGIN(App_VideoPlugin)
Q_IMPORT_QML_PLUGIN(App_AudioPlugin)
Q_IMPORT_QML_PLUGIN(App_LibraryPlugin)
Q_IMPORT_QML_PLUGIN(App_HotButtonsPlugin)
Q_IMPORT_QML_PLUGIN(App_OutputsPlugin)
