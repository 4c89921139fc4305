import QtQuick
import QtTest
import App.Theme
import App.Controls
import HvxTest

// The whole-number spin box and the decimal spin box built on it.
KitCase {
    id: testCase
    name: "SpinBoxes"

    // A screen's model: the spin box shows it and writes it only from its
    // user-change signal.
    Component {
        id: modelComponent
        QtObject {
            property int count: 5
            property int limit: 100
        }
    }

    Component {
        id: spinComponent
        SpinBox {
            x: 20
            y: 20
            to: 10
        }
    }

    Component {
        id: doubleComponent
        DoubleSpinBox {
            x: 20
            y: 20
        }
    }

    function upGlyph(box) {
        return findChild(box, "upGlyph")
    }

    function downGlyph(box) {
        return findChild(box, "downGlyph")
    }

    function test_look() {
        const box = createTemporaryObject(spinComponent, testCase, { value: 4 })
        compare(box.height, 32)
        compare(box.width, 135)
        compare(box.background.radius, 5)
        compare(box.background.border.width, 1)
        compareColor(box.background.color, Theme.colorSurfaceSecondary, "field")
        compareColor(box.background.border.color, Theme.colorPrimaryBorder, "field border")
        compare(box.contentItem.text, "4")
        compare(box.contentItem.font.family, Theme.fontFamilyPrimary)
        compareColor(box.contentItem.color, Theme.colorTextPrimary, "text")
        compare(box.contentItem.inputMethodHints, Qt.ImhDigitsOnly)
        verify(box.contentItem.readOnly)
        verify(box.contentItem.z > box.up.indicator.z && box.contentItem.z > box.down.indicator.z)

        // Indicators: as high as the box, 40 wide, "-" left and "+" right.
        const up = box.up.indicator
        const down = box.down.indicator
        compare(Qt.rect(down.x, down.y, down.width, down.height), Qt.rect(0, 0, 40, 32))
        compare(Qt.rect(up.x, up.y, up.width, up.height), Qt.rect(box.width - 40, 0, 40, 32))
        compare(upGlyph(box).text, "+")
        compare(downGlyph(box).text, "-")
        for (const indicator of [up, down]) {
            compare(indicator.radius, 5)
            compare(indicator.border.width, 1)
            compareColor(indicator.color, Theme.colorSurfaceElevated, "indicator")
            compareColor(indicator.border.color, Theme.colorPrimaryBorder, "indicator border")
        }
        compare(upGlyph(box).fontSizeMode, Text.Fit)

        // A held indicator takes the primary fill.
        mousePress(up)
        compareColor(up.color, Theme.colorPrimary, "held")
        compareColor(down.color, Theme.colorSurfaceElevated, "the other")
        mouseRelease(up)
        compareColor(up.color, Theme.colorSurfaceElevated, "released")

        // The glyph is at most twice the text size and fits the indicator.
        box.font.pixelSize = 12
        compare(upGlyph(box).font.pixelSize, 24)
        verify(upGlyph(box).contentHeight <= up.height)
    }

    function test_glyphColours_data() {
        return [
            { tag: "from equals to", from: 3, to: 3, value: 3, plus: Theme.colorTextSecondary, minus: Theme.colorTextSecondary },
            { tag: "inside", from: 0, to: 10, value: 5, plus: Theme.colorTextPrimary, minus: Theme.colorTextPrimary },
            { tag: "at to", from: 0, to: 10, value: 10, plus: Theme.colorTextSecondary, minus: Theme.colorTextPrimary },
            { tag: "at from", from: 0, to: 10, value: 0, plus: Theme.colorTextPrimary, minus: Theme.colorTextSecondary }
        ]
    }

    function test_glyphColours(data) {
        const box = createTemporaryObject(spinComponent, testCase, { from: data.from, to: data.to, value: data.value })
        compareColor(upGlyph(box).color, data.plus, "+")
        compareColor(downGlyph(box).color, data.minus, "-")
    }

    // Every user change reports valueModified; at a limit nothing moves
    // past it and nothing is reported.
    function test_userSteps_data() {
        return [
            { tag: "up indicator", value: 5, act: "upIndicator", expected: 6 },
            { tag: "down indicator", value: 5, act: "downIndicator", expected: 4 },
            { tag: "Up key", value: 5, key: Qt.Key_Up, expected: 6 },
            { tag: "Down key", value: 5, key: Qt.Key_Down, expected: 4 },
            { tag: "typed text", value: 5, typed: "8", expected: 8 },
            { tag: "typed text beyond to", value: 5, typed: "99", expected: 10 },
            { tag: "up indicator at to", value: 10, act: "upIndicator", expected: 10 },
            { tag: "Up key at to", value: 10, key: Qt.Key_Up, expected: 10 },
            { tag: "down indicator at from", value: 0, act: "downIndicator", expected: 0 },
            { tag: "Down key at from", value: 0, key: Qt.Key_Down, expected: 0 }
        ]
    }

    function test_userSteps(data) {
        const box = createTemporaryObject(spinComponent, testCase, { value: data.value, editable: true })
        const modified = spyOn(box, "valueModified")
        if (data.act) {
            mouseClick(data.act === "upIndicator" ? box.up.indicator : box.down.indicator)
        } else {
            box.forceActiveFocus()
            if (data.key) {
                keyClick(data.key)
            } else {
                retype(data.typed)
                keyClick(Qt.Key_Return)
            }
        }
        compare(box.value, data.expected)
        compare(modified.count, data.expected === data.value ? 0 : 1)
        compare(box.contentItem.text, String(data.expected))
    }

    Component {
        id: boundComponent
        SpinBox {
            property QtObject model
            editable: true
            value: model ? model.count : 0
            onValueModified: modifications.push(value)
            property var modifications: []
        }
    }

    // The operator's number holds until the screen's model changes, and
    // then the binding applies again; a binding never reports a user change.
    function test_bindingSurvivesUserEdit() {
        const model = createTemporaryObject(modelComponent, testCase)
        const box = createTemporaryObject(boundComponent, testCase, { model: model, to: 100 })
        compare(box.value, 5)
        mouseClick(box.up.indicator)
        compare(box.value, 6)
        compare(model.count, 5, "the box never writes the model")
        model.count = 40
        compare(box.value, 40, "the binding applies again")
        box.forceActiveFocus()
        retype("12")
        keyClick(Qt.Key_Return)
        compare(box.value, 12)
        model.count = 41
        compare(box.value, 41)
        compare(box.modifications, [6, 12])
    }

    // A limit that loads after the value clamps it at that moment.
    function test_lateLimitClamps() {
        const model = createTemporaryObject(modelComponent, testCase, { count: 50 })
        const box = createTemporaryObject(boundComponent, testCase, { model: model, to: 100 })
        const modified = spyOn(box, "valueModified")
        compare(box.value, 50)
        box.to = Qt.binding(() => model.limit)
        model.limit = 20
        compare(box.value, 20)
        compare(upGlyph(box).color, Theme.colorTextSecondary)
        compare(modified.count, 0)
    }

    Component {
        id: mirroredComponent
        Item {
            property alias box: box
            width: 200
            height: 40
            LayoutMirroring.enabled: true
            LayoutMirroring.childrenInherit: true
            SpinBox {
                id: box
                width: 200
            }
        }
    }

    function test_mirrored() {
        const box = createTemporaryObject(mirroredComponent, testCase).box
        verify(box.mirrored)
        compare(box.up.indicator.x, 0)
        compare(box.down.indicator.x, 160)
    }

    // Text entry shows its ring on any active focus, a click's included.
    function test_focusRing_data() {
        return [
            { tag: "click", click: true },
            { tag: "Tab", click: false }
        ]
    }

    function test_focusRing(data) {
        const scene = createTemporaryObject(focusScene, testCase)
        const box = createTemporaryObject(spinComponent, scene.slot, { editable: true })
        const ring = ringOf(box.background)
        verify(ring)
        compare(ring.controlRadius, Theme.radiusMd)
        verify(!ring.visible)
        scene.field.forceActiveFocus()
        if (data.click)
            mouseClick(box.contentItem)
        else
            keyClick(Qt.Key_Tab)
        verify(box.activeFocus)
        verify(ring.visible)
        scene.field.forceActiveFocus()
        verify(!ring.visible)
    }

    function test_doubleDefaults() {
        const box = createTemporaryObject(doubleComponent, testCase)
        compare(box.factor, 100)
        compare(box.from, 0)
        compare(box.to, 10000)
        compare(box.stepSize, 100)
        compare(box.value, 0)
        compare(box.contentItem.text, "0.00")
        verify(!box.editable)
    }

    function test_doubleScaling_data() {
        return [
            { tag: "a half rounds up", props: { realValue: 0.125 }, value: 13, text: "0.13" },
            { tag: "a negative half rounds up", props: { realFrom: -1, realValue: -0.125 }, value: -12, text: "-0.12" },
            { tag: "a limit just below a whole step", props: { realTo: 0.29, realValue: 0.29 }, to: 28, value: 28, text: "0.28" },
            { tag: "one decimal", props: { decimals: 1, realStepSize: 0.1, realValue: 2.5 }, step: 1, value: 25, text: "2.5" }
        ]
    }

    function test_doubleScaling(data) {
        const box = createTemporaryObject(doubleComponent, testCase, data.props)
        compare(box.value, data.value)
        compare(box.contentItem.text, data.text)
        if (data.to !== undefined)
            compare(box.to, data.to)
        if (data.step !== undefined)
            compare(box.stepSize, data.step)
    }

    function test_doubleDecimalsChange() {
        const box = createTemporaryObject(doubleComponent, testCase, { realValue: 1.25 })
        compare(box.contentItem.text, "1.25")
        box.decimals = 1
        compare(box.factor, 10)
        compare(box.value, 13)
        compare(box.contentItem.text, "1.3")
    }

    Component {
        id: unitComponent
        DoubleSpinBox {
            decimals: 1
            realFrom: -1000
            realTo: 1000
            editable: true
            // As the screens do: the unit is shown and may be typed.
            textFromValue: (value, locale) => (value / factor).toFixed(decimals) + " ms"
            validator: RegularExpressionValidator { regularExpression: /-?\d*\.?\d*( ?m?s?)/ }
        }
    }

    function test_doubleUnitText() {
        const box = createTemporaryObject(unitComponent, testCase)
        const modified = spyOn(box, "realValueModified")
        compare(box.valueFromText("12.5 ms", box.locale), 125)
        compare(box.valueFromText("  -3.25e1ms", box.locale), -325)
        compare(box.valueFromText("ms", box.locale), 0)
        compare(box.valueFromText("12,5", box.locale), 120, "a comma ends the number")

        box.forceActiveFocus()
        retype("12.5 ms")
        keyClick(Qt.Key_Return)
        compare(modified.count, 1)
        compare(modified.signalArguments[0][0], 12.5)
        compare(box.realValue, 0, "the box never writes its input")
        compare(box.contentItem.text, "12.5 ms")

        // The up indicator reports the real number too, one real step on.
        mouseClick(box.up.indicator)
        compare(modified.count, 2)
        compare(modified.signalArguments[1][0], 13.5)
    }

    Component {
        id: commaComponent
        DoubleSpinBox {
            decimals: 1
            realFrom: -1000
            realTo: 1000
            editable: true
        }
    }

    // The text is read without the locale, so a comma-decimal locale must
    // not let "12,5" through to be read as 12.
    function test_doubleIgnoresCommaLocale() {
        const previous = KitProbe.setDefaultLocale("de_DE")
        try {
            const box = createTemporaryObject(commaComponent, testCase)
            const modified = spyOn(box, "realValueModified")
            box.forceActiveFocus()
            retype("12,5")
            keyClick(Qt.Key_Return)
            for (let i = 0; i < modified.count; ++i)
                verify(modified.signalArguments[i][0] !== 12, "12,5 was taken in as 12")
            verify(box.contentItem.text !== "12.0")

            modified.clear()
            retype("12.5")
            keyClick(Qt.Key_Return)
            compare(modified.count, 1)
            compare(modified.signalArguments[0][0], 12.5)
            compare(box.contentItem.text, "12.5")
        } finally {
            KitProbe.setDefaultLocale(previous)
        }
    }

    // The decimal box is the kit's spin box underneath, not the platform's.
    Component {
        id: plainSpinComponent
        SpinBox {}
    }

    function test_doubleBuildsOnKitSpinBox() {
        const box = createTemporaryObject(doubleComponent, testCase)
        verify(buildsOn(box, typeOf(plainSpinComponent)), KitProbe.typeChain(box).join(" < "))
        verify(ringOf(box.background))
        compareColor(box.background.color, Theme.colorSurfaceSecondary, "field")
    }
}
