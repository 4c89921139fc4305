import QtQuick
import QtQuick.Controls.Basic as Basic
import App.Theme

// The ordinary push button of every screen.
Basic.Button {
    id: control

    implicitHeight: 32
    // A click never takes focus away from a field that is being typed in;
    // fields commit through their screen's flush() instead.
    focusPolicy: Qt.TabFocus
    opacity: enabled ? 1 : Theme.opacityDisabled

    HoverHandler {
        objectName: "cursorHandler"
        cursorShape: control.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
    }

    contentItem: Text {
        text: control.text
        color: Theme.colorTextPrimary
        font.family: Theme.fontFamilyPrimary
        font.pixelSize: 12
        font.weight: Theme.weightRegular
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideNone
        wrapMode: Text.NoWrap
    }

    // Follows down, not pressed, so a caller may hold the pressed look (for
    // example while a menu the button opened is showing).
    background: ButtonFill {
        fill: control.down ? Theme.colorPrimary
            : control.hovered ? Theme.colorSurfaceElevatedHover
            : Theme.colorSurfaceElevated
        onFillChanged: fadeTo(fill, control.down)

        FocusRing {
            shown: control.visualFocus
        }
    }
}
