import QtQuick

// Stand-in until the output chips are built: it holds its inputs and draws
// nothing.
Item {
    property var canvases: []
    property var buses: []
    property var streams: null
    property int revision: 0
    property var canvasPlaying: function(canvas) { return false }
    property var busPlaying: function(bus) { return false }

    implicitWidth: 0
    implicitHeight: 24
}
