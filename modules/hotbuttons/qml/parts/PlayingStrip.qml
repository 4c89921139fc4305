import QtQuick
import QtQuick.Layouts
import App.Theme
import App.Controls
import App.HotButtons

// What plays now, in the page bar: a status dot and the count, then the
// label and remaining time of the button that started last with a thin bar
// of its remaining run between them. Its reserved width depends on fonts
// only, so playback never refolds the page tabs.
Rectangle {
    id: strip

    property int playingCount: 0
    property string label: ""
    property string timeText: ""
    property real progress: 0
    property real progressRate: 0

    readonly property real gap: Theme.spacingMd
    readonly property real reservedWidth: 2 * gap + dot.implicitWidth
                                          + Math.max(Math.ceil(idleState.advanceWidth), Math.ceil(busyState.advanceWidth))
                                          + 80 + Math.ceil(timeReserve.advanceWidth) + 4 * gap
    readonly property bool trackShown: track.width >= 40 && strip.width >= reservedWidth + 40
    readonly property alias smoothProgress: smoothProgress

    implicitHeight: 32
    radius: Theme.radiusMd
    color: Theme.colorSurfacePrimary
    clip: true

    TextMetrics {
        id: idleState
        font: stateText.font
        text: qsTr("Nothing playing")
    }
    TextMetrics {
        id: busyState
        font: stateText.font
        text: qsTr("%1 playing").arg(99)
    }
    TextMetrics {
        id: timeReserve
        font: timeLabel.font
        text: "00:00"
    }

    SmoothProgress {
        id: smoothProgress
        objectName: "stripSmoothProgress"
        value: strip.progress
        rate: strip.trackShown ? strip.progressRate : 0
        active: strip.visible && strip.Window.window !== null
                && strip.Window.window.visibility !== Window.Hidden
                && strip.Window.window.visibility !== Window.Minimized
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: strip.gap
        anchors.rightMargin: strip.gap
        spacing: strip.gap

        StatusDot {
            id: dot
            objectName: "stripDot"
            Layout.minimumWidth: implicitWidth
            Layout.alignment: Qt.AlignVCenter
            tone: strip.playingCount > 0 ? Theme.colorSuccess : Theme.colorStatusIdle
        }
        Text {
            id: stateText
            objectName: "stripState"
            Layout.minimumWidth: implicitWidth
            Layout.alignment: Qt.AlignVCenter
            text: strip.playingCount > 0 ? qsTr("%1 playing").arg(strip.playingCount) : qsTr("Nothing playing")
            color: Theme.colorTextPrimary
            font.family: Theme.fontFamilyPrimary
            font.pixelSize: Theme.fontSizeBody
            font.weight: Theme.weightDemiBold
        }
        Text {
            objectName: "stripLabel"
            Layout.preferredWidth: Math.min(implicitWidth, 200)
            Layout.minimumWidth: 0
            Layout.alignment: Qt.AlignVCenter
            text: strip.label
            elide: Text.ElideRight
            color: Theme.colorTextPrimary
            font.family: Theme.fontFamilyPrimary
            font.pixelSize: Theme.fontSizeBody
        }
        Item {
            id: track
            objectName: "stripTrack"
            Layout.fillWidth: true
            Layout.preferredWidth: 0
            Layout.minimumWidth: 0
            Layout.alignment: Qt.AlignVCenter
            implicitHeight: 4

            Rectangle {
                objectName: "stripBar"
                anchors.fill: parent
                visible: strip.trackShown
                radius: 2
                color: Theme.colorLiveProgress

                Rectangle {
                    objectName: "stripFill"
                    height: parent.height
                    width: parent.width * smoothProgress.displayed
                    radius: 2
                    color: Theme.colorSuccess
                }
            }
        }
        Text {
            id: timeLabel
            objectName: "stripTime"
            Layout.minimumWidth: implicitWidth
            Layout.alignment: Qt.AlignVCenter
            text: strip.timeText
            color: Theme.colorTextSecondary
            font.family: Theme.fontFamilyMono
            font.pixelSize: Theme.fontSizeBody
        }
    }
}
