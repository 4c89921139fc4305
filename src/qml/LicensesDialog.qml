import QtQuick

// Stands in for the dialog of the components' licence notices until it is
// built: the window already owns its one instance and opens it from the help
// actions.
Item {
    visible: false

    function open() {
    }
}
