import QtQuick
import QtQuick.Controls.Basic as Basic
import App.Theme

// A plain text entry of a shell menu, in the dark theme; the Basic style's
// own entry is light.
Basic.MenuItem {
    id: control

    implicitHeight: 28
    leftPadding: Theme.spacingSm
    rightPadding: Theme.spacingSm
    hoverEnabled: true

    contentItem: Text {
        text: control.text
        color: Theme.colorTextPrimary
        font.family: Theme.fontFamilyPrimary
        font.pixelSize: Theme.fontSizeBody
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    indicator: null
    arrow: null

    background: Rectangle {
        implicitHeight: 28
        color: control.hovered ? Theme.colorHoverWash : "transparent"
    }
}
