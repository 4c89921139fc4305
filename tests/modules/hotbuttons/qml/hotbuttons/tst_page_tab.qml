import QtQuick
import QtTest
import App.Theme
import App.HotButtons
import HvxTest

// One page tab: its size, looks and badge, and what it reports for clicks,
// keys and wheel turns.
TestCase {
    id: testCase
    name: "PageTab"
    width: 600
    height: 200
    visible: true
    when: windowShown

    Component {
        id: tabComponent
        PageTab {
            x: 10
            y: 10
            pageId: 2
            name: "Warm-up"
            property var log: []
            onClicked: log.push("clicked")
            onWheel: delta => log.push("wheel " + delta)
        }
    }

    function make(props) {
        const tab = createTemporaryObject(tabComponent, testCase, props || {})
        verify(tab)
        return tab
    }

    function test_size_data() {
        return [
            { tag: "empty name", props: { name: "" }, width: 30 },
            { tag: "empty name as a drop target", props: { name: "", dropTarget: true }, width: 32 },
        ]
    }
    function test_size(data) {
        const tab = make(data.props)
        compare(tab.implicitWidth, data.width)
        compare(tab.implicitHeight, 32)
    }

    function test_badgeStandsAloneBesideAnEmptyName() {
        const tab = make({ name: "", playingCount: 3 })
        const badge = findChild(tab, "tabBadge")
        verify(badge.visible)
        compare(tab.implicitWidth, 30 + Math.ceil(badge.width), "no spacing before the badge")
        compare(badge.color, Theme.paletteGreen7)
        compare(findChild(tab, "tabBadgeDot").color, Theme.paletteBlack)
        compare(findChild(tab, "tabBadgeText").color, Theme.paletteBlack)
        compare(findChild(tab, "tabBadgeText").text, "3")
        tab.playingCount = 0
        verify(!badge.visible)
        // The row lays itself out again when it is next polished.
        tryCompare(tab, "implicitWidth", 30)
    }

    function test_longNameElidesAt240() {
        const tab = make({ name: "A page name far too long to fit the tab of a hot-button page bar at all" })
        const name = findChild(tab, "tabName")
        compare(name.width, 240)
        verify(name.truncated)
        compare(tab.implicitWidth, 270)
    }

    function test_looks_data() {
        return [
            { tag: "resting", props: {}, fill: Theme.colorSurfaceElevated, border: 1, outline: false, weight: Font.Normal },
            { tag: "current", props: { current: true }, fill: Theme.colorPrimary, border: 1, outline: false,
              weight: Font.DemiBold },
            { tag: "drop target", props: { dropTarget: true }, fill: Qt.rgba(0, 0.682, 0.953, 0.2), border: 0,
              outline: true, weight: Font.Normal },
            { tag: "current drop target", props: { current: true, dropTarget: true }, fill: Qt.rgba(0, 0.682, 0.953, 0.2),
              border: 0, outline: true, weight: Font.DemiBold },
        ]
    }
    function test_looks(data) {
        const tab = make(data.props)
        fuzzyCompare(tab.background.color.a, data.fill.a, 0.01)
        fuzzyCompare(tab.background.color.b, data.fill.b, 0.01)
        compare(tab.background.border.width, data.border)
        compare(tab.background.children[0].visible, data.outline)
        compare(findChild(tab, "tabName").font.weight, data.weight)
    }

    function test_keysNeedActiveFocus() {
        const tab = make()
        keyClick(Qt.Key_Return)
        keyClick(Qt.Key_Space)
        compare(tab.log, [], "nothing without focus")
        tab.forceActiveFocus()
        keyClick(Qt.Key_Return)
        keyClick(Qt.Key_Space)
        keyClick(Qt.Key_Enter)
        compare(tab.log, ["clicked", "clicked"])
        mouseClick(tab)
        compare(tab.log.length, 3)
    }

    function test_wheelIsPhysical_data() {
        return [
            { tag: "down", delta: -120, inverted: false, emitted: -120 },
            { tag: "natural scrolling", delta: 120, inverted: true, emitted: -120 },
            { tag: "up", delta: 120, inverted: false, emitted: 120 },
            { tag: "half a notch", delta: -60, inverted: false, emitted: -60 },
        ]
    }
    function test_wheelIsPhysical(data) {
        const tab = make()
        HotButtonsProbe.wheel(tab, 20, 16, data.delta, data.inverted)
        compare(tab.log, ["wheel " + data.emitted])
    }
}
