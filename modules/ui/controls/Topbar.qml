import QtQuick
import QtQuick.Controls.Basic as Basic
import App.Theme

// A top tool bar. It arranges nothing and groups no buttons: what its caller
// places inside goes into the bar's content area.
Basic.ToolBar {
    leftPadding: 8
    rightPadding: 8
    topPadding: 0
    bottomPadding: 0

    // No implicit size: an empty bar is 0 px high.
    background: Rectangle {
        color: Theme.colorSurfacePrimary

        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 1
            color: Theme.colorSurfaceSecondary
        }
    }
}
