import QtQuick
import QtQuick.Controls
import App.Core

// The operator's main window. Its pages arrive with their features; until
// then it shows the product name.
ApplicationWindow {
    id: window

    // Set by every quit the program asks for itself, so closing goes ahead
    // without asking the operator.
    property bool quitConfirmed: false

    width: 1280
    height: 800
    visible: true
    title: "Halvorix"
    color: "#10141c"

    // A restart quits at once, without the quit question; the new console
    // starts once this one has shut down.
    Connections {
        target: CoreManager
        function onRestartRequested() {
            window.quitConfirmed = true
            Qt.quit()
        }
    }

    Label {
        anchors.centerIn: parent
        text: "Halvorix"
        color: "#f2f4f8"
        font.family: "Open Sans"
        font.pixelSize: 32
    }
}
