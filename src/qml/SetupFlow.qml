import QtQuick
import QtQuick.Controls

// First-run setup. Its steps arrive with the setup feature; without a view
// model the window completes setup itself so start-up can go on.
ApplicationWindow {
    id: window

    property var vm: null
    property var startup: null
    property bool reducedMotion: false
    property bool done: false

    signal dismissed()

    width: 960
    height: 640
    visible: true
    title: qsTr("Set up Halvorix")
    color: "#10141c"

    function finish() {
        if (done)
            return
        done = true
        if (vm)
            vm.finish("")
        else if (startup)
            startup.finishSetup()
        window.hide()
        window.dismissed()
    }

    onClosing: function (close) {
        // A quit of the whole application closes the window without
        // finishing setup, so setup opens again at the next start.
        if (startup && startup.quitting)
            return
        finish()
    }

    Component.onCompleted: {
        if (!vm)
            Qt.callLater(finish)
    }

    Label {
        anchors.centerIn: parent
        text: qsTr("Setting up Halvorix")
        color: "#f2f4f8"
        font.pixelSize: 24
    }
}
