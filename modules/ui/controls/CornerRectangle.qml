import QtQuick
import QtQuick.Shapes

// A filled box with its own radius per corner and an inner border, for
// shapes a plain Rectangle cannot draw here (only outer corners rounded).
// Its members carry the names of the per-corner Rectangle of later Qt
// releases, so it can be swapped for one unchanged.
Item {
    id: box

    component Pen: QtObject {
        property real width: 0
        property color color: "black"
    }

    property color color: "white"
    readonly property Pen border: Pen {}
    property real radius: 0
    property real topLeftRadius: radius
    property real topRightRadius: radius
    property real bottomLeftRadius: radius
    property real bottomRightRadius: radius

    // The stroke runs on a path inset by half its width, so the border lies
    // inside the box as a Rectangle's does; each arc then has the corner's
    // radius less that inset, which keeps the outer edge on the corner's
    // radius.
    QtObject {
        id: d

        readonly property real inset: box.border.width > 0 ? box.border.width / 2 : 0
        readonly property real limit: Math.max(0, Math.min(box.width, box.height) / 2)

        function arc(r) {
            return Math.max(0, Math.min(r, limit) - inset)
        }
    }

    Shape {
        anchors.fill: parent
        // The default renderer draws aliased edges; multisampling the item
        // smooths the rounded corners.
        layer.enabled: true
        layer.samples: 4

        ShapePath {
            fillColor: box.color
            strokeColor: box.border.width > 0 ? box.border.color : "transparent"
            strokeWidth: box.border.width > 0 ? box.border.width : -1
            joinStyle: ShapePath.MiterJoin
            capStyle: ShapePath.FlatCap

            startX: d.inset + d.arc(box.topLeftRadius)
            startY: d.inset

            PathLine {
                x: box.width - d.inset - d.arc(box.topRightRadius)
                y: d.inset
            }
            PathArc {
                x: box.width - d.inset
                y: d.inset + d.arc(box.topRightRadius)
                radiusX: d.arc(box.topRightRadius)
                radiusY: d.arc(box.topRightRadius)
            }
            PathLine {
                x: box.width - d.inset
                y: box.height - d.inset - d.arc(box.bottomRightRadius)
            }
            PathArc {
                x: box.width - d.inset - d.arc(box.bottomRightRadius)
                y: box.height - d.inset
                radiusX: d.arc(box.bottomRightRadius)
                radiusY: d.arc(box.bottomRightRadius)
            }
            PathLine {
                x: d.inset + d.arc(box.bottomLeftRadius)
                y: box.height - d.inset
            }
            PathArc {
                x: d.inset
                y: box.height - d.inset - d.arc(box.bottomLeftRadius)
                radiusX: d.arc(box.bottomLeftRadius)
                radiusY: d.arc(box.bottomLeftRadius)
            }
            PathLine {
                x: d.inset
                y: d.inset + d.arc(box.topLeftRadius)
            }
            PathArc {
                x: d.inset + d.arc(box.topLeftRadius)
                y: d.inset
                radiusX: d.arc(box.topLeftRadius)
                radiusY: d.arc(box.topLeftRadius)
            }
        }
    }
}
