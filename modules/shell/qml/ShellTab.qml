import QtQuick
import QtQuick.Controls.Basic as Basic
import App.Theme
import App.Controls

// One tab of the top bar. Compact narrows only the side padding: icon and
// label both stay.
Basic.AbstractButton {
    id: control

    property string iconCode: ""
    property bool current: false
    property bool compact: false

    objectName: "shellTab"
    implicitHeight: 48
    implicitWidth: leftPadding + rightPadding + contentItem.implicitWidth
    leftPadding: compact ? 10 : 14
    rightPadding: compact ? 10 : 14
    topPadding: 0
    bottomPadding: 0
    hoverEnabled: true

    HoverHandler {
        objectName: "cursorHandler"
        cursorShape: Qt.PointingHandCursor
    }

    contentItem: Item {
        implicitWidth: children[0].implicitWidth
        implicitHeight: children[0].implicitHeight

        Row {
            anchors.verticalCenter: parent.verticalCenter
            spacing: Theme.spacingXs + 2

            Text {
                objectName: "tabGlyph"
                anchors.verticalCenter: parent.verticalCenter
                text: control.iconCode
                color: control.current ? Theme.colorTextPrimary : Theme.colorTextSecondary
                font.family: Theme.fontFamilyIcon
                font.pixelSize: 16
            }

            Text {
                objectName: "tabLabel"
                anchors.verticalCenter: parent.verticalCenter
                text: control.text
                color: control.current ? Theme.colorTextPrimary : Theme.colorTextSecondary
                font.family: Theme.fontFamilyPrimary
                font.pixelSize: Theme.fontSizeMd
                font.weight: control.current ? Theme.weightDemiBold : Theme.weightRegular
            }
        }
    }

    // The current tab shows no hover wash: the underline already marks it.
    background: Rectangle {
        color: !control.current && control.hovered ? Theme.colorHoverWash : "transparent"

        Rectangle {
            objectName: "tabUnderline"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 3
            visible: control.current
            color: Theme.colorPrimaryBorder
        }

        FocusRing {
            shown: control.visualFocus
        }
    }
}
