import QtQuick
import QtQuick.Controls

// The start-up window: product name, version, a progress track and one text
// row that says what start-up is doing, that a step is slow, or that it failed.
Window {
    id: root

    required property var progress
    property bool coreReady: false
    property bool finished: false

    readonly property int phaseLoading: 0
    readonly property int phaseSlow: 1
    readonly property int phaseError: 2
    readonly property int phaseReady: 3
    readonly property int phase: progress ? progress.phase : phaseLoading
    readonly property bool reducedMotion: progress ? progress.reducedMotion : false

    width: 800
    height: 450
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height
    x: screen ? Math.floor(screen.virtualX + (screen.width - width) / 2) : 0
    y: screen ? Math.floor(screen.virtualY + (screen.height - height) / 2) : 0
    title: "Halvorix"
    color: "transparent"
    flags: Qt.SplashScreen | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
    visible: progress !== null && !finished

    onPhaseChanged: {
        if (phase === phaseReady)
            readySequence.start()
    }

    SequentialAnimation {
        id: readySequence
        NumberAnimation {
            target: stage
            property: "opacity"
            to: 0
            duration: root.reducedMotion ? 0 : 320
        }
        ScriptAction {
            script: {
                root.finished = true
                root.progress.readyFinished()
            }
        }
    }

    Rectangle {
        id: stage
        anchors.fill: parent
        radius: 12
        color: "#10141c"
        border.width: 1
        border.color: "#262d3b"
        clip: true

        Column {
            x: 360
            y: 112
            spacing: 6
            Text {
                text: "Halvorix"
                color: "#f2f4f8"
                font.family: "Open Sans"
                font.pixelSize: 44
                font.weight: Font.DemiBold
            }
            Text {
                objectName: "version"
                text: root.progress ? root.progress.version : ""
                color: "#9aa3b5"
                font.family: "Chivo Mono"
                font.pixelSize: 13
            }
        }

        Rectangle {
            id: track
            x: 360
            y: 196
            width: 392
            height: 3
            color: "#262d3b"
            clip: true

            Rectangle {
                id: fill
                objectName: "fill"
                height: parent.height
                width: parent.width * (root.progress ? root.progress.fraction : 0)
                color: root.phase === root.phaseSlow ? "#e0a030"
                     : root.phase === root.phaseError ? "#e04848" : "#3d7fe0"
                Behavior on width {
                    NumberAnimation { duration: root.reducedMotion ? 0 : 300; easing.type: Easing.OutQuad }
                }
            }
        }

        Item {
            x: 360
            y: 212
            width: 392
            height: 40

            Row {
                objectName: "statusRow"
                visible: root.phase === root.phaseLoading || root.phase === root.phaseReady
                spacing: 8
                Text {
                    text: root.progress ? root.progress.statusText : ""
                    color: "#c8cfdc"
                    font.pixelSize: 13
                }
                Text {
                    text: root.progress ? root.progress.counterText : ""
                    color: "#6f788a"
                    font.pixelSize: 13
                }
            }

            Column {
                objectName: "slowRow"
                visible: root.phase === root.phaseSlow
                Text {
                    text: root.progress ? root.progress.slowTitle + "   " + root.progress.counterText : ""
                    color: "#e0a030"
                    font.pixelSize: 13
                }
                Text {
                    text: root.progress ? root.progress.slowDetail : ""
                    color: "#9aa3b5"
                    font.pixelSize: 12
                }
            }

            Item {
                objectName: "errorRow"
                visible: root.phase === root.phaseError
                anchors.fill: parent
                Column {
                    anchors.left: parent.left
                    anchors.right: quitButton.left
                    anchors.rightMargin: 8
                    Text {
                        width: parent.width
                        text: root.progress ? root.progress.errorTitle : ""
                        color: "#e04848"
                        font.pixelSize: 13
                        elide: Text.ElideRight
                    }
                    Text {
                        width: parent.width
                        text: root.progress ? root.progress.errorDetail : ""
                        color: "#9aa3b5"
                        font.pixelSize: 12
                        elide: Text.ElideRight
                    }
                }
                Button {
                    id: quitButton
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("Quit")
                    onClicked: root.progress.quit()
                }
            }
        }
    }
}
