import QtQuick
import QtQuick.Controls.Basic as Basic
import Qt5Compat.GraphicalEffects
import App.Theme
import App.Controls

// The question-mark button at the end of the top bar and its menu. The menu
// opens just below the button, left edges aligned; near the window's right
// edge the style moves it left so it stays inside the window.
IconButton {
    id: control

    readonly property alias menu: helpMenu
    // Without a help host the entries that open its pages are left out.
    property bool onlineHelp: true

    signal helpAction(string id)

    objectName: "helpButton"
    iconCode: "\uf059"
    implicitWidth: 32

    onClicked: helpMenu.popup(control, 0, control.height + Theme.spacingXs)

    Basic.Menu {
        id: helpMenu
        objectName: "helpMenu"
        padding: Theme.spacingSm

        background: Item {
            implicitWidth: 220

            // Without the newer effect module the shadow comes from the
            // compatibility effects: same colour, no offset.
            DropShadow {
                anchors.fill: panel
                source: panel
                color: Theme.colorShadow
                radius: 16
                samples: 33
                horizontalOffset: 0
                verticalOffset: 0
            }

            Rectangle {
                id: panel
                anchors.fill: parent
                color: Theme.colorSurfaceSecondary
                border.width: 1
                border.color: Theme.colorPrimaryBorder
                radius: Theme.radiusLg
            }
        }

        ShellMenuItem {
            text: qsTr("Documentation")
            visible: control.onlineHelp
            height: control.onlineHelp ? implicitHeight : 0
            onTriggered: control.helpAction("docs")
        }
        ShellMenuItem {
            text: qsTr("Release notes")
            visible: control.onlineHelp
            height: control.onlineHelp ? implicitHeight : 0
            onTriggered: control.helpAction("releaseNotes")
        }
        ShellMenuItem {
            text: qsTr("Open-source notices…")
            onTriggered: control.helpAction("notices")
        }
        Basic.MenuSeparator {
            objectName: "helpSeparator"
            padding: 0
            topPadding: 0
            bottomPadding: 0
            contentItem: Rectangle {
                implicitHeight: 1
                color: Theme.colorBorderSubtle
            }
        }
        ShellMenuItem {
            text: qsTr("About Halvorix")
            onTriggered: control.helpAction("about")
        }
    }
}
