import QtQuick

// Everything the application draws above the canvas renderer inside a
// compositor's scene. It lives in the compositor's own engine: it takes what
// it shows from the three properties handed in and binds no shared
// singleton, only per-engine singleton documents.
Item {
    id: root

    required property string productionId
    required property QtObject canvasRenderer
    required property QtObject scene

    anchors.fill: parent

    Loader {
        anchors.fill: parent
        z: 100
        active: root.canvasRenderer !== null && root.canvasRenderer.statsVisible
        sourceComponent: CanvasStatsOverlay {
            renderer: root.canvasRenderer
        }
    }

    MappingCheckOverlay {
        objectName: "mappingCheck"
        anchors.fill: parent
        rasterWidth: root.scene && root.scene.rasterWidth !== undefined ? root.scene.rasterWidth : 0
        rasterHeight: root.scene && root.scene.rasterHeight !== undefined ? root.scene.rasterHeight : 0
        cells: root.scene && root.scene.patternCells !== undefined ? root.scene.patternCells : []
    }
}
