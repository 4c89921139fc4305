import QtQuick
import App.Theme
import App.Controls

// Stand-in until the status bar is built: a bar of its height with the
// "Outputs" toggle, which already opens and closes the outputs strip.
Rectangle {
    id: bar

    property bool stripOpen: false
    property var workVm: null
    property int gpuBusyPercent: 0
    property int gpuLevel: 0
    property int cpuPercent: 0
    property int cpuLevel: 0
    property int memoryPercent: 0
    property int memoryLevel: 0
    property real memoryUsedBytes: 0
    property real memoryTotalBytes: 0
    default property alias leftSlot: slot.data

    signal toggleStrip()

    implicitHeight: 32
    color: Theme.colorSurfacePrimary

    Item {
        id: slot
        anchors.left: parent.left
        anchors.right: toggle.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.leftMargin: Theme.spacingSm
        clip: true
    }

    Button {
        id: toggle
        objectName: "stripToggle"
        anchors.right: parent.right
        anchors.rightMargin: Theme.spacingSm
        anchors.verticalCenter: parent.verticalCenter
        implicitHeight: 24
        text: qsTr("Outputs")
        onClicked: bar.toggleStrip()
    }
}
