import QtQuick

// Stands in for the LED surface page until it is built.
Item {
    property var vm: null
    property var screenVm: null
    property Component sendingExtension: null

    signal backRequested()
    signal removeOutputRequested(string outputId, string outputName)
    signal removeOutputConfirmed(string outputId)
    // The page has no form yet: a flush only reports itself, so the order in
    // which callers commit stays visible.
    signal flushed()

    function flush() {
        flushed()
    }

    function ask(title, body, items, confirmLabel, action) {
    }
}
