import QtQuick
import QtQuick.Layouts
import App.Theme

// A label above one row of a settings form. What a form declares inside goes
// into the row, left to right; a child that fills width takes what is left.
ColumnLayout {
    id: field

    property string label: ""
    default property alias content: row.data

    Layout.fillWidth: true
    spacing: Theme.spacingXs

    Text {
        objectName: "labelText"
        text: field.label
        color: Theme.colorTextPrimary
        font.family: Theme.fontFamilyPrimary
        font.pixelSize: Theme.fontSizeLg
    }

    RowLayout {
        id: row
        objectName: "fieldRow"
        Layout.fillWidth: true
        spacing: Theme.spacingSm
    }
}
