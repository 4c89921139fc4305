import QtQuick

// A small readout of one canvas renderer's frame delivery and cadence. Made
// only while the renderer's statistics switch is on, so ordinary running
// evaluates none of these bindings.
Rectangle {
    id: root

    required property QtObject renderer

    readonly property bool hasRenderer: renderer !== null
    readonly property string cadenceLabel: hasRenderer && renderer.cadenceRate !== "—"
                                           ? renderer.cadenceRate + "Hz (" + renderer.cadenceRateSource + ")"
                                           : "—"
    readonly property int late: hasRenderer ? renderer.framesLate : 0
    readonly property int overflow: hasRenderer ? renderer.framesDroppedOverflow : 0
    readonly property string overflowSuffix: hasRenderer && renderer.overflowBySource !== ""
                                             ? "  [" + renderer.overflowBySource + "]" : ""
    readonly property string uploadSuffix: !hasRenderer ? ""
                                           : renderer.framesReadback > 0 ? "  rb:" + String(renderer.framesReadback)
                                           : renderer.framesHardwareUpload > 0 ? "  hw" : ""
    // Numbers go in as decimal strings: a number argument would be
    // formatted with six significant digits (2e+06).
    property alias firstLine: line1
    property alias secondLine: line2

    anchors.left: parent ? parent.left : undefined
    anchors.top: parent ? parent.top : undefined
    anchors.leftMargin: 4
    anchors.topMargin: 4
    radius: 3
    color: "#00263c"
    opacity: 0.85
    z: 100
    visible: hasRenderer && renderer.statsVisible
    width: Math.max(line1.implicitWidth, line2.implicitWidth) + 8
    height: lines.implicitHeight + 4

    Column {
        id: lines
        anchors.centerIn: parent
        spacing: 2

        Text {
            id: line1
            font.family: "Chivo Mono"
            font.pixelSize: 11
            color: root.late > 0 || root.overflow > 0 ? "#f78234" : "#888888"
            text: qsTr("d%1 · %2 shown · %3 late · %4 ovf%5%6")
                .arg(String(root.hasRenderer ? root.renderer.queueDepth : 0))
                .arg(String(root.hasRenderer ? root.renderer.framesPresented : 0))
                .arg(String(root.late))
                .arg(String(root.overflow))
                .arg(root.overflowSuffix)
                .arg(root.uploadSuffix)
        }
        Text {
            id: line2
            font.family: "Chivo Mono"
            font.pixelSize: 11
            color: "#888888"
            text: qsTr("%1 · %2 · jitter %3ns · lat %4ns")
                .arg(root.hasRenderer ? root.renderer.lockState : "Unlocked")
                .arg(root.cadenceLabel)
                .arg(String(root.hasRenderer ? root.renderer.tickJitterNs : 0))
                .arg(String(root.hasRenderer ? root.renderer.latencyOffsetNs : 0))
        }
    }
}
