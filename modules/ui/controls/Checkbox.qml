import QtQuick
import QtQuick.Controls.Basic as Basic
import App.Theme

// The themed check box, with a some-but-not-all state for a flag that
// differs across selected items. `mixed` is the caller's: the box never
// clears it, so a mixed box checked and unchecked again shows the dash again.
Basic.CheckBox {
    id: control

    property bool mixed: false
    readonly property bool showMixed: mixed && !checked

    // A click never takes focus away from a field that is being typed in;
    // fields commit through their screen's flush() instead.
    focusPolicy: Qt.TabFocus
    opacity: enabled ? 1 : Theme.opacityDisabled

    // A label that wraps under a constrained width makes the box taller; the
    // label's implicit height already follows the width it is given.
    implicitHeight: Math.max(32, implicitContentHeight + topPadding + bottomPadding)
    implicitWidth: text !== "" ? implicitContentWidth + leftPadding + rightPadding : 32

    HoverHandler {
        objectName: "cursorHandler"
        cursorShape: control.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
    }

    // Centred on the whole control, not on the padded area, so it stays
    // centred beside a label of several lines.
    indicator: Rectangle {
        x: control.leftPadding
        y: control.height / 2 - height / 2
        implicitWidth: 20
        implicitHeight: 20
        radius: 3
        color: "transparent"
        border.width: 2
        border.color: control.checked || control.showMixed ? Theme.colorPrimaryBorder : Theme.colorTextTertiary

        Rectangle {
            objectName: "mark"
            x: 4
            y: 4
            width: 12
            height: 12
            radius: 2
            color: Theme.colorPrimaryBorder
            visible: control.checked || control.showMixed

            Rectangle {
                objectName: "mixedDash"
                x: 1
                y: 5
                width: 10
                height: 2
                color: Theme.paletteWhite
                visible: control.showMixed
            }
        }
    }

    contentItem: Text {
        leftPadding: control.indicator.width + control.spacing
        text: control.text
        visible: control.text !== ""
        color: Theme.colorTextPrimary
        font.family: Theme.fontFamilyPrimary
        font.pixelSize: 13
        wrapMode: Text.Wrap
        verticalAlignment: Text.AlignVCenter
    }

    // No size of its own: it covers the whole control, so the ring goes
    // around box and label together.
    background: Rectangle {
        color: "transparent"

        FocusRing {
            shown: control.visualFocus
            controlRadius: Theme.radiusSm
        }
    }
}
