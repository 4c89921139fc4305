import QtQuick
import QtQuick.Layouts
import QtTest
import App.Theme
import App.Controls
import HvxTest

// The text field, the labelled field row and the fields that write back
// only a finished edit.
KitCase {
    id: testCase
    name: "Fields"

    Component {
        id: textFieldComponent
        TextField {
            x: 20
            y: 20
            width: 200
        }
    }

    function test_textFieldLook() {
        const field = createTemporaryObject(textFieldComponent, testCase, { placeholderText: "Search" })
        compare(field.height, 32)
        compare(field.font.family, Theme.fontFamilyPrimary)
        compareColor(field.color, Theme.colorTextPrimary, "text")
        compareColor(field.placeholderTextColor, Theme.colorTextSecondary, "placeholder")
        compareColor(field.background.color, Theme.colorSurfaceElevated, "fill")
        compareColor(field.background.border.color, Theme.colorPrimaryBorder, "border")
        compare(field.background.border.width, 1)
        compare(field.background.radius, 5)
        compare(ringOf(field.background).controlRadius, Theme.radiusMd)
    }

    // A click focuses a text input, and its ring shows for that too.
    function test_textFieldRingFollowsActiveFocus() {
        const scene = createTemporaryObject(focusScene, testCase)
        const field = createTemporaryObject(textFieldComponent, scene.slot)
        const ring = ringOf(field.background)
        verify(!ring.visible)
        mouseClick(field)
        verify(field.activeFocus)
        verify(ring.visible)
        scene.field.forceActiveFocus()
        verify(!ring.visible)
    }

    Component {
        id: labeledComponent
        ColumnLayout {
            width: 300
            property alias field: field
            property alias first: first
            property alias middle: middle
            property alias last: last
            LabeledField {
                id: field
                label: "Latency"
                Rectangle { id: first; implicitWidth: 40; implicitHeight: 20 }
                Rectangle { id: middle; implicitWidth: 10; implicitHeight: 32; Layout.fillWidth: true }
                Rectangle { id: last; implicitWidth: 30; implicitHeight: 20 }
            }
        }
    }

    function test_labeledFieldRow() {
        const form = createTemporaryObject(labeledComponent, testCase)
        const field = form.field
        const label = findChild(field, "labelText")
        const row = findChild(field, "fieldRow")
        compare(field.width, 300, "the column fills the enclosing layout")
        compare(label.text, "Latency")
        compare(label.font.pixelSize, Theme.fontSizeLg)
        compare(label.font.family, Theme.fontFamilyPrimary)
        compareColor(label.color, Theme.colorTextPrimary, "label")

        // Label on top, then one row; the children go into the row.
        compare(row.y, label.height + Theme.spacingXs)
        compare(form.first.parent, row)
        compare(form.middle.parent, row)
        compare(form.last.parent, row)
        compare(row.width, 300)
        compare(form.first.x, 0)
        compare(form.first.width, 40)
        compare(form.middle.x, 40 + Theme.spacingSm)
        compare(form.middle.width, 300 - 40 - 30 - 2 * Theme.spacingSm, "the middle child takes what is left")
        compare(form.last.x + form.last.width, 300)
        compare(field.height, label.height + Theme.spacingXs + 32)
    }

    // A scene of a screen: an enclosing item that counts the Escape presses
    // reaching it, a second input to move the focus to, and a model the
    // screen writes from `committed` when it chooses to.
    Component {
        id: commitScene
        Item {
            id: scene
            property alias field: field
            property alias other: other
            property bool writes: false
            property var commits: []
            property int dones: 0
            property int escapes: 0
            width: 300
            height: 100
            Keys.onEscapePressed: escapes += 1
            CommitField {
                id: field
                width: 200
                onCommitted: text => {
                    scene.commits.push(text)
                    if (scene.writes)
                        value = text
                }
                onDone: scene.dones += 1
            }
            TextInput {
                id: other
                y: 50
                width: 100
                height: 20
            }
        }
    }

    // Runs a screen's steps on a field: "type:<text>" replaces the text as
    // the operator would, "key:<name>" presses a key, "blur" moves the
    // focus away, "commit" calls commit() as a flushing screen does.
    function runSteps(scene, field, steps) {
        const keys = { Return: Qt.Key_Return, Escape: Qt.Key_Escape, Up: Qt.Key_Up, Down: Qt.Key_Down }
        for (const step of steps) {
            if (step.startsWith("type:")) {
                if (!field.activeFocus)
                    field.forceActiveFocus()
                retype(step.substring(5))
            } else if (step.startsWith("key:")) {
                keyClick(keys[step.substring(4)])
            } else if (step === "blur") {
                scene.other.forceActiveFocus()
            } else if (step === "commit") {
                field.commit()
            } else if (step === "focus") {
                field.forceActiveFocus()
            } else if (step === "plus" || step === "minus") {
                mouseClick(step === "plus" ? field.plusButton : field.minusButton)
            } else {
                fail("unknown step " + step)
            }
        }
    }

    function test_commitField_data() {
        return [
            { tag: "same name between blanks", value: "Name", steps: ["type:  Name  ", "commit"],
              commits: [], dones: 1, shown: "Name" },
            { tag: "new name between blanks, not written", value: "Name", steps: ["type:  Other  ", "commit"],
              commits: ["Other"], dones: 1, shown: "Name" },
            { tag: "new name, written by the screen", value: "Name", writes: true, steps: ["type: Other", "key:Return"],
              commits: ["Other"], dones: 1, shown: "Other" },
            { tag: "value with blanks, untouched", value: " Name ", steps: ["commit"],
              commits: ["Name"], dones: 1, shown: " Name " },
            { tag: "cleared", value: "Name", steps: ["type:", "commit"],
              commits: [], dones: 1, shown: "Name" },
            { tag: "cleared, empty allowed", value: "Name", props: { allowEmpty: true }, steps: ["type:", "commit"],
              commits: [""], dones: 1, shown: "Name" },
            { tag: "focus loss commits", value: "Name", steps: ["type:Other", "blur"],
              commits: ["Other"], dones: 1, shown: "Name" },
            { tag: "Escape cancels, then focus loss", value: "Name", props: { escapeCancels: true },
              steps: ["type:Other", "key:Escape", "blur"], commits: [], dones: 2, shown: "Name" },
            { tag: "Escape cancels, then a new edit commits", value: "Name", props: { escapeCancels: true },
              steps: ["type:Other", "key:Escape", "blur", "type:Third", "key:Return"],
              commits: ["Third"], dones: 3, shown: "Name" },
            { tag: "Escape without cancelling reaches the enclosing item", value: "Name",
              steps: ["type:Other", "key:Escape"], commits: [], dones: 0, shown: "Other", escapes: 1 },
            { tag: "each Return ends the edit again", value: "Name", steps: ["focus", "key:Return", "key:Return"],
              commits: [], dones: 2, shown: "Name" }
        ]
    }

    function test_commitField(data) {
        const scene = createTemporaryObject(commitScene, testCase, { writes: !!data.writes })
        const field = scene.field
        field.value = data.value
        for (const name in (data.props || {}))
            field[name] = data.props[name]
        runSteps(scene, field, data.steps)
        compare(scene.commits, data.commits)
        compare(scene.dones, data.dones)
        compare(field.text, data.shown)
        compare(scene.escapes, data.escapes || 0)
        verify(!field.cancelled)
    }

    // The text follows `value` even while the operator types.
    function test_commitFieldFollowsValue() {
        const scene = createTemporaryObject(commitScene, testCase)
        const field = scene.field
        field.value = "Name"
        field.forceActiveFocus()
        retype("Typed")
        field.value = "From the model"
        compare(field.text, "From the model")
    }

    Component {
        id: plainTextFieldComponent
        TextField {}
    }

    // Inside the kit, the committing fields are the kit's text field, with
    // its ring on focus.
    function test_committingFieldsBuildOnKitTextField() {
        const kitType = typeOf(plainTextFieldComponent)
        const scene = createTemporaryObject(commitScene, testCase)
        const number = createTemporaryObject(numberComponent, scene)
        for (const field of [scene.field, number]) {
            verify(buildsOn(field, kitType), KitProbe.typeChain(field).join(" < "))
            const ring = ringOf(field.background)
            verify(ring)
            field.forceActiveFocus()
            verify(ring.visible)
            scene.other.forceActiveFocus()
            verify(!ring.visible)
        }
        compareColor(scene.field.background.color, Theme.colorSurfaceElevated, "commit field fill")
    }

    Component {
        id: numberComponent
        NumberField {
            width: 160
        }
    }

    Component {
        id: numberScene
        Item {
            id: scene
            property alias field: field
            property alias other: other
            property bool writes: true
            property var commits: []
            width: 300
            height: 100
            NumberField {
                id: field
                width: 160
                onCommitted: number => {
                    scene.commits.push(number)
                    if (scene.writes)
                        value = number
                }
            }
            TextInput {
                id: other
                y: 50
                width: 100
                height: 20
            }
        }
    }

    function test_numberField_data() {
        return [
            { tag: "a seventh digit is refused", steps: ["type:1234567"], typed: "123456" },
            { tag: "letters, signs and separators are refused", steps: ["type:1a-+.,2"], typed: "12" },
            { tag: "below the minimum commits the minimum", props: { minimum: 1, maximum: 65535, value: 80 },
              steps: ["type:0", "key:Return"], commits: [1], shown: "1" },
            { tag: "the minimum already held sends nothing", props: { minimum: 1, maximum: 65535, value: 1 },
              steps: ["type:0", "key:Return"], commits: [], shown: "1" },
            { tag: "a lone minus sign reverts", props: { allowNegative: true, minimum: -500, maximum: 500, value: 20 },
              steps: ["type:-", "key:Return"], commits: [], shown: "20" },
            { tag: "below a negative minimum", props: { allowNegative: true, minimum: -500, maximum: 500 },
              steps: ["type:-600", "key:Return"], commits: [-500], shown: "-500" },
            { tag: "a decimal comma", props: { decimals: 1 }, steps: ["type:2,5", "key:Return"], commits: [2.5], shown: "2.5" },
            { tag: "more places than shown", props: { decimals: 1 }, steps: ["type:1.25", "key:Return"],
              commits: [1.25], shown: "1.3" },
            { tag: "a third decimal place is refused", props: { decimals: 1 }, steps: ["type:1.253"], typed: "1.25" },
            { tag: "no sign in a decimal field", props: { decimals: 1, allowNegative: true }, steps: ["type:-1.5"], typed: "1.5" },
            { tag: "plus steps from the typed text", props: { stepper: true, minimum: 1, maximum: 20, value: 5 },
              steps: ["type:7", "plus"], commits: [8], shown: "8" },
            { tag: "plus steps from the value when the text is cleared",
              props: { stepper: true, minimum: 1, maximum: 20, value: 5 }, steps: ["type:", "plus"], commits: [6], shown: "6" },
            { tag: "minus from a shown half", props: { stepper: true, value: 2.5 }, steps: ["minus"], commits: [2], shown: "2" },
            { tag: "a step is one whole unit in a decimal field", props: { stepper: true, decimals: 1, value: 2.5 },
              steps: ["plus"], commits: [3.5], shown: "3.5" },
            { tag: "an unwritten commit shows the old value", writes: false, props: { value: 40 },
              steps: ["type:41", "key:Return"], commits: [41], shown: "40" },
            { tag: "focus loss commits", props: { value: 40 }, steps: ["type:41", "blur"], commits: [41], shown: "41" },
            { tag: "a flushing screen commits", props: { value: 40 }, steps: ["type:42", "commit"], commits: [42], shown: "42" },
            { tag: "the arrow keys do not step", props: { value: 40 }, steps: ["focus", "key:Up", "key:Down"], typed: "40" },
            { tag: "Escape does not revert", props: { value: 40 }, steps: ["type:41", "key:Escape"], typed: "41" }
        ]
    }

    function test_numberField(data) {
        const scene = createTemporaryObject(numberScene, testCase, { writes: data.writes !== false })
        const field = scene.field
        for (const name in (data.props || {}))
            field[name] = data.props[name]
        runSteps(scene, field, data.steps)
        compare(scene.commits, data.commits || [])
        compare(field.text, data.typed !== undefined ? data.typed : data.shown)
    }

    function test_numberFormat_data() {
        return [
            { tag: "a whole half rounds up", decimals: 0, value: 2.5, text: "3" },
            { tag: "a negative whole half rounds up", decimals: 0, value: -2.5, text: "-2" },
            { tag: "negative zero", decimals: 0, value: -0.4, text: "0" },
            { tag: "no grouping", decimals: 0, value: 123456, text: "123456" },
            { tag: "a tie goes away from zero", decimals: 1, value: -1.25, text: "-1.3" },
            { tag: "exact places", decimals: 2, value: 3, text: "3.00" }
        ]
    }

    function test_numberFormat(data) {
        const previous = KitProbe.setDefaultLocale("de_DE")
        try {
            const field = createTemporaryObject(numberComponent, testCase, { decimals: data.decimals, value: data.value,
                                                                              minimum: -10, allowNegative: true })
            compare(field.text, data.text)
        } finally {
            KitProbe.setDefaultLocale(previous)
        }
    }

    function test_numberTyped_data() {
        return [
            { tag: "empty", text: "", number: NaN },
            { tag: "blanks", text: "   ", number: NaN },
            { tag: "a lone point", text: ".", number: NaN },
            { tag: "a lone minus", text: "-", number: NaN },
            { tag: "a trailing point", text: "12.", number: 12 },
            { tag: "no integer part", text: ".5", number: 0.5 },
            { tag: "a comma", text: " 2,5 ", number: 2.5 }
        ]
    }

    function test_numberTyped(data) {
        const field = createTemporaryObject(numberComponent, testCase)
        field.text = data.text
        if (isNaN(data.number))
            verify(isNaN(field.typed()), String(field.typed()))
        else
            compare(field.typed(), data.number)
    }

    function test_numberStepper() {
        const scene = createTemporaryObject(numberScene, testCase)
        const field = scene.field
        field.stepper = true
        field.minimum = 1
        field.maximum = 20
        field.value = 20
        const minus = field.minusButton
        const plus = field.plusButton
        const glyphOf = area => area.children[0]
        compare(glyphOf(minus).text, "\u2212")
        compare(glyphOf(plus).text, "+")
        compare(Qt.size(plus.width, plus.height), Qt.size(22, 28))
        compare(glyphOf(plus).font.family, Theme.fontFamilyMono)
        compare(glyphOf(plus).font.pixelSize, Theme.fontSizeLg)
        verify(!plus.enabled)
        verify(minus.enabled)
        compareColor(glyphOf(plus).color, Theme.colorTextTertiary, "disabled +")
        compareColor(glyphOf(minus).color, Theme.colorTextSecondary, "enabled -")
        compare(plus.cursorShape, Qt.PointingHandCursor)
        compare(plus.Accessible.name, "Increase")
        compare(minus.Accessible.name, "Decrease")
        compare(plus.Accessible.role, Accessible.Button)

        // A disabled area takes no click; enabling follows the committed
        // value, not the typed text.
        mouseClick(plus)
        compare(scene.commits, [])
        field.forceActiveFocus()
        retype("3")
        verify(!plus.enabled)

        // Steps and unit share the right end; the number never runs under them.
        compare(field.rightPadding, 44 + 2 * Theme.spacingSm)
        const row = findChild(field, "stepRow")
        compare(row.x + row.width, field.width - Theme.spacingXs)
        verify(!findChild(field, "unitText").visible)
    }

    function test_numberLook() {
        const field = createTemporaryObject(numberComponent, testCase, { unit: "ms" })
        const unit = findChild(field, "unitText")
        compare(field.font.family, Theme.fontFamilyMono)
        compare(field.inputMethodHints, Qt.ImhDigitsOnly)
        verify(unit.visible)
        compare(unit.text, "ms")
        compare(unit.font.family, Theme.fontFamilyMono)
        compare(unit.font.pixelSize, Theme.fontSizeBody)
        compareColor(unit.color, Theme.colorTextSecondary, "unit")
        compare(unit.x + unit.width, field.width - Theme.spacingSm)
        compare(field.rightPadding, unit.implicitWidth + 2 * Theme.spacingSm)
        verify(!findChild(field, "stepRow").visible)

        compareColor(field.background.color, Theme.colorSurfaceElevated, "fill")
        compare(field.background.radius, Theme.radiusMd)
        compare(field.background.border.width, 1)
        compareColor(field.background.border.color, Theme.colorPrimaryBorder, "border")
        field.invalid = true
        compare(field.background.border.width, 2)
        compareColor(field.background.border.color, Theme.colorDanger, "invalid border")

        field.unit = ""
        compare(field.rightPadding, 2 * Theme.spacingSm)
        field.decimals = 1
        compare(field.inputMethodHints, Qt.ImhFormattedNumbersOnly)
        field.accessibleName = "Port"
        compare(field.Accessible.name, "Port")
    }
}
