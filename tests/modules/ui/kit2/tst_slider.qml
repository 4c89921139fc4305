import QtQuick
import QtTest
import App.Theme
import App.Controls

// The vertical slider and the level bar.
KitCase {
    id: testCase
    name: "VerticalSlider"

    Component {
        id: sliderComponent
        VerticalSlider {
            x: 40
            y: 20
            from: -15
            to: 15
        }
    }

    Component {
        id: barComponent
        VerticalProgressBar {
            x: 40
            y: 20
            width: 12
            height: 100
        }
    }

    // Pointer positions from a little below the bottom of the travel to a
    // little above its top, one pixel at a time.
    function dragUp(slider, onStep) {
        const x = slider.width / 2
        const bottom = slider.height - 2
        mousePress(slider, x, bottom)
        for (let y = bottom - 1; y >= 2; --y) {
            mouseMove(slider, x, y)
            if (onStep)
                onStep(y)
        }
        mouseRelease(slider, x, 2)
    }

    function test_dragGivesWholeAscendingValues() {
        const slider = createTemporaryObject(sliderComponent, testCase)
        const seen = []
        slider.valueChanged.connect(() => seen.push(slider.value))
        dragUp(slider)
        verify(seen.length <= 31, "more changes than whole values: " + seen)
        compare(seen[seen.length - 1], 15)
        for (let i = 0; i < seen.length; ++i) {
            verify(Number.isInteger(seen[i]), "not whole: " + seen[i])
            if (i > 0)
                verify(seen[i] > seen[i - 1], "not ascending: " + seen)
        }
        compare(seen[0], -15, "pressing at the bottom takes the lowest value")
    }

    // The handle's travel: `to` at the top of the available height, `from`
    // at its bottom; the fill grows from the groove's bottom.
    function test_geometry_data() {
        return [
            { tag: "to", value: 15, handleAtTop: true, fill: 1 },
            { tag: "from", value: -15, handleAtTop: false, fill: 0 },
            { tag: "middle", value: 0, fill: 0.5 }
        ]
    }

    function test_geometry(data) {
        const slider = createTemporaryObject(sliderComponent, testCase, { value: data.value })
        const handle = slider.handle
        const groove = slider.background
        const fill = findChild(slider, "fill")
        compare(Qt.size(slider.width, slider.height), Qt.size(20, 200))
        compare(Qt.size(handle.width, handle.height), Qt.size(16, 16))
        compare(handle.radius, 8)
        compare(Qt.rect(groove.x, groove.y, groove.width, groove.height),
                Qt.rect(slider.leftPadding + slider.availableWidth / 2 - 2, slider.topPadding, 4, slider.availableHeight))
        compare(handle.x + handle.width / 2, groove.x + 2, "the handle is centred on the groove")
        if (data.handleAtTop === true)
            compare(handle.y, slider.topPadding)
        if (data.handleAtTop === false)
            compare(handle.y + handle.height, slider.topPadding + slider.availableHeight)
        compare(fill.height, data.fill * groove.height)
        compare(fill.y + fill.height, groove.height)
        compareColor(groove.color, Theme.colorTextTertiary, "groove")
        compareColor(fill.color, Theme.colorPrimary, "fill")
    }

    // An owner's value is clamped but not snapped, until the next drag.
    function test_ownerValue() {
        const slider = createTemporaryObject(sliderComponent, testCase, { value: 2.5 })
        compare(slider.value, 2.5)
        const handle = slider.handle
        fuzzyCompare(handle.y, slider.topPadding + (12.5 / 30) * (slider.availableHeight - 16), 1e-9)
        slider.value = 40
        compare(slider.value, 15)
        slider.value = 2.5

        const start = handle.mapToItem(slider, handle.width / 2, handle.height / 2)
        mousePress(slider, start.x, start.y)
        mouseMove(slider, start.x, start.y - 1)
        mouseMove(slider, start.x, start.y - 12)
        mouseRelease(slider, start.x, start.y - 12)
        verify(Number.isInteger(slider.value), "a drag snaps: " + slider.value)
    }

    function test_keys() {
        const slider = createTemporaryObject(sliderComponent, testCase, { value: 14 })
        const changed = []
        slider.valueChanged.connect(() => changed.push(slider.value))
        slider.forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Up)
        compare(slider.value, 15)
        keyClick(Qt.Key_Up)
        compare(changed, [15], "Up at to changes nothing")
        keyClick(Qt.Key_Down)
        compare(slider.value, 14)

        slider.value = -15
        changed.length = 0
        keyClick(Qt.Key_Down)
        compare(changed, [], "Down at from changes nothing")
    }

    // The range 0 to 1 of the base slider has two stops.
    function test_twoStops() {
        const slider = createTemporaryObject(sliderComponent, testCase, { from: 0, to: 1 })
        const seen = []
        slider.valueChanged.connect(() => seen.push(slider.value))
        dragUp(slider)
        compare(seen, [1])
    }

    function test_handleLooks() {
        const slider = createTemporaryObject(sliderComponent, testCase, { value: 0 })
        const handle = slider.handle
        const dot = findChild(slider, "dot")
        const ring = ringOf(handle)
        compareColor(handle.color, Theme.colorSurfaceElevated, "rest")
        compareColor(handle.border.color, Theme.colorPrimaryBorder, "border")
        verify(!dot.visible)
        verify(!ring.visible)
        compare(ring.controlRadius, 8)

        // Anywhere over the slider, not only over the handle.
        mouseMove(slider, slider.width / 2, 10)
        verify(dot.visible)
        hoverOff()
        verify(!dot.visible)

        const centre = handle.mapToItem(slider, 8, 8)
        mousePress(slider, centre.x, centre.y)
        compareColor(handle.color, Theme.colorPrimaryBorder, "pressed")
        verify(dot.visible)
        mouseRelease(slider, centre.x, centre.y)
        verify(!ring.visible, "a click shows no ring")
        hoverOff()

        testCase.forceActiveFocus()
        slider.forceActiveFocus(Qt.TabFocusReason)
        verify(ring.visible)
        compare(Qt.rect(ring.x, ring.y, ring.width, ring.height), Qt.rect(-4, -4, 24, 24),
                "the ring surrounds the handle only")
    }

    // No disabled look of its own; no input either.
    function test_disabledSlider() {
        const slider = createTemporaryObject(sliderComponent, testCase, { value: 0, enabled: false })
        compare(slider.opacity, 1)
        compareColor(slider.handle.color, Theme.colorSurfaceElevated, "handle")
        compareColor(slider.background.color, Theme.colorTextTertiary, "groove")
        dragUp(slider)
        compare(slider.value, 0)
    }

    function test_barFill_data() {
        return [
            { tag: "below from", value: -1, position: 0 },
            { tag: "at from", value: 0, position: 0 },
            { tag: "halfway", value: 0.5, position: 0.5 },
            { tag: "at to", value: 1, position: 1 },
            { tag: "above to", value: 3, position: 1 },
            { tag: "reversed", from: 1, to: 0, value: 0.25, position: 0.75 },
            { tag: "reversed, past to", from: 1, to: 0, value: -2, position: 1 },
            { tag: "reversed, before from", from: 1, to: 0, value: 2, position: 0 },
            { tag: "decibels", from: -60, to: 0, value: -15, position: 0.75 },
            { tag: "empty range", from: 0.5, to: 0.5, value: 0.5, position: 0 }
        ]
    }

    function test_barFill(data) {
        const bar = createTemporaryObject(barComponent, testCase, {
            from: data.from === undefined ? 0 : data.from,
            to: data.to === undefined ? 1 : data.to,
            value: data.value
        })
        const fill = findChild(bar, "fill")
        compare(bar.position, data.position)
        compare(fill.height, 100 * data.position)
        const rect = fill.mapToItem(bar, 0, 0, fill.width, fill.height)
        compare(Qt.rect(rect.x, rect.y, rect.width, rect.height),
                Qt.rect(0, 100 - fill.height, 12, fill.height), "grown upward from the bottom, full width")
    }

    function test_barLook() {
        const bar = createTemporaryObject(barComponent, testCase, { value: 0.5 })
        const fill = findChild(bar, "fill")
        compareColor(fill.color, Theme.colorSurfacePrimary, "fill")
        compareColor(bar.background.color, Theme.colorSurfaceSecondary, "bar")
        compare(Qt.size(bar.background.width, bar.background.height), Qt.size(12, 100))
        compare([bar.background.radius, fill.radius], [0, 0])
        bar.borderRadius = 4
        compare([bar.background.radius, fill.radius], [4, 4])
        bar.value = 0.75
        compare(fill.height, 75)

        const unsized = createTemporaryObject(unsizedBar, testCase)
        compare(Qt.size(unsized.implicitWidth, unsized.implicitHeight), Qt.size(0, 0))
    }

    Component {
        id: unsizedBar
        VerticalProgressBar {}
    }
}
