import QtQuick
import QtTest
import App.Core
import App.Shell
import App.Library
import HvxTest
import hvx

// The main window: title, the outputs strip's state, page routing, the
// live values gutter.
TestCase {
    id: testCase
    name: "MainWindow"
    when: windowShown

    Component {
        id: mainComponent
        Main {
            visibility: Window.Windowed
        }
    }

    function init() {
        failOnWarning(/.?/)
    }

    function cleanup() {
        CoreManager.currentView = 0
        ShellNavigator.configuration = null
    }

    function openWindow(height) {
        const window = createTemporaryObject(mainComponent, testCase, { width: 1400, height: height })
        verify(window)
        tryCompare(window, "height", height)
        return window
    }

    function test_titleWithoutDataFolder() {
        const window = openWindow(700)
        compare(window.title, "Halvorix")
        compare(window.quitConfirmed, false)
    }

    // Each window hands external control the key image style once, as it
    // completes.
    function test_keyImageStyle() {
        const before = parseInt(ShellProbe.keyImageStyle().split(" ")[0])
        openWindow(700)
        compare(ShellProbe.keyImageStyle(), (before + 1) + " Open Sans #0070b0 #063e67 #000000")
    }

    // One sequence, because the choice is stored for every later window:
    // unsaved the height decides, from the first toggle on the choice does.
    function test_stripState() {
        const window = openWindow(899)
        compare(window.stripChosen, false)
        compare(window.stripOpen, false)
        window.height = 900
        tryCompare(window, "stripOpen", true)
        window.height = 899
        tryCompare(window, "stripOpen", false)

        mouseClick(findChild(window.contentItem, "stripToggle"))
        compare(window.stripChosen, true)
        compare(window.stripOpen, true)
        window.height = 600
        tryCompare(window, "height", 600)
        compare(window.stripOpen, true, "height no longer matters")
        verify(!findChild(window.contentItem, "outputsStrip").active, "nothing to show without bus, canvas, stream")

        const next = openWindow(500)
        compare(next.stripChosen, true)
        compare(next.stripOpen, true, "a new window honours the stored choice")
        mouseClick(findChild(next.contentItem, "stripToggle"))
        const third = openWindow(1000)
        compare(third.stripOpen, false)
    }

    function test_routing() {
        const window = openWindow(800)
        const stack = findChild(window.contentItem, "contentLayout")
        CoreManager.currentView = 5
        compare(stack.currentIndex, 5)
        verify(stack.children[5].visible)
        compare(stack.children[5].objectName, "overlaysView")

        const settings = findChild(window.contentItem, "configurationView")
        compare(ShellNavigator.configuration, settings)
        const pop = findChild(settings, "pane_pop")
        settings.showProofOfPlay("s1")
        settings.showPane("canvases")
        CoreManager.currentView = 3
        findChild(window.contentItem, "libraryPage").reportRequested()
        compare(pop.logVm.sponsorFilter, "")
        compare(settings.currentKey, "pop")
        compare(CoreManager.currentView, 4)

        CoreManager.currentView = 0
        findChild(window.contentItem, "libraryPage").sponsorsSettingsRequested()
        compare(settings.currentKey, "sponsors")
        compare(CoreManager.currentView, 4)

        ShellNavigator.openSettings("osc")
        compare(settings.currentKey, "osc")

        CoreManager.currentView = 2
        findChild(window.contentItem, "perimeterPage").settingsRequested("patch")
        compare(CoreManager.currentView, 4)
        compare(settings.currentKey, "patch")

        const topBar = findChild(window.contentItem, "topBar")
        compare(topBar.currentView, 4)
        topBar.pageRequested(1)
        compare(CoreManager.currentView, 1)

        // Another screen asks to show a clip: the library page opens it.
        MediaLibraryManager.openInLibrary("m1", "cues")
        compare(CoreManager.currentView, 3)
    }

    function test_liveValuesGutterNarrowsThePage() {
        const window = openWindow(800)
        const stack = findChild(window.contentItem, "contentLayout")
        const full = stack.width
        const button = findChild(window.contentItem, "liveValuesButton")
        verify(!button.visible, "the toggle stays hidden until the panel is built")
        button.toggled()
        compare(window.liveValuesOpen, true)
        compare(button.open, true)
        tryCompare(stack, "width", full - 452)
        const fields = findChild(window, "overlayFields")
        compare(fields.tenthsShown, true, "tenths only while the panel is open")
        const panel = findChild(window.contentItem, "liveValuesPanel")
        compare(panel.width, 420)
        panel.closeRequested()
        compare(window.liveValuesOpen, false)
        compare(fields.tenthsShown, false)
        tryCompare(stack, "width", full)
    }

    function test_liveValuesPanelRouting() {
        const window = openWindow(800)
        window.liveValuesOpen = true
        const panel = findChild(window.contentItem, "liveValuesPanel")
        panel.openOverlaysRequested()
        compare(CoreManager.currentView, 5)
        CoreManager.currentView = 1
        panel.openTeamsRequested("t1")
        compare(CoreManager.currentView, 5)
        compare(window.liveValuesOpen, true)
    }
}
