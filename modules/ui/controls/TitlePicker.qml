import QtQuick
import QtQuick.Controls.Basic as Basic
import App.Theme

// A list folded into a page title. Only the title shows for now; the menu of
// rows is not built yet, so nothing is ever picked.
Basic.Control {
    id: picker

    property string title: ""
    property var config: null
    property var model: null
    property string selectedId: ""

    signal itemSelected(string id)
    signal addRequested()

    implicitHeight: 36
    implicitWidth: Math.min(280, Math.ceil(titleText.implicitWidth) + 3 * Theme.spacingSm)
    focusPolicy: Qt.TabFocus
    Accessible.name: title

    contentItem: Text {
        id: titleText
        text: picker.title
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
        color: Theme.colorTextPrimary
        font.family: Theme.fontFamilyPrimary
        font.pixelSize: Theme.fontSize2xl
        font.weight: Theme.weightBold
    }
}
