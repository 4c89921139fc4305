import QtQuick

// Stands in for the play log until it is built: no play, unfiltered.
QtObject {
    property var range: null
    property var logger: null
    property var sponsorConfig: null
    property var canvasConfig: null
    property var library: null
    property string sponsorFilter: ""
    property string canvasFilter: ""
    property string resultFilter: "all"
}
