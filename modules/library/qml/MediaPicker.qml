import QtQuick

// The one media picker. Its dialog is not built yet: opening it shows
// nothing and picks nothing.
QtObject {
    property string mode: "playable"
    property bool multiSelect: false

    signal mediaListSelected(var mediaIds)

    function open() {
    }
}
