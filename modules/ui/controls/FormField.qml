import QtQuick
import App.Theme

// A caption above one input of a form. What a form declares inside goes
// into the container below the caption; the container is no layout and
// does not size what it holds: an input that spans the field binds its own
// width to the container's.
Item {
    id: field

    property string label: ""
    // Dims the caption only: a form that disables a field dims the inputs
    // it placed there itself.
    property real dimOpacity: 1.0
    default property alias control: controlContainer.data

    width: parent ? parent.width : 0
    implicitHeight: labelItem.implicitHeight + controlContainer.implicitHeight + 4

    Column {
        width: field.width
        spacing: 4

        Text {
            id: labelItem
            objectName: "labelItem"
            text: field.label
            color: Theme.colorTextPrimary
            opacity: field.dimOpacity
            font.family: Theme.fontFamilyPrimary
            font.pixelSize: 14
        }

        Item {
            id: controlContainer
            objectName: "controlContainer"
            width: parent.width
            implicitHeight: childrenRect.height
        }
    }
}
