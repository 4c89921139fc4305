import QtQuick
import App.HotButtons

// The hot button's editor. Its tabs are not built yet: it closes as soon as
// it opens, leaving the record as it was.
Item {
    id: modal

    required property HotButtonEditorViewModel vm
    property var controlRuntime: null
    property var face: null

    signal accepted()
    signal rejected()

    function close() {
        visible = false
    }

    onVisibleChanged: if (visible) Qt.callLater(modal.close)
    Component.onCompleted: if (visible) Qt.callLater(modal.close)
}
