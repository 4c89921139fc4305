import QtQuick

// A splash document that cannot be created: the property it binds does not exist.
Window {
    required property var progress
    width: undefinedSizeOfNothing
    Rectangle { anchors.fill: parent; color: nosuchcolor( }
}
