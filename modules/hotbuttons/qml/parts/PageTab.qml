import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Shapes
import App.Theme

// One page's tab in the page bar: its name, whether it is on show, a badge
// with how many of its buttons play, and the drop-target look while a
// dragged selection hovers over it. It reports clicks and wheel turns and
// decides nothing itself.
Control {
    id: tab

    property int pageId: 0
    property string name: ""
    property bool current: false
    property int playingCount: 0
    property bool dropTarget: false
    property bool shown: true

    readonly property int borderW: dropTarget ? 2 : 1
    readonly property int padX: 14

    signal clicked()
    signal wheel(int delta)

    // The physical direction: positive while the top of the wheel turns away
    // from the user, whatever the system's natural-scrolling setting.
    function physicalDelta(event) {
        return event.inverted ? -event.angleDelta.y : event.angleDelta.y
    }

    leftPadding: padX + borderW
    rightPadding: padX + borderW
    topPadding: 0
    bottomPadding: 0
    implicitWidth: Math.ceil(row.implicitWidth) + leftPadding + rightPadding
    implicitHeight: 32
    focusPolicy: Qt.StrongFocus

    background: Rectangle {
        radius: 5
        color: tab.dropTarget ? Qt.rgba(Theme.colorBorder.r, Theme.colorBorder.g, Theme.colorBorder.b, 0.2)
                              : tab.current ? Theme.colorPrimary : Theme.colorSurfaceElevated
        border.width: tab.dropTarget ? 0 : 1
        border.color: tab.current ? Theme.colorPrimaryBorder : Theme.colorSurfaceElevated

        Shape {
            id: outline
            anchors.fill: parent
            visible: tab.dropTarget

            ShapePath {
                strokeColor: Theme.colorBorder
                strokeWidth: 2
                fillColor: "transparent"
                strokeStyle: ShapePath.DashLine
                dashPattern: [3, 3]
                capStyle: ShapePath.FlatCap
                startX: 5
                startY: 1
                PathLine { x: outline.width - 5; y: 1 }
                PathArc { x: outline.width - 1; y: 5; radiusX: 4; radiusY: 4 }
                PathLine { x: outline.width - 1; y: outline.height - 5 }
                PathArc { x: outline.width - 5; y: outline.height - 1; radiusX: 4; radiusY: 4 }
                PathLine { x: 5; y: outline.height - 1 }
                PathArc { x: 1; y: outline.height - 5; radiusX: 4; radiusY: 4 }
                PathLine { x: 1; y: 5 }
                PathArc { x: 5; y: 1; radiusX: 4; radiusY: 4 }
            }
        }
    }

    contentItem: Row {
        id: row
        spacing: 8

        Text {
            objectName: "tabName"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, 240)
            text: tab.name
            elide: Text.ElideRight
            color: Theme.colorTextPrimary
            font.family: Theme.fontFamilyPrimary
            font.pixelSize: 14
            font.weight: tab.current ? Font.DemiBold : Font.Normal
        }
        Rectangle {
            objectName: "tabBadge"
            anchors.verticalCenter: parent.verticalCenter
            visible: tab.playingCount > 0
            height: 16
            radius: 8
            width: Math.max(16, badgeRow.implicitWidth + 10)
            color: Theme.paletteGreen7

            Row {
                id: badgeRow
                anchors.centerIn: parent
                spacing: 4

                Rectangle {
                    objectName: "tabBadgeDot"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 6
                    height: 6
                    radius: 3
                    color: Theme.onColor(Theme.paletteGreen7)
                }
                Text {
                    objectName: "tabBadgeText"
                    anchors.verticalCenter: parent.verticalCenter
                    text: tab.playingCount
                    color: Theme.onColor(Theme.paletteGreen7)
                    font.family: Theme.fontFamilyPrimary
                    font.pixelSize: Theme.fontSizeXs
                    font.weight: Font.DemiBold
                }
            }
        }
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton
        cursorShape: Qt.PointingHandCursor
        onClicked: tab.clicked()
    }

    WheelHandler {
        objectName: "tabWheel"
        target: null
        onWheel: event => tab.wheel(tab.physicalDelta(event))
    }

    Keys.onReturnPressed: tab.clicked()
    Keys.onSpacePressed: tab.clicked()
}
