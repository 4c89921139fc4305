import QtQuick
import QtQuick.Controls.Basic as Basic
import App.Theme

// A button with a glyph of the icon font, a label, or both. Highlighted is the
// primary action of a screen or dialog; checked is a toggle that is on.
Basic.Button {
    id: control

    // One character of the icon font; empty for no glyph.
    property string iconCode: ""
    property int iconSize: 18

    implicitHeight: 32
    // A click never takes focus away from a field that is being typed in.
    focusPolicy: Qt.TabFocus
    opacity: enabled ? 1 : Theme.opacityDisabled

    HoverHandler {
        objectName: "cursorHandler"
        cursorShape: control.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
    }

    // The row sits in a plain item that takes the padded content area: a row
    // used as the content item sizes to its tallest child and would sit at the
    // top of a short button. The item's size is the row's (no id inside a
    // content item, which the control would have to create at once).
    contentItem: Item {
        implicitWidth: children[0].implicitWidth
        implicitHeight: children[0].implicitHeight

        Row {
            anchors.centerIn: parent
            // A hidden item takes neither room nor spacing.
            spacing: 6

            Text {
                objectName: "glyph"
                anchors.verticalCenter: parent.verticalCenter
                visible: control.iconCode !== ""
                text: control.iconCode
                color: Theme.colorTextPrimary
                font.family: Theme.fontFamilyIcon
                font.pixelSize: control.iconSize
            }

            Text {
                objectName: "label"
                anchors.verticalCenter: parent.verticalCenter
                visible: control.text !== ""
                text: control.text
                color: Theme.colorTextPrimary
                font.family: Theme.fontFamilyPrimary
                font.pixelSize: 12
                font.weight: control.highlighted ? Theme.weightDemiBold : Theme.weightRegular
            }
        }
    }

    // Follows pressed, not down: a caller cannot hold the pressed look.
    // A highlighted button is the inverse of an ordinary one: primary at
    // rest, lighter under the pointer, elevated while pressed.
    background: ButtonFill {
        fill: control.highlighted && control.pressed ? Theme.colorSurfaceElevated
            : control.pressed || control.checked ? Theme.colorPrimary
            : control.highlighted && control.hovered ? Qt.tint(Theme.colorPrimary, Theme.colorHoverWash)
            : control.highlighted ? Theme.colorPrimary
            : control.hovered ? Theme.colorSurfaceElevatedHover
            : Theme.colorSurfaceElevated
        onFillChanged: fadeTo(fill, control.pressed)

        FocusRing {
            shown: control.visualFocus
        }
    }
}
