import QtQuick

// Stand-in until the on-air button is built: it takes its size and shows
// nothing.
Item {
    required property var vm
    property bool compact: false

    signal goTo(int view)

    implicitWidth: 0
    implicitHeight: 32
}
