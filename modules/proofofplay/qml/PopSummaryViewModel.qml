import QtQuick

// Stands in for the proof-of-play summary until it is built: nothing played.
QtObject {
    property var range: null
    property var logger: null
    property var sponsorConfig: null
    property var canvasConfig: null
    property string perDaySponsorId: ""
}
