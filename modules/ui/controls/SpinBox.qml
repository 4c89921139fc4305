import QtQuick
import QtQuick.Controls.Basic as Basic
import App.Theme

// The themed whole-number entry: "-" at the left end, "+" at the right end
// (swapped when mirrored). Range, stepping, typing and the commit of typed
// text are the platform's; the spin box never assigns its own value, so a
// screen's binding on `value` survives the operator's edits.
Basic.SpinBox {
    id: control

    // The indicators' implicit 40 would otherwise make the row taller.
    implicitHeight: 32

    contentItem: TextInput {
        // Above both indicators: a narrow box lets the text spill over them.
        z: 2
        text: control.textFromValue(control.value, control.locale)
        font.family: Theme.fontFamilyPrimary
        color: Theme.colorTextPrimary
        horizontalAlignment: Qt.AlignHCenter
        verticalAlignment: Qt.AlignVCenter
        readOnly: !control.editable
        validator: control.validator
        inputMethodHints: Qt.ImhDigitsOnly
    }

    up.indicator: Rectangle {
        objectName: "upIndicator"
        x: control.mirrored ? 0 : control.width - width
        height: control.height
        implicitWidth: 40
        implicitHeight: 40
        radius: 5
        border.width: 1
        border.color: Theme.colorPrimaryBorder
        color: control.up.pressed ? Theme.colorPrimary : Theme.colorSurfaceElevated

        Text {
            objectName: "upGlyph"
            anchors.fill: parent
            text: "+"
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            fontSizeMode: Text.Fit
            // Twice the text size as the largest the glyph may take; Text.Fit
            // shrinks it to the indicator. A font sized in points counts at
            // the logical 96 dots per inch.
            font.pixelSize: control.font.pixelSize > 0 ? Math.floor(2 * control.font.pixelSize)
                                                       : Math.max(1, Math.floor(control.font.pointSize * 8 / 3))
            color: control.value < control.to ? Theme.colorTextPrimary : Theme.colorTextSecondary
        }
    }

    down.indicator: Rectangle {
        objectName: "downIndicator"
        x: control.mirrored ? control.width - width : 0
        height: control.height
        implicitWidth: 40
        implicitHeight: 40
        radius: 5
        border.width: 1
        border.color: Theme.colorPrimaryBorder
        color: control.down.pressed ? Theme.colorPrimary : Theme.colorSurfaceElevated

        Text {
            objectName: "downGlyph"
            anchors.fill: parent
            text: "-"
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            fontSizeMode: Text.Fit
            font.pixelSize: control.font.pixelSize > 0 ? Math.floor(2 * control.font.pixelSize)
                                                       : Math.max(1, Math.floor(control.font.pointSize * 8 / 3))
            color: control.value > control.from ? Theme.colorTextPrimary : Theme.colorTextSecondary
        }
    }

    background: Rectangle {
        implicitWidth: 135
        radius: 5
        border.width: 1
        border.color: Theme.colorPrimaryBorder
        color: Theme.colorSurfaceSecondary

        // Text entry: the ring follows any active focus, a click's included.
        FocusRing {
            shown: control.activeFocus
        }
    }
}
