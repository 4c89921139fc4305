import QtQuick

// Stands in for the background-work view model until it is built: no work
// is shown.
QtObject {
    property var workService: null
    property var mediaLibrary: null
}
