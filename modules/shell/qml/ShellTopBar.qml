import QtQuick
import QtQuick.Layouts
import App.Theme
import App.Controls

// The bar across the top of the main window. It changes nothing itself: it
// shows the current page and reports the operator's picks, and the window
// decides what they do.
Rectangle {
    id: bar

    property int currentView: 0
    property bool onlineHelp: true
    property real windowWidth: Window.window ? Window.window.width : 0
    readonly property bool compact: Fold.compact(windowWidth)
    default property alias trailing: trailingRow.data

    signal pageRequested(int view)
    signal helpAction(string id)

    implicitHeight: 48
    color: Theme.colorSurfacePrimary

    // Drawn beneath the row, so the current tab's underline covers it.
    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: Theme.colorSurfaceSecondary
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: Theme.spacingMd
        anchors.rightMargin: Theme.spacingMd
        spacing: 0

        Image {
            objectName: "logo"
            source: "qrc:/assets/icons/logo64.png"
            sourceSize: Qt.size(64, 64)
            fillMode: Image.PreserveAspectFit
            Layout.preferredWidth: 24
            Layout.preferredHeight: 24
            Layout.rightMargin: Theme.spacingMd
            Layout.alignment: Qt.AlignVCenter
        }

        // The tab order is not the numeric order: Overlays (5) stands between
        // Perimeter and Library.
        Row {
            objectName: "tabsRow"
            Layout.fillHeight: true
            spacing: 0

            Repeater {
                model: [
                    { text: qsTr("Hot buttons"), icon: "\uf58d", view: 0, name: "shellTab" },
                    { text: qsTr("Sequences"), icon: "\uf008", view: 1, name: "shellTab" },
                    { text: qsTr("Perimeter"), icon: "\uf641", view: 2, name: "perimeterTab" },
                    { text: qsTr("Overlays"), icon: "\uf5fd", view: 5, name: "overlaysTab" },
                    { text: qsTr("Library"), icon: "\uf001", view: 3, name: "shellTab" },
                    { text: qsTr("Settings"), icon: "\uf013", view: 4, name: "shellTab" }
                ]

                ShellTab {
                    required property var modelData
                    objectName: modelData.name
                    height: parent.height
                    text: modelData.text
                    iconCode: modelData.icon
                    current: bar.currentView === modelData.view
                    compact: bar.compact
                    onClicked: bar.pageRequested(modelData.view)
                }
            }
        }

        Item {
            Layout.fillWidth: true
        }

        Row {
            id: trailingRow
            objectName: "trailingRow"
            Layout.fillHeight: true
            spacing: Theme.spacingSm
        }

        HelpMenuButton {
            Layout.leftMargin: Theme.spacingSm
            Layout.alignment: Qt.AlignVCenter
            onlineHelp: bar.onlineHelp
            onHelpAction: id => bar.helpAction(id)
        }
    }
}
