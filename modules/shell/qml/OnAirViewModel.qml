import QtQuick

// Stand-in until the on-air view model is built: nothing is on air.
QtObject {
    property var sequences: null
    property var perimeter: null
    property var hotButtons: null
    property var overlays: null
    readonly property int count: 0
    readonly property string summary: ""
    readonly property var rows: []

    signal changed()
}
