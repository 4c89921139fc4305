import QtQuick
import App.Theme

// The empty zone of an editor page: an icon, a title and one button per
// action.
Rectangle {
    id: empty

    property string iconCode: ""
    property string title: ""
    property var actions: []
    readonly property alias dashedBorder: dashedBorder
    readonly property alias column: column

    signal actionTriggered(int index)

    color: "transparent"

    Rectangle {
        id: dashedBorder
        anchors.fill: parent
        color: "transparent"
        radius: Theme.radiusLg
        border.width: 1
        border.color: Theme.colorSurfaceElevated
    }

    Column {
        id: column
        anchors.centerIn: parent
        spacing: Theme.spacingLg

        Text {
            objectName: "emptyStateIcon"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: empty.iconCode !== ""
            text: empty.iconCode
            color: Theme.colorTextSecondary
            font.family: Theme.fontFamilyIcon
            font.pixelSize: 32
        }
        Text {
            objectName: "emptyStateTitle"
            anchors.horizontalCenter: parent.horizontalCenter
            text: empty.title
            color: Theme.colorTextPrimary
            font.family: Theme.fontFamilyPrimary
            font.pixelSize: Theme.fontSizeXl
            font.weight: Theme.weightDemiBold
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: Theme.spacingSm

            Repeater {
                model: empty.actions
                delegate: Button {
                    required property var modelData
                    required property int index
                    objectName: "emptyStateAction" + index
                    text: modelData && modelData.text !== undefined ? modelData.text : ""
                    leftPadding: Theme.spacingMd
                    rightPadding: Theme.spacingMd
                    onClicked: empty.actionTriggered(index)
                }
            }
        }
    }
}
