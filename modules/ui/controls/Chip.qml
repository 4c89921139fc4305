import QtQuick
import App.Theme

// A small rounded label: a status chip on a status fill, a muted chip on a
// surface, or an outlined chip (transparent tone, own textColor and border).
Rectangle {
    id: chip

    property alias text: label.text
    property color tone: Theme.colorSurfaceElevated
    // Follows the tone until a caller sets a colour of its own.
    property color textColor: Theme.onColor(tone)
    property int fontSize: Theme.fontSizeXs
    // For components built on the chip that size it their own way.
    readonly property real implicitLabelWidth: label.implicitWidth

    implicitWidth: label.implicitWidth + Theme.spacingMd
    implicitHeight: 16
    // A pill at the implicit height; a taller chip sets its own radius.
    radius: Theme.radiusLg
    color: tone

    // Centred at its implicit width: a chip narrower than its label lets the
    // label run out evenly on both sides, never cut.
    Text {
        id: label
        anchors.centerIn: parent
        color: chip.textColor
        font.family: Theme.fontFamilyPrimary
        font.pixelSize: chip.fontSize
        font.weight: Theme.weightMedium
        elide: Text.ElideNone
        wrapMode: Text.NoWrap
    }
}
