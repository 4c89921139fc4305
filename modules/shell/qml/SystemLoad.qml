import QtQuick

// Stand-in until the load sampler is built: every reading is zero.
QtObject {
    readonly property int cpuPercent: 0
    readonly property int memoryPercent: 0
    readonly property int cpuLevel: 0
    readonly property int memoryLevel: 0
    readonly property real memoryUsedBytes: 0
    readonly property real memoryTotalBytes: 0

    signal changed()
}
