import QtQuick
import App.Theme

// A number entry that writes back only a finished edit or a step: Return or
// Enter, focus loss, commit() from a flushing screen, or the − and + areas.
// It shows `value` formatted without the locale and never writes it; the
// screen does, from `committed`.
TextField {
    id: control

    property real value: 0
    property int decimals: 0
    property real minimum: 0
    // The largest number six digits can hold, so every typable number fits.
    property real maximum: 999999
    property string unit: ""
    property bool stepper: false
    property bool invalid: false
    property bool allowNegative: false
    property string accessibleName: ""
    readonly property Item minusButton: minusArea
    readonly property Item plusButton: plusArea

    signal committed(real value)

    text: format(value)
    font.family: Theme.fontFamilyMono
    // Two places whatever `decimals` says, and no sign in a decimal field.
    validator: RegularExpressionValidator {
        regularExpression: control.decimals > 0 ? /\d{0,6}([.,]\d{0,2})?/
                         : control.allowNegative ? /-?\d{0,6}/
                         : /\d{0,6}/
    }
    inputMethodHints: decimals > 0 || allowNegative ? Qt.ImhFormattedNumbersOnly : Qt.ImhDigitsOnly
    rightPadding: (stepper ? stepRow.implicitWidth : unitText.implicitWidth) + 2 * Theme.spacingSm
    Accessible.name: accessibleName

    // Fixed point with "." and no grouping; a whole number takes halves
    // towards positive infinity (-2.5 shows as -2) and never shows "-0".
    function format(v) {
        if (decimals > 0)
            return Number(v).toFixed(decimals)
        const whole = Math.round(v)
        return String(whole === 0 ? 0 : whole)
    }

    // The number in the text, "," read as the decimal point; not-a-number
    // for anything that is not one number as a whole.
    function typed() {
        const trimmed = text.trim().replace(",", ".")
        if (!/^[+-]?(\d+\.?\d*|\.\d+)$/.test(trimmed))
            return NaN
        return Number(trimmed)
    }

    function submit(v) {
        const number = decimals > 0 ? v : Math.round(v)
        // A minimum above the maximum wins.
        const clamped = Math.max(minimum, Math.min(maximum, number))
        if (clamped !== value)
            committed(clamped)
    }

    function commit() {
        const v = typed()
        if (isFinite(v))
            submit(v)
        text = Qt.binding(() => control.format(control.value))
    }

    // A step starts from what is typed, not yet committed, and is one whole
    // unit in a decimal field too.
    function step(delta) {
        const v = typed()
        submit((isFinite(v) ? v : value) + delta)
        text = Qt.binding(() => control.format(control.value))
    }

    onEditingFinished: commit()

    component StepGlyph: MouseArea {
        id: area

        property string glyph

        width: 22
        height: 28
        cursorShape: Qt.PointingHandCursor
        Accessible.role: Accessible.Button

        Text {
            anchors.centerIn: parent
            text: area.glyph
            color: area.enabled ? Theme.colorTextSecondary : Theme.colorTextTertiary
            font.family: Theme.fontFamilyMono
            font.pixelSize: Theme.fontSizeLg
        }
    }

    background: Rectangle {
        color: Theme.colorSurfaceElevated
        radius: Theme.radiusMd
        border.width: control.invalid ? 2 : 1
        border.color: control.invalid ? Theme.colorDanger : Theme.colorPrimaryBorder

        FocusRing {
            shown: control.activeFocus
        }
    }

    Text {
        id: unitText
        objectName: "unitText"
        anchors.right: parent.right
        anchors.rightMargin: Theme.spacingSm
        anchors.verticalCenter: parent.verticalCenter
        visible: !control.stepper
        text: control.unit
        color: Theme.colorTextSecondary
        font.family: Theme.fontFamilyMono
        font.pixelSize: Theme.fontSizeBody
    }

    Row {
        id: stepRow
        objectName: "stepRow"
        anchors.right: parent.right
        anchors.rightMargin: Theme.spacingXs
        anchors.verticalCenter: parent.verticalCenter
        visible: control.stepper

        StepGlyph {
            id: minusArea
            objectName: "minusArea"
            glyph: "\u2212"
            enabled: control.value > control.minimum
            Accessible.name: qsTr("Decrease")
            onClicked: control.step(-1)
        }

        StepGlyph {
            id: plusArea
            objectName: "plusArea"
            glyph: "+"
            enabled: control.value < control.maximum
            Accessible.name: qsTr("Increase")
            onClicked: control.step(1)
        }
    }
}
