import QtQuick
import QtQuick.Controls.Basic as Basic
import App.Theme

// The settings navigation column. It owns no state: the host supplies the
// entries, the current key and the counts, and answers the clicks.
Rectangle {
    id: nav

    property var model: []
    // Counts that change while the operator works come through here, so the
    // entries (and the keyboard focus on them) survive a change.
    property var badges: ({})
    property string currentKey: ""

    signal selected(string key)

    // A key present in badges wins whatever its value, 0 included; only a
    // missing key falls back to the entry's own count.
    function badgeFor(entry, counts) {
        const value = counts && Object.prototype.hasOwnProperty.call(counts, entry.key)
            ? counts[entry.key] : entry.badge
        return value ? Number(value) || 0 : 0
    }

    implicitWidth: 220
    color: Theme.colorSurfacePrimary
    Accessible.role: Accessible.Pane
    Accessible.name: qsTr("Settings")

    Rectangle {
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.right: parent.right
        width: 1
        color: Theme.colorSurfaceSecondary
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        anchors.rightMargin: 1
        contentHeight: column.implicitHeight + 8 + 16
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        Basic.ScrollBar.vertical: Basic.ScrollBar {}

        Column {
            id: column
            x: 12
            y: 8
            width: scroller.width - 24
            spacing: 2

            Repeater {
                model: nav.model

                Loader {
                    id: entryLoader
                    required property var modelData
                    width: column.width
                    sourceComponent: modelData.heading ? headingForm : itemForm

                    Component {
                        id: headingForm
                        Text {
                            objectName: "navHeading_" + entryLoader.modelData.label
                            text: entryLoader.modelData.label
                            topPadding: 14
                            bottomPadding: 4
                            leftPadding: 10
                            rightPadding: 10
                            color: Theme.colorTextSecondary
                            font.family: Theme.fontFamilyPrimary
                            font.pixelSize: Theme.fontSizeSm
                            font.weight: Theme.weightDemiBold
                            Accessible.role: Accessible.Heading
                        }
                    }

                    Component {
                        id: itemForm
                        SettingsNavItem {
                            objectName: "navItem_" + entryLoader.modelData.key
                            key: entryLoader.modelData.key
                            text: entryLoader.modelData.label
                            badge: nav.badgeFor(entryLoader.modelData, nav.badges)
                            current: nav.currentKey === entryLoader.modelData.key
                            onClicked: nav.selected(entryLoader.modelData.key)
                        }
                    }
                }
            }
        }
    }
}
