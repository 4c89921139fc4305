import QtQuick

// Stands in for the list of overlays until it is built: no overlay.
QtObject {
    property var manager: null
    property var config: null
    // One map of canvasId and name per canvas, naming each overlay's canvas.
    property var canvases: []
    readonly property int count: 0
}
