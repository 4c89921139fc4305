import QtQuick
import QtTest
import QtQuick.Controls
import App.Theme
import App.Controls

KitCase {
    id: testCase
    name: "SegmentedButton"

    Component {
        id: pillComponent
        SegmentedButton {
            x: 20
            y: 20
        }
    }

    Component {
        id: signalSpy
        SignalSpy {}
    }

    function segmentsOf(pill) {
        const found = []
        for (let i = 0; ; ++i) {
            const segment = findChild(pill, "segment" + i)
            if (!segment)
                return found
            found.push(segment)
        }
    }

    function fadeOf(segment) {
        return findChild(segment, "fillAnimation")
    }

    function settle(segment) {
        const fade = fadeOf(segment)
        tryVerify(function() { return !fade.running })
    }

    function test_normalizedSegment_data() {
        return [
            { tag: "empty", seg: {},
              record: { segText: "", segIcon: "", segWidth: 32, segEnabled: true, segTooltip: "", segIconRotation: 0 } },
            { tag: "every key", seg: { text: "Fit", iconCode: "\uf065", width: 48, enabled: true, tooltip: "Fit to view", iconRotation: 90 },
              record: { segText: "Fit", segIcon: "\uf065", segWidth: 48, segEnabled: true, segTooltip: "Fit to view", segIconRotation: 90 } },
            { tag: "converted", seg: { text: 100, iconCode: 7, tooltip: 3, iconRotation: "45" },
              record: { segText: "100", segIcon: "7", segWidth: 32, segEnabled: true, segTooltip: "3", segIconRotation: 45 } },
            { tag: "empty text kept", seg: { text: "" },
              record: { segText: "", segIcon: "", segWidth: 32, segEnabled: true, segTooltip: "", segIconRotation: 0 } },
            { tag: "enabled false", seg: { enabled: false }, enabled: false },
            { tag: "enabled 0", seg: { enabled: 0 }, enabled: true },
            { tag: "enabled null", seg: { enabled: null }, enabled: true },
            { tag: "enabled \"false\"", seg: { enabled: "false" }, enabled: true },
            { tag: "null descriptor", seg: null,
              record: { segText: "", segIcon: "", segWidth: 32, segEnabled: true, segTooltip: "", segIconRotation: 0 } }
        ]
    }

    function test_normalizedSegment(data) {
        const pill = createTemporaryObject(pillComponent, testCase)
        const record = pill.normalizedSegment(data.seg)
        if (data.record !== undefined)
            compare(record, data.record)
        if (data.enabled !== undefined)
            compare(record.segEnabled, data.enabled)
    }

    // Only the boolean false disables: a disabled segment is dimmed, inert
    // and shows the arrow cursor.
    function test_segmentEnabled_data() {
        return [
            { tag: "false", enabled: false, inert: true },
            { tag: "0", enabled: 0, inert: false },
            { tag: "null", enabled: null, inert: false },
            { tag: "\"false\"", enabled: "false", inert: false }
        ]
    }

    function test_segmentEnabled(data) {
        const pill = createTemporaryObject(pillComponent, testCase,
                                           { segments: [{ text: "A" }, { text: "B", enabled: data.enabled }] })
        const clicked = createTemporaryObject(signalSpy, testCase, { target: pill, signalName: "segmentClicked" })
        const segment = segmentsOf(pill)[1]
        const pointer = findChild(segment, "pointer")
        compare(segment.opacity, data.inert ? Theme.opacityDisabled : 1)
        compare(pointer.cursorShape, data.inert ? Qt.ArrowCursor : Qt.PointingHandCursor)
        mouseClick(segment)
        compare(clicked.count, data.inert ? 0 : 1)
        hoverOn(segment)
        settle(segment)
        compareColor(segment.color, data.inert ? Theme.colorSurfaceElevated : Theme.colorSurfaceElevatedHover, "hover")
    }

    function test_geometry() {
        const pill = createTemporaryObject(pillComponent, testCase,
                                           { segmentWidth: 40, segments: [{ text: "A" }, { text: "B" }, { text: "C" }] })
        const segments = segmentsOf(pill)
        compare(segments.length, 3)
        compare(pill.width, 118)
        compare(pill.height, 32)
        compare(segments.map(s => s.x), [0, 39, 78], "each segment overlaps its neighbour by the border")
        compare(segments.map(s => s.height), [32, 32, 32])

        compare(segments.map(s => [s.topLeftRadius, s.bottomLeftRadius, s.topRightRadius, s.bottomRightRadius]),
                [[5, 5, 0, 0], [0, 0, 0, 0], [0, 0, 5, 5]], "only outer corners are rounded")
        compare(segments.map(s => [s.isFirst, s.isLast]), [[true, false], [false, false], [false, true]])
        for (let i = 0; i < 3; ++i) {
            compare(segments[i].border.width, 1)
            compareColor(segments[i].border.color, Theme.colorPrimaryBorder, "border")
        }

        // A segment with its own width keeps it; the others follow.
        pill.segments = [{ text: "A" }, { text: "B", width: 60 }, { text: "C" }]
        pill.segmentWidth = 50
        compare(segmentsOf(pill).map(s => s.width), [50, 60, 50])
        pill.segmentHeight = 24
        compare(segmentsOf(pill).map(s => s.height), [24, 24, 24])
    }

    function test_singleSegmentRoundsAllCorners() {
        const pill = createTemporaryObject(pillComponent, testCase, { segments: [{ iconCode: "\uf065" }] })
        const segment = segmentsOf(pill)[0]
        compare([segment.topLeftRadius, segment.bottomLeftRadius, segment.topRightRadius, segment.bottomRightRadius],
                [5, 5, 5, 5])
    }

    function test_emptySegments_data() {
        return [
            { tag: "unset", segments: undefined },
            { tag: "null", segments: null },
            { tag: "empty", segments: [] }
        ]
    }

    function test_emptySegments(data) {
        const pill = createTemporaryObject(pillComponent, testCase)
        pill.segments = [{ text: "A" }]
        pill.segments = data.segments
        compare(segmentsOf(pill).length, 0)
        compare(pill.width, 0)
    }

    // A caller that rebuilds the array for a live label keeps the items;
    // a change in the number of descriptors recreates them all.
    function test_contentChangeKeepsItems() {
        const pill = createTemporaryObject(pillComponent, testCase,
                                           { segments: [{ text: "-" }, { text: "100%" }, { text: "+" }] })
        const before = segmentsOf(pill)
        const geometry = before.map(s => Qt.rect(s.x, s.y, s.width, s.height))

        pill.segments = [{ text: "-" }, { text: "125%", tooltip: "Zoom" }, { text: "+" }]
        const after = segmentsOf(pill)
        for (let i = 0; i < 3; ++i) {
            verify(after[i] === before[i], "segment " + i + " was recreated")
            compare(Qt.rect(after[i].x, after[i].y, after[i].width, after[i].height), geometry[i])
        }
        compare(after[1].segmentText, "125%")

        pill.segments = [{ text: "-" }, { text: "125%" }, { text: "+" }, { text: "Fit" }]
        const grown = segmentsOf(pill)
        compare(grown.length, 4)
        for (let j = 0; j < 3; ++j)
            verify(grown[j] !== after[j], "segment " + j + " was kept")
        compare(grown.map(s => s.segmentText), ["-", "125%", "+", "Fit"])
    }

    function test_checkedIndex_data() {
        return [
            { tag: "-1", checkedIndex: -1, lit: [false, false, false] },
            { tag: "-2", checkedIndex: -2, lit: [false, false, false] },
            { tag: "count", checkedIndex: 3, lit: [false, false, false] },
            { tag: "1", checkedIndex: 1, lit: [false, true, false] }
        ]
    }

    function test_checkedIndex(data) {
        const pill = createTemporaryObject(pillComponent, testCase,
                                           { checkedIndex: data.checkedIndex, segments: [{ text: "A" }, { text: "B" }, { text: "C" }] })
        const segments = segmentsOf(pill)
        compare(segments.map(s => s.isChecked), data.lit)
        for (let i = 0; i < 3; ++i) {
            compareColor(segments[i].color, data.lit[i] ? Theme.colorPrimary : Theme.colorSurfaceElevated, "segment " + i)
            compare(segments[i].z, data.lit[i] ? 1 : 0)
        }
    }

    // The pill never changes checkedIndex; the lit segment emits again.
    function test_clickLitSegment() {
        const pill = createTemporaryObject(pillComponent, testCase,
                                           { checkedIndex: 1, segments: [{ text: "A" }, { text: "B" }, { text: "C" }] })
        const clicked = createTemporaryObject(signalSpy, testCase, { target: pill, signalName: "segmentClicked" })
        const segments = segmentsOf(pill)
        mouseClick(segments[1])
        mouseClick(segments[1])
        mouseClick(segments[2])
        compare(clicked.signalArguments.map(args => args[0]), [1, 1, 2])
        compare(pill.checkedIndex, 1)
        settle(segments[1])
        compareColor(segments[1].color, Theme.colorPrimary, "lit")

        // Only the left button clicks.
        mouseClick(segments[0], 5, 5, Qt.RightButton)
        compare(clicked.count, 3)
    }

    // A press shows at once; hover and release cross-fade over 80 ms.
    function test_pressAndHoverFill() {
        const pill = createTemporaryObject(pillComponent, testCase, { segments: [{ text: "A" }, { text: "B" }] })
        const segment = segmentsOf(pill)[0]
        const fade = fadeOf(segment)

        hoverOn(segment)
        compare(fade.duration, 80)
        compare(fade.easing.type, Easing.Linear)
        settle(segment)
        compareColor(segment.color, Theme.colorSurfaceElevatedHover, "hovered")
        compare(segment.z, 1, "a hovered segment is raised")

        mousePress(segment)
        compare(fade.duration, 0)
        compareColor(segment.color, Theme.colorPrimary, "pressed shows at once")

        mouseRelease(segment)
        compare(fade.duration, 80)
        settle(segment)
        compareColor(segment.color, Theme.colorSurfaceElevatedHover, "released under the pointer")

        hoverOff()
        settle(segment)
        compareColor(segment.color, Theme.colorSurfaceElevated, "pointer gone")
        compare(segment.z, 0)
    }

    // A segment dimmed in its own right inside a dimmed row shows at the
    // product of both opacities, and nothing in the row reacts.
    function test_disabledRow() {
        const pill = createTemporaryObject(pillComponent, testCase,
                                           { segments: [{ text: "A" }, { text: "B", enabled: false }] })
        const clicked = createTemporaryObject(signalSpy, testCase, { target: pill, signalName: "segmentClicked" })
        const segments = segmentsOf(pill)
        pill.enabled = false
        compare(pill.opacity, Theme.opacityDisabled)
        compare(pill.opacity * segments[1].opacity, 0.25)
        compare(pill.opacity * segments[0].opacity, 0.5)
        mouseClick(segments[0])
        compare(clicked.count, 0)
        compare(findChild(segments[0], "pointer").cursorShape, Qt.ArrowCursor)

        pill.enabled = true
        mouseClick(segments[0])
        compare(clicked.count, 1)
    }

    function test_content_data() {
        return [
            { tag: "icon and label", seg: { iconCode: "\uf065", text: "Fit" }, icon: true, label: true },
            { tag: "icon only", seg: { iconCode: "\uf065" }, icon: true, label: false },
            { tag: "label only", seg: { text: "Fit" }, icon: false, label: true },
            { tag: "neither", seg: {}, icon: false, label: false }
        ]
    }

    function test_content(data) {
        const pill = createTemporaryObject(pillComponent, testCase, { iconSize: 16, segmentWidth: 80, segments: [data.seg] })
        const clicked = createTemporaryObject(signalSpy, testCase, { target: pill, signalName: "segmentClicked" })
        const segment = segmentsOf(pill)[0]
        const icon = findChild(segment, "icon")
        const label = findChild(segment, "label")
        compare(icon.visible, data.icon)
        compare(label.visible, data.label)
        compare(icon.font.family, Theme.fontFamilyIcon)
        compare(icon.font.pixelSize, 16)
        compare(label.font.family, Theme.fontFamilyPrimary)
        compare(label.font.pixelSize, 12)
        compareColor(label.color, Theme.colorTextPrimary, "label")
        compare(segment.segmentIconCode, data.seg.iconCode === undefined ? "" : data.seg.iconCode)

        const shown = [icon, label].filter(item => item.visible)
        if (shown.length > 0) {
            const first = shown[0].mapToItem(segment, 0, 0)
            const last = shown[shown.length - 1].mapToItem(segment, shown[shown.length - 1].width, 0)
            fuzzyCompare((first.x + last.x) / 2, segment.width / 2, 1)
            if (shown.length === 2)
                compare(label.x - (icon.x + icon.width), 6)
        }
        // An empty segment still reacts.
        mouseClick(segment)
        compare(clicked.count, 1)
    }

    // A turned icon keeps its unturned box, so it stays centred.
    function test_iconRotation() {
        const pill = createTemporaryObject(pillComponent, testCase,
                                           { segments: [{ iconCode: "\uf036", iconRotation: 90 }] })
        const icon = findChild(segmentsOf(pill)[0], "icon")
        compare(icon.rotation, 90)
        const centre = icon.mapToItem(icon.parent.parent, icon.width / 2, icon.height / 2)
        fuzzyCompare(centre.x, 16, 1)
        fuzzyCompare(centre.y, 16, 1)
    }

    function test_tooltip() {
        const pill = createTemporaryObject(pillComponent, testCase,
                                           { segments: [{ text: "A", tooltip: "Zoom out" }, { text: "B" }] })
        const segments = segmentsOf(pill)
        const pointer = findChild(segments[0], "pointer")
        hoverOn(segments[0])
        tryVerify(function() { return pointer.ToolTip.toolTip.visible })
        compare(pointer.ToolTip.text, "Zoom out")
        hoverOn(segments[1])
        tryVerify(function() { return !pointer.ToolTip.toolTip.visible })
    }
}
