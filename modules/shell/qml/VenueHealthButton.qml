import QtQuick

// Stand-in until the venue-health button is built: it takes its size and
// shows nothing.
Item {
    required property var vm
    property bool compact: false

    implicitWidth: 0
    implicitHeight: 32
}
