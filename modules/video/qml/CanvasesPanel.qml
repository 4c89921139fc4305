import QtQuick

// Stands in for the outputs strip until the canvas screens are built: it
// takes the height of one row of preview tiles and draws nothing.
Item {
    implicitHeight: 128
}
