import QtQuick

// Stands in for the hot-button settings pane until it is built.
Item {
    signal openHotButtonsRequested()
    // Its "Import from SVL…" button.
    signal importSvlRequested()
    // The pane has no form yet: a flush only reports itself, so the order in
    // which callers commit stays visible.
    signal flushed()

    function flush() {
        flushed()
    }
}
