import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Basic as Basic
import App.Theme

// A bar that lays out what a screen places in it in one row and makes the
// sidebar buttons among those items exclusive: at most one is checked.
Basic.ToolBar {
    default property alias content: customContent.children

    padding: 4
    Layout.fillWidth: true

    background: Rectangle {
        color: Theme.colorSurfacePrimary
    }

    RowLayout {
        id: customContent
        objectName: "customContent"
        anchors.fill: parent
        spacing: 8

        // Buttons are found by their mark, also those a repeater adds later.
        // A button already in the group stays as it is, and nothing takes a
        // button out of it when it leaves the row.
        onChildrenChanged: {
            for (let i = 0; i < children.length; ++i) {
                const child = children[i]
                if (child.objectName === "sidebarButton")
                    sidebarButtonGroup.addButton(child)
            }
        }

        Basic.ButtonGroup {
            id: sidebarButtonGroup
            objectName: "sidebarButtonGroup"
        }
    }
}
