import QtQuick
import QtTest
import App.Theme
import App.HotButtons
import HvxTest

// One grid slot over a recording runtime button, a face and a grid that
// writes down file imports: what reaches the button, when files may land,
// the editor's opening and the face's fallbacks.
TestCase {
    id: testCase
    name: "HotButtonSlot"
    width: 400
    height: 300
    visible: true
    when: windowShown

    Component {
        id: faceComponent
        QtObject {
            property int slotId: 4
            property string label: "Goal"
            // Invalid until given, as a face without a colour reads.
            property color fill
            property bool hasInk: false
            property color ink
            property int labelPx: 0
            property string timeText: "0:11"
            property string countText: ""
            property string tileState: "idle"
            property real progress: 0
            property real progressRate: 0
            property bool timed: false
            property bool paused: false
            property string chipText: ""
            property string chipTone: ""
            property bool video: false
            property bool hasTriggers: false
            property bool triggersOnly: false
            property string triggerBadge: ""
            property string actionText: ""
            property bool triggerRunning: false
            signal triggerFlash()
        }
    }

    Component {
        id: gridComponent
        QtObject {
            property var config: null
            property int timeSize: 0
            property bool showPauseButton: true
            property var pageManager: null
            property var hotButtons: null
            property bool importResult: true
            property var imported: []
            function importDroppedFiles(button, urls) {
                imported.push({ button: button, urls: urls.map(String) })
                return importResult
            }
        }
    }

    Component {
        id: slotComponent
        HotButton {
            x: 20
            y: 20
            width: 246
            height: 140
        }
    }

    function make(props) {
        const grid = createTemporaryObject(gridComponent, testCase, props && props.grid ? props.grid : {})
        const button = HotButtonsProbe.recordingButton(4)
        const faceProps = Object.assign({ fill: "#c01e2e" }, props && props.face ? props.face : {})
        if (faceProps.noFill)
            delete faceProps.fill
        delete faceProps.noFill
        const face = props && props.noFace ? null : createTemporaryObject(faceComponent, testCase, faceProps)
        const slot = createTemporaryObject(slotComponent, testCase, {
            gridViewModel: grid,
            selectedHotButton: props && props.noButton ? null : button,
            face: face,
            compact: !!(props && props.compact),
            slotId: 4,
        })
        verify(slot)
        return { slot: slot, button: button, face: face, grid: grid }
    }

    function test_clicks_data() {
        const shift = Qt.ShiftModifier
        return [
            { tag: "empty cell", state: "empty", gesture: "click", calls: [] },
            { tag: "empty cell with Shift", state: "empty", gesture: "click", mods: shift, calls: [] },
            { tag: "idle", state: "idle", gesture: "click", calls: ["trigger"] },
            { tag: "idle with Shift", state: "idle", gesture: "click", mods: shift, calls: ["triggerPause"] },
            { tag: "playing with Shift", state: "playing", gesture: "click", mods: shift, calls: ["triggerPause"] },
            { tag: "error", state: "error", gesture: "click", calls: ["trigger"] },
            { tag: "error with Shift", state: "error", gesture: "click", mods: shift, calls: ["triggerPause"] },
            { tag: "double-click", state: "idle", gesture: "double", calls: ["trigger", "trigger"] },
            { tag: "pause strip", state: "playing", gesture: "strip", calls: ["triggerPause"] },
            { tag: "no face", state: "idle", noFace: true, gesture: "click", calls: [] },
        ]
    }
    function test_clicks(data) {
        const made = make({ face: { tileState: data.state }, noFace: data.noFace })
        const mods = data.mods === undefined ? Qt.NoModifier : data.mods
        if (data.gesture === "double")
            mouseDoubleClickSequence(made.slot, 60, 70, Qt.LeftButton, mods)
        else
            mouseClick(made.slot, data.gesture === "strip" ? made.slot.width - 20 : 60, 70, Qt.LeftButton, mods)
        compare(made.button.calls, data.calls)
    }

    function test_rightClickOpensTheEditorOnTheMediaTab_data() {
        return [{ tag: "empty cell", state: "empty" }, { tag: "playing", state: "playing" }]
    }
    function test_rightClickOpensTheEditorOnTheMediaTab(data) {
        const made = make({ face: { tileState: data.state } })
        const opened = signalSpy.createObject(testCase, { target: made.slot, signalName: "showEditModalChanged" })
        made.slot.editorViewModel.tabIndex = 2
        mouseClick(made.slot, 60, 70, Qt.RightButton)
        compare(made.slot.editorViewModel.hotButton, made.button)
        compare(made.slot.editorViewModel.source, made.button.data)
        compare(made.slot.editorViewModel.tabIndex, 0)
        compare(made.button.calls, [])
        tryCompare(made.slot, "showEditModal", false)
        compare(opened.count, 2, "opened, then closed by the modal")
        verify(!findChild(made.slot, "editModalLoader").active)
    }

    function test_dragOverTheButton_data() {
        return [
            { tag: "idle", state: "idle", drop: true },
            { tag: "empty", state: "empty", drop: true },
            { tag: "busy", state: "playing", busy: true, drop: false },
            { tag: "fading", state: "fading", fading: true, drop: false },
        ]
    }
    function test_dragOverTheButton(data) {
        const made = make({ face: { tileState: data.state, chipText: data.state === "fading" ? "Fading" : "" } })
        made.button.busy = !!data.busy
        made.button.fading = !!data.fading
        const accepted = HotButtonsProbe.dragEnter(made.slot, 60, 70, ["/tmp/one.wav"])
        compare(accepted, data.drop)
        compare(made.slot.dropping, data.drop)
        compare(made.slot.tile.tileState, data.drop ? "drop" : data.state)
        compare(made.slot.tile.chipText, data.drop ? "Drop to add" : data.state === "fading" ? "Fading" : "")
        compare(made.slot.tile.chipTone, "")
        HotButtonsProbe.dragLeave(made.slot)
        compare(made.slot.tile.tileState, data.state)
    }

    function test_aStartDuringTheHoverEndsTheDrop() {
        const made = make()
        verify(HotButtonsProbe.dragEnter(made.slot, 60, 70, ["/tmp/one.wav"]))
        compare(made.slot.tile.tileState, "drop")
        made.button.busy = true
        made.face.tileState = "playing"
        compare(made.slot.dropping, false)
        compare(made.slot.tile.tileState, "playing")
        HotButtonsProbe.drop(made.slot, 60, 70, ["/tmp/one.wav"])
        compare(made.grid.imported.length, 0, "the drop is ignored")
        verify(!made.slot.showEditModal)
    }

    function test_drop_data() {
        return [
            { tag: "taken", result: true, opens: 2 },
            { tag: "refused by the grid", result: false, opens: 0 },
        ]
    }
    function test_drop(data) {
        const made = make({ grid: { importResult: data.result } })
        const opened = signalSpy.createObject(testCase, { target: made.slot, signalName: "showEditModalChanged" })
        verify(HotButtonsProbe.dragEnter(made.slot, 60, 70, ["/tmp/one.wav", "/tmp/two.mp3"]))
        HotButtonsProbe.drop(made.slot, 60, 70, ["/tmp/one.wav", "/tmp/two.mp3"])
        compare(made.grid.imported.length, 1)
        compare(made.grid.imported[0].button, made.button)
        compare(made.grid.imported[0].urls, ["file:///tmp/one.wav", "file:///tmp/two.mp3"])
        tryCompare(made.slot, "showEditModal", false)
        compare(opened.count, data.opens)
        compare(made.slot.dropping, false)
    }

    function test_faceFallbacks_data() {
        return [
            { tag: "no face", noFace: true, fill: Theme.colorSurfaceSecondary, ink: Theme.colorTextPrimary, state: "empty" },
            { tag: "no colour", face: { noFill: true }, fill: Theme.colorSurfaceSecondary, ink: Theme.colorTextPrimary,
              state: "idle" },
            { tag: "light colour, no ink", face: { fill: "#aad357" }, fill: "#aad357", ink: Theme.colorTextInverse,
              state: "idle" },
            { tag: "own ink", face: { fill: "#aad357", hasInk: true, ink: "#ff0000" }, fill: "#aad357", ink: "#ff0000",
              state: "idle" },
        ]
    }
    function test_faceFallbacks(data) {
        const made = make({ face: data.face, noFace: data.noFace })
        compare(made.slot.tile.fill, data.fill)
        compare(made.slot.tile.ink, data.ink)
        compare(made.slot.tile.tileState, data.state)
    }

    function test_timeSize_data() {
        return [
            { tag: "unset, compact", size: 0, compact: true, px: 15 },
            { tag: "unset, full size", size: 0, compact: false, px: 20 },
            { tag: "12, compact", size: 12, compact: true, px: 12 },
            { tag: "12, full size", size: 12, compact: false, px: 12 },
        ]
    }
    function test_timeSize(data) {
        const made = make({ grid: { timeSize: data.size }, compact: data.compact })
        compare(made.slot.tile.timePx, data.px)
    }

    function test_triggerFlashFlashesTheTile() {
        const made = make()
        made.face.triggerFlash()
        compare(made.slot.tile.flashItem.opacity, 0.45)
    }

    Component {
        id: signalSpy
        SignalSpy {}
    }
}
