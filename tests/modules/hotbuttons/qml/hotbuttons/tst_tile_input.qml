import QtQuick
import QtTest
import App.Theme
import App.HotButtons
import HvxTest

// The tile's marks and input: which gesture emits which signal, the flash
// and trigger bar on a stepped animation clock, the pause strip's colours
// and the keyboard focus ring.
TestCase {
    id: testCase
    name: "TileInput"
    width: 400
    height: 300
    visible: true
    when: windowShown

    Component {
        id: tileComponent
        HotButtonTile {
            x: 20
            y: 20
            width: 246
            height: 140
            slotId: 3
            label: "Goal"
            fill: "#063e67"
            ink: "white"
            tileState: "playing"
            showPause: true
            property var log: []
            onClicked: (modifiers, repeated) => log.push("clicked " + modifiers + " " + repeated)
            onRightClicked: log.push("right")
            onDoubleClicked: log.push("double")
            onPauseClicked: log.push("pause")
        }
    }

    function make(props) {
        const tile = createTemporaryObject(tileComponent, testCase, props || {})
        verify(tile)
        return tile
    }

    function cleanup() {
        HotButtonsProbe.uninstallClock()
    }

    // x is measured from the tile's right edge when negative.
    function test_gestures_data() {
        const shift = Qt.ShiftModifier
        return [
            { tag: "left click on the face", gesture: "click", x: 60, log: ["clicked 0 false"] },
            { tag: "left click with Shift", gesture: "click", x: 60, mods: shift, log: ["clicked " + shift + " false"] },
            { tag: "left click just left of the strip", gesture: "click", x: -41, log: ["clicked 0 false"] },
            { tag: "left click on the strip", gesture: "click", x: -20, log: ["pause"] },
            { tag: "left click where no strip shows", gesture: "click", x: -20, props: { showPause: false },
              log: ["clicked 0 false"] },
            { tag: "right click on the face", gesture: "click", x: 60, button: Qt.RightButton, log: ["right"] },
            { tag: "right click on the strip", gesture: "click", x: -20, button: Qt.RightButton, log: ["right"] },
            { tag: "left double-click", gesture: "double", x: 60, log: ["clicked 0 false", "clicked 0 true"] },
            { tag: "left double-click, double-clicks on", gesture: "double", x: 60, props: { doubleClickEnabled: true },
              log: ["clicked 0 false", "double"] },
            { tag: "left double-click on an empty tile, double-clicks on", gesture: "double", x: 60,
              props: { doubleClickEnabled: true, tileState: "empty" }, log: ["clicked 0 false"] },
            { tag: "right double-click", gesture: "double", x: 60, button: Qt.RightButton, log: ["right", "right"] },
            { tag: "double-click on the strip", gesture: "double", x: -20, log: ["pause", "pause"] },
        ]
    }
    function test_gestures(data) {
        const tile = make(data.props)
        const x = data.x < 0 ? tile.width + data.x : data.x
        const button = data.button === undefined ? Qt.LeftButton : data.button
        const mods = data.mods === undefined ? Qt.NoModifier : data.mods
        if (data.gesture === "click")
            mouseClick(tile, x, 70, button, mods)
        else
            mouseDoubleClickSequence(tile, x, 70, button, mods)
        compare(tile.log, data.log)
    }

    function test_keys_data() {
        return [
            { tag: "Return", key: Qt.Key_Return, log: ["clicked 0 false"] },
            { tag: "Space", key: Qt.Key_Space, log: ["clicked 0 false"] },
            { tag: "Shift+Return passes no modifier", key: Qt.Key_Return, mods: Qt.ShiftModifier,
              log: ["clicked 0 false"] },
            { tag: "keypad Enter", key: Qt.Key_Enter, log: [] },
            { tag: "a held Space is one click", key: Qt.Key_Space, repeats: 5, log: ["clicked 0 false"] },
            { tag: "without focus", key: Qt.Key_Return, unfocused: true, log: [] },
        ]
    }
    function test_keys(data) {
        const tile = make()
        if (!data.unfocused) {
            tile.forceActiveFocus()
            verify(tile.activeFocus)
        }
        const mods = data.mods === undefined ? Qt.NoModifier : data.mods
        HotButtonsProbe.keyPress(tile, data.key, mods, false)
        for (let i = 0; i < (data.repeats || 0); ++i)
            HotButtonsProbe.keyPress(tile, data.key, mods, true)
        compare(tile.log, data.log)
    }

    function test_flashHoldsAfterTheLastCall() {
        const tile = make()
        HotButtonsProbe.installClock()
        compare(tile.flashItem.opacity, 0)
        tile.flash()
        compare(tile.flashItem.opacity, 0.45)
        wait(0)
        HotButtonsProbe.stepClock(100)
        compare(tile.flashItem.opacity, 0.45)
        tile.flash()
        wait(0)
        HotButtonsProbe.stepClock(140)
        compare(tile.flashItem.opacity, 0.45, "held from the second call")
        HotButtonsProbe.stepClock(20)
        compare(tile.flashItem.opacity, 0, "gone at once 150 ms after it")
    }

    // Animations start a few event-loop turns after their start call, and
    // the animation timer counts the real time until then before the stepped
    // clock takes over (a few ms under load). Once the clock runs, a tick of
    // 0 ms takes that in, so the steps after it are the clock's alone.
    function startedFill(tile) {
        tryVerify(() => HotButtonsProbe.clockRunning(), 5000, "the animation clock starts")
        wait(0)
        HotButtonsProbe.stepClock(0)
        return tile.triggerBarItem.fill
    }

    function test_triggerBar_data() {
        return [
            { tag: "fade 0 fills in 1 ms", fadeMs: 0, steps: [[1, 1]] },
            { tag: "fade 400", fadeMs: 400, steps: [[100, 0.25], [300, 1]] },
        ]
    }
    function test_triggerBar(data) {
        const tile = make({ fadeMs: data.fadeMs })
        HotButtonsProbe.installClock()
        tile.triggerRunning = true
        verify(tile.triggerBarItem.visible)
        compare(tile.triggerBarItem.fill, 0)
        const base = startedFill(tile)
        for (const [ms, fill] of data.steps) {
            HotButtonsProbe.stepClock(ms)
            fuzzyCompare(tile.triggerBarItem.fill, Math.min(1, base + fill), 0.01)
        }
        compare(tile.triggerBarItem.bottomRightRadius, Theme.radiusLg, "full: both bottom corners round")
        tile.triggerRunning = false
        verify(!tile.triggerBarItem.visible)
        compare(tile.triggerBarItem.fill, 0)
        tile.triggerRunning = true
        compare(tile.triggerBarItem.fill, 0, "starts again from empty")
    }

    function test_triggerBarOnCreation() {
        HotButtonsProbe.installClock()
        const tile = make({ triggerRunning: true, fadeMs: 200 })
        const base = startedFill(tile)
        HotButtonsProbe.stepClock(100)
        fuzzyCompare(tile.triggerBarItem.fill, base + 0.5, 0.01)
    }

    function test_pauseStripColours_data() {
        const black = Theme.paletteBlack
        const white = Theme.paletteWhite
        return [
            { tag: "paused run", props: { tileState: "paused" }, hover: false, fill: Qt.rgba(1, 1, 1, 1), ink: black,
              label: "Resume" },
            { tag: "paused live run", props: { tileState: "live", paused: true }, hover: true, fill: Qt.rgba(1, 1, 1, 1),
              ink: black, label: "Resume" },
            { tag: "dark ink", props: { ink: "black", fill: "#aad357" }, hover: false, fill: Qt.rgba(0, 0, 0, 0.16),
              ink: black, label: "Pause" },
            { tag: "dark ink, hovered", props: { ink: "black", fill: "#aad357" }, hover: true,
              fill: Qt.rgba(0, 0, 0, 0.30), ink: black, label: "Pause" },
            { tag: "light ink", props: {}, hover: false, fill: Qt.rgba(0, 0, 0, 0.26), ink: white, label: "Pause" },
            { tag: "light ink, hovered", props: {}, hover: true, fill: Qt.rgba(0, 0, 0, 0.42), ink: white,
              label: "Pause" },
        ]
    }
    function test_pauseStripColours(data) {
        const tile = make(data.props)
        verify(tile.pauseStripItem.visible)
        mouseMove(tile, data.hover ? tile.width - 20 : 40, 70)
        fuzzyCompare(tile.pauseStripItem.color.r, data.fill.r, 0.01)
        fuzzyCompare(tile.pauseStripItem.color.a, data.fill.a, 0.01)
        compare(tile.pauseStripItem.ink, data.ink)
        compare(tile.pauseLabelItem.text, data.label)
        compare(tile.pauseLabelItem.color, data.ink)
    }

    function test_marksFollowTheState_data() {
        return [
            { tag: "playing", props: {}, ring: true, paused: false, empty: false },
            { tag: "paused", props: { tileState: "paused" }, ring: false, paused: true, empty: false },
            { tag: "paused live", props: { tileState: "live", paused: true }, ring: true, paused: false, empty: false },
            { tag: "idle with a trigger run", props: { tileState: "idle", triggerRunning: true }, ring: true,
              paused: false, empty: false },
            { tag: "empty", props: { tileState: "empty" }, ring: false, paused: false, empty: true },
            { tag: "drop", props: { tileState: "drop" }, ring: false, paused: false, empty: false, target: true },
        ]
    }
    function test_marksFollowTheState(data) {
        const tile = make(data.props)
        compare(findChild(tile, "tilePlayingRing").visible, data.ring, "playing ring")
        compare(findChild(tile, "tilePausedOutline").visible, data.paused, "paused outline")
        compare(findChild(tile, "tileEmptyOutline").visible, data.empty, "empty outline")
        compare(findChild(tile, "tileTargetOutline").visible, !!data.target, "target outline")
        verify(!findChild(tile, "tileTargetPill").visible, "no target pill without a target text")
    }

    function test_focusRingOnlyAfterTab() {
        const before = make({ x: 20 })
        const tile = make({ x: 300, width: 80 })
        const ring = findChild(tile, "tileFocusRing")
        tile.forceActiveFocus(Qt.MouseFocusReason)
        verify(tile.activeFocus)
        verify(!ring.visible, "no ring for focus that came by pointer")
        before.forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Tab)
        verify(tile.activeFocus)
        verify(ring.visible, "the ring shows after Tab")
        compare([ring.x, ring.y, ring.width, ring.height], [-6, -6, tile.width + 12, tile.height + 12])
    }

    function test_dimmedRings() {
        const tile = make({ dimmed: true, selected: true, replaceText: "Replaced by Intro" })
        compare(findChild(tile, "selectionRing").opacity, 0.4)
        compare(findChild(tile, "tileReplaceRing").opacity, 0.4)
        verify(findChild(tile, "tileReplacePill").visible)
    }
}
