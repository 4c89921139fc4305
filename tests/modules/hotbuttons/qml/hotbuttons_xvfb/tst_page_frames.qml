import QtQuick
import QtTest
import App.Theme
import App.HotButtons
import HvxTest

// The page drawn with OpenGL on a virtual display: an idle page costs no
// frames, and what it draws is kept as a screenshot.
TestCase {
    id: testCase
    name: "HotButtonsPageFrames"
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

    function test_idlePageDrawsNoFrame() {
        const page = createTemporaryObject(pageComponent, testCase)
        verify(page)
        waitForRendering(page)
        const window = testCase.Window.window
        let frames = 0
        const count = () => { frames += 1 }
        // Whatever the first frames set going has settled by then.
        wait(500)
        window.frameSwapped.connect(count)
        wait(2000)
        window.frameSwapped.disconnect(count)
        compare(frames, 0, "frames drawn by an idle page in 2 s")

        const image = grabImage(page)
        image.save(Artifacts.screenshotPath("hotbuttons-page.png"))
        verify(Qt.colorEqual(image.pixel(4, page.height - 4), Theme.colorSurfacePrimary), "page background")
        const bar = findChild(page, "pageBar")
        verify(Qt.colorEqual(image.pixel(bar.x + bar.width / 2, bar.y + 4), Theme.colorSurfaceSecondary), "page bar")
        const tab = findChild(page, "pageTabRepeater").itemAt(0)
        const tabAt = tab.mapToItem(page, 3, tab.height / 2)
        verify(Qt.colorEqual(image.pixel(tabAt.x, tabAt.y), Theme.colorPrimary), "current tab")
    }
}
