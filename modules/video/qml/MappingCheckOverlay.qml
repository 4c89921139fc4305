import QtQuick
import App.Theme

// The cabinets of an LED strip as outlined, numbered cells at their pixel
// rectangles on the sending card's raster, fitted into the item the way the
// renderer fits the folded picture, so each cell lands on its cabinet.
Item {
    id: root

    property int rasterWidth: 0
    property int rasterHeight: 0
    property var cells: []

    readonly property real fitScale: rasterWidth > 0 && rasterHeight > 0
                                     ? Math.min(width / rasterWidth, height / rasterHeight) : 0
    readonly property real fitX: (width - rasterWidth * fitScale) / 2
    readonly property real fitY: (height - rasterHeight * fitScale) / 2

    visible: fitScale > 0 && cells.length > 0

    Repeater {
        model: root.visible ? root.cells : []

        Rectangle {
            id: cell

            required property var modelData
            readonly property real scaledWidth: modelData.w * root.fitScale
            readonly property real scaledHeight: modelData.h * root.fitScale

            x: root.fitX + modelData.x * root.fitScale
            y: root.fitY + modelData.y * root.fitScale
            width: scaledWidth
            height: scaledHeight
            color: "transparent"
            border.width: 1
            border.color: modelData.band % 2 === 0 ? Theme.colorPrimaryBorder : Theme.colorWarning

            Text {
                anchors.centerIn: parent
                visible: cell.scaledWidth > 12 && cell.scaledHeight > 8
                text: String(cell.modelData.ordinal)
                color: Theme.colorTextPrimary
                font.family: Theme.fontFamilyPrimary
                font.pixelSize: Math.floor(Math.max(6, Math.min(cell.scaledHeight * 0.5, cell.scaledWidth * 0.6)))
            }
        }
    }
}
