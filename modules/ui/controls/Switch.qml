import QtQuick
import QtQuick.Controls.Basic as Basic
import App.Theme

// The on/off control. It never changes its own state: a click asks for the
// opposite of `checked` through toggled(bool), and the knob moves only once
// the owner's model has taken the change and `checked` follows it.
Basic.AbstractButton {
    id: control

    property string accessibleName: ""
    property bool showFocusRing: visualFocus
    property color onColor: Theme.colorPrimary
    // A row that dims itself as a whole turns this off.
    property bool dimWhenDisabled: true
    readonly property alias track: trackItem
    readonly property alias knob: knobItem

    signal toggled(bool checked)

    implicitWidth: 44
    implicitHeight: 24
    padding: 0
    checkable: false
    // A click leaves the focus with a field being edited elsewhere.
    focusPolicy: Qt.TabFocus
    opacity: !enabled && dimWhenDisabled ? Theme.opacityDisabled : 1.0

    Accessible.role: Accessible.CheckBox
    Accessible.name: accessibleName
    Accessible.checkable: true
    Accessible.checked: checked

    onClicked: toggled(!checked)

    HoverHandler {
        objectName: "cursorHandler"
        cursorShape: control.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
    }

    background: Rectangle {
        id: trackItem
        objectName: "track"
        radius: control.height / 2
        border.width: 1
        border.color: Theme.colorBorder
        color: control.checked ? control.onColor : Theme.colorSurfaceElevated

        FocusRing {
            shown: control.showFocusRing
            controlRadius: trackItem.radius
        }
    }

    contentItem: Item {
        Rectangle {
            id: knobItem
            objectName: "knob"
            width: 18
            height: 18
            radius: 9
            x: control.checked ? control.width - width - 3 : 3
            y: (control.height - height) / 2
            color: Theme.paletteWhite

            // The side bound at creation shows at once; later flips and
            // width changes slide.
            Behavior on x {
                animation: knobMotion
            }

            NumberAnimation {
                id: knobMotion
                objectName: "knobMotion"
                duration: 120
                easing.type: Easing.OutCubic
            }
        }
    }
}
