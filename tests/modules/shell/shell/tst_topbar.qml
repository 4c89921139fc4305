import QtQuick
import QtTest
import App.Theme
import App.Shell

// The top bar: compact rule, tab order and views, current marks, help menu.
TestCase {
    id: testCase
    name: "ShellTopBar"
    width: 1600
    height: 200
    when: windowShown
    visible: true

    Component {
        id: barComponent
        ShellTopBar {
            width: testCase.width
        }
    }

    SignalSpy {
        id: pageSpy
        signalName: "pageRequested"
    }

    SignalSpy {
        id: helpSpy
        signalName: "helpAction"
    }

    function init() {
        failOnWarning(/.?/)
    }

    function tabsOf(bar) {
        const row = findChild(bar, "tabsRow")
        const tabs = []
        for (let i = 0; i < row.children.length; ++i) {
            if (row.children[i].iconCode !== undefined)
                tabs.push(row.children[i])
        }
        // The row places its tabs on its next polish.
        tryVerify(() => tabs.length === 0 || tabs[tabs.length - 1].x > 0)
        return tabs
    }

    function test_compactRule_data() {
        return [
            { tag: "at the fold", width: 1500, compact: false, padding: 14 },
            { tag: "one below", width: 1499, compact: true, padding: 10 },
            { tag: "in no window", width: 0, compact: false, padding: 14 }
        ]
    }

    function test_compactRule(data) {
        const bar = createTemporaryObject(barComponent, testCase, { windowWidth: data.width })
        compare(bar.compact, data.compact)
        const tabs = tabsOf(bar)
        compare(tabs.length, 6)
        for (let i = 0; i < tabs.length; ++i) {
            compare(tabs[i].leftPadding, data.padding)
            compare(tabs[i].rightPadding, data.padding)
            verify(findChild(tabs[i], "tabGlyph").visible, "the icon stays in compact mode")
            verify(findChild(tabs[i], "tabLabel").visible, "the label stays in compact mode")
        }
    }

    // Clicking each tab in bar order, the current one included, reports its
    // view; the fourth is the overlays page.
    function test_tabsEmitTheirViews() {
        const bar = createTemporaryObject(barComponent, testCase, { currentView: 0 })
        pageSpy.target = bar
        pageSpy.clear()
        const tabs = tabsOf(bar)
        for (let i = 0; i < tabs.length; ++i)
            mouseClick(tabs[i])
        compare(pageSpy.count, 6)
        const views = []
        for (let i = 0; i < pageSpy.count; ++i)
            views.push(pageSpy.signalArguments[i][0])
        compare(views, [0, 1, 2, 5, 3, 4])
        compare(tabs[3].objectName, "overlaysTab")
        compare(tabs[2].objectName, "perimeterTab")
        compare(bar.currentView, 0, "the bar never moves the current view itself")
    }

    function test_currentMarks_data() {
        return [
            { tag: "overlays", view: 5, current: 3 },
            { tag: "settings", view: 4, current: 5 },
            { tag: "past the last", view: 6, current: -1 },
            { tag: "negative", view: -1, current: -1 }
        ]
    }

    function test_currentMarks(data) {
        const bar = createTemporaryObject(barComponent, testCase, { currentView: data.view })
        const tabs = tabsOf(bar)
        for (let i = 0; i < tabs.length; ++i) {
            compare(tabs[i].current, i === data.current, "tab " + i)
            compare(findChild(tabs[i], "tabUnderline").visible, i === data.current, "underline " + i)
        }
    }

    function test_helpEntries() {
        const bar = createTemporaryObject(barComponent, testCase)
        helpSpy.target = bar
        helpSpy.clear()
        const button = findChild(bar, "helpButton")
        const ids = []
        for (let i = 0; i < button.menu.count; ++i) {
            const entry = button.menu.itemAt(i)
            if (entry.objectName === "helpSeparator") {
                compare(entry.triggered, undefined, "the separator cannot be chosen")
                continue
            }
            mouseClick(button)
            tryCompare(button.menu, "opened", true)
            compare(button.menu.y, button.height + Theme.spacingXs)
            const before = helpSpy.count
            mouseClick(entry)
            compare(helpSpy.count, before + 1)
            ids.push(helpSpy.signalArguments[helpSpy.count - 1][0])
            tryCompare(button.menu, "visible", false)
        }
        compare(ids, ["docs", "releaseNotes", "notices", "about"])
    }
}
