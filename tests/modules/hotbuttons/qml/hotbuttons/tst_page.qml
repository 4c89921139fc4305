import QtQuick
import QtTest
import App.Theme
import App.HotButtons
import HvxTest

// The page over the real hot-button services of a fresh data folder: the
// compact rule, folding the tabs, wheel paging, the grid's geometry, slots
// kept across page switches and the Numbers setting kept across a restart.
TestCase {
    id: testCase
    name: "HotButtonsPage"
    width: 1400
    height: 900
    visible: true
    when: windowShown

    Component {
        id: pageComponent
        HotButtons {
            width: 1400
            height: 900
            windowWidth: 1920
        }
    }

    function initTestCase() {
        HotButtonsProbe.openServices()
        HotButtonsProbe.setGrid(4, 3, 3)
    }

    function cleanupTestCase() {
        HotButtonsProbe.closeServices()
    }

    function make(props) {
        const page = createTemporaryObject(pageComponent, testCase, props || {})
        verify(page)
        waitForRendering(page)
        return page
    }

    function grid(page) {
        return findChild(page, "hotButtonGrid")
    }

    function test_compact_data() {
        return [
            { tag: "no window", width: 0, compact: false },
            { tag: "1499", width: 1499, compact: true },
            { tag: "1500", width: 1500, compact: false },
        ]
    }
    function test_compact(data) {
        const page = make({ windowWidth: data.width })
        compare(page.compact, data.compact)
        compare(page.pad, data.compact ? 8 : 16)
    }

    function test_tabsFoldWithHysteresis() {
        const page = make()
        compare(findChild(page, "pageTabRepeater").count, 3)
        verify(!page.tabsFolded)
        const need = page.tabsNeed
        const fixed = page.width - page.tabsRoom
        const steps = [
            { room: need, folded: false },
            { room: need - 1, folded: true },
            { room: need + 7, folded: true },
            { room: need + 8, folded: false },
        ]
        for (const step of steps) {
            page.width = step.room + fixed
            compare(page.tabsRoom, step.room)
            compare(page.tabsFolded, step.folded, "room " + step.room + " for " + need)
            compare(page.tabsNeed, need, "folded tabs still count")
            compare(findChild(page, "pagePicker").visible, step.folded)
            compare(findChild(page, "addPageButton").visible, !step.folded)
        }
    }

    function test_wheelPaging_data() {
        return [
            { tag: "-60, -60", deltas: [-60, -60], page: 1, remainder: 0 },
            { tag: "-60, +60", deltas: [-60, 60], page: 0, remainder: 60 },
            { tag: "-300", deltas: [-300], page: 2, remainder: -60 },
            { tag: "no wrap past the last page", deltas: [-120, -120, -120], page: 2, remainder: 0 },
            { tag: "no wrap before the first page", deltas: [120], page: 0, remainder: 0 },
        ]
    }
    function test_wheelPaging(data) {
        const page = make()
        page.gridViewModel.selectedPage = 0
        compare(page.gridViewModel.selectedPage, 0)
        for (const delta of data.deltas)
            page.stepByDelta(delta)
        compare(page.gridViewModel.selectedPage, data.page)
        compare(page.wheelRemainder, data.remainder)
    }

    function test_wheelEvents_data() {
        return [
            { tag: "grid, down", on: "grid", delta: -120, inverted: false, page: 1 },
            { tag: "grid, natural scrolling", on: "grid", delta: 120, inverted: true, page: 1 },
            { tag: "bar, down", on: "bar", delta: -120, inverted: false, page: 1 },
            { tag: "tab, down", on: "tab", delta: -120, inverted: false, page: 1 },
            { tag: "empty card", on: "card", delta: -120, inverted: false, page: 0 },
        ]
    }
    function test_wheelEvents(data) {
        const page = make()
        page.gridViewModel.selectedPage = 0
        const card = findChild(page, "emptyStateCard")
        verify(card.visible, "no buttons yet")
        const target = data.on === "grid" ? grid(page)
                     : data.on === "bar" ? findChild(page, "gridMeta")
                     : data.on === "tab" ? findChild(page, "pageTabRepeater").itemAt(2)
                     : card
        const x = data.on === "grid" ? 10 : target.width / 2
        HotButtonsProbe.wheel(target, x, target.height / 2, data.delta, data.inverted)
        compare(page.gridViewModel.selectedPage, data.page)
    }

    function test_slotGeometry() {
        const page = make()
        const g = grid(page)
        page.width += 1000 - g.width
        page.height += 700 - g.height
        compare([g.width, g.height], [1000, 700])
        const slots = findChild(page, "tileRepeater")
        compare(slots.count, 12)
        const across = [0, 1, 2, 3].map(i => slots.itemAt(i))
        compare(across.map(s => s.x), [0, 252, 503, 755])
        compare(across.map(s => s.width), [246, 245, 246, 245])
        const down = [0, 4, 8].map(i => slots.itemAt(i))
        compare(down.map(s => s.y), [0, 235, 471])
        compare(down.map(s => s.height), [229, 230, 229])
    }

    function test_pageSwitchKeepsEverySlot() {
        const page = make()
        page.gridViewModel.selectedPage = 0
        const slots = findChild(page, "tileRepeater")
        const before = []
        for (let i = 0; i < slots.count; ++i)
            before.push(slots.itemAt(i))
        const added = signalSpy.createObject(testCase, { target: slots, signalName: "itemAdded" })
        mouseClick(findChild(page, "pageTabRepeater").itemAt(1))
        compare(page.gridViewModel.selectedPage, 1)
        compare(added.count, 0, "no slot made again")
        for (let i = 0; i < slots.count; ++i) {
            verify(slots.itemAt(i) === before[i])
            compare(slots.itemAt(i).slotId, 12 + i + 1)
            compare(slots.itemAt(i).selectedHotButton, HotButtonsProbe.runtimeButton(12 + i + 1))
        }
        compare(page.currentPageName, "Page 2")
    }

    function test_numbersSurviveARestart() {
        const page = make()
        verify(!page.showNumbers)
        const button = findChild(page, "numbersButton")
        mouseClick(button)
        verify(page.showNumbers)
        verify(button.checked)
        compare(String(HotButtonsProbe.storedSetting("hotButtons/showNumbers")), "true")
        verify(findChild(page, "tileRepeater").itemAt(0).showNumber)
        page.destroy()
        wait(0)
        const again = make()
        verify(again.showNumbers, "read back on creation")
        mouseClick(findChild(again, "numbersButton"))
        compare(String(HotButtonsProbe.storedSetting("hotButtons/showNumbers")), "false")
    }

    function test_hiddenPages() {
        const page = make()
        page.gridViewModel.selectedPage = 0
        const picker = findChild(page, "pagePicker")
        const tabs = findChild(page, "pageTabRepeater")
        compare(picker.model.rowCount(), 3)
        page.pageList.setPageVisible(1, false)
        compare(picker.model.rowCount(), 2, "the picker offers visible pages only")
        verify(!tabs.itemAt(1).visible)
        for (const row of [0, 2])
            page.pageList.setPageVisible(row, false)
        compare(picker.model.rowCount(), 0)
        compare(page.tabsNeed, 32, "the add-page button alone")
        compare(page.currentPageName, "Page 1", "still the shown page's name")
        for (const row of [0, 1, 2])
            page.pageList.setPageVisible(row, true)
        compare(picker.model.rowCount(), 3)
        compare(picker.title, "Page 1")
        compare(picker.selectedId, "1")
    }

    function test_selectModeIsNotOffered() {
        const page = make()
        verify(!findChild(page, "selectButton").visible)
        verify(!findChild(page, "selectPageButton").visible)
        compare(page.selectionViewModel.active, false)
    }

    Component {
        id: signalSpy
        SignalSpy {}
    }
}
