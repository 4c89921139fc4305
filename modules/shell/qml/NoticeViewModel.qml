import QtQuick

// Stand-in until the notice view model is built: the queue stays empty.
QtObject {
    property var gpu: null
    property int gpuTimeoutMs: 10000
    readonly property bool visible: false
    readonly property string kind: ""
    readonly property string text: ""
    readonly property int severity: 0
    readonly property int moreCount: 0

    function dismiss() {
    }

    function cycle() {
    }
}
