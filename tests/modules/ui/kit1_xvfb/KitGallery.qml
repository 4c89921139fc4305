import QtQuick
import App.Theme
import App.Controls

// Every control of the first kit part in each of its states, on the base
// surface. The pixel test samples it and saves it for people to look at.
Rectangle {
    id: gallery

    property alias restingButton: restingButton
    property alias hoverFilledButton: hoverFilledButton
    property alias successChip: successChip
    property alias focusedIconButton: focusedIconButton

    width: 960
    height: 520
    color: Theme.colorSurfacePrimary

    component Caption: Text {
        color: Theme.colorTextSecondary
        font.family: Theme.fontFamilyPrimary
        font.pixelSize: Theme.fontSizeSm
        width: 110
        height: 32
        verticalAlignment: Text.AlignVCenter
    }

    Column {
        x: Theme.spacingLg
        y: Theme.spacingLg
        spacing: Theme.spacingLg

        Row {
            spacing: Theme.spacingMd
            Caption { text: "Button" }
            Button { id: restingButton; text: "Rest" }
            Button { text: "Held down"; down: true }
            Button { text: "Disabled"; enabled: false }
            Button { text: "" ; width: 48 }
        }

        Row {
            spacing: Theme.spacingMd
            Caption { text: "IconButton" }
            IconButton { iconCode: Theme.iconInfo }
            IconButton { text: "Label" }
            IconButton { iconCode: Theme.iconSuccess; text: "Save" }
            IconButton { iconCode: Theme.iconSuccess; text: "Primary"; highlighted: true }
            IconButton { iconCode: Theme.iconWarning; text: "Checked"; checkable: true; checked: true }
            IconButton { iconCode: Theme.iconDanger; text: "Disabled"; enabled: false }
            IconButton { id: focusedIconButton; iconCode: Theme.iconInfo; iconSize: 24; text: "Focused" }
        }

        Row {
            spacing: Theme.spacingMd
            Caption { text: "FilledButton" }
            FilledButton { text: "Inline"; height: 28 }
            FilledButton { text: "Strong"; strong: true }
            FilledButton { id: hoverFilledButton; text: "Hovered"; strong: true }
            FilledButton {
                text: "Tinted"
                strong: true
                fill: Theme.colorSurfaceElevated
                bordered: false
            }
            FilledButton { text: "Disabled"; strong: true; enabled: false }
        }

        Row {
            spacing: Theme.spacingMd
            Caption { text: "Topbar" }
            Topbar {
                width: 520
                Row {
                    spacing: Theme.spacing2xl
                    TopbarButton { text: "Hot buttons"; checked: true }
                    TopbarButton { text: "Sequences" }
                    TopbarButton { text: "Disabled"; checked: true; enabled: false }
                }
            }
        }

        Row {
            spacing: Theme.spacingMd
            Caption { text: "Chip" }
            Chip { text: "Default" }
            Chip { id: successChip; text: "On air"; tone: Theme.colorSuccess }
            Chip { text: "Error"; tone: Theme.colorDanger }
            Chip { text: "Warning"; tone: Theme.colorWarning }
            Chip { text: "Video"; tone: Theme.colorSurfaceSecondary; textColor: Theme.colorTextOnFillMuted }
            Chip {
                text: "Outlined"
                tone: "transparent"
                textColor: Theme.colorTextSecondary
                border.width: 1
                border.color: Theme.colorBorderSubtle
            }
            Chip { text: "Tall pill"; height: 22; radius: 11; fontSize: Theme.fontSizeBody }
        }

        Row {
            spacing: Theme.spacingMd
            Caption { text: "StatusDot" }
            StatusDot { anchors.verticalCenter: parent.verticalCenter }
            StatusDot { anchors.verticalCenter: parent.verticalCenter; tone: Theme.colorSuccess }
            StatusDot { anchors.verticalCenter: parent.verticalCenter; tone: Theme.colorDanger; square: true }
            StatusDot { anchors.verticalCenter: parent.verticalCenter; tone: Theme.colorStatusIdle; width: 6; height: 6 }
        }

        Row {
            spacing: Theme.spacingMd
            Caption { text: "Card, Divider" }
            Card {
                width: 240
                height: 64
                Divider {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.margins: Theme.spacingMd
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
        }
    }
}
