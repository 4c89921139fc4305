import QtQuick

// Stands in for the General settings pane until it is built: it holds its
// inputs and makes the video card it is given.
Item {
    id: pane

    property bool allowCrashReports: false
    property bool allowHardwareProfile: false
    property string gpuName: ""
    property Component videoExtension: null
    property bool showVideoCard: Qt.platform.os === "windows"

    signal crashReportsToggled(bool allowed)
    signal hardwareProfileToggled(bool allowed)

    Item {
        id: cards
    }

    Component.onCompleted: {
        if (!videoExtension)
            return
        const card = videoExtension.createObject(cards)
        if (card)
            card.visible = Qt.binding(() => pane.showVideoCard)
    }
}
