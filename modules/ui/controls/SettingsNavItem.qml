import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Basic as Basic
import App.Theme

// One clickable entry of the settings navigation, with an optional problem
// count pill.
Basic.AbstractButton {
    id: control

    property string key: ""
    property bool current: false
    property int badge: 0
    readonly property string ariaCurrent: current ? "page" : "false"
    readonly property alias badgeItem: pill

    implicitHeight: 36
    implicitWidth: leftPadding + rightPadding + contentItem.implicitWidth
    leftPadding: 10
    rightPadding: 10
    topPadding: 0
    bottomPadding: 0
    hoverEnabled: true

    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.selectable: true
    Accessible.selected: current

    contentItem: RowLayout {
        spacing: Theme.spacingSm

        Text {
            objectName: "navLabel"
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            text: control.text
            color: Theme.colorTextPrimary
            font.family: Theme.fontFamilyPrimary
            font.pixelSize: Theme.fontSizeLg
            font.weight: control.current ? Theme.weightDemiBold : Theme.weightRegular
            elide: Text.ElideRight
        }

        Rectangle {
            id: pill
            property alias text: count.text
            objectName: "navBadge"
            visible: control.badge > 0
            Layout.alignment: Qt.AlignVCenter
            implicitWidth: Math.max(18, count.implicitWidth + 10)
            implicitHeight: 18
            radius: 9
            color: Theme.colorWarning

            Text {
                id: count
                anchors.centerIn: parent
                text: String(control.badge)
                color: Theme.colorTextInverse
                font.family: Theme.fontFamilyPrimary
                font.pixelSize: Theme.fontSizeXs
                font.weight: Theme.weightDemiBold
            }
        }
    }

    background: Rectangle {
        radius: Theme.radiusMd
        color: control.current ? Theme.colorSurfaceElevated
            : control.hovered ? Theme.colorSurfaceSecondary
            : "transparent"
        border.width: 1
        border.color: control.current ? Theme.colorBorder : "transparent"

        FocusRing {
            shown: control.visualFocus
        }
    }
}
