import QtQuick
import QtTest
import hvx

// The settings page: pane keys and stack indices, sub-pages, the order in
// which panes commit typed text, the Patch badge.
TestCase {
    id: testCase
    name: "Configuration"
    width: 1200
    height: 700
    when: windowShown
    visible: true

    Component {
        id: pageComponent
        Configuration {
            anchors.fill: parent
        }
    }

    function init() {
        failOnWarning(/.?/)
    }

    function stackOf(page) {
        return findChild(page, "settingsStack")
    }

    function test_startsOnCanvases() {
        const page = createTemporaryObject(pageComponent, testCase)
        compare(page.currentKey, "canvases")
        compare(stackOf(page).currentIndex, 0)
        verify(findChild(page, "navItem_canvases").current)
    }

    function test_navigationSelectsPanes_data() {
        return [
            { tag: "logs", key: "logs", index: 10 },
            { tag: "general", key: "general", index: 9 },
            { tag: "osc", key: "osc", index: 6 },
            { tag: "pop", key: "pop", index: 8 }
        ]
    }

    function test_navigationSelectsPanes(data) {
        const page = createTemporaryObject(pageComponent, testCase)
        mouseClick(findChild(page, "navItem_" + data.key))
        compare(page.currentKey, data.key)
        compare(stackOf(page).currentIndex, data.index)
    }

    function test_subPages() {
        const page = createTemporaryObject(pageComponent, testCase)
        page.showSubPage("venues")
        compare(stackOf(page).currentIndex, 11)
        verify(findChild(page, "navItem_patch").current, "Patch stays highlighted")
        mouseClick(findChild(page, "navItem_patch"))
        compare(page.subPage, "")
        compare(stackOf(page).currentIndex, 3)

        page.showLedSurface("o1")
        compare(stackOf(page).currentIndex, 12)
        compare(page.ledOutputId, "o1")
        verify(findChild(page, "navItem_patch").current)
    }

    // Unknown keys and an empty surface id leave everything, an open
    // sub-page included, as it was.
    function test_ignoredRequests() {
        const page = createTemporaryObject(pageComponent, testCase)
        page.showSubPage("venues")
        page.showPane("x")
        page.showLedSurface("")
        page.showSubPage("nowhere")
        compare(page.subPage, "venues")
        compare(page.currentKey, "patch")
        compare(stackOf(page).currentIndex, 11)
    }

    function test_flushOrder() {
        const page = createTemporaryObject(pageComponent, testCase)
        page.showLedSurface("o1")
        const order = []
        const led = findChild(page, "subpage_led").item
        led.flushed.connect(() => order.push("led"))
        const panes = ["canvases", "buses", "hotbuttons", "streams", "osc", "sponsors", "patch",
                       "control", "pop", "general", "logs"]
        for (let i = 0; i < panes.length; ++i) {
            const key = panes[i]
            findChild(page, "pane_" + key).flushed.connect(() => order.push(key))
        }
        page.showPane("logs")
        compare(order, ["led", "canvases", "buses", "hotbuttons", "streams", "osc", "sponsors"])
        compare(findChild(page, "subpage_led").item, null, "the LED page unloads")
    }

    function test_proofOfPlayLinks() {
        const page = createTemporaryObject(pageComponent, testCase)
        const pop = findChild(page, "pane_pop")
        page.showProofOfPlay("s1")
        compare(pop.sponsorFilter, "s1")
        compare(page.currentKey, "pop")
        page.showPane("canvases")
        page.showProofOfPlay()
        compare(pop.sponsorFilter, "", "no sponsor filter is left over")
        compare(stackOf(page).currentIndex, 8)
        page.showSponsors()
        compare(stackOf(page).currentIndex, 7)
    }

    function test_patchBadgeKeepsFocus() {
        const page = createTemporaryObject(pageComponent, testCase)
        const item = findChild(page, "navItem_patch")
        item.forceActiveFocus(Qt.TabFocusReason)
        verify(!item.badgeItem.visible)
        page.patchProblemCount = 2
        compare(findChild(page, "navItem_patch"), item)
        verify(item.activeFocus)
        verify(item.badgeItem.visible)
        compare(item.badgeItem.text, "2")
    }
}
