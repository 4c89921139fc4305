import QtQuick

// Stands in for the live values' field list until it is built: no field.
QtObject {
    property var manager: null
    // While true the list follows tenths of seconds.
    property bool tenthsShown: false
    readonly property int count: 0
}
