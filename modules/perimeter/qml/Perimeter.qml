import QtQuick

// Stands in for the perimeter page until it is built.
Item {
    // Asks for a settings pane by its key ("patch").
    signal settingsRequested(string paneKey)
}
