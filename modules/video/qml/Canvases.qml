import QtQuick

// Stands in for the canvases pane until the canvas screens are built.
Item {
    property string venueName: ""

    signal patchRequested()
    // The pane has no form yet: a flush only reports itself, so the order in
    // which callers commit stays visible.
    signal flushed()

    function flush() {
        flushed()
    }
}
