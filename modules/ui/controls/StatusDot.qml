import QtQuick
import App.Theme

// A small run-state mark. The square form marks a lost signal or another
// fault. The radius follows the width, so a wider dot has round ends.
Rectangle {
    property color tone: Theme.colorTextTertiary
    property bool square: false

    implicitWidth: 10
    implicitHeight: 10
    color: tone
    radius: square ? 2 : width / 2
}
