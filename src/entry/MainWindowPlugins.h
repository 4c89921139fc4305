#pragma once

// The statically linked QML modules the main window and its settings page
// import, apart from the theme and the controls kit. Include this in exactly
// one source file of every program that loads the main window, and link the
// hvx_main_window_plugins target.

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(hvxPlugin)
Q_IMPORT_QML_PLUGIN(App_CorePlugin)
Q_IMPORT_QML_PLUGIN(App_LibraryPlugin)
Q_IMPORT_QML_PLUGIN(App_VideoPlugin)
Q_IMPORT_QML_PLUGIN(App_AudioPlugin)
Q_IMPORT_QML_PLUGIN(App_HotButtonsPlugin)
Q_IMPORT_QML_PLUGIN(App_OutputsPlugin)
Q_IMPORT_QML_PLUGIN(App_ShellPlugin)
Q_IMPORT_QML_PLUGIN(App_ControlPlugin)
Q_IMPORT_QML_PLUGIN(App_SequencePlugin)
Q_IMPORT_QML_PLUGIN(App_ProofOfPlayPlugin)
Q_IMPORT_QML_PLUGIN(App_StreamsPlugin)
Q_IMPORT_QML_PLUGIN(App_PerimeterPlugin)
Q_IMPORT_QML_PLUGIN(App_OverlayPlugin)
Q_IMPORT_QML_PLUGIN(App_NdiPlugin)
Q_IMPORT_QML_PLUGIN(App_SvlImportPlugin)
