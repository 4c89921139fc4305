import QtQuick
import QtTest
import App.Core
import App.Shell

// The navigator: page switch, opening a settings pane, the strip rule.
TestCase {
    id: testCase
    name: "ShellNavigator"

    QtObject {
        id: fakeSettingsPage
        property var shown: []
        function showPane(key) {
            shown.push(key)
        }
    }

    function cleanup() {
        ShellNavigator.configuration = null
        CoreManager.currentView = 0
    }

    function test_stripOpenFor_data() {
        return [
            { tag: "nothing stored, tall", saved: "", height: 900, open: true },
            { tag: "nothing stored, short", saved: "", height: 899, open: false },
            { tag: "undefined", saved: undefined, height: 1200, open: true },
            { tag: "null", saved: null, height: 300, open: false },
            { tag: "text true, short", saved: "true", height: 500, open: true },
            { tag: "boolean true", saved: true, height: 100, open: true },
            { tag: "boolean false", saved: false, height: 2000, open: false },
            { tag: "text false", saved: "false", height: 2000, open: false },
            { tag: "text one", saved: "1", height: 2000, open: false },
            { tag: "number one", saved: 1, height: 2000, open: false }
        ]
    }

    function test_stripOpenFor(data) {
        compare(ShellNavigator.stripOpenFor(data.saved, data.height), data.open)
    }

    function test_goToPassesAnyNumber() {
        ShellNavigator.goTo(5)
        compare(CoreManager.currentView, 5)
        ShellNavigator.goTo(9)
        compare(CoreManager.currentView, 9)
    }

    // Before the settings page is assigned only the page switches; after, the
    // pane is selected too.
    function test_openSettings() {
        ShellNavigator.openSettings("osc")
        compare(CoreManager.currentView, 4)
        CoreManager.currentView = 0
        ShellNavigator.configuration = fakeSettingsPage
        ShellNavigator.openSettings("osc")
        compare(CoreManager.currentView, 4)
        compare(fakeSettingsPage.shown, ["osc"])
    }

    function test_openSettingsWithoutShowPane() {
        ShellNavigator.configuration = testCase
        ShellNavigator.openSettings("patch")
        compare(CoreManager.currentView, 4)
    }
}
