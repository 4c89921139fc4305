import QtQuick
import QtQuick.Shapes

// A ring with the remaining fraction drawn as an arc from 12 o'clock,
// clockwise, on a 20-unit square scaled to the item's size.
Item {
    id: root

    property real fraction: 0
    property color color: "white"

    Shape {
        width: 20
        height: 20
        scale: root.width / 20
        transformOrigin: Item.TopLeft
        // Curves are tessellated by the default renderer until Qt offers
        // its curve renderer; then this line asks for it:
        // preferredRendererType: Shape.CurveRenderer

        ShapePath {
            strokeColor: Qt.rgba(root.color.r, root.color.g, root.color.b, 0.25)
            strokeWidth: 3
            fillColor: "transparent"
            PathAngleArc {
                centerX: 10; centerY: 10
                radiusX: 7.5; radiusY: 7.5
                startAngle: 0
                sweepAngle: 360
            }
        }
        ShapePath {
            objectName: "progressArc"
            strokeColor: root.fraction > 0 ? root.color : "transparent"
            strokeWidth: 3
            fillColor: "transparent"
            capStyle: ShapePath.FlatCap
            PathAngleArc {
                centerX: 10; centerY: 10
                radiusX: 7.5; radiusY: 7.5
                startAngle: -90
                sweepAngle: 360 * Math.max(0, Math.min(1, root.fraction))
            }
        }
    }
}
