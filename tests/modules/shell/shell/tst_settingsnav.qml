import QtQuick
import QtTest
import App.Theme
import App.Controls

// The settings navigation: entry forms, current mark, badge overrides and
// the click that only reports.
TestCase {
    id: testCase
    name: "SettingsNav"
    width: 400
    height: 600
    when: windowShown
    visible: true

    readonly property var entries: [
        { heading: true, label: "Show" },
        { key: "canvases", label: "Canvases" },
        { key: "patch", label: "Patch", badge: 3 },
        { heading: true, label: "Application" },
        { key: "logs", label: "Logs" }
    ]

    Component {
        id: navComponent
        SettingsNav {
            height: 600
            model: testCase.entries
            currentKey: "canvases"
        }
    }

    SignalSpy {
        id: selectedSpy
        signalName: "selected"
    }

    function init() {
        failOnWarning(/.?/)
    }

    function test_forms() {
        const nav = createTemporaryObject(navComponent, testCase)
        verify(findChild(nav, "navHeading_Show"))
        verify(findChild(nav, "navHeading_Application"))
        const item = findChild(nav, "navItem_canvases")
        compare(item.text, "Canvases")
        compare(item.width, 220 - 1 - 24)
        compare(item.current, true)
        compare(item.ariaCurrent, "page")
        compare(findChild(nav, "navItem_logs").ariaCurrent, "false")
    }

    function test_badges_data() {
        return [
            { tag: "no override", badges: {}, shown: true, text: "3" },
            { tag: "zero", badges: { patch: 0 }, shown: false },
            { tag: "null", badges: { patch: null }, shown: false },
            { tag: "false", badges: { patch: false }, shown: false },
            { tag: "another key", badges: { logs: 5 }, shown: true, text: "3" },
            { tag: "override", badges: { patch: 12 }, shown: true, text: "12" }
        ]
    }

    function test_badges(data) {
        const nav = createTemporaryObject(navComponent, testCase, { badges: data.badges })
        const pill = findChild(nav, "navItem_patch").badgeItem
        compare(pill.visible, data.shown)
        if (data.shown)
            compare(pill.text, data.text)
    }

    // A new count re-evaluates the badge on the same item: focus stays.
    function test_badgeChangeKeepsItem() {
        const nav = createTemporaryObject(navComponent, testCase, { badges: { patch: 0 } })
        const item = findChild(nav, "navItem_patch")
        item.forceActiveFocus(Qt.TabFocusReason)
        nav.badges = { patch: 2 }
        compare(findChild(nav, "navItem_patch"), item)
        verify(item.activeFocus)
        compare(item.badgeItem.text, "2")
        verify(item.badgeItem.visible)
    }

    function test_clickOnlyReports() {
        const nav = createTemporaryObject(navComponent, testCase)
        selectedSpy.target = nav
        selectedSpy.clear()
        mouseClick(findChild(nav, "navItem_logs"))
        compare(selectedSpy.count, 1)
        compare(selectedSpy.signalArguments[0][0], "logs")
        compare(nav.currentKey, "canvases")
        verify(findChild(nav, "navItem_canvases").current)
    }
}
