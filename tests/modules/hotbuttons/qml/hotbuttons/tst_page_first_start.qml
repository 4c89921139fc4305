import QtQuick
import QtTest
import App.HotButtons
import HvxTest

// A first start: the default grid, one page and the empty-page card.
TestCase {
    id: testCase
    name: "HotButtonsFirstStart"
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
    }

    function cleanupTestCase() {
        HotButtonsProbe.closeServices()
    }

    function test_firstStart() {
        const page = createTemporaryObject(pageComponent, testCase)
        verify(page)
        compare(findChild(page, "gridMeta").text, "5 × 5")
        const tabs = findChild(page, "pageTabRepeater")
        compare(tabs.count, 1)
        compare(tabs.itemAt(0).name, "Page 1")
        verify(tabs.itemAt(0).current)
        compare(page.currentPageName, "Page 1")
        verify(findChild(page, "emptyStateCard").visible)
        compare(findChild(page, "tileRepeater").count, 25)
        compare(findChild(page, "playingStrip").playingCount, 0)
        compare(findChild(findChild(page, "playingStrip"), "stripState").text, "Nothing playing")
    }

    function test_importActionIsPassedOn() {
        const page = createTemporaryObject(pageComponent, testCase)
        const asked = signalSpy.createObject(testCase, { target: page, signalName: "importSvlRequested" })
        mouseClick(findChild(page, "emptyStateAction1"))
        compare(asked.count, 1)
    }

    Component {
        id: signalSpy
        SignalSpy {}
    }
}
