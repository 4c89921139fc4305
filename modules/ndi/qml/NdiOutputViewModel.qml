import QtQuick

// Stands in for the NDI sender view model until NDI is built: without an
// NDI output configuration no sender is created.
QtObject {
    property string outputId: ""

    // The new output's id; empty when none was created.
    function createSender(label) {
        return ""
    }
}
