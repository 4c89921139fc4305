import QtQuick
import QtQuick.Controls.Basic as Basic
import App.Theme

// A bar that fills upward in proportion to a value within a range; no
// interaction and no implicit size: its owner sizes it.
Basic.Control {
    id: control

    property real value: 0.0
    property real from: 0.0
    property real to: 1.0
    property color progressColor: Theme.colorSurfacePrimary
    property color backgroundColor: Theme.colorSurfaceSecondary
    property int borderRadius: 0
    // A range reversed (from above to) fills by how far the value has come
    // from `from` toward `to`. An empty range has no position: the bar
    // shows empty rather than a meaningless fill.
    readonly property real position: {
        const p = (value - from) / (to - from)
        return isFinite(p) ? Math.max(0, Math.min(1, p)) : 0
    }

    focusPolicy: Qt.NoFocus
    hoverEnabled: false

    background: Rectangle {
        color: control.backgroundColor
        radius: control.borderRadius
    }

    // The control lays its content item out inside the paddings: the fill
    // places itself against the control's own edges instead, full width.
    contentItem: Item {
        Rectangle {
            objectName: "fill"
            x: -parent.x
            y: control.height - height - parent.y
            width: control.width
            height: control.height * control.position
            color: control.progressColor
            radius: control.borderRadius
        }
    }
}
