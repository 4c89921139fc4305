#include <QtQml/qqmlextensionplugin.h>

// The application module's documents, loaded by the window suites.
Q_IMPORT_QML_PLUGIN(hvxPlugin)
