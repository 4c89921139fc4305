import QtQuick

// Stands in for the import dialog of the earlier product's data until the
// import is built: the window owns its one instance, and pages ask the window
// to open it.
Item {
    property var vm: null

    visible: false

    function openPreview() {
    }
}
