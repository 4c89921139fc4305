import QtQuick

// Stands in for the live values panel until it is built.
Item {
    required property var vm
    property var fields: null
    property var overlays: null

    signal closeRequested()
    signal openOverlaysRequested()
    signal openTeamsRequested(string teamId)
}
