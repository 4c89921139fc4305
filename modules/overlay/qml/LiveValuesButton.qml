import QtQuick

// Stands in for the live values toggle until the panel is built; it stays
// hidden, so the operator meets no toggle that opens an empty panel.
Item {
    id: button

    property bool open: false
    property int onAirCount: 0
    property bool compact: false

    signal toggled()

    visible: false
    implicitWidth: 32
    implicitHeight: 32

    MouseArea {
        anchors.fill: parent
        onClicked: button.toggled()
    }
}
