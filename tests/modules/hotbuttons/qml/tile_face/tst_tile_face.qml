import QtQuick
import QtTest
import App.Theme
import App.HotButtons

// The tile's face from its inputs: where the rows and the label box sit,
// how the label fits, the state chip, what an empty tile shows and when the
// dial is drawn.
TestCase {
    id: testCase
    name: "TileFace"
    width: 400
    height: 300
    visible: true
    when: windowShown

    Component {
        id: tileComponent
        HotButtonTile {
            slotId: 7
            label: "Goal"
            fill: "#063e67"
            ink: "white"
            timeText: "0:42"
            tileState: "playing"
            progress: 0.5
        }
    }

    function make(props) {
        const tile = createTemporaryObject(tileComponent, testCase, props || {})
        verify(tile)
        return tile
    }

    function box(item) {
        return [item.x, item.y, item.width, item.height]
    }

    function test_rowsAndLabelBox_data() {
        return [
            { tag: "playing", props: {}, top: [10, 8, 226, 18], label: [10, 26, 226, 80], bottom: [10, 106, 226, 22] },
            { tag: "ending", props: { tileState: "ending" }, top: [10, 8, 226, 18], label: [10, 26, 226, 78],
              bottom: [10, 104, 226, 24] },
            { tag: "pause strip", props: { showPause: true }, top: [10, 8, 186, 18], label: [10, 26, 186, 80],
              bottom: [10, 106, 186, 22] },
            { tag: "compact", props: { compact: true }, top: [7, 5, 146, 18], label: [7, 23, 146, 47],
              bottom: [7, 70, 146, 22] },
        ]
    }
    function test_rowsAndLabelBox(data) {
        const tile = make(data.props)
        compare(tile.timeLabelItem.font.pixelSize, data.props.compact ? 15 : 20)
        compare(box(tile.topRow), data.top, "top row")
        compare(box(tile.labelItem), data.label, "label box")
        compare(box(tile.bottomRow), data.bottom, "bottom row")
    }

    function test_labelFit() {
        const longText = "A very long label that wraps over many lines and still does not fit the box of the tile at all".repeat(6)
        const automatic = make({ label: longText })
        compare(automatic.labelItem.font.pixelSize, 10, "an automatic label stops at 10 px")
        verify(automatic.labelItem.contentHeight > automatic.labelItem.height)
        const middle = make({ label: "A label long enough to wrap onto a few lines but short of filling the box" })
        verify(middle.labelItem.font.pixelSize > 10 && middle.labelItem.font.pixelSize <= Theme.fontSizeXl)
        verify(middle.labelItem.contentHeight <= middle.labelItem.height)
        const fitting = make({ label: "Goal" })
        compare(fitting.labelItem.font.pixelSize, Theme.fontSizeXl)
        const fixed = make({ label: longText, labelPx: 24 })
        compare(fixed.labelItem.font.pixelSize, 24, "a chosen size is kept")
        automatic.label = "Short"
        compare(automatic.labelItem.font.pixelSize, Theme.fontSizeXl, "refitted when the text changes")
    }

    function test_chip_data() {
        return [
            { tag: "warning tone", props: { tileState: "idle", chipTone: "warning" }, fill: Theme.colorWarning,
              text: Theme.onColor(Theme.colorWarning), border: 0 },
            { tag: "error", props: { tileState: "error", chipTone: "danger" }, fill: Theme.paletteRed3,
              text: Theme.colorTextPrimary, border: 1 },
            { tag: "warning on error", props: { tileState: "error", chipTone: "warning" }, fill: Theme.colorWarning,
              text: Theme.onColor(Theme.colorWarning), border: 1 },
            { tag: "live", props: { tileState: "live" }, fill: Theme.paletteRed3, text: Theme.colorTextPrimary,
              border: 0 },
            { tag: "paused", props: { tileState: "paused" }, fill: Theme.paletteWhite, text: Theme.colorTextInverse,
              border: 0 },
            { tag: "gaveup", props: { tileState: "gaveup" }, fill: Theme.colorWarning, text: Theme.colorTextInverse,
              border: 0 },
            { tag: "loop", props: { tileState: "loop" }, fill: Theme.colorSurfacePrimary,
              text: Theme.colorTextPrimary, border: 0 },
        ]
    }
    function test_chip(data) {
        const props = Object.assign({ chipText: "Chip" }, data.props)
        const tile = make(props)
        verify(tile.chipItem.visible)
        verify(Qt.colorEqual(tile.chipItem.color, data.fill), "fill " + tile.chipItem.color)
        verify(Qt.colorEqual(tile.chipLabelItem.color, data.text), "text " + tile.chipLabelItem.color)
        compare(tile.chipItem.border.width, data.border)
        compare(tile.chipItem.width, tile.chipLabelItem.implicitWidth + 12 + 2 * data.border)
        tile.chipText = ""
        verify(!tile.chipItem.visible)
    }

    function test_anEmptyTileShowsOnlyItsDimId() {
        const tile = make({ tileState: "empty", countText: "3×", chipText: "" })
        verify(tile.idTextItem.visible)
        verify(Qt.colorEqual(tile.idTextItem.color, Theme.paletteGray4))
        compare(tile.idTextItem.opacity, 0.8)
        compare(tile.labelItem.text, "")
        verify(!tile.timeBoxItem.visible)
        verify(!tile.dialItem.visible)
        compare(tile.bottomRow.height, 22)
    }

    function test_whenTheDialShows_data() {
        return [
            { tag: "playing", props: {}, dial: true },
            { tag: "paused", props: { tileState: "paused" }, dial: true },
            { tag: "live", props: { tileState: "live" }, dial: false },
            { tag: "untimed", props: { timed: false }, dial: false },
            { tag: "idle", props: { tileState: "idle" }, dial: false },
            { tag: "triggers only", props: { triggersOnly: true }, dial: false },
            { tag: "no time", props: { timeText: "" }, dial: false },
        ]
    }
    function test_whenTheDialShows(data) {
        const tile = make(data.props)
        compare(tile.dialItem.visible, data.dial)
        if (data.dial)
            compare(tile.dialItem.x + tile.dialItem.width, tile.timeBoxItem.x - 6)
    }

    function test_theDialMovesOnlyWhileItRuns() {
        const tile = make({ progressRate: -0.1 })
        compare(tile.smoothProgressItem.rate, -0.1)
        tile.tileState = "paused"
        compare(tile.smoothProgressItem.rate, 0, "a paused dial holds")
        tile.tileState = "live"
        compare(tile.smoothProgressItem.rate, 0)
    }

    function test_faceOpacity() {
        const tile = make({})
        compare(tile.faceItem.opacity, 1)
        verify(!tile.faceItem.layer.enabled)
        tile.tileState = "error"
        compare(tile.faceItem.opacity, 0.6)
        tile.dimmed = true
        compare(tile.faceItem.opacity, 0.4)
        verify(tile.faceItem.layer.enabled)
    }
}
