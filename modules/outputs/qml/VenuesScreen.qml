import QtQuick

// Stands in for the venues page until it is built.
Item {
    property var venueVm: null
    property var foundVm: null

    signal backRequested()
}
