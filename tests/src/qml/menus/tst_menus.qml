import QtQuick
import QtQuick.Controls
import QtTest
import App.Core
import App.Controls
import HvxMenuTest
import hvx

// The main window's menus, its own dialogs, the help actions and the close
// protocol, against recording stand-ins of the managers.
TestCase {
    id: testCase
    name: "MainMenus"
    when: windowShown

    Component {
        id: hotButtonsComponent
        QtObject {
            property int resets: 0
            function resetAllCounters() {
                resets += 1
            }
        }
    }

    Component {
        id: canvasManagerComponent
        QtObject {
            property var shown: ({ A: true })
            property var calls: []
            signal canvasShownChanged(string canvasId, bool visible)
            signal graphicsDeviceLost(string reason)
            function isCanvasShown(canvasId) {
                return shown[canvasId] === true
            }
            function setCanvasShown(canvasId, visible) {
                calls.push([canvasId, visible])
            }
        }
    }

    Component {
        id: mainComponent
        Main {
            visibility: Window.Windowed
            width: 1200
            height: 800
        }
    }

    SignalSpy {
        id: restartSpy
        target: CoreManager
        signalName: "restartRequested"
    }

    SignalSpy {
        id: showSpy
        signalName: "aboutToShow"
    }

    property var hotButtons
    property var canvases

    function init() {
        failOnWarning(/.?/)
        WindowProbe.setHelpBaseUrl("")
        WindowProbe.clear()
        restartSpy.clear()
        showSpy.clear()
    }

    function openWindow() {
        hotButtons = createTemporaryObject(hotButtonsComponent, testCase)
        canvases = createTemporaryObject(canvasManagerComponent, testCase)
        const window = createTemporaryObject(mainComponent, testCase, {
            hotButtonManager: hotButtons,
            canvasManager: canvases,
            menuCanvases: [
                { canvasId: "A", name: "A", enabled: true },
                { canvasId: "B", name: "B", enabled: false }
            ]
        })
        verify(window)
        verify(waitForRendering(window.contentItem))
        return window
    }

    function dialog(window, name) {
        const found = findChild(window, name)
        verify(found, name)
        return found
    }

    function menuItems(menu) {
        const items = []
        for (let i = 0; i < menu.count; ++i)
            items.push(menu.itemAt(i))
        return items
    }

    function chooseFromMenu(window, menuIndex, itemIndex) {
        const menu = window.menuBar.menuAt(menuIndex)
        menu.open()
        tryCompare(menu, "opened", true)
        const item = menu.itemAt(itemIndex)
        mouseClick(item)
        tryCompare(menu, "visible", false)
    }

    function answer(box, button) {
        tryCompare(box, "opened", true)
        mouseClick(box.standardButton(button))
        tryCompare(box, "visible", false)
    }

    function test_menuTitles() {
        const window = openWindow()
        const titles = []
        for (let i = 0; i < window.menuBar.count; ++i)
            titles.push(window.menuBar.menuAt(i).title)
        compare(titles, ["&Page", "&Outputs", "&Help"])
    }

    function test_closeAsksFirst() {
        const window = openWindow()
        const question = dialog(window, "quitConfirmationDialog")
        window.close()
        verify(window.visible, "the close is refused")
        tryCompare(question, "opened", true)
        compare(question.title, "Quit Application")
        compare(question.width, 380)
        compare(question.contentItem.text, "Are you sure you want to quit the application?")

        answer(question, Dialog.No)
        verify(window.visible)
        compare(window.quitConfirmed, false)
        compare(WindowProbe.quitCount, 0)

        window.close()
        answer(question, Dialog.Yes)
        compare(window.quitConfirmed, true)
        compare(WindowProbe.quitCount, 1)
    }

    function test_restartQuitsWithoutAsking() {
        const window = openWindow()
        CoreManager.restartRequested()
        compare(window.quitConfirmed, true)
        compare(WindowProbe.quitCount, 1)
        verify(!dialog(window, "quitConfirmationDialog").visible)
    }

    function test_resetCounters() {
        const window = openWindow()
        const reset = dialog(window, "resetConfirmationDialog")
        chooseFromMenu(window, 0, 0)
        answer(reset, Dialog.Yes)
        compare(hotButtons.resets, 1)

        chooseFromMenu(window, 0, 0)
        tryCompare(reset, "opened", true)
        keyClick(Qt.Key_Escape)
        tryCompare(reset, "visible", false)
        compare(hotButtons.resets, 1, "Escape resets nothing")
    }

    function test_outputsMenu() {
        const window = openWindow()
        const menu = window.menuBar.menuAt(1)
        const items = menuItems(menu)
        compare(items.map(item => item.text), ["A", "B"])
        compare(items.map(item => item.enabled), [true, false])
        compare(items.map(item => item.checked), [true, false])

        // Shown elsewhere, for example from a preview tile.
        canvases.shown = { A: true, B: true }
        canvases.canvasShownChanged("B", true)
        compare(items.map(item => item.checked), [true, true])

        chooseFromMenu(window, 1, 0)
        compare(canvases.calls, [["A", false]])
        // The check follows the manager again, not the click.
        compare(menu.itemAt(0).checked, true)
        canvases.shown = { A: false, B: true }
        canvases.canvasShownChanged("A", false)
        compare(menu.itemAt(0).checked, false)

        window.menuCanvases = [{ canvasId: "C", name: "C", enabled: true }, { canvasId: "A", name: "A2", enabled: true }]
        compare(menuItems(menu).map(item => item.text), ["C", "A2"])
    }

    function test_deviceLost() {
        const window = openWindow()
        const notice = dialog(window, "deviceLostDialog")
        showSpy.target = notice
        canvases.graphicsDeviceLost("device removed")
        tryCompare(notice, "opened", true)
        compare(notice.title, "Graphics Device Lost")
        compare(notice.width, 420)
        compare(notice.contentItem.text,
                "The graphics device was lost (device removed). Video output has stopped. Restart Halvorix to recover.")
        compare(notice.standardButton(Dialog.Ok).text, "Restart")

        keyClick(Qt.Key_Escape)
        mouseClick(window.contentItem, 5, window.contentItem.height - 5)
        wait(50)
        verify(notice.visible, "only its buttons close it")

        canvases.graphicsDeviceLost("again")
        compare(showSpy.count, 1, "a second loss opens no second dialog")

        mouseClick(findChild(notice.header, "dialogCloseButton"))
        tryCompare(notice, "visible", false)
        compare(restartSpy.count, 0, "dismissed without a restart")
        compare(WindowProbe.quitCount, 0)
        canvases.graphicsDeviceLost("later")
        compare(showSpy.count, 1)
    }

    function test_deviceLostRestart() {
        const window = openWindow()
        const notice = dialog(window, "deviceLostDialog")
        canvases.graphicsDeviceLost("device removed")
        answer(notice, Dialog.Ok)
        compare(restartSpy.count, 1)
        compare(WindowProbe.quitCount, 1)
        compare(window.quitConfirmed, true)
        verify(!dialog(window, "quitConfirmationDialog").visible, "the restart quits without the question")
    }

    function test_help_data() {
        return [
            { tag: "unset", base: "", docs: [], shown: false, warns: false },
            { tag: "set", base: "https://help.example.org/",
              docs: ["https://help.example.org/documentation/",
                     "https://help.example.org/documentation/reference/release-notes"], shown: true, warns: false },
            { tag: "not a web address", base: "file:///etc", docs: [], shown: false, warns: true }
        ]
    }

    function test_help(data) {
        if (data.warns)
            ignoreWarning(/help\/baseUrl ignored/)
        WindowProbe.setHelpBaseUrl(data.base)
        const window = openWindow()
        const topBar = findChild(window.contentItem, "topBar")
        const helpMenu = findChild(topBar, "helpButton").menu
        helpMenu.open()
        tryCompare(helpMenu, "opened", true)
        compare([helpMenu.itemAt(0).visible, helpMenu.itemAt(1).visible], [data.shown, data.shown])
        compare(helpMenu.itemAt(0).height > 0, data.shown)
        helpMenu.close()

        topBar.helpAction("docs")
        topBar.helpAction("releaseNotes")
        topBar.helpAction("nonsense")
        compare(WindowProbe.openedUrls, data.docs)

        const about = dialog(window, "aboutDialog")
        topBar.helpAction("about")
        tryCompare(about, "opened", true)
        compare(findChild(about.contentItem, "aboutVersion").text, "1.0.0 (build 282)")
    }

    function test_aboutFromMenuBar() {
        const window = openWindow()
        chooseFromMenu(window, 2, 0)
        tryCompare(dialog(window, "aboutDialog"), "opened", true)
    }
}
