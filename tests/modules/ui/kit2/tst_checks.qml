import QtQuick
import QtTest
import App.Theme
import App.Controls

// The check box and the radio button: one family of box, label, sizing,
// disabled look and focus ring.
KitCase {
    id: testCase
    name: "Checks"

    Component {
        id: checkboxComponent
        Checkbox {
            x: 20
            y: 20
        }
    }

    Component {
        id: radioComponent
        RadioButton {
            x: 20
            y: 20
        }
    }

    readonly property string longLabel:
        "Apply the new level to every selected bus, including those that are muted"

    function test_checkboxStates_data() {
        return [
            { tag: "unchecked", checked: false, mixed: false, border: Theme.colorTextTertiary, mark: false, dash: false },
            { tag: "checked", checked: true, mixed: false, border: Theme.colorPrimaryBorder, mark: true, dash: false },
            { tag: "checked and mixed", checked: true, mixed: true, border: Theme.colorPrimaryBorder, mark: true, dash: false },
            { tag: "mixed", checked: false, mixed: true, border: Theme.colorPrimaryBorder, mark: true, dash: true }
        ]
    }

    function test_checkboxStates(data) {
        const box = createTemporaryObject(checkboxComponent, testCase,
                                          { text: "Loop", checked: data.checked, mixed: data.mixed })
        const mark = findChild(box, "mark")
        const dash = findChild(box, "mixedDash")
        compare(box.showMixed, data.dash)
        compareColor(box.indicator.border.color, data.border, "border")
        compare(box.indicator.border.width, 2)
        compare(box.indicator.radius, 3)
        compareColor(box.indicator.color, "transparent", "box fill")
        compare(mark.visible, data.mark)
        compare(dash.visible, data.dash)

        // Mark and dash sit where they are drawn: the dash centred in the mark.
        compare(Qt.rect(mark.x, mark.y, mark.width, mark.height), Qt.rect(4, 4, 12, 12))
        compareColor(mark.color, Theme.colorPrimaryBorder, "mark")
        compare(Qt.rect(dash.x, dash.y, dash.width, dash.height), Qt.rect(1, 5, 10, 2))
        compareColor(dash.color, Theme.paletteWhite, "dash")
    }

    // The caller owns mixed: the box never clears it.
    function test_checkboxMixedClick() {
        const box = createTemporaryObject(checkboxComponent, testCase, { text: "Loop", mixed: true })
        const dash = findChild(box, "mixedDash")
        const toggled = createTemporaryObject(signalSpy, testCase, { target: box, signalName: "toggled" })
        verify(dash.visible)

        mouseClick(box)
        verify(box.checked)
        verify(!dash.visible)
        verify(box.mixed)
        compare(toggled.count, 1)

        mouseClick(box)
        verify(!box.checked)
        verify(dash.visible, "the dash returns while mixed stays set")
    }

    Component {
        id: signalSpy
        SignalSpy {}
    }

    function test_radioStates() {
        const radio = createTemporaryObject(radioComponent, testCase, { text: "Mono" })
        const dot = findChild(radio, "dot")
        compare(radio.indicator.radius, 10)
        compare(radio.indicator.border.width, 2)
        compareColor(radio.indicator.border.color, Theme.colorTextTertiary, "unchecked border")
        verify(!dot.visible)

        mouseClick(radio)
        verify(radio.checked)
        verify(dot.visible)
        compareColor(radio.indicator.border.color, Theme.colorPrimaryBorder, "checked border")
        compareColor(dot.color, Theme.colorPrimaryBorder, "dot")
        compare(Qt.size(dot.width, dot.height), Qt.size(10, 10))
        compare(dot.radius, 5)
        compare(Qt.point(dot.x, dot.y), Qt.point(5, 5))
    }

    Component {
        id: radioGroup
        Column {
            RadioButton { text: "Left" }
            RadioButton { text: "Right" }
            RadioButton { text: "Both"; checked: true }
        }
    }

    function test_radioSiblingsExclusive() {
        const group = createTemporaryObject(radioGroup, testCase)
        const radios = group.children
        mouseClick(radios[0])
        compare([radios[0].checked, radios[1].checked, radios[2].checked], [true, false, false])
        mouseClick(radios[1])
        compare([radios[0].checked, radios[1].checked, radios[2].checked], [false, true, false])
        // A click on the checked one keeps it checked.
        mouseClick(radios[1])
        verify(radios[1].checked)
    }

    function test_emptyLabel_data() {
        return [
            { tag: "Checkbox", component: checkboxComponent },
            { tag: "RadioButton", component: radioComponent }
        ]
    }

    function test_emptyLabel(data) {
        const control = createTemporaryObject(data.component, testCase)
        compare(control.width, 32)
        compare(control.height, 32)
        verify(!control.contentItem.visible)
        compare(control.indicator.x, control.leftPadding)
        compare(control.indicator.y + control.indicator.height / 2, control.height / 2)
        compare(Qt.size(control.indicator.width, control.indicator.height), Qt.size(20, 20))
    }

    function test_labelSizing_data() {
        return [
            { tag: "Checkbox, one line", component: checkboxComponent, width: undefined },
            { tag: "Checkbox, width 150", component: checkboxComponent, width: 150 },
            { tag: "RadioButton, one line", component: radioComponent, width: undefined },
            { tag: "RadioButton, width 150", component: radioComponent, width: 150 }
        ]
    }

    function test_labelSizing(data) {
        const control = createTemporaryObject(data.component, testCase, { text: testCase.longLabel })
        if (data.width !== undefined)
            control.width = data.width
        const label = control.contentItem
        compare(label.font.family, Theme.fontFamilyPrimary)
        compare(label.font.pixelSize, 13)
        compareColor(label.color, Theme.colorTextPrimary, "label")
        compare(label.leftPadding, control.indicator.width + control.spacing, "the text keeps clear of the box")
        compare(control.implicitWidth, label.implicitWidth + control.leftPadding + control.rightPadding)

        if (data.width === undefined) {
            compare(control.width, control.implicitWidth)
            compare(label.lineCount, 1)
            compare(control.height, 32)
        } else {
            verify(label.lineCount > 1, "a long label wraps")
            verify(label.x + label.contentWidth + label.leftPadding <= control.width,
                   "the label stays inside the control")
            verify(control.height > 32)
            compare(control.height, label.implicitHeight + control.topPadding + control.bottomPadding)
        }
        compare(control.indicator.x, control.leftPadding)
        compare(control.indicator.y + control.indicator.height / 2, control.height / 2,
                "the box is centred on the whole height")
    }

    function test_disabled_data() {
        return [
            { tag: "Checkbox", component: checkboxComponent },
            { tag: "RadioButton", component: radioComponent }
        ]
    }

    function test_disabled(data) {
        const control = createTemporaryObject(data.component, testCase,
                                              { text: "Send", checked: true, enabled: false })
        const toggled = createTemporaryObject(signalSpy, testCase, { target: control, signalName: "clicked" })
        const cursor = findChild(control, "cursorHandler")
        compare(control.opacity, Theme.opacityDisabled)
        compare(cursor.cursorShape, Qt.ArrowCursor)
        compareColor(control.indicator.border.color, Theme.colorPrimaryBorder, "drawn as checked")

        mouseClick(control)
        verify(control.checked)
        compare(toggled.count, 0, "a disabled control ignores the pointer")

        control.enabled = true
        compare(control.opacity, 1)
        compare(cursor.cursorShape, Qt.PointingHandCursor)
    }

    function test_focusRing_data() {
        return [
            { tag: "Checkbox", component: checkboxComponent },
            { tag: "RadioButton", component: radioComponent }
        ]
    }

    // The ring surrounds box and label together, a gap outside the control.
    function test_focusRing(data) {
        const scene = createTemporaryObject(focusScene, testCase)
        const control = createTemporaryObject(data.component, scene.slot, { text: "Send to all buses" })
        const ring = ringOf(control.background)
        verify(ring)
        compare(ring.controlRadius, Theme.radiusSm)
        compare(Qt.rect(ring.x, ring.y, ring.width, ring.height),
                Qt.rect(-4, -4, control.width + 8, control.height + 8))

        scene.field.forceActiveFocus()
        mouseClick(control)
        verify(control.checked)
        verify(scene.field.activeFocus, "a click took the field's focus")
        verify(!ring.visible)

        keyClick(Qt.Key_Tab)
        verify(control.activeFocus)
        verify(ring.visible)
        // The keyboard toggles as the platform's control does.
        keyClick(Qt.Key_Space)
        compare(control.checked, data.component === radioComponent)
    }
}
