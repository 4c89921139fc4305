import QtQuick
import QtQuick.Controls.Basic as Basic
import App.Theme

// A time inside a media clip as minutes, seconds and milliseconds, each a
// numeric field that can be typed into, stepped with Up and Down or with the
// wheel. Unlike the kit's other inputs it stores an edit in `timeInSeconds`
// itself (bounded to 0 and the maximum) and then announces it through
// timeChanged; a time that comes from outside is shown, never announced.
Item {
    id: root

    property double timeInSeconds: 0.0
    // Every part is split from the whole milliseconds, rounded first, so
    // 1.001 s (just below it in binary) shows 0:01.001 and 59.9996 s carries
    // to 1:00.000.
    readonly property int totalMilliseconds: root.wholeMilliseconds(timeInSeconds)
    readonly property int minutes: Math.floor(totalMilliseconds / 60000)
    // JavaScript's remainder takes the sign of the dividend.
    readonly property int seconds: Math.floor(totalMilliseconds / 1000) % 60
    readonly property int milliseconds: totalMilliseconds % 1000
    property bool readOnly: false
    property double maximumTimeInSeconds: 3599.999
    property alias font: minutesLabel.font
    property bool nudgeOnArrows: false
    // Set while the fields are written from the time, so that writing is
    // not taken for an edit.
    property bool _updatingFromExternal: false

    signal timeChanged(double timeInSeconds)
    signal nudgeRequested(double deltaSeconds)

    implicitWidth: 100
    implicitHeight: 32

    // Halves towards positive infinity, then a 32-bit count; not-a-number
    // counts as 0.
    function wholeMilliseconds(secondsValue) {
        const rounded = Math.round(secondsValue * 1000)
        return isNaN(rounded) ? 0 : rounded | 0
    }

    // Takes over digits typed but not yet taken over, for a screen about to
    // act on the time from a button that takes no focus. One composition for
    // all fields, so at most one timeChanged.
    function commitPending() {
        let changed = false
        _updatingFromExternal = true
        const fields = [minutesField, secondsField, millisecondsField]
        for (let i = 0; i < fields.length; ++i) {
            const field = fields[i]
            if (!field.contentItem.acceptableInput)
                continue
            const typed = field.valueFromText(field.contentItem.text, field.locale)
            const bounded = Math.max(field.from, Math.min(field.to, typed))
            if (bounded !== field.value) {
                field.value = bounded
                changed = true
            }
        }
        _updatingFromExternal = false
        if (changed)
            updateTime()
    }

    function setTime(secondsValue) {
        timeInSeconds = Math.max(0, Math.min(maximumTimeInSeconds, secondsValue))
    }

    // Left and Right ask the screen to move the time instead of moving the
    // cursor; everything else goes on to the field.
    function handleNudgeKey(event) {
        if (!nudgeOnArrows || (event.key !== Qt.Key_Left && event.key !== Qt.Key_Right)) {
            event.accepted = false
            return
        }
        const step = (event.modifiers & Qt.ShiftModifier) ? 1 : 0.01
        nudgeRequested(event.key === Qt.Key_Left ? -step : step)
        event.accepted = true
    }

    function updateTime() {
        if (_updatingFromExternal)
            return
        const composed = minutesField.value * 60 + secondsField.value + millisecondsField.value / 1000
        if (wholeMilliseconds(composed) === totalMilliseconds)
            return
        const before = timeInSeconds
        timeInSeconds = Math.max(Math.min(composed, maximumTimeInSeconds), 0)
        // Already at the maximum: the fields still must not keep showing a
        // time that was not stored.
        if (timeInSeconds === before)
            updateSpinBoxes()
        timeChanged(timeInSeconds)
    }

    // Each field holds its part within its range, so a negative time shows
    // 0:00.000 and too many minutes show the field's upper end.
    function updateSpinBoxes() {
        _updatingFromExternal = true
        minutesField.value = minutes
        secondsField.value = seconds
        millisecondsField.value = milliseconds
        _updatingFromExternal = false
    }

    // Fields follow the time only once they are complete and hold their
    // ranges: a time given at creation is then written once, not taken for
    // an edit.
    Connections {
        id: timeFollower
        target: root
        enabled: false
        function onTimeInSecondsChanged() {
            root.updateSpinBoxes()
        }
    }

    Component.onCompleted: {
        updateSpinBoxes()
        timeFollower.enabled = true
    }

    // Only the field behaviour of the platform's spin box is used: range,
    // stepping, validation, text conversion and the commit of typed text.
    component Field: Basic.SpinBox {
        id: field

        editable: !root.readOnly
        height: parent ? parent.height : 0
        // Narrow fields: the digits need the whole width.
        leftPadding: 0
        rightPadding: 0

        contentItem: TextInput {
            text: field.textFromValue(field.value, field.locale)
            font.family: Theme.fontFamilyPrimary
            color: Theme.colorTextPrimary
            horizontalAlignment: Qt.AlignHCenter
            verticalAlignment: Qt.AlignVCenter
            readOnly: !field.editable
            validator: field.validator
            inputMethodHints: Qt.ImhDigitsOnly
            Keys.priority: Keys.BeforeItem
            Keys.onPressed: event => root.handleNudgeKey(event)
        }

        up.indicator: Item {
            visible: false
        }
        down.indicator: Item {
            visible: false
        }

        background: Rectangle {
            color: "transparent"
            radius: 3
            border.width: 1
            border.color: field.activeFocus ? Theme.colorPrimaryBorder : "transparent"
        }

        onValueChanged: root.updateTime()
    }

    Rectangle {
        id: frame
        anchors.fill: parent
        color: Theme.colorSurfaceElevated
        radius: 5
        border.width: 1
        border.color: Theme.colorPrimaryBorder

        // Side by side with no gap. Placed by bindings rather than a
        // positioner, so the fields sit where they belong from the moment
        // the control is created, before any frame is drawn.
        Item {
            id: fieldRow
            anchors.fill: parent
            anchors.margins: 2

            Field {
                id: minutesField
                objectName: "minutesSpinBox"
                width: fieldRow.width * 0.25
                from: 0
                to: Math.max(59, Math.floor(root.maximumTimeInSeconds / 60)) | 0
            }

            Text {
                id: minutesLabel
                objectName: "minutesLabel"
                x: minutesField.x + minutesField.width
                width: 5
                height: parent.height
                text: ":"
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                font.family: Theme.fontFamilyPrimary
                color: Theme.colorTextPrimary
            }

            Field {
                id: secondsField
                objectName: "secondsSpinBox"
                x: minutesLabel.x + minutesLabel.width
                width: fieldRow.width * 0.25
                from: 0
                to: 59
                textFromValue: (value, locale) => String(value).padStart(2, "0")
            }

            Text {
                id: secondsLabel
                objectName: "secondsLabel"
                x: secondsField.x + secondsField.width
                width: 5
                height: parent.height
                text: "."
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                font.family: Theme.fontFamilyPrimary
                color: Theme.colorTextPrimary
            }

            Field {
                id: millisecondsField
                objectName: "millisecondsSpinBox"
                x: secondsLabel.x + secondsLabel.width
                width: fieldRow.width * 0.40
                from: 0
                to: 999
                textFromValue: (value, locale) => String(value).padStart(3, "0")
            }
        }

        // Wheel steps by the pointer's zone, fixed fractions of the whole
        // width. It takes no buttons, so clicks reach the fields below.
        MouseArea {
            objectName: "wheelArea"
            anchors.fill: parent
            acceptedButtons: Qt.NoButton
            onWheel: wheel => {
                wheel.accepted = true
                if (root.readOnly)
                    return
                const step = wheel.angleDelta.y > 0 ? 1 : -1
                const field = wheel.x < width * 0.25 ? minutesField
                            : wheel.x < width * 0.625 ? secondsField
                            : millisecondsField
                field.value = Math.max(field.from, Math.min(field.to, field.value + step))
            }
        }
    }
}
