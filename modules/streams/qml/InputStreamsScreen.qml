import QtQuick

// Stands in for the input streams pane until it is built.
Item {
    // The pane has no form yet: a flush only reports itself, so the order in
    // which callers commit stays visible.
    signal flushed()

    function flush() {
        flushed()
    }
}
