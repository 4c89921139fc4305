import QtQuick
import App.Theme

// The kit's one keyboard-focus indicator. Declared inside the item whose
// outline it traces; it lays itself out from that parent, a gap away from the
// parent's edge so it never merges with the control's own border.
Rectangle {
    property bool shown: false
    // The corner radius of the parent; the ring's corners run concentric with it.
    property real controlRadius: Theme.radiusMd

    visible: shown
    anchors.fill: parent
    anchors.margins: -(Theme.focusRingOffset + Theme.focusRingWidth)
    radius: controlRadius + Theme.focusRingOffset + Theme.focusRingWidth
    color: "transparent"
    border.width: Theme.focusRingWidth
    border.color: Theme.colorFocusRing
    z: 10
}
