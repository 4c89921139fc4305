import QtQuick

// Stands in for the OSC pane until it is built.
Item {
    property var onAir: null
    property var perimeterManager: null

    // The pane has no form yet: a flush only reports itself, so the order in
    // which callers commit stays visible.
    signal flushed()

    function flush() {
        flushed()
    }
}
