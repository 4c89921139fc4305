import QtQuick

// Stands in for the sponsors pane until it is built.
Item {
    property var vm: null

    // The pane has no form yet: a flush only reports itself, so the order in
    // which callers commit stays visible.
    signal flushed()

    function flush() {
        flushed()
    }
}
