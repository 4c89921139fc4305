import QtQuick
import App.Theme

// A 1 px rule. No implicit width: a caller makes it fill its row.
Rectangle {
    implicitHeight: 1
    color: Theme.colorBorderSubtle
}
