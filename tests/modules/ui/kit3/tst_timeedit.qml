import QtQuick
import QtTest
import QtQuick.Controls.Basic as Basic
import App.Theme
import App.Controls
import HvxTest

// The time field: minutes, seconds and milliseconds split from one rounded
// count, and the edits it stores and announces itself.
KitCase {
    id: testCase
    name: "TimeEdit"

    Component {
        id: timeComponent
        TimeEdit {
            x: 20
            y: 20
            width: 104
        }
    }

    // A screen with the time field and a second input to move focus to.
    Component {
        id: timeScene
        Item {
            property alias edit: edit
            property alias other: other
            width: 300
            height: 100
            TimeEdit {
                id: edit
                x: 20
                y: 20
                width: 104
            }
            TextInput {
                id: other
                y: 70
                width: 100
                height: 20
            }
        }
    }

    function fieldsOf(edit) {
        return {
            minutes: findChild(edit, "minutesSpinBox"),
            seconds: findChild(edit, "secondsSpinBox"),
            milliseconds: findChild(edit, "millisecondsSpinBox")
        }
    }

    function shown(edit) {
        const f = fieldsOf(edit)
        return f.minutes.contentItem.text + ":" + f.seconds.contentItem.text + "." + f.milliseconds.contentItem.text
    }

    function test_display_data() {
        return [
            { tag: "a time just below its millisecond", time: 1.001, shown: "0:01.001" },
            { tag: "minutes, seconds and milliseconds", time: 125.75, shown: "2:05.750", parts: [125750, 2, 5, 750] },
            { tag: "a carry into the minutes", time: 59.9996, shown: "1:00.000" },
            { tag: "just below the carry", time: 59.9994, shown: "0:59.999" },
            { tag: "a half millisecond below", time: 2.0004, shown: "0:02.000" },
            { tag: "a half millisecond above", time: 2.0006, shown: "0:02.001" },
            { tag: "negative", time: -1.5, shown: "0:00.000", parts: [-1500, -1, -2, -500] },
            { tag: "a negative fraction of a millisecond", time: -0.0004, shown: "0:00.000", parts: [0, 0, 0, 0] },
            { tag: "minutes beyond the field", time: 4000, shown: "59:40.000" },
            { tag: "a wider maximum", maximum: 6000, time: 6000, shown: "100:00.000" }
        ]
    }

    // A time from outside is shown, kept as given and never announced.
    function test_display(data) {
        const edit = createTemporaryObject(timeComponent, testCase)
        const changed = spyOn(edit, "timeChanged")
        if (data.maximum !== undefined)
            edit.maximumTimeInSeconds = data.maximum
        edit.timeInSeconds = data.time
        compare(shown(edit), data.shown)
        compare(edit.timeInSeconds, data.time)
        if (data.parts)
            compare([edit.totalMilliseconds, edit.minutes, edit.seconds, edit.milliseconds], data.parts)
        compare(changed.count, 0)

        // The same time bound at creation shows alike, silently.
        const created = createTemporaryObject(timeComponent, testCase,
                                              { maximumTimeInSeconds: data.maximum || 3599.999, timeInSeconds: data.time })
        compare(shown(created), data.shown)
        compare(created.timeInSeconds, data.time)
    }

    // Steps of a screen and an operator: { wheel: fraction of the width,
    // up: bool }, { type: [field, text] } replaces a field's text,
    // { text: [field, text] } leaves digits in a field as typing does
    // before anything takes them over, { key: key } presses a key, { call: name, args } calls the control,
    // { set: properties } assigns from outside.
    function runSteps(scene, steps) {
        const edit = scene.edit
        const fields = fieldsOf(edit)
        for (const step of steps) {
            if (step.wheel !== undefined) {
                mouseWheel(edit, edit.width * step.wheel, edit.height / 2, 0, step.up === false ? -120 : 120)
            } else if (step.type) {
                const field = fields[step.type[0]]
                if (!field.contentItem.activeFocus)
                    mouseClick(field.contentItem)
                verify(field.contentItem.activeFocus)
                retype(step.type[1])
            } else if (step.text) {
                // Edited in place, as keys do, so the text keeps its binding.
                const input = fields[step.text[0]].contentItem
                input.remove(0, input.length)
                input.insert(0, step.text[1])
            } else if (step.key !== undefined) {
                keyClick(step.key)
            } else if (step.call) {
                edit[step.call].apply(edit, step.args || [])
            } else if (step.set) {
                for (const name in step.set)
                    edit[name] = step.set[name]
            } else if (step.blur) {
                scene.other.forceActiveFocus()
            }
        }
    }

    function test_edits_data() {
        return [
            { tag: "wheel up over the milliseconds", time: 0, steps: [{ wheel: 0.8 }],
              emitted: [0.001], shown: "0:00.001" },
            { tag: "wheel up over the minutes", time: 59, steps: [{ wheel: 0.2 }],
              emitted: [119], shown: "1:59.000" },
            { tag: "wheel up over the seconds at 59 carries nothing", time: 59, steps: [{ wheel: 0.5 }],
              emitted: [], shown: "0:59.000" },
            { tag: "wheel down at zero", time: 0, steps: [{ wheel: 0.8, up: false }],
              emitted: [], shown: "0:00.000" },
            { tag: "zones are fractions of the whole width", time: 0, steps: [{ wheel: 0.24 }, { wheel: 0.26 }, { wheel: 0.63 }],
              emitted: [60, 61, 61.001], shown: "1:01.001" },
            { tag: "a typed minute beyond a short maximum, twice", time: 10, maximum: 30,
              steps: [{ type: ["minutes", "1"] }, { key: Qt.Key_Return }, { type: ["minutes", "1"] }, { key: Qt.Key_Return }],
              emitted: [30, 30], shown: "0:30.000" },
            { tag: "pending digits taken over", time: 62.5,
              steps: [{ type: ["seconds", "7"] }, { call: "commitPending" }], emitted: [67.5], shown: "1:07.500" },
            { tag: "pending digits in two fields, one announcement", time: 62.5,
              steps: [{ text: ["minutes", "2"] }, { text: ["seconds", "7"] }, { call: "commitPending" }],
              emitted: [127.5], shown: "2:07.500" },
            { tag: "nothing pending", time: 62.5, steps: [{ call: "commitPending" }], emitted: [], shown: "1:02.500" },
            { tag: "an emptied field is skipped", time: 62.5,
              steps: [{ type: ["seconds", ""] }, { call: "commitPending" }], emitted: [], shown: "1:.500" },
            { tag: "setTime below zero", time: 12, steps: [{ call: "setTime", args: [-5] }],
              emitted: [], shown: "0:00.000", stored: 0 },
            { tag: "setTime above the maximum", time: 12, steps: [{ call: "setTime", args: [5000] }],
              emitted: [], shown: "59:59.999", stored: 3599.999 },
            { tag: "a lowered maximum pulls the minutes in", time: 6000, maximum: 6000,
              steps: [{ set: { maximumTimeInSeconds: 3599.999 } }], emitted: [3540], shown: "59:00.000" },
            { tag: "a lowered maximum within the default range waits", time: 3000,
              steps: [{ set: { maximumTimeInSeconds: 100 } }], emitted: [], shown: "50:00.000", stored: 3000 },
            { tag: "Tab out of the minutes takes them over", time: 5,
              steps: [{ type: ["minutes", "3"] }, { key: Qt.Key_Tab }], emitted: [185], shown: "3:05.000", focus: "seconds" },
            { tag: "focus loss takes digits over", time: 5,
              steps: [{ type: ["milliseconds", "250"] }, { blur: true }], emitted: [5.25], shown: "0:05.250" },
            { tag: "Up and Down step the focused field", time: 5,
              steps: [{ type: ["seconds", "05"] }, { key: Qt.Key_Up }, { key: Qt.Key_Down }, { key: Qt.Key_Down }],
              emitted: [6, 5, 4], shown: "0:04.000" },
            { tag: "read-only takes no wheel and no typing", time: 5, readOnly: true,
              steps: [{ wheel: 0.8 }, { type: ["seconds", "9"] }, { key: Qt.Key_Return }], emitted: [], shown: "0:05.000" },
            { tag: "an edit after a negative time stores from zero", time: -1.5,
              steps: [{ wheel: 0.5 }], emitted: [1], shown: "0:01.000" }
        ]
    }

    function test_edits(data) {
        const scene = createTemporaryObject(timeScene, testCase)
        const edit = scene.edit
        if (data.maximum !== undefined)
            edit.maximumTimeInSeconds = data.maximum
        edit.readOnly = !!data.readOnly
        edit.timeInSeconds = data.time
        const changed = spyOn(edit, "timeChanged")
        runSteps(scene, data.steps)
        const emitted = []
        for (let i = 0; i < changed.count; ++i)
            emitted.push(changed.signalArguments[i][0])
        compare(emitted, data.emitted)
        compare(shown(edit), data.shown)
        const stored = data.stored !== undefined ? data.stored
                     : data.emitted.length > 0 ? data.emitted[data.emitted.length - 1] : data.time
        compare(edit.timeInSeconds, stored)
        if (data.focus)
            verify(fieldsOf(edit)[data.focus].activeFocus)
    }

    Component {
        id: boundScene
        Item {
            property alias edit: edit
            property real modelTime: 10
            TimeEdit {
                id: edit
                width: 104
                timeInSeconds: parent.modelTime
            }
        }
    }

    // An edit assigns the time itself and so replaces the screen's binding.
    function test_editReplacesBinding() {
        const scene = createTemporaryObject(boundScene, testCase)
        const edit = scene.edit
        mouseWheel(edit, edit.width * 0.5, edit.height / 2, 0, 120)
        compare(edit.timeInSeconds, 11)
        scene.modelTime = 20
        compare(edit.timeInSeconds, 11)
    }

    function test_nudgeKeys_data() {
        return [
            { tag: "Left", key: Qt.Key_Left, modifiers: Qt.NoModifier, delta: -0.01 },
            { tag: "Right", key: Qt.Key_Right, modifiers: Qt.NoModifier, delta: 0.01 },
            { tag: "Shift+Left", key: Qt.Key_Left, modifiers: Qt.ShiftModifier, delta: -1 },
            { tag: "Shift+Right", key: Qt.Key_Right, modifiers: Qt.ShiftModifier, delta: 1 },
            { tag: "Left without nudging moves the cursor", key: Qt.Key_Left, modifiers: Qt.NoModifier, off: true }
        ]
    }

    function test_nudgeKeys(data) {
        const edit = createTemporaryObject(timeComponent, testCase, { timeInSeconds: 62.5, nudgeOnArrows: !data.off })
        const nudged = spyOn(edit, "nudgeRequested")
        const changed = spyOn(edit, "timeChanged")
        const input = fieldsOf(edit).milliseconds.contentItem
        mouseClick(input)
        input.cursorPosition = 1
        keyClick(data.key, data.modifiers)
        if (data.off) {
            compare(nudged.count, 0)
            compare(input.cursorPosition, 0)
        } else {
            compare(nudged.count, 1)
            compare(nudged.signalArguments[0][0], data.delta)
            compare(input.cursorPosition, 1, "the cursor stays")
        }
        compare(changed.count, 0)
        compare(edit.timeInSeconds, 62.5)
    }

    function test_look() {
        const edit = createTemporaryObject(timeComponent, testCase)
        const f = fieldsOf(edit)
        compare(edit.implicitWidth, 100)
        compare(edit.height, 32)
        compare(f.minutes.from, 0)
        compare(f.minutes.to, 59)
        compare([f.seconds.from, f.seconds.to], [0, 59])
        compare([f.milliseconds.from, f.milliseconds.to], [0, 999])
        edit.maximumTimeInSeconds = 6000.5
        compare(f.minutes.to, 100)

        // At a width of 104 the row of 100 px is filled exactly.
        const label = findChild(edit, "minutesLabel")
        compare([f.minutes.x, f.minutes.width], [0, 25])
        compare([label.x, label.width], [25, 5])
        compare([f.seconds.x, f.seconds.width], [30, 25])
        compare([f.milliseconds.x, f.milliseconds.width], [60, 40])
        compare(f.minutes.height, 28)
        compare(f.minutes.mapToItem(edit, 0, 0), Qt.point(2, 2))

        const frame = f.minutes.parent.parent
        compareColor(frame.color, Theme.colorSurfaceElevated, "frame")
        compareColor(frame.border.color, Theme.colorPrimaryBorder, "frame border")
        compare(frame.radius, 5)
        for (const name in f) {
            const field = f[name]
            verify(!field.up.indicator.visible && !field.down.indicator.visible)
            compare(field.contentItem.font.family, Theme.fontFamilyPrimary)
            compareColor(field.contentItem.color, Theme.colorTextPrimary, name)
            compareColor(field.background.border.color, "transparent", name + " outline at rest")
            verify(field.editable)
        }

        // The focused field draws its outline.
        mouseClick(f.seconds.contentItem)
        compareColor(f.seconds.background.border.color, Theme.colorPrimaryBorder, "focused outline")
        compareColor(f.minutes.background.border.color, "transparent", "unfocused outline")

        // The font property reaches the ":" only.
        const fieldSize = f.minutes.contentItem.font.pixelSize
        edit.font.pixelSize = 30
        compare(label.font.pixelSize, 30)
        compare(f.minutes.contentItem.font.pixelSize, fieldSize)
        compare(findChild(edit, "secondsLabel").font.pixelSize !== 30, true)
    }

    // The fields are the platform's spin box, not the kit's themed one.
    Component {
        id: kitSpinComponent
        SpinBox {}
    }

    Component {
        id: platformSpinComponent
        Basic.SpinBox {}
    }

    function test_fieldsArePlatformSpinBoxes() {
        const edit = createTemporaryObject(timeComponent, testCase)
        const kitType = typeOf(kitSpinComponent)
        const platformType = typeOf(platformSpinComponent)
        verify(kitType !== platformType)
        for (const field of Object.values(fieldsOf(edit))) {
            const chain = KitProbe.typeChain(field).join(" < ")
            verify(buildsOn(field, platformType), chain)
            verify(!buildsOn(field, kitType), chain)
        }
    }
}
