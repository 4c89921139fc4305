import QtQuick

// Stands in for the external control pane until it is built.
Item {
    property var onAir: null

    signal oscPaneRequested()
}
