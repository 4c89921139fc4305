import QtQuick
import QtQuick.Controls.Basic as Basic
import App.Theme

// A checkable text button for the top bar; the chosen one carries a bar along
// its bottom edge. It joins no group: a caller that wants exclusive buttons
// groups them itself. No hover look and no pointer shape of its own.
Basic.ToolButton {
    id: control

    checkable: true
    // A click never takes focus away from a field that is being typed in.
    focusPolicy: Qt.TabFocus
    leftPadding: 0
    rightPadding: 0
    topPadding: 0
    // Room for the checked bar below the label.
    bottomPadding: 20
    opacity: enabled ? 1 : Theme.opacityDisabled

    // The button's size comes from its label's (no id inside a content
    // item, which the control would have to create at once).
    contentItem: Item {
        implicitWidth: children[0].implicitWidth
        implicitHeight: children[0].implicitHeight

        // As wide as the button and 20 px less high, centred on the button
        // rather than on the padded area, so the text sits on the button's
        // vertical centre.
        Text {
            objectName: "label"
            x: -parent.x
            y: (control.height - height) / 2 - parent.y
            width: control.width
            height: control.height - 20
            text: control.text
            color: control.checked ? Theme.colorTextPrimary : Theme.colorTextTertiary
            font.family: Theme.fontFamilyPrimary
            font.pixelSize: 18
            font.bold: control.checked
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
    }

    background: Rectangle {
        color: "transparent"

        FocusRing {
            shown: control.visualFocus
            controlRadius: Theme.radiusSm
        }

        Rectangle {
            objectName: "checkedBar"
            visible: control.checked
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 3
            color: Theme.colorTextPrimary
        }
    }
}
