import QtQuick
import App.Theme

// Stands in for a settings pane or page that is not built yet: it draws only
// its size and a caption, and reports each flush so the order of commits can
// be checked.
Rectangle {
    id: pane

    property string title: ""

    signal flushed()

    function flush() {
        flushed()
    }

    color: "transparent"

    Text {
        anchors.centerIn: parent
        text: pane.title
        color: Theme.colorTextSecondary
        font.family: Theme.fontFamilyPrimary
        font.pixelSize: Theme.fontSizeLg
    }
}
