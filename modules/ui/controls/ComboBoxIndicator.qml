import QtQuick
import App.Theme

// The drop-down button of the combo box, also shown by custom fields that
// open a popup of their own. Its user gives it a height and binds `pressed`
// to its own pressed or open state.
Rectangle {
    property bool pressed: false

    width: 32
    color: pressed ? Theme.colorPrimary : Theme.colorSurfaceElevated
    border.width: 1
    border.color: Theme.colorPrimaryBorder
    radius: 5

    Text {
        anchors.centerIn: parent
        text: "\u25bc"
        color: Theme.colorTextPrimary
        font.pixelSize: 10
    }
}
