pragma Singleton
import QtQuick
import App.Core

// Switches the main page, opens a settings pane, and decides whether the
// outputs strip starts open. Its one piece of state is the settings page,
// which the main window hands over once that page has loaded.
QtObject {
    property var configuration: null

    // Passes any number on unchanged: outside 0..5 simply no tab is current.
    function goTo(view) {
        CoreManager.currentView = view
    }

    // The settings page shows first; selecting the pane needs the page, which
    // may not have loaded yet.
    function openSettings(key) {
        goTo(4)
        if (configuration && typeof configuration.showPane === "function")
            configuration.showPane(key)
    }

    // A stored text "true" or boolean true opens the strip whatever the
    // height; any other stored value keeps it closed. Without a stored choice
    // a tall window opens it.
    function stripOpenFor(saved, windowHeight) {
        if (saved === "" || saved === undefined || saved === null)
            return windowHeight >= 900
        return saved === true || saved === "true"
    }
}
