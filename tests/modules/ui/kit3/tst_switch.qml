import QtQuick
import QtQuick.Layouts
import QtTest
import App.Theme
import App.Controls

// The switch and the switch row, which show their owner's model and only
// ask for a change.
KitCase {
    id: testCase
    name: "Switches"

    // An owner that applies the request to its model when it chooses to.
    Component {
        id: ownerComponent
        Item {
            id: owner
            property alias toggle: toggle
            property bool model: false
            property bool applies: true
            property var requests: []
            width: 200
            height: 60
            Switch {
                id: toggle
                x: 20
                y: 20
                checked: owner.model
                onToggled: checked => {
                    owner.requests.push(checked)
                    if (owner.applies)
                        owner.model = checked
                }
            }
        }
    }

    Component {
        id: switchComponent
        Switch {
            x: 20
            y: 20
        }
    }

    function knobMotion(toggle) {
        return findChild(toggle.knob, "knobMotion")
    }

    function test_look() {
        const toggle = createTemporaryObject(switchComponent, testCase)
        compare(Qt.size(toggle.width, toggle.height), Qt.size(44, 24))
        compare(toggle.track.radius, 12)
        compare(toggle.track.border.width, 1)
        compareColor(toggle.track.border.color, Theme.colorBorder, "track border")
        compareColor(toggle.track.color, Theme.colorSurfaceElevated, "off")
        compare(Qt.rect(toggle.knob.x, toggle.knob.y, toggle.knob.width, toggle.knob.height), Qt.rect(3, 3, 18, 18))
        compare(toggle.knob.radius, 9)
        compareColor(toggle.knob.color, Theme.paletteWhite, "knob")
        compare(ringOf(toggle.track).controlRadius, 12)
        compare(toggle.Accessible.role, Accessible.CheckBox)
        verify(!toggle.checkable)
        toggle.checked = true
        compareColor(toggle.track.color, Theme.colorPrimary, "on")
        toggle.onColor = Theme.colorSuccess
        compareColor(toggle.track.color, Theme.colorSuccess, "own on colour")
    }

    // The owner's model moves the switch; the switch only asks.
    function test_toggleThroughOwner() {
        const owner = createTemporaryObject(ownerComponent, testCase, { applies: false })
        const toggle = owner.toggle
        mouseClick(toggle)
        mouseClick(toggle)
        compare(owner.requests, [true, true], "both clicks ask for the same state")
        verify(!toggle.checked)
        compare(toggle.knob.x, 3)
        verify(!knobMotion(toggle).running)

        // The model takes the change: the track at once, the knob slides.
        owner.model = true
        compareColor(toggle.track.color, Theme.colorPrimary, "track")
        const motion = knobMotion(toggle)
        verify(motion.running)
        compare(motion.duration, 120)
        compare(motion.easing.type, Easing.OutCubic)
        verify(toggle.knob.x < 23)
        tryCompare(toggle.knob, "x", 23)

        owner.applies = true
        mouseClick(toggle)
        compare(owner.requests, [true, true, false])
        verify(!toggle.checked)
        tryCompare(toggle.knob, "x", 3)
    }

    function test_knobPlacement_data() {
        return [
            { tag: "created on", width: 44, height: 24, x: 23, y: 3 },
            { tag: "wider", width: 60, height: 24, x: 39, y: 3 },
            { tag: "taller", width: 44, height: 40, x: 23, y: 11 }
        ]
    }

    // A switch on from the start shows its knob on the right, no slide.
    function test_knobPlacement(data) {
        const toggle = createTemporaryObject(switchComponent, testCase,
                                             { checked: true, width: data.width, height: data.height })
        compare(toggle.knob.x, data.x)
        compare(toggle.knob.y, data.y)
        verify(!knobMotion(toggle).running)
        compare(toggle.track.radius, data.height / 2)
    }

    function test_focus() {
        const scene = createTemporaryObject(focusScene, testCase)
        const owner = createTemporaryObject(ownerComponent, scene.slot)
        const toggle = owner.toggle
        const ring = ringOf(toggle.track)
        scene.field.forceActiveFocus()
        mouseClick(toggle)
        verify(scene.field.activeFocus, "a click took the field's focus")
        verify(!ring.visible)

        keyClick(Qt.Key_Tab)
        verify(toggle.activeFocus)
        verify(ring.visible)
        keyClick(Qt.Key_Space)
        compare(owner.requests, [true, false])
        verify(!toggle.checked)
    }

    function test_disabled_data() {
        return [
            { tag: "dims", dim: true, opacity: Theme.opacityDisabled },
            { tag: "kept at full opacity", dim: false, opacity: 1 }
        ]
    }

    function test_disabled(data) {
        const owner = createTemporaryObject(ownerComponent, testCase)
        const toggle = owner.toggle
        toggle.dimWhenDisabled = data.dim
        compare(toggle.opacity, 1)
        toggle.enabled = false
        compare(toggle.opacity, data.opacity)
        mouseClick(toggle)
        compare(owner.requests, [])
        compare(findChild(toggle, "cursorHandler").cursorShape, Qt.ArrowCursor)
        toggle.enabled = true
        compare(findChild(toggle, "cursorHandler").cursorShape, Qt.PointingHandCursor)
    }

    Component {
        id: rowScene
        Item {
            id: scene
            property alias row: row
            property bool model: false
            property var requests: []
            width: 300
            height: 120
            SwitchRow {
                id: row
                width: 300
                label: "Send hardware profile"
                reason: "Needs Send crash reports"
                checked: scene.model
                onToggled: checked => {
                    scene.requests.push(checked)
                    scene.model = checked
                }
            }
        }
    }

    function test_rowReason_data() {
        return [
            { tag: "enabled", rowEnabled: true, reason: "Needs Send crash reports", shown: false, lineOpacity: 1 },
            { tag: "disabled", rowEnabled: false, reason: "Needs Send crash reports", shown: true, lineOpacity: 0.5 },
            { tag: "disabled through its parent", parentEnabled: false, reason: "Needs Send crash reports",
              shown: true, lineOpacity: 0.5 },
            { tag: "disabled without a reason", rowEnabled: false, reason: "", shown: false, lineOpacity: 0.5 }
        ]
    }

    function test_rowReason(data) {
        const scene = createTemporaryObject(rowScene, testCase)
        const row = scene.row
        const line = findChild(row, "switchRowLine")
        const reasonText = findChild(row, "reasonText")
        row.reason = data.reason
        if (data.rowEnabled === false)
            row.enabled = false
        if (data.parentEnabled === false)
            scene.enabled = false
        compare(reasonText.visible, data.shown)
        compare(line.opacity, data.lineOpacity)
        compare(reasonText.opacity, 1)
        compare(row.switchControl.opacity, 1, "the line dims, not the switch")
        compare(row.switchControl.enabled, row.enabled)
        if (data.shown) {
            compare(reasonText.text, data.reason)
            tryCompare(reasonText, "y", 32 + Theme.spacingXs)
            compare(reasonText.font.pixelSize, 12)
            compareColor(reasonText.color, Theme.colorTextSecondary, "reason")
            compare(row.height, 32 + Theme.spacingXs + reasonText.height)
        } else {
            compare(row.height, 32)
        }
    }

    function test_rowRelaysAndNames() {
        const scene = createTemporaryObject(rowScene, testCase)
        const row = scene.row
        const toggle = row.switchControl
        compare(toggle.accessibleName, "Send hardware profile")
        compare(toggle.Accessible.name, "Send hardware profile")
        mouseClick(findChild(row, "labelText"))
        compare(scene.requests, [], "the label does nothing")
        mouseClick(toggle)
        compare(scene.requests, [true])
        verify(row.checked)
        verify(toggle.checked)
        compare(toggle.Accessible.checked, true)
    }

    // A long label elides; the switch stays at the line's right end.
    function test_rowLongLabel() {
        const scene = createTemporaryObject(rowScene, testCase)
        const row = scene.row
        row.width = 200
        row.label = "Send the hardware profile of this console with every crash report it writes"
        const label = findChild(row, "labelText")
        const line = findChild(row, "switchRowLine")
        tryVerify(() => label.truncated)
        compare(row.switchControl.x + row.switchControl.width, line.width)
        verify(label.x + label.width <= row.switchControl.x)
        compare(line.width, 200)
        compare(row.switchControl.width, 44)
    }
}
