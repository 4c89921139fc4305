import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// Stop alert shown when the graphics device stopped responding. The caller
// waits until the operator presses OK.
Window {
    id: alert

    property string header
    property string message

    width: 480
    height: 220
    minimumWidth: width
    minimumHeight: height
    title: header
    modality: Qt.ApplicationModal
    flags: Qt.Dialog | Qt.WindowStaysOnTopHint
    color: "#1a1f2b"

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 20
        spacing: 12

        Label {
            text: alert.header
            font.bold: true
            font.pixelSize: 16
            color: "#f2f4f8"
        }
        Label {
            Layout.fillWidth: true
            Layout.fillHeight: true
            text: alert.message
            wrapMode: Text.Wrap
            color: "#c8cfdc"
        }
        Button {
            objectName: "okButton"
            Layout.alignment: Qt.AlignRight
            text: qsTr("OK")
            focus: true
            onClicked: alert.close()
            Keys.onReturnPressed: alert.close()
        }
    }
}
