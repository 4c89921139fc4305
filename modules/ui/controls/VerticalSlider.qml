import QtQuick
import QtQuick.Controls.Basic as Basic
import App.Theme

// An upright slider for whole-number values: every pointer or key step lands
// on `from` plus a whole number of steps, and the value follows a drag live.
// A value its owner sets is kept as given (clamped, not snapped) until the
// next drag. It has no disabled look: an owner that wants one dims it.
Basic.Slider {
    id: control

    orientation: Qt.Vertical
    implicitWidth: 20
    implicitHeight: 200
    stepSize: 1
    snapMode: Basic.Slider.SnapAlways

    // The groove; the fill grows from its bottom in proportion to the value,
    // so it meets the handle's centre only at mid-range.
    background: Rectangle {
        x: control.leftPadding + control.availableWidth / 2 - width / 2
        y: control.topPadding
        implicitWidth: 4
        implicitHeight: 200
        width: 4
        height: control.availableHeight
        radius: 2
        color: Theme.colorTextTertiary

        Rectangle {
            objectName: "fill"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: (1 - control.visualPosition) * parent.height
            radius: 2
            color: Theme.colorPrimary
        }
    }

    handle: Rectangle {
        x: control.leftPadding + control.availableWidth / 2 - width / 2
        y: control.topPadding + control.visualPosition * (control.availableHeight - height)
        implicitWidth: 16
        implicitHeight: 16
        radius: 8
        color: control.pressed ? Theme.colorPrimaryBorder : Theme.colorSurfaceElevated
        border.width: 1
        border.color: Theme.colorPrimaryBorder

        // Hovering anywhere over the slider shows it, not only the handle.
        Rectangle {
            objectName: "dot"
            anchors.centerIn: parent
            width: 8
            height: 8
            radius: 4
            color: Theme.colorPrimaryBorder
            visible: control.hovered || control.pressed
        }

        FocusRing {
            shown: control.visualFocus
            controlRadius: 8
        }
    }
}
