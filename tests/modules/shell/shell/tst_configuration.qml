import QtQuick
import QtTest
import App.Outputs
import HvxTest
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
        // The other panes have no flush() at all: calling one would fail.
        const panes = ["canvases", "buses", "hotbuttons", "streams", "osc", "sponsors"]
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
        verify(pop.summaryVm.range === pop.range && pop.logVm.range === pop.range, "one period for both")
        page.showProofOfPlay("s1")
        compare(pop.logVm.sponsorFilter, "s1")
        compare(pop.summaryVm.perDaySponsorId, "s1")
        compare(pop.view, "log")
        compare(page.currentKey, "pop")
        page.showPane("canvases")
        pop.logVm.canvasFilter = "c1"
        pop.logVm.resultFilter = "missed"
        page.showProofOfPlay()
        compare(pop.logVm.sponsorFilter, "", "no sponsor filter is left over")
        compare(pop.summaryVm.perDaySponsorId, "")
        compare(pop.logVm.canvasFilter, "")
        compare(pop.logVm.resultFilter, "all")
        compare(stackOf(page).currentIndex, 8)
        page.showSponsors()
        compare(stackOf(page).currentIndex, 7)

        // The sponsors pane's links: its proof-of-play link filters on the
        // sponsor, its library link opens the library whatever the sponsor.
        const sponsors = findChild(page, "pane_sponsors")
        sponsors.vm.proofOfPlayRequested("s2")
        compare(pop.logVm.sponsorFilter, "s2")
        compare(page.currentKey, "pop")
        const pages = signalSpy.createObject(testCase, { target: page, signalName: "pageRequested" })
        sponsors.vm.libraryRequested("s2")
        compare(pages.count, 1)
        compare(pages.signalArguments[0][0], 3)
    }

    Component {
        id: signalSpy
        SignalSpy {
        }
    }

    // Each pane's request for another pane or page, as the settings page
    // routes it: the key and stack index it lands on.
    function test_paneLinks_data() {
        return [
            { tag: "canvases to patch", pane: "pane_canvases", request: "patchRequested", args: [],
              key: "patch", index: 3 },
            { tag: "buses to patch", pane: "pane_buses", request: "patchRequested", args: [], key: "patch", index: 3 },
            { tag: "patch to venues", pane: "pane_patch", request: "venuesRequested", args: [], key: "patch",
              index: 11 },
            { tag: "patch adds a canvas", pane: "pane_patch", request: "addCanvasRequested", args: [],
              key: "canvases", index: 0 },
            { tag: "patch adds a bus", pane: "pane_patch", request: "addBusRequested", args: [], key: "buses",
              index: 1 },
            { tag: "patch to an LED surface", pane: "pane_patch", request: "ledSurfaceRequested", args: ["o2"],
              key: "patch", index: 12 },
            { tag: "control to OSC", pane: "pane_control", request: "oscPaneRequested", args: [], key: "osc",
              index: 6 },
            { tag: "venues back", pane: "subpage_venues", request: "backRequested", args: [], key: "patch",
              index: 3 }
        ]
    }

    function test_paneLinks(data) {
        const page = createTemporaryObject(pageComponent, testCase)
        page.showPane("logs")
        const pane = findChild(page, data.pane)
        pane[data.request].apply(pane, data.args)
        compare(page.currentKey, data.key)
        compare(stackOf(page).currentIndex, data.index)
    }

    function test_ledPageBackReturnsToPatch() {
        const page = createTemporaryObject(pageComponent, testCase)
        page.showLedSurface("o1")
        findChild(page, "subpage_led").item.backRequested()
        compare(page.subPage, "")
        compare(stackOf(page).currentIndex, 3)
        compare(page.ledOutputId, "o1", "the last surface is kept")
    }

    function test_hotButtonPaneRequestsLeaveThePage() {
        const page = createTemporaryObject(pageComponent, testCase)
        const pages = signalSpy.createObject(testCase, { target: page, signalName: "pageRequested" })
        const imports = signalSpy.createObject(testCase, { target: page, signalName: "importSvlRequested" })
        const pane = findChild(page, "pane_hotbuttons")
        pane.openHotButtonsRequested()
        pane.importSvlRequested()
        compare(pages.count, 1)
        compare(pages.signalArguments[0][0], 0)
        compare(imports.count, 1)
    }

    function test_patchBadgeKeepsFocus() {
        const page = createTemporaryObject(pageComponent, testCase)
        const item = findChild(page, "navItem_patch")
        item.forceActiveFocus(Qt.TabFocusReason)
        verify(!item.badgeItem.visible)
        ShellProbe.setPatchProblems(2)
        compare(page.patchProblemCount, 2)
        compare(findChild(page, "navItem_patch"), item)
        verify(item.activeFocus)
        verify(item.badgeItem.visible)
        compare(item.badgeItem.text, "2")
        ShellProbe.setPatchProblems(0)
        verify(!item.badgeItem.visible)
    }

    Component {
        id: patchScreenComponent
        PatchScreen {
        }
    }

    // The removal question names what would play nowhere, when anything
    // would.
    function test_removeOutputPrompt_data() {
        return [
            { tag: "items play nowhere", outputId: "o1", items: ["Main canvas"],
              body: "LED ribbon will be removed from Arena. These will play nowhere until you connect them "
                    + "again. This can't be undone." },
            { tag: "nothing plays nowhere", outputId: "o2", items: [],
              body: "LED ribbon will be removed from Arena. This can't be undone." }
        ]
    }

    function test_removeOutputPrompt(data) {
        const patchVm = {
            venueName: "Arena",
            playsNowhereIfRemoved: outputId => outputId === "o1" ? ["Main canvas"] : []
        }
        const screen = createTemporaryObject(patchScreenComponent, testCase, { patchVm: patchVm })
        const prompt = screen.removeOutputPrompt(data.outputId, "LED ribbon")
        compare(prompt.title, "Remove LED ribbon?")
        compare(prompt.body, data.body)
        compare(prompt.items, data.items)
        compare(prompt.confirm, "Remove")
    }
}
