import QtQuick
import QtQuick.Controls.Basic as Basic
import App.Theme

// The themed radio button. It reads as one family with the check box: the
// same box size, border, label, sizing, disabled look and focus ring; only
// the indicator is round. Siblings are exclusive as the platform's are.
Basic.RadioButton {
    id: control

    // A click never takes focus away from a field that is being typed in.
    focusPolicy: Qt.TabFocus
    opacity: enabled ? 1 : Theme.opacityDisabled

    implicitHeight: Math.max(32, implicitContentHeight + topPadding + bottomPadding)
    implicitWidth: text !== "" ? implicitContentWidth + leftPadding + rightPadding : 32

    HoverHandler {
        objectName: "cursorHandler"
        cursorShape: control.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
    }

    indicator: Rectangle {
        x: control.leftPadding
        y: control.height / 2 - height / 2
        implicitWidth: 20
        implicitHeight: 20
        radius: width / 2
        color: "transparent"
        border.width: 2
        border.color: control.checked ? Theme.colorPrimaryBorder : Theme.colorTextTertiary

        Rectangle {
            objectName: "dot"
            anchors.centerIn: parent
            width: 10
            height: 10
            radius: 5
            color: Theme.colorPrimaryBorder
            visible: control.checked
        }
    }

    contentItem: Text {
        leftPadding: control.indicator.width + control.spacing
        text: control.text
        visible: control.text !== ""
        color: Theme.colorTextPrimary
        font.family: Theme.fontFamilyPrimary
        font.pixelSize: 13
        wrapMode: Text.Wrap
        verticalAlignment: Text.AlignVCenter
    }

    background: Rectangle {
        color: "transparent"

        FocusRing {
            shown: control.visualFocus
            controlRadius: Theme.radiusSm
        }
    }
}
