import QtQuick

// Stands in for the overlay operator's view model until it is built: no
// overlay is on air.
QtObject {
    property var manager: null
    property var overlays: null
    readonly property int onAirCount: 0
}
