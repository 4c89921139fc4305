import QtQuick
import QtTest
import App.HotButtons
import HvxTest

// "Add from Library" on a page with fewer empty slots than media picked.
TestCase {
    id: testCase
    name: "HotButtonsPageFill"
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
        HotButtonsProbe.setGrid(3, 1, 3)
    }

    function cleanupTestCase() {
        HotButtonsProbe.closeServices()
    }

    function make() {
        const page = createTemporaryObject(pageComponent, testCase)
        verify(page)
        return page
    }

    function test_mediaThatDoNotFit() {
        const page = make()
        page.gridViewModel.selectedPage = 0
        const notFit = findChild(page, "notFitLabel")
        verify(!notFit.visible)
        const ids = HotButtonsProbe.importTones(5)
        compare(ids.length, 5)
        findChild(page, "addFromLibraryPicker").mediaListSelected(ids)
        verify(notFit.visible)
        compare(findChild(page, "notFitText").text, "2 didn't fit")
        verify(!findChild(page, "emptyStateCard").visible, "the page has buttons now")
        compare(HotButtonsProbe.runtimeButton(1).data.desc, "tone-1")
        page.stepByDelta(-120)
        compare(page.gridViewModel.selectedPage, 1)
        verify(!notFit.visible, "cleared by the page change")
    }

    // The last page, so the first page's empty slots stay for the media.
    function test_hiddenPageOrMinimisedWindowStopsEveryFrameDriver() {
        verify(HotButtonsProbe.fillSlot(7) !== "")
        const page = make()
        page.gridViewModel.selectedPage = 2
        compare(page.gridViewModel.selectedPage, 2)
        HotButtonsProbe.playCountdown(7, 8, 20)
        const tile = findChild(page, "tileRepeater").itemAt(0).tile
        tryCompare(tile, "tileState", "ending")
        const drivers = [tile.smoothProgressItem, findChild(page, "playingStrip").smoothProgress]
        tryCompare(tile.smoothProgressItem, "frameRunning", true)
        page.visible = false
        for (const driver of drivers)
            compare(driver.frameRunning, false, "hidden page")
        page.visible = true
        tryCompare(tile.smoothProgressItem, "frameRunning", true)
        const window = testCase.Window.window
        window.showMinimized()
        tryCompare(window, "visibility", Window.Minimized)
        for (const driver of drivers)
            compare(driver.frameRunning, false, "minimised window")
        window.showNormal()
        tryCompare(tile.smoothProgressItem, "frameRunning", true)
    }

    function test_addFromLibraryClearsTheCountFirst() {
        const page = make()
        page.notFitCount = 4
        findChild(page, "emptyState").actionTriggered(0)
        compare(page.notFitCount, 0)
    }
}
