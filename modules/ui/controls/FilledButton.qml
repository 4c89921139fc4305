import QtQuick
import QtQuick.Controls.Basic as Basic
import App.Theme

// The filled primary action: inline inside a form, or strong for add actions
// and the confirming action of dialogs. fill, textColor and bordered make its
// tinted variants. Its look changes at once; nothing animates.
Basic.Button {
    id: control

    property bool strong: false
    property color fill: Theme.colorPrimary
    property color textColor: Theme.colorTextPrimary
    property bool bordered: true

    // Inline, the button is exactly as tall as its label line unless its
    // caller sets a height: the background has no implicit size.
    implicitHeight: strong ? 32
        : Math.max(implicitBackgroundHeight + topInset + bottomInset,
                   implicitContentHeight + topPadding + bottomPadding)
    leftPadding: strong ? 12 : 10
    rightPadding: strong ? 12 : 10
    topPadding: 0
    bottomPadding: 0
    // A click never takes focus away from a field that is being typed in.
    focusPolicy: Qt.TabFocus

    HoverHandler {
        objectName: "cursorHandler"
        cursorShape: control.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
    }

    contentItem: Text {
        text: control.text
        color: control.textColor
        font.family: Theme.fontFamilyPrimary
        font.pixelSize: Theme.fontSizeBody
        font.weight: control.strong ? Theme.weightDemiBold : Theme.weightRegular
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }

    // Pressed has no look of its own, and a disabled button keeps its look:
    // dimming it is its screen's choice.
    background: Rectangle {
        radius: Theme.radiusMd
        color: control.hovered ? Qt.tint(control.fill, Theme.colorHoverWash) : control.fill
        border.width: control.bordered ? 1 : 0
        border.color: Theme.colorBorder

        FocusRing {
            shown: control.visualFocus
        }
    }
}
