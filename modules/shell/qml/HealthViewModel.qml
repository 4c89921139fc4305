import QtQuick

// Stand-in until the health view model is built: no problem is reported.
QtObject {
    property var outputs: null
    property var control: null
    property var controlConfig: null
    property var streams: null
    property var gpu: null
    property string venueName: ""
    readonly property int problemCount: 0
    readonly property int severity: 0
    readonly property var problems: []
}
