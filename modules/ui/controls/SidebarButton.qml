import QtQuick
import QtQuick.Controls.Basic as Basic
import App.Theme

// A checkable glyph button for a sidebar. Its mark, the object name
// "sidebarButton", is how the enclosing sidebar finds the buttons to make
// exclusive: a screen that renames one keeps it out of the group.
Basic.ToolButton {
    id: control

    objectName: "sidebarButton"
    checkable: true
    // A click never takes focus away from a field that is being typed in.
    focusPolicy: Qt.TabFocus
    padding: 9
    opacity: enabled ? 1 : Theme.opacityDisabled

    HoverHandler {
        objectName: "cursorHandler"
        cursorShape: control.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
    }

    contentItem: Text {
        text: control.text
        color: control.enabled ? Theme.colorTextPrimary : Theme.colorSurfaceElevated
        font.family: Theme.fontFamilyIcon
        font.pixelSize: 18
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }

    // No size of its own: the button is the glyph plus its padding. Every
    // change of the wash cross-fades, a press included.
    background: ButtonFill {
        radius: 5
        border.width: 0
        fill: control.checked ? Theme.colorSurfaceSecondary
            : control.hovered ? Theme.colorHoverWash
            : "transparent"
        onFillChanged: fadeTo(fill, false)

        FocusRing {
            shown: control.visualFocus
        }
    }
}
