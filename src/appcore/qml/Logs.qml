import QtQuick

// Stands in for the Logs settings pane until it is built.
Item {
    // The filtered rows; the filter interface is the same object.
    property var entries: null
    property var filter: null
    property var logModel: null
}
