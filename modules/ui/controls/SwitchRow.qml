import QtQuick
import QtQuick.Layouts
import App.Theme

// A labelled settings line with one switch. While the line is disabled it
// can say why below itself; that reason stays at full opacity while the
// line dims.
ColumnLayout {
    id: row

    property string label: ""
    property bool checked: false
    property string reason: ""
    readonly property alias switchControl: toggle

    signal toggled(bool checked)

    spacing: Theme.spacingXs

    RowLayout {
        objectName: "switchRowLine"
        Layout.fillWidth: true
        Layout.preferredHeight: 32
        opacity: row.enabled ? 1.0 : Theme.opacityDisabled

        Text {
            objectName: "labelText"
            Layout.fillWidth: true
            text: row.label
            elide: Text.ElideRight
            color: Theme.colorTextPrimary
            font.family: Theme.fontFamilyPrimary
            font.pixelSize: 14
        }

        Switch {
            id: toggle
            checked: row.checked
            enabled: row.enabled
            dimWhenDisabled: false
            accessibleName: row.label
            onToggled: checked => row.toggled(checked)
        }
    }

    Text {
        objectName: "reasonText"
        Layout.fillWidth: true
        visible: !row.enabled && row.reason !== ""
        text: row.reason
        wrapMode: Text.WordWrap
        color: Theme.colorTextSecondary
        font.family: Theme.fontFamilyPrimary
        font.pixelSize: 12
    }
}
